// The two hosts the zeb command can run the machine on.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"
#include "script.h"
#include "window_host.h"

namespace pc {

// Headless: virtual time; each idle moves it 1 ms and gives the script its
// turn; QuitRequest once the script has ended.  The display is virtual.
std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script);

// The window host, from the module beside the zeb binary (loaded now and
// kept to the end of the process); null, and `error` says why, when it
// cannot be loaded.
std::unique_ptr<Host> load_window_host(MachinePort& machine, const WindowOptions& options, std::string& error);

// Where the module is looked for: $ZEB_WINDOW_MODULE if set, else
// zeb-window.so in the directory of the running binary.
std::string window_module_path();

}  // namespace pc
