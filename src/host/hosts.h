// The two hosts the zeb command can run the machine on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/host.h"
#include "script.h"

namespace pc {

// Headless: virtual time; each idle moves it 1 ms and gives the script its
// turn; QuitRequest once the script has ended.  The display is virtual.
std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script);
// How the window shows the machine.
struct WindowOptions {
    bool whole_numbers = false;  // --whole-scale: only whole multiples of the screen
    // What the program has loaded ("SPEECH.VOC", "NONAME"; "" before it
    // says), for the window's title.
    std::function<std::string()> loaded_name;
};

// A window in real time; with a script (--script FILE --window) the script
// runs on the window's idle calls as it does headless, else null.
std::unique_ptr<Host> make_sdl_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script,
                                    WindowOptions options = {});

}  // namespace pc
