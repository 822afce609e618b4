// Loading the window host: dlopen of zeb-window.so, only when a window is
// wanted.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "hosts.h"

namespace pc {

std::string window_module_path() {
    if (const char* path = std::getenv("ZEB_WINDOW_MODULE"); path && *path) return path;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "zeb-window.so";
    return (self.parent_path() / "zeb-window.so").string();
}

std::unique_ptr<Host> load_window_host(MachinePort& machine, const WindowOptions& options, std::string& error) {
    const std::string path = window_module_path();
    // Kept loaded to the end: SDL and its libraries clean up at exit.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        error = "cannot load the window host " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    using Make = Host* (*)(MachinePort&, const WindowOptions&);
    auto make = reinterpret_cast<Make>(dlsym(module, "zeb_make_window_host"));
    if (!make) {
        error = path + " is not ZEB's window host (no zeb_make_window_host)";
        return nullptr;
    }
    return std::unique_ptr<Host>(make(machine, options));
}

}  // namespace pc
