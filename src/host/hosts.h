// The two hosts the zeb command can run the machine on.
#pragma once

#include <memory>

#include "platform/host.h"
#include "script.h"

namespace pc {

// Headless: virtual time; each idle moves it 1 ms and gives the script its
// turn; QuitRequest once the script has ended.  The display is virtual.
std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script);
// A window in real time; with a script (--script FILE --window) the script
// runs on the window's idle calls as it does headless, else null.
std::unique_ptr<Host> make_sdl_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script);

}  // namespace pc
