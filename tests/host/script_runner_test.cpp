// Scripts: checked in full before the run, then one command per wait for
// input, in virtual time.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_fixture.h"
#include "keyboard.h"
#include "machine.h"
#include "memory.h"
#include "pic8259.h"
#include "port_bus.h"
#include "scheduler.h"
#include "dos.h"
#include "graphics_device.h"
#include "hosts.h"
#include "host.h"
#include "common/keys.h"
#include "mouse_driver.h"
#include "common/script.h"

namespace {

std::unique_ptr<pc::ScriptRunner> load(pc::Machine& m, const std::string& text) {
    std::istringstream in(text);
    return std::make_unique<pc::ScriptRunner>(m.port(), in);
}

TEST(ScriptRunner, BadLinesAreRefusedWithTheirNumber) {
    auto m = pc::build_pc(pc::Config{});
    struct Case {
        const char* script;
        int line;
        const char* says;
    } cases[] = {
        {"jump 1 2\n", 1, "unknown command \"jump\""},
        {"# a comment\n\nwait 10\nCLICK 1 2\n", 4, "CLICK"},
        {"click 1\n", 1, "needs 2 arguments"},
        {"click 640 0\n", 1, "640"},
        {"move 0 480\n", 1, "480"},
        {"right -1 0\n", 1, "-1"},
        {"move 1 2 3\n", 1, "too many"},
        {"key\n", 1, "needs 1 argument"},
        {"key FOO\n", 1, "FOO"},
        {"key F13\n", 1, "F13"},
        {"wait\n", 1, "needs 1"},
        {"wait -5\n", 1, "-5"},
        {"wait 1.5\n", 1, "1.5"},
        {"wait 99999999999\n", 1, "99999999999"},
        {"type\n", 1, "needs text"},
        {"type caf\xc3\xa9\n", 1, "cannot type"},
        {"shot\n", 1, "needs 1"},
        {"text 0 0 16 1\n", 1, "16"},
        {"text 632 0 15 2\n", 1, "count"},  // past the right edge
        {"text 0 0 15\n", 1, "needs 4"},
    };
    for (const auto& c : cases) {
        try {
            load(*m, c.script);
            ADD_FAILURE() << "accepted: " << c.script;
        } catch (const pc::ScriptError& e) {
            EXPECT_EQ(e.line(), c.line) << c.script;
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << e.what();
        }
    }
}

// Reading holds one line at a time, of at most 65536 characters: endless
// input without line ends is refused at the limit instead of filling memory.
TEST(ScriptRunner, ALineLongerThanTheLimitIsRefused) {
    auto m = pc::build_pc(pc::Config{});
    const std::string longest = "#" + std::string(65535, 'x');  // 65536 characters
    EXPECT_NO_THROW(load(*m, "wait 1\n" + longest + "\nwait 2\n"));
    EXPECT_NO_THROW(load(*m, "wait 1\n" + longest));  // the last line needs no line end
    try {
        load(*m, "wait 1\n" + longest + "x\nwait 2\n");
        ADD_FAILURE() << "a line of 65537 characters was accepted";
    } catch (const pc::ScriptError& e) {
        EXPECT_EQ(e.line(), 2);
        EXPECT_STREQ(e.what(), "line 2: longer than 65536 characters");
    }
}

TEST(ScriptRunner, ReadsCommentsTypedTextAndKeyNames) {
    auto m = pc::build_pc(pc::Config{});
    auto r = load(*m,
                  "  # set-up\r\n"
                  "\n"
                  "type a #b\r\n"
                  "key #   # the hash key, then a comment\n"
                  "key enter\n"
                  "wait 0   # no wait at all\n"
                  "text 0 0 15 80\n");
    using Op = pc::ScriptRunner::Op;
    const auto& s = r->steps();
    ASSERT_EQ(s.size(), 8u);
    std::string typed;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i].op, Op::Key);
        typed += static_cast<char>(s[i].ascii);
    }
    EXPECT_EQ(typed, "a #b");  // type takes the line as it stands
    EXPECT_EQ(s[3].line, 3);
    EXPECT_EQ(s[4].ascii, '#');
    EXPECT_EQ(s[4].line, 4);
    EXPECT_EQ(s[5].scan, pc::kScanEnter);
    EXPECT_EQ(s[6].op, Op::Wait);
    EXPECT_EQ(s[6].a, 0);
    EXPECT_EQ(s[7].op, Op::Text);
    EXPECT_EQ(s[7].d, 80);
}

TEST(Keys, NamesAndCharactersGiveBiosPairs) {
    struct Case {
        const char* name;
        int ascii, scan;
    } cases[] = {
        {"a", 'a', 0x1E},      {"A", 'A', 0x1E},    {"1", '1', 0x02},          {"!", '!', 0x02},
        {"0", '0', 0x0B},      {"/", '/', 0x35},    {"~", '~', 0x29},          {"ENTER", 0x0D, 0x1C},
        {"enter", 0x0D, 0x1C}, {"ESC", 0x1B, 0x01}, {"BACKSPACE", 0x08, 0x0E}, {"TAB", 0x09, 0x0F},
        {"SPACE", ' ', 0x39},  {"UP", 0, 0x48},     {"DOWN", 0, 0x50},         {"LEFT", 0, 0x4B},
        {"RIGHT", 0, 0x4D},    {"HOME", 0, 0x47},   {"END", 0, 0x4F},          {"PGUP", 0, 0x49},
        {"PGDN", 0, 0x51},     {"INS", 0, 0x52},    {"DEL", 0, 0x53},          {"F1", 0, 0x3B},
        {"f10", 0, 0x44},      {"F11", 0, 0x85},    {"F12", 0, 0x86},
    };
    for (const auto& c : cases) {
        std::uint8_t a = 0xEE, s = 0xEE;
        ASSERT_TRUE(pc::key_from_name(c.name, a, s)) << c.name;
        EXPECT_EQ(a, c.ascii) << c.name;
        EXPECT_EQ(s, c.scan) << c.name;
    }
    std::uint8_t a, s;
    for (const char* bad : {"", "F0", "F13", "F01", "ENTERX", "é", " "})
        EXPECT_FALSE(pc::key_from_name(bad, a, s)) << bad;
    // Every printable character has a key; letters share theirs with capitals.
    for (int c = 0x20; c <= 0x7E; ++c) {
        ASSERT_TRUE(pc::key_from_char(static_cast<char>(c), a, s)) << c;
        EXPECT_EQ(a, c);
        EXPECT_NE(s, 0) << c;
        if (c >= 'a' && c <= 'z') {
            std::uint8_t a2, s2;
            pc::key_from_char(static_cast<char>(c - 32), a2, s2);
            EXPECT_EQ(s, s2) << c;
        }
    }
    EXPECT_FALSE(pc::key_from_char('\x01', a, s));
}

TEST(ScriptRunner, WaitHoldsTheNextCommandForMachineTime) {
    auto m = pc::build_pc(pc::Config{});
    auto r = load(*m, "wait 5\nkey x\n");
    const pc::nanoseconds t0 = m->now();
    EXPECT_TRUE(r->on_idle());  // starts the wait
    m->advance(4 * pc::kMillisecond);
    EXPECT_TRUE(r->on_idle());
    EXPECT_TRUE(m->keyboard().empty());
    m->advance(pc::kMillisecond);
    ASSERT_EQ(m->now() - t0, 5 * pc::kMillisecond);
    EXPECT_FALSE(r->finished());
    EXPECT_TRUE(r->on_idle());  // the key, exactly when the wait is over
    EXPECT_FALSE(m->keyboard().empty());
    EXPECT_FALSE(r->on_idle());  // ended
    EXPECT_FALSE(r->on_idle());

    // A wait at the end still lets its time pass before the script ends.
    auto tail = load(*m, "wait 3\n");
    EXPECT_TRUE(tail->on_idle());
    m->advance(2 * pc::kMillisecond);
    EXPECT_TRUE(tail->on_idle());
    m->advance(pc::kMillisecond);
    EXPECT_FALSE(tail->on_idle());
}

// A small program loop that reads keys until its input ends, recording each
// key with the machine time at which it came.
struct Event {
    int ch;
    long ms;
    bool operator==(const Event&) const = default;
};

std::vector<Event> run_keys(const std::string& script) {
    auto m = pc::build_pc(pc::Config{});
    auto host = pc::make_headless_host(m->port(), load(*m, script));
    EXPECT_FALSE(host->realtime());
    EXPECT_TRUE(host->open_display());
    m->set_host(host.get());
    std::vector<Event> events;
    auto ms = [&] { return static_cast<long>(m->now() / pc::kMillisecond); };
    try {
        for (;;)
            if (zeb::kbhit()) events.push_back({zeb::getch(), ms()});
    } catch (const zeb::QuitRequest&) {
        events.push_back({-1, ms()});
    }
    // Thrown once: later waits return at once, and time still moves.
    EXPECT_EQ(zeb::kbhit(), 0);
    EXPECT_GT(ms(), events.back().ms);
    m->set_host(nullptr);
    return events;
}

TEST(HeadlessHost, AScriptOfKeysAndWaitsRunsInVirtualTimeTheSameEveryRun) {
    const std::string script = "# greet, then leave\ntype hi\nwait 50\nkey F1\nkey ESC\n";
    const std::vector<Event> expect{
        {'h', 1}, {'i', 2},    // one command per wait for input, 1 ms each
        {0, 53},  {0x3B, 53},  // 50 ms later: an extended key, 0 then its scan code
        {27, 54}, {-1, 55},    // and the end of the script ends the input
    };
    EXPECT_EQ(run_keys(script), expect);
    EXPECT_EQ(run_keys(script), expect);
    EXPECT_EQ(run_keys(""), (std::vector<Event>{{-1, 1}}));
}

// A quit signal ends the run at the next wait for input even while the
// script has more to do, and not before it has arrived.
class FakeSignals final : public pc::QuitWatch {
public:
    bool quit_signalled() const override { return arrived; }
    bool arrived = false;
};

TEST(HeadlessHost, AQuitSignalEndsTheRunAtTheNextWait) {
    auto m = pc::build_pc(pc::Config{});
    FakeSignals signals;
    auto host = pc::make_headless_host(m->port(), load(*m, "wait 100000\n"), &signals);
    m->set_host(host.get());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(zeb::kbhit(), 0);  // the script waits; no quit
    signals.arrived = true;
    EXPECT_THROW(for (int i = 0; i < 5; ++i) zeb::kbhit(), zeb::QuitRequest);
    EXPECT_LT(m->now(), 20 * pc::kMillisecond) << "at once, not after the script's wait";
    m->set_host(nullptr);
}

std::uint16_t g_presses = 0;
void count_press() { ++g_presses; }

TEST(ScriptRunner, MouseCommandsReachTheDriver) {
    auto m = pc::build_pc(pc::Config{});
    ASSERT_NE(m->mouse(), nullptr);
    zeb::REGPACK r{};
    r.r_ax = 0;
    zeb::intr(0x33, &r);
    const std::uint32_t fa = zeb::far_address(count_press);
    r = {};
    r.r_ax = 0x0C;
    r.r_cx = pc::MouseDriver::kLeftPressed;
    r.r_es = static_cast<std::uint16_t>(zeb::far_segment(fa));
    r.r_dx = static_cast<std::uint16_t>(zeb::far_offset(fa));
    zeb::intr(0x33, &r);
    g_presses = 0;

    auto s = load(*m, "click 100 200\nright 5 6\nmove 7 8\n");
    while (s->on_idle()) {}
    EXPECT_EQ(g_presses, 1);  // the left press only: the handler's mask
    EXPECT_EQ(m->mouse()->x(), 7);
    EXPECT_EQ(m->mouse()->y(), 8);
    EXPECT_EQ(m->mouse()->buttons(), 0u);  // every press was released

    pc::Config no_mouse;
    no_mouse.mouse = false;
    auto bare = pc::build_pc(no_mouse);
    auto t = load(*bare, "click 1 1\nright 2 2\nmove 3 3\n");
    while (t->on_idle()) {}
}

TEST(ScriptRunner, TextAndShotReadTheScreen) {
    dos_test::TempTree tree;
    auto m = pc::build_pc(pc::Config{});
    const std::string png = (tree.root() / "screen.png").string();
    auto s = load(*m, "text 0 0 15 3\nshot " + png + "\nshot " + (tree.root() / "no/such/dir.png").string() + "\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    while (s->on_idle()) {}
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "   \n");  // a blank screen reads as spaces
    EXPECT_NE(testing::internal::GetCapturedStderr().find("script line 3: cannot write"), std::string::npos);
    EXPECT_EQ(tree.read("screen.png").substr(0, 4), "\x89PNG");
}

}  // namespace
