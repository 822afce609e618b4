// The zeb command: takes the host options out of the argument vector, builds
// the PC they describe, picks the host (a window, or headless under a script)
// and runs the program on it; a VOC file it is given is opened as File / Load
// opens it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/file_opener.h"
#include "common/quit_signals.h"
#include "common/script.h"
#include "drives.h"
#include "hosts.h"
#include "machine.h"
#include "options.h"
#include "signal_exit_guard.h"
#include "zeb/zeb.h"

namespace {

// Standard output on a terminal, watched for its last byte: the program's
// last words without a line end ("Invalid port number in /PORT qualifier")
// get one at exit, so the shell's prompt starts on a line of its own.  A
// file or a pipe gets the bytes exactly as written.
class TerminalLineEnd {
public:
    TerminalLineEnd() {
        if (!isatty(STDOUT_FILENO)) return;
        std::fflush(stdout);
        const cookie_io_functions_t calls{nullptr, &TerminalLineEnd::write, nullptr, nullptr};
        watched_ = fopencookie(this, "w", calls);
        if (!watched_) return;
        setvbuf(watched_, nullptr, _IOLBF, BUFSIZ);
        original_ = stdout;
        stdout = watched_;
        active_ = this;
        std::atexit([] {
            if (active_) active_->finish();
        });
    }
    ~TerminalLineEnd() { finish(); }
    TerminalLineEnd(const TerminalLineEnd&) = delete;
    TerminalLineEnd& operator=(const TerminalLineEnd&) = delete;

    void finish() {
        if (!watched_) return;
        std::fflush(watched_);
        if (last_ != '\n') (void)!::write(STDOUT_FILENO, "\n", 1);
        stdout = original_;
        std::fclose(watched_);
        watched_ = nullptr;
        active_ = nullptr;
    }

private:
    static ssize_t write(void* cookie, const char* data, std::size_t size) {
        auto* self = static_cast<TerminalLineEnd*>(cookie);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (done > 0) self->last_ = data[done - 1];
        return done > 0 ? static_cast<ssize_t>(done) : -1;
    }

    static inline TerminalLineEnd* active_ = nullptr;
    std::FILE* watched_ = nullptr;
    std::FILE* original_ = nullptr;
    char last_ = '\n';
};

// The text the Load list shows for a file name: the name itself, or one too
// long for an entry's 31 characters as its first and last 14 around "...".
std::string listed_name(const std::string& name) {
    constexpr std::size_t kRoom = 31, kKept = (kRoom - 3) / 2;
    if (name.size() <= kRoom) return name;
    return name.substr(0, kKept) + "..." + name.substr(name.size() - kKept);
}

// The VOC file of the command line: drive C: is its folder and DOS starts
// there; the entry the Load list shows for it is returned ("" when it
// cannot be there: that is said in one line, and ZEB starts with an empty
// buffer).
std::string prepare_file(const std::string& file, pc::Config& config) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path = fs::absolute(file, ec);
    if (ec) path = file;
    path = path.lexically_normal();
    const fs::path folder = path.parent_path();
    const std::string name = path.filename().string();
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "zeb: %s: there is no such folder; ZEB starts with an empty buffer\n", file.c_str());
        return {};
    }
    config.mounts.emplace_back('C', folder.string());
    config.start_dir = folder.string();
    if (!fs::exists(path, ec)) {
        std::fprintf(stderr, "zeb: %s: there is no such file; ZEB starts in its folder with an empty buffer\n",
                     file.c_str());
        return {};
    }
    return listed_name(name);
}

}  // namespace

int main(int argc, char** argv) {
    // A pipe whose reader has gone (standard output, a --card-out FIFO) is a
    // write error where it is written, never the end of the run.
    std::signal(SIGPIPE, SIG_IGN);
    TerminalLineEnd line_end;
    std::vector<std::string> args(argv, argv + argc);
    if (args.empty()) args.emplace_back("zeb");
    pc::ParsedOptions parsed = pc::parse_host_options(args);
    if (!parsed.ok()) {
        std::fprintf(stderr, "%s\n", parsed.error.c_str());
        return 2;
    }
    pc::HostOptions& options = parsed.options;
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
    pc::SignalExitGuard exit_guard(quit_signals);
    std::string entry;
    if (!options.file.empty()) {
        for (const auto& mount : options.config.mounts)
            if (mount.first == 'C') {
                std::fprintf(stderr, "zeb: %s makes its folder drive C:, so --mount C=%s cannot go with it\n",
                             options.file.c_str(), mount.second.c_str());
                return 2;
            }
        entry = prepare_file(options.file, options.config);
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
            script = pc::ScriptRunner::from_file(machine->port(), options.script);
        } catch (const pc::ScriptError& e) {
            std::fprintf(stderr, "zeb: %s: %s\n", options.script.c_str(), e.what());
            return 2;
        }
    }
    machine->drives().set_exit_guard(&exit_guard);

    // The input at each wait for it: the file's opening first, then the
    // script (or, in a window, the user, whose input never ends).
    std::unique_ptr<pc::FileOpener> opener;
    if (!entry.empty()) opener = std::make_unique<pc::FileOpener>(machine->port(), entry);
    bool opener_reported = false;
    auto opener_turn = [&]() -> bool {
        if (!opener) return false;
        if (opener->on_idle()) return true;
        if (!opener_reported) {
            opener_reported = true;
            if (opener->outcome() == pc::FileOpener::Outcome::not_listed)
                std::fprintf(stderr,
                             "zeb: %s is not in the Load list (it lists .voc files whose names DOS can read); "
                             "ZEB starts with an empty buffer\n",
                             options.file.c_str());
            else if (opener->outcome() == pc::FileOpener::Outcome::gave_up)
                std::fprintf(stderr, "zeb: %s could not be chosen in File / Load\n", options.file.c_str());
        }
        return false;
    };
    pc::ScriptRunner* runner = script.get();

    std::unique_ptr<pc::Host> host;
    if (script && !options.window) {
        pc::HeadlessInput input;
        input.turn = [&opener_turn, runner] { return opener_turn() || runner->on_idle(); };
        input.quit_requested = [&quit_signals] { return quit_signals.quit_signalled(); };
        host = pc::make_headless_host(machine->port(), std::move(input));
    } else {
        pc::WindowOptions window;
        window.whole_numbers = options.whole_scale;
        if (runner)
            window.script_turn = [&opener_turn, runner] { return opener_turn() || runner->on_idle(); };
        else if (opener)
            window.script_turn = [&opener_turn] {
                opener_turn();
                return true;
            };
        window.quit_signals = &quit_signals;
        std::string error;
        host = pc::load_window_host(machine->port(), window, error);
        if (!host) {
            std::fprintf(stderr, "zeb: %s\n", error.c_str());
            return 2;
        }
        // No display to show the window on: said in one line before the
        // program starts (it would report a graphics error and wait for a key).
        std::string why;
        if (pc::window_display_check(why) == 0) {
            std::fprintf(stderr, "zeb: %s; start ZEB from your desktop, or run it headless with --script FILE\n",
                         why.c_str());
            host.reset();
            return 1;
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
