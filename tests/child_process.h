// Child processes of the tests, benchmarks and fuzz targets: every program
// they start (ZEB itself, X and sound servers, recorders, shell commands) is
// started, signalled, waited for and ended through Child, and nothing else
// in them forks or signals.
//
// A Child signals only the process it started, and only while that process
// has not been reaped: before each signal it collects the process if it has
// ended, and from then on it refuses every signal.  An id that is 0, 1, -1,
// negative or given back to the system (and perhaps to an unrelated process)
// is therefore never signalled.  A process group is signalled only when the
// Child made it itself (Spec::own_group), and only while its leader is not
// reaped, which keeps the group's id from being reused.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace test_process {

// Where one standard stream of a child goes.
struct Stream {
    enum Kind { null, inherit, file, append, pipe };
    Kind kind = null;
    std::string path;

    static Stream to_null() { return {}; }
    static Stream inherited() { return {inherit, ""}; }
    static Stream to_file(std::string p) { return {file, std::move(p)}; }  // created or truncated
    static Stream append_to(std::string p) { return {append, std::move(p)}; }
    static Stream piped() { return {pipe, ""}; }  // the other end is Child::in_fd() / out_fd() / err_fd()
};

struct Spec {
    // argv[0] is searched in PATH unless it names a path.
    std::vector<std::string> argv;
    // Variables set on top of ours (an empty value is set empty), and ours removed.
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    std::string cwd;  // empty: ours
    // /dev/null unless told; an error stream to the output's file shares it.
    Stream in, out, err;
    // The child leads a process group of its own, which signal_group() reaches.
    bool own_group = false;
    // Run in the child just before exec (resource limits, signal dispositions).
    std::function<void()> in_child;
};

class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        stop();
        close_pipes();
    }

    // Starts the process; false (and nothing started) when it cannot fork.
    // A program that cannot be run ends at once with status 127 (126: the
    // folder cannot be entered).
    bool start(const Spec& spec) {
        stop();
        close_pipes();
        status_ = -1;
        usage_ = {};
        own_group_ = spec.own_group;
        if (spec.argv.empty()) return false;

        std::vector<std::string> env_s;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool drop = spec.env.count(name) > 0;
            for (const std::string& u : spec.unset) drop = drop || u == name;
            if (!drop) env_s.push_back(entry);
        }
        for (const auto& [name, value] : spec.env) env_s.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        std::vector<std::string> argv_s = spec.argv;
        for (std::string& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);

        // The parent's ends of pipes are close-on-exec, so no other child holds them.
        int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
        const Stream* streams[3] = {&spec.in, &spec.out, &spec.err};
        for (int i = 0; i < 3; ++i)
            if (streams[i]->kind == Stream::pipe && pipe2(pipes[i], O_CLOEXEC) != 0) {
                for (auto& p : pipes)
                    for (int fd : p)
                        if (fd >= 0) close(fd);
                return false;
            }

        const pid_t pid = fork();
        if (pid < 0) {
            for (auto& p : pipes)
                for (int fd : p)
                    if (fd >= 0) close(fd);
            return false;
        }
        if (pid == 0) {
            if (spec.own_group) setpgid(0, 0);
            for (int i = 0; i < 3; ++i) {
                const Stream& s = *streams[i];
                int fd = -1;
                switch (s.kind) {
                case Stream::inherit: continue;
                case Stream::null: fd = open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY); break;
                case Stream::pipe: fd = i == 0 ? pipes[i][0] : pipes[i][1]; break;
                case Stream::file:
                case Stream::append:
                    if (i == 2 && (spec.out.kind == Stream::file || spec.out.kind == Stream::append) &&
                        s.path == spec.out.path) {
                        fd = dup(1);
                        break;
                    }
                    fd = i == 0 ? open(s.path.c_str(), O_RDONLY)
                                : open(s.path.c_str(),
                                       O_WRONLY | O_CREAT | (s.kind == Stream::file ? O_TRUNC : O_APPEND), 0644);
                    break;
                }
                if (fd < 0) _exit(127);
                if (fd != i) {
                    dup2(fd, i);
                    close(fd);
                } else {
                    fcntl(fd, F_SETFD, 0);
                }
            }
            if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) _exit(126);
            if (spec.in_child) spec.in_child();
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        // Also from here, so that the group exists before start() returns.
        if (spec.own_group) setpgid(pid, pid);
        for (int i = 0; i < 3; ++i) {
            if (pipes[i][0] < 0) continue;
            close(i == 0 ? pipes[i][0] : pipes[i][1]);
            fds_[i] = i == 0 ? pipes[i][1] : pipes[i][0];
        }
        pid_ = pid;
        return true;
    }

    // Starts argv[0] (searched in PATH) with `env` set on top of ours (an
    // empty value unsets), standard output to the file `out` and standard
    // error appended to `err` (each /dev/null when empty), input from /dev/null.
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
               const std::string& out = "", const std::string& err = "", const std::string& cwd = "") {
        Spec spec;
        spec.argv = argv;
        for (const auto& [name, value] : env) {
            if (value.empty())
                spec.unset.push_back(name);
            else
                spec.env[name] = value;
        }
        if (!out.empty()) spec.out = Stream::to_file(out);
        if (!err.empty()) spec.err = Stream::append_to(err);
        spec.cwd = cwd;
        return start(spec);
    }

    // The process id while the process is ours (for reading /proc), else -1.
    // Never to be signalled directly: signal() and signal_group() are the way.
    pid_t pid() const { return pid_; }

    // The parent's ends of piped streams (-1: none or closed).
    int in_fd() const { return fds_[0]; }
    int out_fd() const { return fds_[1]; }
    int err_fd() const { return fds_[2]; }
    void close_in() { close_fd(0); }
    void close_out() { close_fd(1); }
    void close_err() { close_fd(2); }

    // True while the process runs (or is stopped); once it has ended it is
    // reaped and its status kept.
    bool running() { return pid_ > 1 && !reap(WNOHANG); }

    // The exit status, or -1 (ended by a signal, or never started) or -2
    // (still running at the limit).
    int wait_for(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pid_ > 1 && !reap(WNOHANG)) {
            if (std::chrono::steady_clock::now() > end) return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return exit_code();
    }

    // Waits for the end; the wait status as waitpid gives it (-1: never started).
    int wait() {
        if (pid_ > 1) reap(0);
        return status_;
    }
    // The wait status once reaped (-1 before, or when never started).
    int status() const { return status_; }
    // The exit status once reaped, -1 otherwise (or when ended by a signal).
    int exit_code() const { return status_ >= 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    // The resources the process used, once reaped.
    const rusage& usage() const { return usage_; }

    // Sends `sig` to the process; false, sending nothing, when it is not a
    // live child of ours (never started, or ended: it is then reaped).
    bool signal(int sig) {
        if (pid_ <= 1 || reap(WNOHANG)) return false;
        return ::kill(pid_, sig) == 0;
    }
    // Sends `sig` to the process group the child leads; false, sending
    // nothing, unless the Child made that group and its leader is not yet
    // reaped (an ended leader not yet reaped still holds the group's id, so
    // what is left of the group is reached).
    bool signal_group(int sig) {
        if (!own_group_ || !ours()) return false;
        return ::kill(-pid_, sig) == 0;
    }

    // Waits until the process has stopped (after SIGSTOP) or ended, leaving
    // it as it is; false when it is not ours.
    bool wait_stopped() {
        if (!ours()) return false;
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
            if (errno != EINTR) return false;
        return true;
    }

    // Ends the process (and its group, if it made one): SIGTERM, then
    // SIGKILL after 3 s.
    void stop() {
        if (pid_ <= 1) return;
        send(SIGTERM);
        send(SIGCONT);  // a stopped process acts on it only when it runs
        if (wait_for(std::chrono::seconds(3)) == -2) {
            send(SIGKILL);
            wait();
        }
    }
    // SIGINT first (parec then flushes what it holds), then stop().
    void interrupt_and_stop() {
        if (!signal(SIGINT)) return;
        if (wait_for(std::chrono::seconds(2)) == -2) stop();
    }

private:
    // Collects the process if it has ended (or, with flags 0, once it
    // ends): true when it is no longer ours, its status then kept.
    bool reap(int flags) {
        int st = 0;
        rusage ru{};
        pid_t r;
        do {
            r = wait4(pid_, &st, flags, &ru);
        } while (r < 0 && errno == EINTR);
        if (r == 0) return false;
        if (r == pid_) {
            status_ = st;
            usage_ = ru;
        }
        pid_ = -1;  // reaped, or not a child of ours at all
        return true;
    }
    // True while the process is an unreaped child of ours (running, stopped
    // or ended and not yet collected).
    bool ours() {
        if (pid_ <= 1) return false;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) == 0) return true;
        if (errno == ECHILD) pid_ = -1;
        return pid_ > 1;
    }
    void send(int sig) {
        if (!own_group_ || !signal_group(sig)) signal(sig);
    }
    void close_fd(int i) {
        if (fds_[i] >= 0) close(fds_[i]);
        fds_[i] = -1;
    }
    void close_pipes() {
        for (int i = 0; i < 3; ++i) close_fd(i);
    }

    pid_t pid_ = -1;
    bool own_group_ = false;
    int status_ = -1;
    rusage usage_{};
    int fds_[3] = {-1, -1, -1};
};

// True when `tool` is a program in PATH.
inline bool have(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
        const std::string file = dir + "/" + tool;
        struct stat st {};
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Runs `command` with /bin/sh, its streams ours, and waits for it: the wait
// status, as std::system gives it (-1: it could not be started).
inline int shell(const std::string& command) {
    Child child;
    Spec spec;
    spec.argv = {"/bin/sh", "-c", command};
    spec.in = spec.out = spec.err = Stream::inherited();
    if (!child.start(spec)) return -1;
    return child.wait();
}

// Runs `command` with /bin/sh: what it writes to standard output (its
// standard error is ours).
inline std::string capture(const std::string& command) {
    Child child;
    Spec spec;
    spec.argv = {"/bin/sh", "-c", command};
    spec.out = Stream::piped();
    spec.err = Stream::inherited();
    std::string out;
    if (!child.start(spec)) return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(child.out_fd(), buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    child.close_out();
    child.wait();
    return out;
}

// Starts Xvfb with one screen of `screen` ("WxHxDEPTH") on a display number
// it picks itself (-displayfd): ":N", or "" when it cannot be started.
inline std::string start_xvfb(Child& xvfb, const std::string& screen) {
    if (!have("Xvfb")) return "";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "";
    // The writing end stays open in Xvfb alone: no close-on-exec for it,
    // set in the child just before exec.
    const int writer = fds[1];
    Spec spec;
    spec.argv = {"Xvfb", "-displayfd", std::to_string(writer), "-screen", "0", screen, "-nolisten", "tcp"};
    spec.in_child = [writer] { fcntl(writer, F_SETFD, 0); };
    const bool started = xvfb.start(spec);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return "";
    }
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
