// A long seeded run of random clicks and keys, headless, in a scratch
// directory that is the whole of drive C:.  The program is started again
// whenever it ends (Quit, or the end of its part of the script).  Every run
// must end by itself with status 0: no crash, no assertion, no hang.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "edit_e2e.h"

namespace {

using namespace edit_e2e;

constexpr std::uint32_t kSeed = 20240611;
constexpr int kEventsWanted = 20000;
constexpr int kEventsPerRun = 2500;
constexpr int kMarkEvery = 50;  // a `text` line after every this many events

// A small generator of our own, so that the script is the same everywhere.
class Random {
public:
    explicit Random(std::uint32_t seed) : x_(seed) {}
    std::uint32_t next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint32_t x_;
};

std::string click(int x, int y) { return "click " + std::to_string(x) + " " + std::to_string(y) + "\n"; }

// One event of the user, biased towards what uses the program: the menu's
// titles and rows, the waveform, the middle of the screen where dialogs and
// their buttons are, and the keys the dialogs read.
std::string event(Random& r) {
    static const int titles[] = {60, 190, 320, 440, 560};
    static const int rows[] = {6, 2, 2, 2, 4};
    static const char* keys[] = {"ESC",  "ESC",   "ENTER", "ENTER", "BACKSPACE", "SPACE", "UP", "DOWN",
                                 "LEFT", "RIGHT", "F1",    "DEL",   "TAB",       "HOME",  "0",  "1",
                                 "5",    "9",     "A",     "c",     "x",         "."};
    static const char* typed[] = {"50",    "100",   "3",   "999", "8000", "3920", "32258", "11025",
                                  "A.VOC", "B.VOC", "SUB", "..",  "C",    "Q",    "0"};
    int kind = r.below(100);
    if (kind < 32) {  // a menu entry: title, row, and usually the same row again
        int t = r.below(5);
        int row = r.between(1, rows[t] + (r.chance(10) ? 2 : 0));
        if (t == 0 && row == 6 && r.chance(85)) row = r.between(1, 5);  // Quit, now and then
        int x = titles[t] + r.between(-4, 40);
        if (t == 4) x = r.between(500, 630);
        int y = 18 + 13 * (row - 1) + r.between(0, 12);
        std::string s = click(titles[t] + r.between(-10, 10), r.between(0, 13)) + click(x, y);
        if (r.chance(75)) s += click(x, y);
        return s;
    }
    if (kind < 47) return click(r.between(0, 639), r.between(60, 370));     // the waveform
    if (kind < 57) return click(r.between(200, 440), r.between(170, 310));  // dialogs
    if (kind < 61) return click(r.between(0, 639), r.between(0, 479));      // anywhere
    if (kind < 63) return "right " + std::to_string(r.between(0, 639)) + " " + std::to_string(r.between(0, 479)) + "\n";
    if (kind < 85) return std::string("key ") + keys[r.below(static_cast<int>(std::size(keys)))] + "\n";
    if (kind < 95) return std::string("type ") + typed[r.below(static_cast<int>(std::size(typed)))] + "\n";
    return "wait " + std::to_string(r.between(1, 400)) + "\n";
}

TEST(Soak, TwentyThousandRandomEventsEndCleanly) {
    e2e::TempDir dir;
    // Something to load, a directory to enter, a file that is not a voice.
    write_file(dir.file("SHORT.VOC"), voc(noise(300, 2)));
    write_file(dir.file("VOICE.VOC"), voc(noise(70000, 3), 156));
    std::filesystem::create_directory(dir.file("SUB"));
    write_file(dir.file("SUB/DEEP.VOC"), voc(noise(5000, 4)));
    write_file(dir.file("BAD.VOC"), "not a voice");

    Random r(kSeed);
    int done = 0;
    for (int run = 0; done < kEventsWanted; ++run) {
        ASSERT_LT(run, 200) << "the runs stopped making progress";
        std::string script = kWelcome;
        for (int i = 1; i <= kEventsPerRun; ++i) {
            script += event(r);
            if (i % kMarkEvery == 0) script += "text 0 0 0 1\n";
        }
        e2e::RunOptions o;
        o.cwd = dir.path();
        o.script = script;
        o.args = {"--mount", "C=" + dir.path()};
        o.timeout_ms = 120000;
        e2e::RunResult res = e2e::run_zeb(o);

        bool ok =
            !res.timed_out && res.signal == 0 && res.status == 0 && res.err.find("Assertion") == std::string::npos;
        if (!ok) {
            std::string keep =
                (std::filesystem::temp_directory_path() / ("zeb-soak-run-" + std::to_string(run) + ".txt")).string();
            std::ofstream(keep) << script;
            FAIL() << "run " << run << " (seed " << kSeed << "): status " << res.status << ", signal " << res.signal
                   << (res.timed_out ? ", timed out" : "") << "\n"
                   << res.err << "script kept in " << keep;
        }
        // Each marker line printed stands for kMarkEvery events the program took.
        int marks = static_cast<int>(texts(res).size());
        done += marks * kMarkEvery;
        if (marks == 0) done += 1;  // quit before the first mark: still progress
    }
    EXPECT_GE(done, kEventsWanted);
}

}  // namespace
