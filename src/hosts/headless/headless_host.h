// The headless host: virtual time, a virtual screen, and a script as the
// only source of input.
#pragma once

#include <functional>
#include <memory>

#include "common/script.h"
#include "host.h"

namespace pc {

// Each idle moves virtual time 1 ms and gives the script its turn;
// QuitRequest once the script has ended or `quit_requested` says so (a quit
// signal).  The display is virtual.
std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script,
                                         std::function<bool()> quit_requested = {});

}  // namespace pc
