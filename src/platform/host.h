// The backend the machine runs on: a window (SDL2) or a headless script.
// The whole contract is a handful of calls: the machine tells the host when
// the program gives up its time slice, the host feeds keys and mouse events
// into the machine, shows the screen when it changed, and carries the sound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine.h"
#include "script.h"

namespace pc {

class Host {
public:
    virtual ~Host() = default;
    // True in a window: machine time follows the host clock.
    virtual bool realtime() const = 0;
    // Called by zeb::idle() and by every poll that found no input (kbhit()
    // with an empty buffer): pump window events or run the next script
    // command, show the screen if it changed, and let time pass (headless:
    // 1 ms of virtual time; in a window: a short sleep).  Throws
    // zeb::QuitRequest when the user closes the window, presses Ctrl+C or
    // the script has ended.
    virtual void idle() = 0;
    // The screen changed (the host presents it at its own pace).
    virtual void screen_changed() {}
    // Graphics mode has been entered or left (window shown/hidden, title...).
    virtual bool open_display() = 0;  // false: no display available
    virtual void close_display() {}
};

// Headless: virtual time; each idle moves it 1 ms and gives the script its
// turn; QuitRequest once the script has ended.  The display is virtual.
std::unique_ptr<Host> make_headless_host(Machine& machine, std::unique_ptr<ScriptRunner> script);
// A window in real time; with a script (--script FILE --window) the script
// runs on the window's idle calls as it does headless, else null.
std::unique_ptr<Host> make_sdl_host(Machine& machine, std::unique_ptr<ScriptRunner> script);

}  // namespace pc
