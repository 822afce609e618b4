// ZEB at a terminal, run in a pseudo-terminal of the test's own: the last
// output gets a line end at exit, the key the program waits for is taken as
// it is pressed (no Enter) and the terminal is given back as it was, and
// with no display ZEB says so in one line and ends at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// ZEB on the slave side of a new pseudo-terminal (standard input, output
// and error all on it, its controlling terminal), with `env` set (an empty
// value unsets).
class TerminalRun {
public:
    TerminalRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* name = ptsname(master_);
        if (!name) return;
        const std::string slave = name;
        winsize size{24, 80, 0, 0};
        ioctl(master_, TIOCSWINSZ, &size);

        test_process::Spec spec;
        spec.argv = {ZEB_BINARY};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        for (const auto& [key, value] : env) {
            if (value.empty())
                spec.unset.push_back(key);
            else
                spec.env[key] = value;
        }
#ifdef ZEB_LSAN_SUPPRESSIONS
        // As the window tests run it: leaks inside system libraries
        // suppressed, those libraries kept loaded so that they can be named.
        const char* asan = std::getenv("ASAN_OPTIONS");
        spec.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=1:verify_asan_link_order=0";
        spec.env["LSAN_OPTIONS"] = "suppressions=" ZEB_LSAN_SUPPRESSIONS ":print_suppressions=0";
        spec.env["LD_PRELOAD"] = ZEB_KEEP_LOADED;
#endif
        // A session of its own, whose controlling terminal the slave becomes.
        spec.in_child = [slave] {
            setsid();
            const int fd = open(slave.c_str(), O_RDWR);
            if (fd < 0) _exit(125);
            for (int i = 0; i < 3; ++i) dup2(fd, i);
            if (fd > 2) close(fd);
        };
        started_ = zeb_.start(spec);
    }
    ~TerminalRun() {
        zeb_.stop();
        if (master_ >= 0) close(master_);
    }
    bool started() const { return started_; }

    // Reads what the terminal shows until it holds `text`, or `limit` has
    // passed or ZEB has ended; true when it holds it.
    bool read_until(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (shown_.find(text) == std::string::npos && Clock::now() < end)
            if (!read_some(50) && !zeb_.running()) break;
        return shown_.find(text) != std::string::npos;
    }
    // Everything until ZEB has ended (at most `limit`).
    void read_to_end(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end)
            if (!read_some(50) && !zeb_.running()) break;
        while (read_some(0)) {}
    }
    void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
    int wait(std::chrono::milliseconds limit) { return zeb_.wait_for(limit); }
    const std::string& shown() const { return shown_; }
    // The terminal's settings as they are now.
    termios settings() const {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }

private:
    // false when nothing came within the time (or the slave side is closed).
    bool read_some(int timeout_ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return false;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return false;  // EIO once the slave side has closed
        shown_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    bool started_ = false;
    test_process::Child zeb_;
    std::string shown_;
};

const std::map<std::string, std::string> kNoDisplay = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"}};

// The qualifier's message has no line end of its own: at a terminal one is
// added, so the prompt that follows starts on its own line.
TEST(Terminal, TheLastOutputGetsALineEnd) {
    TerminalRun run({"--script", "/dev/null", "/PORT=225"}, kNoDisplay);
    ASSERT_TRUE(run.started());
    run.read_to_end(std::chrono::seconds(20));
    EXPECT_EQ(run.wait(std::chrono::seconds(5)), 1);
    // The terminal turns each line end into CR LF.
    EXPECT_EQ(run.shown(), "Invalid port number in /PORT qualifier\r\n");
}

// A graphics failure waits for a key: one key, without Enter, ends it (with
// the line end after "Press any key to exit:"); the terminal is line by line
// and echoing again afterwards.
TEST(Terminal, TheKeyIsTakenWithoutEnter) {
    std::map<std::string, std::string> env = kNoDisplay;
    env["SDL_VIDEODRIVER"] = "x11";  // a driver asked for by name: its failure is the program's graphics error
    TerminalRun run({"/IRQ=7"}, env);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("Press any key to exit:", std::chrono::seconds(20))) << run.shown();
    const termios waiting = run.settings();
    EXPECT_EQ(waiting.c_lflag & ICANON, 0u) << "keys come a line at a time while the program waits for one";
    run.type("x");
    EXPECT_EQ(run.wait(std::chrono::seconds(10)), 1) << run.shown();
    run.read_to_end(std::chrono::seconds(2));
    const std::string& out = run.shown();
    EXPECT_EQ(out.substr(out.size() - std::string("Press any key to exit:\r\n").size()), "Press any key to exit:\r\n")
        << out;
    EXPECT_EQ(out.find("exit:x"), std::string::npos) << "the key is not echoed: " << out;
    const termios after = run.settings();
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
}

// No display at all, or one that does not answer: one line on the
// terminal, status 1, no wait for a key, no sound or graphics error.
TEST(Terminal, NoDisplayIsSaidInOneLine) {
    struct Case {
        const char* display;
        const char* says;
    } cases[] = {
        {"",
         "zeb: there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set); start ZEB from your "
         "desktop, or run it headless with --script FILE\r\n"},
        {":59999", "zeb: cannot reach the display :59999 ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        std::map<std::string, std::string> env = kNoDisplay;
        env["DISPLAY"] = c.display;
        TerminalRun run({}, env);
        ASSERT_TRUE(run.started());
        run.read_to_end(std::chrono::seconds(20));
        EXPECT_EQ(run.wait(std::chrono::seconds(5)), 1) << run.shown();
        EXPECT_EQ(run.shown().rfind(c.says, 0), 0u) << run.shown();
        EXPECT_EQ(run.shown().find("\r\n"), run.shown().size() - 2) << "one line: " << run.shown();
    }
}

}  // namespace
