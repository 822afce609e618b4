// The two hosts the zeb command can run the machine on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/host.h"
#include "script.h"
#include "window_host.h"

namespace pc {

// Headless: virtual time; each idle moves it 1 ms and gives the script its
// turn; QuitRequest once the script has ended.  The display is virtual.
std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script);
// The same with any input: `turn` is called at each wait for input and
// returns false once the input has ended.
std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::function<bool()> turn);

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
