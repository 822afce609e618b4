/*
 * Starts the binary as a child process, feeds its standard input and collects both outputs in one
 * poll loop until they close or the time limit passes, then waits for it and turns the wait status
 * into a RunResult. run_zeb_script fills in RunOptions and takes the same path. The script travels
 * as a file in a TempDir that lives until run_zeb returns, so it is still there while the child
 * runs.
 */
#include "run_zeb.h"

#include "child_process.h"
#include "scratch_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef ZEB_BINARY
#define ZEB_BINARY "zeb"
#endif

namespace e2e {

std::vector<std::string> RunResult::lines() const {
    std::vector<std::string> result;
    std::istringstream in(out);
    // A final newline adds no extra entry, but an empty line in between is kept: "a\n\nb\n" gives
    // "a", "" and "b".
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

TempDir::TempDir() { path_ = scratch::fresh_dir().string(); }

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

RunResult run_zeb(const RunOptions& options) {
    TempDir scratch;
    // The wrapper's words come first, so that the binary and its arguments become the wrapper's
    // own arguments.
    std::vector<std::string> argv_s = options.wrapper;
    argv_s.push_back(ZEB_BINARY);
    if (options.use_script) {
        std::string script_path = scratch.file("script.txt");
        std::ofstream(script_path, std::ios::binary) << options.script;
        argv_s.push_back("--script");
        argv_s.push_back(script_path);
    }
    argv_s.insert(argv_s.end(), options.args.begin(), options.args.end());

    test_process::Spec spec;
    spec.argv = argv_s;
    for (const auto& [name, value] : options.env) spec.env[name] = value;
    spec.cwd = options.cwd;
    spec.in = spec.out = spec.err = test_process::Stream::piped();
    // A group of its own: the time limit ends a wrapper and what it ran.
    spec.own_group = true;
    test_process::Child child;
    if (!child.start(spec)) throw std::runtime_error("fork failed");

    // Feed standard input, then close it, while reading both outputs.
    signal(SIGPIPE, SIG_IGN);
    // A blocking write could hang here while the child is itself stuck on a full output pipe that
    // only this loop drains.
    set_nonblocking(child.in_fd());
    set_nonblocking(child.out_fd());
    set_nonblocking(child.err_fd());
    std::size_t in_written = 0;
    if (options.stdin_text.empty()) child.close_in();

    RunResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
    while (child.out_fd() >= 0 || child.err_fd() >= 0) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            result.timed_out = true;
            if (!child.signal_group(SIGKILL)) child.signal(SIGKILL);
            break;
        }
        // Taken once per round, so the comparisons below still hold after a stream is closed.
        const int in_fd = child.in_fd(), out_fd = child.out_fd(), err_fd = child.err_fd();
        pollfd fds[3];
        int n = 0;
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        // Waits 100 ms at most, or less near the deadline: with 40 ms left it waits 40. After
        // EINTR the revents are still the zeros set above, so the round does nothing.
        int r = poll(fds, n, static_cast<int>(left < 100 ? left : 100));
        if (r < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_fd) {
                ssize_t w =
                    write(in_fd, options.stdin_text.data() + in_written, options.stdin_text.size() - in_written);
                if (w > 0) in_written += static_cast<std::size_t>(w);
                if (w < 0 || in_written == options.stdin_text.size()) child.close_in();
                continue;
            }
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            if (got > 0) {
                sink.append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                if (fds[i].fd == out_fd)
                    child.close_out();
                else
                    child.close_err();
            }
        }
    }
    child.close_in();
    child.close_out();
    child.close_err();

    const int wstatus = child.wait();
    result.max_rss_kb = child.usage().ru_maxrss;
    // After the time limit, status stays -1 and signal holds SIGKILL if that is what ended the
    // child.
    if (WIFEXITED(wstatus) && !result.timed_out) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signal = WTERMSIG(wstatus);
    }
    return result;
}

RunResult run_zeb_script(const std::string& script, const std::vector<std::string>& args) {
    RunOptions options;
    options.script = script;
    options.args = args;
    return run_zeb(options);
}

}  // namespace e2e
