// The window host (SDL2), built as the module zeb-window.so: the zeb command
// loads it only when a window is wanted, so a headless run, --help and
// --version never load SDL and the libraries behind it.  The module sees
// the machine only through host.h.
#pragma once

#include <functional>
#include <string>

#include "host.h"

namespace pc {

// How the window shows the machine.
struct WindowOptions {
    bool whole_numbers = false;  // --whole-scale: only whole multiples of the screen
    // What the program has loaded ("SPEECH.VOC", "NONAME"; "" before it
    // says), for the window's title.
    std::function<std::string()> loaded_name;
    // With --script --window: the script's turn at each wait for input
    // (false once it has ended); empty without a script.
    std::function<bool()> script_turn;
    // A quit signal (SIGTERM, SIGHUP, SIGINT) has arrived: the window then
    // ends as when it is closed.
    std::function<bool()> quit_requested;
};

}  // namespace pc

// The module's one entry: a window host in real time over `machine`.  Until
// graphics mode it shows nothing; without a display it reads keys from the
// terminal.  The caller deletes it (through Host) before the machine.
extern "C" pc::Host* zeb_make_window_host(pc::MachinePort& machine, const pc::WindowOptions& options);
