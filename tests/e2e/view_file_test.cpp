// The File menu's Load, New, Change Dir and Change Device, and the start-up
// panel, through the real program on scripts.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/run_zeb.h"
#include "view_voc.h"

namespace {

using namespace view_e2e;

// A drive C: over a fresh directory:
//   BAD.VOC      a file whose header is wrong
//   SPEECH.VOC   96,000 samples at 8000 per second
//   SOUNDS\INNER.VOC
//   OLD.DIR\     a directory with an extension, never listed
class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir_.file("BAD.VOC"), "Creative Voice Fil\x1A\x1A" + std::string(20, '\0'));
        write_file(dir_.file("SPEECH.VOC"), voc_bytes(ramp(96000)));
        write_file(dir_.file("SOUNDS/INNER.VOC"), voc_bytes(ramp(1000)));
        std::filesystem::create_directories(dir_.file("OLD.DIR"));
    }
    e2e::RunResult run(const std::string& script, const std::string& cwd = "", std::vector<std::string> args = {}) {
        e2e::RunOptions options;
        options.script = script;
        options.cwd = cwd.empty() ? dir_.path() : cwd;
        options.args = {"--mount", "C=" + dir_.path()};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.timeout_ms = 60000;
        e2e::RunResult r = e2e::run_zeb(options);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    static std::vector<std::string> trimmed(const e2e::RunResult& r) {
        std::vector<std::string> lines;
        for (const std::string& l : r.lines()) lines.push_back(trim(l));
        if (!lines.empty()) lines.pop_back();  // the banner
        return lines;
    }
    std::string free_line(const e2e::RunResult&) const { return "Free memory   : "; }

    e2e::TempDir dir_;
};

// The root's list: BAD.VOC, SPEECH.VOC, SOUNDS\, ..\ (cells 96 by 12,
// window at x0 264, y0 191; items at x 272, y 197 + 12 per row; the
// [Cancel] bar from y 299 to 311).
const char kRootList[] =
    "text 272 197 15 7\n"
    "text 272 209 0 10\n"
    "text 272 221 0 7\n"
    "text 272 233 0 3\n"
    "text 272 245 0 7\n";
std::string root_cell(int row) { return "click 280 " + std::to_string(201 + 12 * row) + "\n"; }
const char kRootCancel[] = "click 300 305\n";

TEST_F(FileCommands, StartUpPanel) {
    e2e::RunResult r = run("text 195 221 15 31\n" + panel_text() + "click 10 400\n" + panel_text());
    std::vector<std::string> l = trimmed(r);
    ASSERT_EQ(l.size(), 13u) << r.out;
    EXPECT_EQ(l[0], "Welcome to Velmora / Voice 1.0A");
    // Under the welcome window: zero values.
    EXPECT_EQ(l[1], "00:00.000-Time index      Data/Graph ratio =   1 to 1      Time index-00:00.000");
    EXPECT_EQ(l[2], "Buffer        : NONAME");
    EXPECT_EQ(l[3], "Voice size    : 0");
    EXPECT_EQ(l[4], "Sampling Rate : 0 bytes per second");
    EXPECT_EQ(l[5], "Playing time  : 00:00.000");
    EXPECT_EQ(l[6].rfind("Free memory   : ", 0), 0u);
    EXPECT_GT(std::stoul(l[6].substr(16)), 500000u);
    // Then the empty buffer 1 at 8000 samples per second.
    EXPECT_EQ(l[7], "00:00.000-Time index      Data/Graph ratio =   1 to 1      Time index-00:00.000");
    EXPECT_EQ(l[8], "Buffer        : NONAME");
    EXPECT_EQ(l[9], "Voice size    : 0");
    EXPECT_EQ(l[10], "Sampling Rate : 8000 bytes per second");
    EXPECT_EQ(l[11], "Playing time  : 00:00.000");
}

TEST_F(FileCommands, LoadWalksDirectoriesRefusesABadHeaderAndLoads) {
    // From SOUNDS: its list is INNER.VOC and ..\ (window x0 268, y0 197).
    std::string script = "click 10 400\n" + file_load() +
                         "text 276 203 15 9\n"
                         "text 276 215 0 3\n"
                         "click 280 219\nclick 280 219\n" +  // ..\ : the parent's list
                         kRootList +
                         root_cell(0) +  // BAD.VOC, highlighted: one click
                         message_text("ERROR: No valid VOC file header found") +
                         "click 10 10\n"
                         "text 272 197 15 7\n" +  // the list again
                         root_cell(1) +
                         root_cell(1) +  // SPEECH.VOC
                         panel_text();
    e2e::RunResult r = run(script, dir_.file("SOUNDS"));
    std::vector<std::string> l = trimmed(r);
    ASSERT_EQ(l.size(), 15u) << r.out << r.err;
    EXPECT_EQ(l[0], "INNER.VOC");
    EXPECT_EQ(l[1], "..\\");
    EXPECT_EQ(l[2], "BAD.VOC");
    EXPECT_EQ(l[3], "SPEECH.VOC");
    EXPECT_EQ(l[4], "SOUNDS\\");
    EXPECT_EQ(l[5], "..\\");
    EXPECT_EQ(l[6], "");  // OLD.DIR is not listed
    EXPECT_EQ(l[7], "ERROR: No valid VOC file header found");
    EXPECT_EQ(l[8], "BAD.VOC");
    EXPECT_EQ(l[9], "00:00.000-Time index      Data/Graph ratio = 150 to 1      Time index-00:12.000");
    EXPECT_EQ(l[10], "Buffer        : SPEECH.VOC");
    EXPECT_EQ(l[11], "Voice size    : 96000");
    EXPECT_EQ(l[12], "Sampling Rate : 8000 bytes per second");
    EXPECT_EQ(l[13], "Playing time  : 00:12.000");
}

TEST_F(FileCommands, CancelChangesNothingAndAFailedLoadShowsTheEmptyBuffer) {
    std::string script = "click 10 400\n" + file_load() + root_cell(1) + root_cell(1) + file_load() + kRootCancel +
                         panel_text() +
                         // A failed load empties the buffer, and the screen says so.
                         file_load() + root_cell(0) + "click 10 10\n" + kRootCancel + panel_text() + play_full_voice() +
                         message_text("ERROR: No voice data in buffer") + "click 10 10\n";
    e2e::RunResult r = run(script);
    std::vector<std::string> l = trimmed(r);
    ASSERT_EQ(l.size(), 13u) << r.out << r.err;
    EXPECT_EQ(l[0], "00:00.000-Time index      Data/Graph ratio = 150 to 1      Time index-00:12.000");
    EXPECT_EQ(l[1], "Buffer        : SPEECH.VOC");
    EXPECT_EQ(l[2], "Voice size    : 96000");
    EXPECT_EQ(l[6], "00:00.000-Time index      Data/Graph ratio =   1 to 1      Time index-00:00.000");
    EXPECT_EQ(l[7], "Buffer        : NONAME");
    EXPECT_EQ(l[8], "Voice size    : 0");
    EXPECT_EQ(l[9], "Sampling Rate : 8000 bytes per second");
    EXPECT_EQ(l[12], "ERROR: No voice data in buffer");
}

TEST_F(FileCommands, ParentOfTheRootIsRefusedAndTheListComesBack) {
    std::string script = "click 10 400\n" + file_load() + root_cell(3) + root_cell(3) +
                         message_text("ERROR: Invalid directory") + "click 10 10\n" + kRootList + kRootCancel;
    std::vector<std::string> l = trimmed(run(script));
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[0], "ERROR: Invalid directory");
    EXPECT_EQ(l[1], "BAD.VOC");
    EXPECT_EQ(l[4], "..\\");
}

TEST_F(FileCommands, LongVoiceNeedsTheMemory) {
    write_file(dir_.file("LONG/BIG.VOC"), voc_bytes(std::vector<std::uint8_t>(600000, 128)));
    // In LONG: BIG.VOC, ..\ (x0 276, y0 203), BIG.VOC highlighted; the
    // [Cancel] bar from y 287.
    std::string script = "click 10 400\n" + file_load() + "click 280 207\n" + panel_text();
    std::vector<std::string> l = trimmed(run(script, dir_.file("LONG"), {"--memory", "1024"}));
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[0], "00:00.000-Time index      Data/Graph ratio = 937 to 1      Time index-01:15.000");
    EXPECT_EQ(l[1], "Buffer        : BIG.VOC");
    EXPECT_EQ(l[4], "Playing time  : 01:15.000");

    // In 512 KB it does not fit.
    script = "click 10 400\n" + file_load() + "click 280 207\n" +
             message_text("ERROR: Not enough FAR memory to load file") + "click 10 10\n" + "click 300 287\n";
    l = trimmed(run(script, dir_.file("LONG"), {"--memory", "512"}));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0], "ERROR: Not enough FAR memory to load file");
}

// The largest voice 640 KB hold, 602,112 samples, leaves only the loader's
// reserve ("Free memory : 0"); Load still opens the list of a folder of 41
// names, one grid of 3 by 24 cells (x0 154, y0 95), and loads from it.
TEST_F(FileCommands, AfterTheLargestLoadTheListOfFortyOneOpens) {
    write_file(dir_.file("FULL/BIG.VOC"), voc_bytes(std::vector<std::uint8_t>(602112, 128)));
    for (int i = 1; i <= 39; i++) {
        char name[24];
        std::snprintf(name, sizeof name, "FULL/NAME%02d.VOC", i);
        write_file(dir_.file(name), voc_bytes(ramp(100 * i)));
    }
    // BIG.VOC first and highlighted; NAME39.VOC in column 1, row 15; ..\ below.
    std::string script = "click 10 400\n" + file_load() + "click 166 105\n" + panel_text() + file_load() +
                         "text 162 101 15 7\ntext 258 281 0 10\ntext 258 293 0 3\n" + "click 262 285\nclick 262 285\n" +
                         panel_text();
    std::vector<std::string> l = trimmed(run(script, dir_.file("FULL")));
    ASSERT_EQ(l.size(), 15u);
    EXPECT_EQ(l[1], "Buffer        : BIG.VOC");
    EXPECT_EQ(l[2], "Voice size    : 602112");
    EXPECT_EQ(l[5], "Free memory   : 0");
    EXPECT_EQ(l[6], "BIG.VOC");
    EXPECT_EQ(l[7], "NAME39.VOC");
    EXPECT_EQ(l[8], "..\\");
    EXPECT_EQ(l[10], "Buffer        : NAME39.VOC");
    EXPECT_EQ(l[11], "Voice size    : 3900");
}

TEST_F(FileCommands, LongHostNameIsShownShortenedAndOpensItsOwnFile) {
    const std::string name = "A_VERY_LONG_FILE_NAME_FOR_TESTING_PURPOSES.VOC";
    write_file(dir_.file("NAMES/" + name), voc_bytes(ramp(8000)));
    // A 31-character cell gives one window of one column of 22 cells (x0
    // 180, y0 107): the entry highlighted first, shortened in the middle.
    std::string script = "click 10 400\n" + file_load() + "text 188 113 15 31\n" + "click 192 117\n" + panel_text();
    std::vector<std::string> l = trimmed(run(script, dir_.file("NAMES")));
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[0], "A_VERY_LONG_FI...G_PURPOSES.VOC");
    EXPECT_EQ(l[2], "Buffer        : " + name.substr(0, 24));
    EXPECT_EQ(l[3], "Voice size    : 8000");
}

TEST_F(FileCommands, NewEmptiesTheBuffer) {
    write_file(dir_.file("RATE/FAST.VOC"), voc_bytes(ramp(20000), 156));
    std::string script = "click 10 400\n" + file_load() + "click 280 207\n" + "text 1 420 15 40\n" + file_new() +
                         panel_text() + play_full_voice() + message_text("ERROR: No voice data in buffer") +
                         "click 10 10\n";
    std::vector<std::string> l = trimmed(run(script, dir_.file("RATE")));
    ASSERT_EQ(l.size(), 8u);
    EXPECT_EQ(l[0], "Sampling Rate : 10000 bytes per second");
    EXPECT_EQ(l[1], "00:00.000-Time index      Data/Graph ratio =   1 to 1      Time index-00:00.000");
    EXPECT_EQ(l[2], "Buffer        : NONAME");
    EXPECT_EQ(l[3], "Voice size    : 0");
    EXPECT_EQ(l[4], "Sampling Rate : 8000 bytes per second");
    EXPECT_EQ(l[5], "Playing time  : 00:00.000");
    EXPECT_EQ(l[7], "ERROR: No voice data in buffer");
}

// The Change Dir prompt (37 characters, 24 places): box x0 25, prompt at
// (41, 235); Change Device (36 characters, 1 place): x0 121, prompt (137, 235).
TEST_F(FileCommands, ChangeDirAsksAgainAfterAnInvalidDirectory) {
    std::string script = "click 10 400\n" + file_change_dir() + "text 41 235 1 37\n" + "type NOWHERE\nkey ENTER\n" +
                         message_text("ERROR: Invalid directory") + "click 10 10\n" + "text 41 235 1 37\n" +
                         "type sounds\nkey ENTER\n" + file_load() + "text 276 203 15 9\n" + "click 300 299\n";
    std::vector<std::string> l = trimmed(run(script));
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], "Enter name of directory to move to :");
    EXPECT_EQ(l[1], "ERROR: Invalid directory");
    EXPECT_EQ(l[2], "Enter name of directory to move to :");
    EXPECT_EQ(l[3], "INNER.VOC");  // Load now lists SOUNDS
}

TEST_F(FileCommands, ChangeDirEscapeChangesNothing) {
    std::string script =
        "click 10 400\n" + file_change_dir() + "type SOUNDS\nkey ESC\n" + file_load() + kRootList + kRootCancel;
    std::vector<std::string> l = trimmed(run(script));
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0], "BAD.VOC");
}

TEST_F(FileCommands, ChangeDevice) {
    e2e::TempDir other;
    write_file(other.file("OTHER.VOC"), voc_bytes(ramp(100)));
    struct Case {
        const char* what;
        std::string keys;
        std::vector<std::string> expected;
    };
    const std::string invalid = message_text("ERROR: Invalid device") + "click 10 10\n";
    const Case cases[] = {
        {"lower case is taken as upper case", "type d\nkey ENTER\n", {"OTHER.VOC"}},
        {"a letter past the drives, then D",
         "type {\nkey ENTER\n" + invalid + "text 137 235 1 36\ntype D\nkey ENTER\n",
         {"ERROR: Invalid device", "Enter letter of device to move to :", "OTHER.VOC"}},
        {"past the drives, then Escape: the drive stays",
         "type {\nkey ENTER\n" + invalid + "key ESC\n",
         {"ERROR: Invalid device", "BAD.VOC"}},
        {"no letter", "key ENTER\n", {"BAD.VOC"}},
        {"a drive that is not there", "type q\nkey ENTER\n", {"BAD.VOC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each list's first entry, highlighted, then [Cancel]: OTHER.VOC's
        // list (OTHER.VOC, ..\) is at x0 268, y0 197, its bar from y 293 to
        // 305; the root's at 264, 191, its bar from 299.
        std::string script = "click 10 400\n" + file_change_device() + c.keys + file_load() +
                             "text 276 203 15 9\ntext 272 197 15 7\nclick 300 303\n";
        e2e::RunResult r = run(script, "", {"--mount", "D=" + other.path()});
        std::vector<std::string> l = trimmed(r);
        ASSERT_EQ(l.size(), c.expected.size() + 1) << r.out;
        for (std::size_t i = 0; i + 1 < c.expected.size(); i++) EXPECT_EQ(l[i], c.expected[i]);
        // Of the two readings of the list, the one that matches the list shown.
        const std::string& last = c.expected.back();
        EXPECT_TRUE(l[l.size() - 2] == last || l[l.size() - 1] == last) << l[l.size() - 2] << " / " << l.back();
    }
}

}  // namespace
