// The two hosts the zeb command can run the machine on.
#pragma once

#include <memory>
#include <string>

#include "headless/headless_host.h"
#include "host.h"
#include "sdl/window_host.h"

namespace pc {

// The window host, from the module beside the zeb binary (loaded now and
// kept to the end of the process); null, and `error` says why, when it
// cannot be loaded.
std::unique_ptr<Host> load_window_host(MachinePort& machine, const WindowOptions& options, std::string& error);

// Where the module is looked for: $ZEB_WINDOW_MODULE if set, else
// zeb-window.so in the directory of the running binary.
std::string window_module_path();

}  // namespace pc
