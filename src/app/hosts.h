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
// zeb-window.so in the directory of the running binary (a build tree), else
// ../lib/zeb/zeb-window.so from it (an installed or unpacked tree).
std::string window_module_path();

// Whether the window host's module can reach a display: 1 yes, 0 no (and
// `why`), -1 when it cannot tell (it is not loaded, or an older module).
// A video driver named in SDL_VIDEODRIVER counts as yes: the window then
// reports what fails itself.
int window_display_check(std::string& why);

}  // namespace pc
