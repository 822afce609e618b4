// The zeb command: takes the host options out of the argument vector, builds
// the PC they describe, picks the host (a window, or headless under a script)
// and runs the program on it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "hosts.h"
#include "options.h"
#include "common/quit_signals.h"
#include "common/script.h"
#include "drives.h"
#include "exit_guard.h"
#include "machine.h"
#include "zeb/zeb.h"

namespace {

// The PC's saves note their temporaries with the host's quit signals, and
// hold the signals back while a file is made or put in place.
class SignalExitGuard final : public pc::ExitGuard {
public:
    explicit SignalExitGuard(pc::QuitSignals& signals) : signals_(signals) {}
    int remove_on_exit(const char* host_path) override { return signals_.remove_on_kill(host_path); }
    void forget(int slot) override { signals_.forget_on_kill(slot); }
    void hold() override { signals_.hold(); }
    void release() override { signals_.release(); }

private:
    pc::QuitSignals& signals_;
};

// "ZEB - SPEECH.VOC": what the program has loaded, as it names it.
std::string program_title() {
    std::string title = "ZEB";
    if (zeb::buffername[0]) title += " - " + std::string(zeb::buffername);
    return title;
}

}  // namespace

int main(int argc, char** argv) {
    // A pipe whose reader has gone (standard output, a --card-out FIFO) is a
    // write error where it is written, never the end of the run.
    std::signal(SIGPIPE, SIG_IGN);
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

    // The quit signals, installed when the program starts (below); every
    // host watches them.  (Before the machine, which outlives neither.)
    pc::QuitSignals quit_signals;
    SignalExitGuard exit_guard(quit_signals);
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
            script = pc::ScriptRunner::from_file(machine->port(), options.script);
        } catch (const pc::ScriptError& e) {
            std::fprintf(stderr, "zeb: %s: %s\n", options.script.c_str(), e.what());
            return 2;
        }
    }
    machine->set_title(program_title);
    machine->drives().set_exit_guard(&exit_guard);

    std::unique_ptr<pc::Host> host;
    if (script && !options.window) {
        host = pc::make_headless_host(machine->port(), std::move(script), &quit_signals);
    } else {
        pc::WindowOptions window;
        window.whole_numbers = options.whole_scale;
        if (script) window.script_turn = [runner = script.get()] { return runner->on_idle(); };
        window.quit_signals = &quit_signals;
        std::string error;
        host = pc::load_window_host(machine->port(), window, error);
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
    quit_signals.install();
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
    // What the script's text lines and the banner could not write is said
    // once; the run's own work (its saves) is done all the same.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        std::fprintf(stderr, "zeb: standard output cannot be written (%s)\n",
                     errno == EPIPE ? "its reader has gone" : std::strerror(errno));
    std::fflush(stderr);
    return status;
}
