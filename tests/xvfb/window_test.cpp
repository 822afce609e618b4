// The real window: ZEB runs under a private Xvfb server, is driven with
// xdotool and looked at through screen shots of the whole X screen.
// Skipped where Xvfb, xdotool or ImageMagick's import are not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"
#include "xvfb/support/x11_close.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRootWidth = 1600;
constexpr int kRootHeight = 1200;

using test_process::capture;
using test_process::Child;
using test_process::have;

std::string start_xvfb(Child& xvfb) {
    return test_process::start_xvfb(xvfb, std::to_string(kRootWidth) + "x" + std::to_string(kRootHeight) + "x24");
}

// The whole X screen as RGB bytes.
struct Shot {
    std::vector<unsigned char> rgb;
    unsigned colour(int x, int y) const {
        if (x < 0 || y < 0 || x >= kRootWidth || y >= kRootHeight ||
            rgb.size() < std::size_t{kRootWidth} * kRootHeight * 3)
            return 0xFFFFFFFFu;
        const std::size_t i = (static_cast<std::size_t>(y) * kRootWidth + static_cast<std::size_t>(x)) * 3;
        return unsigned{rgb[i]} << 16 | unsigned{rgb[i + 1]} << 8 | rgb[i + 2];
    }
};

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
        display_ = start_xvfb(xvfb_);
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        dir_ = scratch::fresh_dir();
    }

    void TearDown() override {
        zeb_.stop();
        xvfb_.stop();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    std::string x(const std::string& command) { return capture("DISPLAY=" + display_ + " " + command); }

    void start_zeb(const std::vector<std::string>& args = {}) {
        test_process::Spec spec;
        spec.argv = {ZEB_BINARY};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.cwd = dir_.string();
        spec.env = {{"DISPLAY", display_}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", "x11"}};
        spec.unset = {"WAYLAND_DISPLAY"};
#ifdef ZEB_LSAN_SUPPRESSIONS
        // The sanitizer build checks for leaks at exit too: leaks inside
        // the X, GL and D-Bus libraries are suppressed (and those
        // libraries kept loaded, so that the suppressions can name
        // them); any other leak fails the run.
        const char* asan = std::getenv("ASAN_OPTIONS");
        spec.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=1:verify_asan_link_order=0";
        spec.env["LSAN_OPTIONS"] = "suppressions=" ZEB_LSAN_SUPPRESSIONS ":print_suppressions=0";
        spec.env["LD_PRELOAD"] = ZEB_KEEP_LOADED;
#endif
        spec.out = spec.err = test_process::Stream::to_file((dir_ / "zeb.out").string());
        ASSERT_TRUE(zeb_.start(spec));
    }

    std::string zeb_output() {
        std::ifstream in(dir_ / "zeb.out");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    Shot shot() {
        const fs::path file = dir_ / "root.rgb";
        x("import -window root -depth 8 'rgb:" + file.string() + "' 2>/dev/null");
        std::ifstream in(file, std::ios::binary);
        Shot s;
        s.rgb.assign(std::istreambuf_iterator<char>(in), {});
        return s;
    }

    // Takes shots until `ok` holds or the limit passes; the last shot.
    Shot shot_until(const std::function<bool(const Shot&)>& ok, std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto end = Clock::now() + limit;
        Shot s = shot();
        while (!ok(s) && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            s = shot();
        }
        return s;
    }

    // Where screen pixel (sx, sy) of ZEB appears on the X screen, from the
    // window's geometry: the picture is centred in proportion.
    void locate(unsigned long window) {
        std::map<std::string, int> geometry;
        std::istringstream lines(x("xdotool getwindowgeometry --shell " + std::to_string(window)));
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) geometry[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        }
        const double w = geometry["WIDTH"], h = geometry["HEIGHT"];
        scale_ = std::min(w / 640.0, h / 480.0);
        left_ = geometry["X"] + (w - 640.0 * scale_) / 2;
        top_ = geometry["Y"] + (h - 480.0 * scale_) / 2;
    }
    int root_x(int sx) const { return static_cast<int>(left_ + (sx + 0.5) * scale_); }
    int root_y(int sy) const { return static_cast<int>(top_ + (sy + 0.5) * scale_); }
    unsigned at(const Shot& s, int sx, int sy) const { return s.colour(root_x(sx), root_y(sy)); }

    void click(int sx, int sy) {
        x("xdotool mousemove " + std::to_string(root_x(sx)) + " " + std::to_string(root_y(sy)) + " sleep 0.1 click 1");
    }

    std::string display_;
    fs::path dir_;
    Child xvfb_, zeb_;
    double scale_ = 1, left_ = 0, top_ = 0;
};

constexpr unsigned kLightGrey = 0xAAAAAA;
constexpr unsigned kDarkGrey = 0x555555;
constexpr unsigned kWhite = 0xFFFFFF;
constexpr unsigned kBlue = 0x0000AA;

TEST_F(Window, TheMenuOpensWithAClickAndClosingTheWindowEndsZeb) {
    start_zeb();
    const std::string found = x("timeout 20 xdotool search --sync --name '^ZEB( - .*)?$' 2>/dev/null");
    const unsigned long window = std::strtoul(found.c_str(), nullptr, 10);
    ASSERT_NE(window, 0u) << "no window appeared; zeb said:\n" << zeb_output();
    locate(window);
    EXPECT_EQ(scale_, 2.0) << "the window starts at twice the screen's size";

    // The welcome window (white on blue) waits for a click anywhere.  (The
    // pointer starts at the screen's centre, so look beside it.)
    Shot s = shot_until([&](const Shot& sh) { return at(sh, 200, 240) == kBlue; });
    ASSERT_EQ(at(s, 200, 240), kBlue) << "no welcome window; zeb said:\n" << zeb_output();
    click(320, 400);

    // Then the light grey menu bar across the top.
    s = shot_until([&](const Shot& sh) { return at(sh, 5, 2) == kLightGrey && at(sh, 200, 240) != kBlue; });
    EXPECT_EQ(at(s, 5, 2), kLightGrey);
    EXPECT_EQ(at(s, 630, 12), kLightGrey);
    EXPECT_NE(at(s, 155, 100), kLightGrey);

    // A click on "File" opens its pull-down under the inverted title.
    click(60, 5);
    s = shot_until([&](const Shot& sh) { return at(sh, 155, 100) == kLightGrey; });
    EXPECT_EQ(at(s, 155, 100), kLightGrey) << "the pull-down box";
    EXPECT_EQ(at(s, 50, 14), kLightGrey);
    EXPECT_EQ(at(s, 40, 2), kDarkGrey) << "the title's span inverted";
    // The pointer is drawn over the picture where the click was: its white
    // body just below the tip, on the box's light grey top edge.
    EXPECT_EQ(at(s, 62, 14), kWhite);

    ASSERT_TRUE(xvfb_test::request_close(display_, window));
    EXPECT_EQ(zeb_.wait_for(std::chrono::seconds(15)), 0) << zeb_output();
}

// A desktop window: its title names what is loaded, and it never becomes
// smaller than the screen (here no window manager enforces the hint).
TEST_F(Window, TheTitleNamesTheVoiceAndTheWindowKeepsItsMinimumSize) {
    start_zeb();
    const std::string found = x("timeout 20 xdotool search --sync --name '^ZEB( - .*)?$' 2>/dev/null");
    const unsigned long window = std::strtoul(found.c_str(), nullptr, 10);
    ASSERT_NE(window, 0u) << zeb_output();
    const std::string id = std::to_string(window);
    auto name = [&] {
        std::string n = x("xdotool getwindowname " + id);
        while (!n.empty() && n.back() == '\n') n.pop_back();
        return n;
    };
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (name() != "ZEB - NONAME" && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(name(), "ZEB - NONAME");

    x("xdotool windowsize " + id + " 300 200");
    std::map<std::string, int> g;
    const auto until = Clock::now() + std::chrono::seconds(5);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g.clear();
        std::istringstream lines(x("xdotool getwindowgeometry --shell " + id));
        for (std::string line; std::getline(lines, line);)
            if (const auto eq = line.find('='); eq != std::string::npos)
                g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    } while ((g["WIDTH"] < 640 || g["HEIGHT"] < 480) && Clock::now() < until);
    EXPECT_EQ(g["WIDTH"], 640);
    EXPECT_EQ(g["HEIGHT"], 480);
    ASSERT_TRUE(xvfb_test::request_close(display_, window));
    EXPECT_EQ(zeb_.wait_for(std::chrono::seconds(15)), 0) << zeb_output();
}

// Alt+Enter with no window manager: the window covers the X screen itself,
// and with --whole-scale the picture is twice the screen's size, centred,
// black bars around it.
TEST_F(Window, FullScreenWithoutAWindowManagerKeepsThePictureCentred) {
    start_zeb({"--whole-scale"});
    const std::string found = x("timeout 20 xdotool search --sync --name '^ZEB( - .*)?$' 2>/dev/null");
    const unsigned long window = std::strtoul(found.c_str(), nullptr, 10);
    ASSERT_NE(window, 0u) << zeb_output();
    locate(window);
    Shot s = shot_until([&](const Shot& sh) { return at(sh, 200, 240) == kBlue; });
    ASSERT_EQ(at(s, 200, 240), kBlue) << zeb_output();
    click(320, 400);
    s = shot_until([&](const Shot& sh) { return at(sh, 5, 2) == kLightGrey; });
    ASSERT_EQ(at(s, 5, 2), kLightGrey);

    x("xdotool windowfocus --sync " + std::to_string(window) + " key alt+Return");
    // Whole multiples only: 2 (1280 x 960) is the largest that fits 1600 x 1200.
    auto full = [&](const Shot& sh) { return sh.colour(160 + 5, 120 + 2) == kLightGrey && sh.colour(2, 2) == 0; };
    s = shot_until(full);
    EXPECT_EQ(s.colour(160 + 5, 120 + 2), kLightGrey) << "the menu bar at the picture's corner";
    EXPECT_EQ(s.colour(159, 122), 0x000000u) << "the bar left of it";
    EXPECT_EQ(s.colour(160 + 1279, 120 + 2), kLightGrey) << "the menu bar's right end";
    EXPECT_EQ(s.colour(160 + 1280, 122), 0x000000u);
    EXPECT_EQ(s.colour(800, 119), 0x000000u) << "the bar above";
    EXPECT_EQ(s.colour(800, 1080), 0x000000u) << "the bar below";

    // And back to the window where it was.
    x("xdotool key alt+Return");
    const std::string windowed = "Position: 160,120 (screen: 0)\n  Geometry: 1280x960";
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (x("xdotool getwindowgeometry " + std::to_string(window)).find(windowed) == std::string::npos &&
           Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(x("xdotool getwindowgeometry " + std::to_string(window)).find(windowed), std::string::npos);
    s = shot_until([&](const Shot& sh) { return at(sh, 5, 2) == kLightGrey; });
    EXPECT_EQ(at(s, 5, 2), kLightGrey);
    ASSERT_TRUE(xvfb_test::request_close(display_, window));
    EXPECT_EQ(zeb_.wait_for(std::chrono::seconds(15)), 0) << zeb_output();
}

TEST_F(Window, CtrlCEndsZebAsQuitDoes) {
    start_zeb();
    const std::string found = x("timeout 20 xdotool search --sync --name '^ZEB( - .*)?$' 2>/dev/null");
    ASSERT_NE(std::strtoul(found.c_str(), nullptr, 10), 0u) << zeb_output();
    ASSERT_TRUE(zeb_.signal(SIGINT)) << "zeb has ended already:\n" << zeb_output();
    EXPECT_EQ(zeb_.wait_for(std::chrono::seconds(15)), 0) << zeb_output();
    EXPECT_NE(zeb_output().find("ZEB"), std::string::npos);  // the banner
}

// zeb FILE.VOC in a window, as a file manager starts it: the file is loaded
// (the title names it) without a click of the user's, and the window is the
// user's afterwards (a close ends it as Quit does).
TEST_F(Window, AFileGivenOnTheCommandLineIsLoaded) {
    std::string voice("Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11", 26);
    voice += std::string("\x01\x42\x1F\x00\x83\x00", 6) + std::string(8000, '\x90') + '\0';
    std::ofstream(dir_ / "tone.voc", std::ios::binary) << voice;
    start_zeb({(dir_ / "tone.voc").string()});
    const std::string found = x("timeout 30 xdotool search --sync --name '^ZEB - tone.voc$' 2>/dev/null");
    ASSERT_NE(std::strtoul(found.c_str(), nullptr, 10), 0u) << zeb_output();
    zeb_.signal(SIGTERM);
    EXPECT_EQ(zeb_.wait_for(std::chrono::seconds(15)), 0) << zeb_output();
}

// A session ending or a kill from outside is taken as Ctrl+C is.
TEST_F(Window, TerminateAndHangUpEndZebAsQuitDoes) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        start_zeb();
        const std::string found = x("timeout 20 xdotool search --sync --name '^ZEB( - .*)?$' 2>/dev/null");
        ASSERT_NE(std::strtoul(found.c_str(), nullptr, 10), 0u) << zeb_output();
        ASSERT_TRUE(zeb_.signal(sig)) << "zeb has ended already:\n" << zeb_output();
        EXPECT_EQ(zeb_.wait_for(std::chrono::seconds(15)), 0) << zeb_output();
        EXPECT_NE(zeb_output().find("ZEB (Velmora / Voice) 1.0A"), std::string::npos) << zeb_output();
    }
}

}  // namespace

namespace {

// No display at all: initgraph fails, the program reports it in the
// terminal and waits for a key, which comes from standard input; at the end
// of input the wait ends at once.
TEST(NoDisplay, TheGraphicsErrorIsReportedAndTheKeyComesFromTheTerminal) {
    // What standard input holds, as printf writes it: nothing, or a key and Enter.
    for (const std::string input : {"", "x\\n"}) {
        const std::string command = "printf '" + input +
                                    "' | env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "
                                    "timeout 20 " ZEB_BINARY " 2>/dev/null; echo \"status=$?\"";
        const std::string out = capture(command);
        SCOPED_TRACE("input \"" + input + "\"");
        EXPECT_NE(out.find("ERROR: Only VGA high resolution mode 640X480X16 supported.\n"), std::string::npos) << out;
        EXPECT_NE(out.find("       Graphics error: Graphics hardware not detected\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Press any key to exit:"), std::string::npos) << out;
        EXPECT_NE(out.find("status=1"), std::string::npos) << out;
    }
}

}  // namespace

namespace {

// The sanitizer build's window runs suppress leaks inside system libraries
// only: a program's own leaks, made with new, with malloc and through the
// C++ library, are all still reported under the same settings.
TEST(LeakSuppressions, LeaveTheProgramsOwnLeaksReported) {
#ifndef ZEB_LSAN_SUPPRESSIONS
    GTEST_SKIP() << "leaks are checked in the sanitizer build only";
#else
    const std::string out = capture(
        "env ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 "
        "LSAN_OPTIONS=suppressions=" ZEB_LSAN_SUPPRESSIONS
        ":print_suppressions=0 "
        "LD_PRELOAD=" ZEB_KEEP_LOADED " " ZEB_LEAK_PROBE " 2>&1; echo \"status=$?\"");
    for (const char* leak :
         {"Direct leak of 4321 byte(s)", "Direct leak of 4322 byte(s)", "Indirect leak of 4324 byte(s)"})
        EXPECT_NE(out.find(leak), std::string::npos) << leak << " is not reported:\n" << out;
    EXPECT_EQ(out.find("status=0"), std::string::npos) << out;
#endif
}

}  // namespace
