// The headless host: virtual time, a virtual screen, and a script as the
// only source of input.
#pragma once

#include <memory>

#include "common/quit_signals.h"
#include "common/script.h"
#include "host.h"

namespace pc {

// Each idle moves virtual time 1 ms and gives the script its turn; it asks
// the machine to quit once the script has ended or a quit signal of
// `signals` (null: none watched) has arrived.  The display is virtual.
std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script,
                                         const QuitWatch* signals = nullptr);

}  // namespace pc
