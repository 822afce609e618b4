// Child processes for tests that start real programs beside ZEB (X and sound
// servers, recorders): each is ended (SIGTERM, then SIGKILL) by its pid
// unless it has been reaped, so a test kills only what it started.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace test_process {

inline bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // Starts argv[0] (searched in PATH) with `env` set on top of ours
    // (an empty value unsets), standard output to `out` (or /dev/null),
    // standard error to `err` (or /dev/null), input from /dev/null.
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
               const std::string& out = "", const std::string& err = "", const std::string& cwd = "") {
        stop();
        if (argv.empty()) return false;
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            for (const auto& [key, value] : env) {
                if (value.empty())
                    unsetenv(key.c_str());
                else
                    setenv(key.c_str(), value.c_str(), 1);
            }
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            const int o = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            const int e = err.empty() ? open("/dev/null", O_WRONLY)
                                      : open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(e, 2);
            execvp(args[0], args.data());
            _exit(127);
        }
        pid_ = pid;
        return true;
    }
    pid_t pid() const { return pid_; }
    // Takes over a process started elsewhere.
    void adopt(pid_t pid) {
        stop();
        pid_ = pid;
    }
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    // The exit status, or -1 (killed by a signal) or -2 (still running at the limit).
    int wait_for(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || r < 0) {
                pid_ = -1;
                return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > end) return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (wait_for(std::chrono::seconds(3)) == -2) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // SIGINT first (parec then flushes what it holds), then stop().
    void interrupt_and_stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGINT);
        if (wait_for(std::chrono::seconds(2)) == -2) stop();
    }

private:
    pid_t pid_ = -1;
};

// Starts Xvfb with one screen of `screen` ("WxHxDEPTH") on a display number
// it picks itself (-displayfd): ":N", or "" when it cannot be started.
inline std::string start_xvfb(Child& xvfb, const std::string& screen) {
    if (!have("Xvfb")) return "";
    int fds[2];
    if (pipe(fds) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // Not Child::start: the display number comes back on a pipe.
    xvfb.adopt(pid);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end && poll(&p, 1, 200) >= 0) {
        char c;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
}

}  // namespace test_process
