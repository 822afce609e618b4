// The window host (SDL2), built as the module zeb-window.so: the zeb command
// loads it only when a window is wanted, so a headless run, --help and
// --version never load SDL and the libraries behind it.  The module sees
// the machine only through host.h.
#pragma once

#include <functional>

#include "common/quit_signals.h"
#include "host.h"

namespace pc {

// How the window shows the machine.
struct WindowOptions {
    bool whole_numbers = false;  // --whole-scale: only whole multiples of the screen
    // With --script --window: the script's turn at each wait for input
    // (false once it has ended); empty without a script.
    std::function<bool()> script_turn;
    // The quit signals (SIGTERM, SIGHUP, SIGINT; null: none watched): one
    // ends the window as closing it does.
    const QuitWatch* quit_signals = nullptr;
};

}  // namespace pc

// The module's one entry: a window host in real time over `machine`.  Until
// graphics mode it shows nothing; without a display it reads keys from the
// terminal.  The caller deletes it (through Host) before the machine.
extern "C" pc::Host* zeb_make_window_host(pc::MachinePort& machine, const pc::WindowOptions& options);
