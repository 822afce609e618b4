// The zeb command: takes the host options out of the argument vector, builds
// the PC they describe, picks the host (a window, or headless under a script)
// and runs the program on it.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "hosts.h"
#include "options.h"
#include "drives.h"
#include "machine.h"
#include "quit_signals.h"
#include "common/script.h"
#include "zeb/zeb.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (args.empty()) args.emplace_back("zeb");
    pc::ParsedOptions parsed = pc::parse_host_options(args);
    if (!parsed.ok()) {
        std::fprintf(stderr, "%s\n", parsed.error.c_str());
        return 2;
    }
    const pc::HostOptions& options = parsed.options;
    if (options.help) {
        std::fputs(pc::host_usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(pc::host_version().c_str(), stdout);
        return 0;
    }

    std::unique_ptr<pc::Machine> machine;
    try {
        machine = pc::build_pc(options.config);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zeb: cannot build the machine: %s\n", e.what());
        return 2;
    }
    if (machine->drives().start_too_deep())
        std::fprintf(stderr,
                     "zeb: the working directory is too deep for a DOS path; starting in the root of %c: "
                     "(--mount can make a deeper directory a drive of its own)\n",
                     'A' + machine->drives().getdisk());

    // The script is read and checked in full before the program starts.
    std::unique_ptr<pc::ScriptRunner> script;
    if (!options.script.empty()) {
        try {
            script = pc::ScriptRunner::from_file(*machine, options.script);
        } catch (const pc::ScriptError& e) {
            std::fprintf(stderr, "zeb: %s: %s\n", options.script.c_str(), e.what());
            return 2;
        }
    }
    std::unique_ptr<pc::Host> host;
    if (script && !options.window) {
        host = pc::make_headless_host(*machine, std::move(script), [] { return pc::quit_signal_received(); });
    } else {
        pc::WindowOptions window;
        window.whole_numbers = options.whole_scale;
        window.loaded_name = [] { return std::string(zeb::buffername); };
        if (script) window.script_turn = [runner = script.get()] { return runner->on_idle(); };
        window.quit_requested = [] { return pc::quit_signal_received(); };
        std::string error;
        host = pc::load_window_host(*machine, window, error);
        if (!host) {
            std::fprintf(stderr, "zeb: %s\n", error.c_str());
            return 2;
        }
    }
    machine->set_host(host.get());
    machine->set_realtime(host->realtime());

    // The program's argument vector: argv[0] first, NULL-terminated, in
    // storage the program may rearrange (the qualifier parser removes the
    // entries it has taken).
    std::vector<std::string> program_args = options.program_args;
    std::vector<char*> program_argv;
    for (auto& a : program_args) program_argv.push_back(a.data());
    program_argv.push_back(nullptr);

    // From here on SIGTERM, SIGHUP and SIGINT end the run as closing the window does.
    pc::QuitSignals quit_signals;
    int status = 0;
    try {
        status = zeb::main(static_cast<int>(program_args.size()), program_argv.data());
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    } catch (const zeb::QuitRequest&) {
        status = 0;  // the input ended before the program could take it
    }
    std::fflush(stdout);

    // The host goes first: the machine's sound devices let go of its sink
    // and source.
    machine->set_host(nullptr);
    host.reset();
    script.reset();  // the window host's script, if it had one
    machine.reset();
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
