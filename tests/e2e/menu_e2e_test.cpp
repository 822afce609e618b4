// The menu and the message window through the real binary, checked on its
// shots and `text` lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/support/run_zeb.h"
#include "e2e/support/shot.h"

namespace {

const std::string kBanner = "ZEB (Velmora / Voice) 1.0A - digitised voice workstation\n";

class MenuE2E : public ::testing::Test {
protected:
    // Runs the script with SHOT(name) replaced by a shot into the test's
    // directory.
    e2e::RunResult run(std::string script) {
        for (std::size_t p; (p = script.find("SHOT ")) != std::string::npos;)
            script.replace(p, 5, "shot " + dir.path() + "/");
        e2e::RunOptions options;
        options.script = script;
        options.cwd = dir.path();
        e2e::RunResult r = e2e::run_zeb(options);
        EXPECT_FALSE(r.timed_out);
        return r;
    }
    e2e::Shot shot(const std::string& name) {
        std::string error;
        e2e::Shot s = e2e::read_shot(dir.file(name), &error);
        EXPECT_TRUE(s.ok()) << name << ": " << error;
        return s;
    }
    std::string bytes(const std::string& name) { return e2e::read_file(dir.file(name)); }

    e2e::TempDir dir;
};

TEST_F(MenuE2E, FileOpensOverTheBarAndLoadHighlights) {
    e2e::RunResult r =
        run("click 5 5\n"  // the welcome window
            "SHOT bar.png\n"
            "click 60 5\n"
            "SHOT file.png\n"
            "text 48 4 15 4\n"
            "text 53 20 0 13\ntext 53 33 0 13\ntext 53 46 0 13\ntext 53 59 0 13\ntext 53 72 0 13\ntext 53 85 0 13\n"
            "click 100 20\n"
            "SHOT load.png\n"
            "text 53 20 15 4\n"
            "text 53 33 0 4\n");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = r.lines();
    std::vector<std::string> expected = {"File",          "Load         ", "Save         ",
                                         "New          ", "Change Dir   ", "Change Device",
                                         "Quit         ", "Load",          "Save"};
    ASSERT_GE(lines.size(), expected.size());
    lines.resize(expected.size());
    EXPECT_EQ(lines, expected);

    e2e::Shot bar = shot("bar.png"), file = shot("file.png"), load = shot("load.png");
    ASSERT_TRUE(bar.ok() && file.ok() && load.ok());
    for (int x = 0; x < 640; ++x) ASSERT_EQ(bar.at(x, 0), 7) << x;  // the bar is light grey
    for (int y = 0; y <= 13; ++y)
        for (int x = 38; x <= 90; ++x)
            ASSERT_EQ(file.at(x, y), 15 - bar.at(x, y)) << x << "," << y;  // the span inverted
    EXPECT_EQ(file.at(40, 1), 8);
    EXPECT_EQ(file.at(37, 1), bar.at(37, 1));
    EXPECT_EQ(file.at(91, 1), bar.at(91, 1));
    for (int y = 14; y <= 105; ++y) {
        ASSERT_EQ(file.at(48, y), 7) << y;  // the box's edges are light grey
        ASSERT_EQ(file.at(162, y), 7) << y;
        ASSERT_EQ(file.at(47, y), bar.at(47, y)) << y;
        ASSERT_EQ(file.at(163, y), bar.at(163, y)) << y;
    }
    for (int x = 48; x <= 162; ++x) {
        ASSERT_EQ(file.at(x, 105), 7);
        ASSERT_EQ(file.at(x, 106), bar.at(x, 106));
    }
    // Row 1 (y 18-30) across the box inverted; the rest of the box as it was.
    for (int y = 14; y <= 105; ++y)
        for (int x = 48; x <= 162; ++x) {
            bool row1 = y >= 18 && y <= 30;
            ASSERT_EQ(load.at(x, y), row1 ? 15 - file.at(x, y) : file.at(x, y)) << x << "," << y;
        }
}

TEST_F(MenuE2E, ClicksThatHitNothingLeaveTheScreenAlone) {
    e2e::RunResult r =
        run("right 5 5\n"  // the right button does not close the welcome window
            "SHOT welcome.png\n"
            "click 5 5\n"
            "SHOT bar.png\n"
            "click 130 5\n"  // between titles
            "right 60 5\n"
            "SHOT still.png\n"
            "click 60 5\n"
            "SHOT file.png\n"
            "click 60 5\n"     // the open title
            "click 130 5\n"    // between titles
            "click 300 200\n"  // outside the box
            "click 100 16\n"   // above the first row
            "click 100 100\n"  // below the last row
            "right 100 20\n"
            "SHOT file2.png\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(bytes("still.png"), bytes("bar.png"));
    EXPECT_EQ(bytes("file2.png"), bytes("file.png"));
    EXPECT_NE(bytes("file.png"), bytes("bar.png"));
    EXPECT_NE(bytes("welcome.png"), bytes("bar.png"));
    e2e::Shot welcome = shot("welcome.png");
    ASSERT_TRUE(welcome.ok());
    EXPECT_EQ(welcome.at(320, 240), 1);  // still up, white on blue
}

TEST_F(MenuE2E, EveryPullDownAndTheMessageWindowRestoreTheScreen) {
    // Each title opened in turn (the last one closes the one before), then an
    // entry of Play chosen on the empty buffer: its error message comes up and
    // goes with a click, and the screen is what it was before any of it.
    e2e::RunResult r =
        run("click 5 5\n"
            "SHOT before.png\n"
            "click 60 5\nclick 100 20\n"
            "click 190 5\nclick 190 33\n"
            "click 320 5\nclick 320 20\n"
            "click 440 5\nclick 440 33\n"
            "click 560 5\nclick 560 72\n"
            "click 320 5\nclick 320 20\nclick 320 20\n"
            "SHOT message.png\n"
            "text 199 221 14 30\n"
            "text 287 257 14 8\n"
            "click 630 470\n"
            "SHOT after.png\n"
            "click 60 5\nclick 100 85\nclick 100 85\n");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = r.lines();
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "ERROR: No voice data in buffer");
    EXPECT_EQ(lines[1], "[  OK  ]");
    EXPECT_EQ(lines[2] + "\n", kBanner);

    EXPECT_EQ(bytes("after.png"), bytes("before.png"));

    // The box (159, 209)-(479, 269): a 3-pixel yellow outline on red, and
    // nothing touched outside the saved rectangle (157, 207)-(481, 271).
    e2e::Shot before = shot("before.png"), message = shot("message.png");
    ASSERT_TRUE(before.ok() && message.ok());
    for (int x = 159; x <= 479; ++x) {
        ASSERT_EQ(message.at(x, 209), 14) << x;
        ASSERT_EQ(message.at(x, 269), 14) << x;
    }
    for (int y = 209; y <= 269; ++y) {
        ASSERT_EQ(message.at(159, y), 14) << y;
        ASSERT_EQ(message.at(479, y), 14) << y;
    }
    EXPECT_EQ(message.at(170, 240), 4);
    EXPECT_EQ(message.at(470, 215), 4);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (x < 157 || x > 481 || y < 207 || y > 271) {
                ASSERT_EQ(message.at(x, y), before.at(x, y)) << x << "," << y;
            }
}

TEST_F(MenuE2E, ClickMadeWhileBusyEndsTheNextWaitWhereThePointerIsThen) {
    // While Record Voice records (until a key), a click is made on "File" and
    // the pointer moved on to "Edit".  The click stays pending; the menu's
    // next wait takes it at once, at the pointer's position by then.
    e2e::RunResult r =
        run("click 5 5\n"
            "click 440 5\nclick 440 33\nclick 440 33\n"
            "wait 100\n"
            "click 60 5\n"
            "move 190 5\n"
            "wait 100\n"
            "key SPACE\n"
            "wait 100\n"
            "text 175 4 15 4\n"
            "text 48 4 0 4\n"
            "text 180 20 0 4\n");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = r.lines();
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "Edit");  // inverted: Edit's pull-down is open
    EXPECT_EQ(lines[1], "File");  // still black on the bar
    EXPECT_EQ(lines[2], "Zoom");  // its first row, black: no row highlighted
}

}  // namespace
