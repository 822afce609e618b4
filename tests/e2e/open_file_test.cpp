// zeb FILE.VOC through the real binary, headless: drive C: is the file's
// folder, the file is chosen in File / Load by the host's own clicks, and a
// file that cannot be chosen or loaded leaves the buffer empty with its
// message.  A script given too runs after the opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_zeb.h"
#include "view_voc.h"

namespace {

using namespace view_e2e;

// The panel's buffer name and voice size, trimmed.
const char kNameAndSize[] = "text 1 390 15 40\ntext 1 405 15 40\n";

class OpenFile : public ::testing::Test {
protected:
    // Runs zeb with `args` (the file among them) and `script`, from `cwd`
    // (the scratch folder by default).
    e2e::RunResult run(const std::vector<std::string>& args, const std::string& script = kNameAndSize,
                       const std::string& cwd = "") {
        e2e::RunOptions options;
        options.script = script;
        options.args = args;
        options.cwd = cwd.empty() ? dir_.path() : cwd;
        return e2e::run_zeb(options);
    }
    static std::vector<std::string> trimmed(const e2e::RunResult& r) {
        std::vector<std::string> lines;
        for (const std::string& l : r.lines()) lines.push_back(trim(l));
        if (!lines.empty()) lines.pop_back();  // the banner
        return lines;
    }
    e2e::TempDir dir_;
    e2e::TempDir elsewhere_;
};

TEST_F(OpenFile, TheFileIsLoadedFromItsFolderWhereverZebStarts) {
    write_file(dir_.file("sounds/tone.voc"), voc_bytes(ramp(16000)));
    write_file(dir_.file("sounds/other.voc"), voc_bytes(ramp(50)));
    struct Case {
        std::string file, cwd;
    } cases[] = {
        {dir_.file("sounds/tone.voc"), elsewhere_.path()},  // absolute, from another folder
        {"sounds/tone.voc", dir_.path()},                   // relative
        {"../sounds/./tone.voc", dir_.file("sounds")},      // relative, through ..
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // File / Load afterwards lists the file's folder: C: is there (the
        // list's window at x0 268, y0 197; its entries at x 276, y 203 on).
        e2e::RunResult r = run({c.file},
                               std::string(kNameAndSize) + "text 1 350 15 79\n" + file_load() +
                                   "text 276 203 15 9\ntext 276 215 0 9\ntext 276 227 0 9\n",
                               c.cwd);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> l = trimmed(r);
        ASSERT_EQ(l.size(), 6u) << r.out;
        EXPECT_EQ(l[0], "Buffer        : tone.voc");
        EXPECT_EQ(l[1], "Voice size    : 16000");
        EXPECT_EQ(l[2], "00:00.000-Time index      Data/Graph ratio =  25 to 1      Time index-00:02.000");
        // The list of C:\ : the two files (in the order of the directory search) and ..\ .
        std::vector<std::string> listed(l.begin() + 3, l.end());
        std::sort(listed.begin(), listed.begin() + 2);
        EXPECT_EQ(listed, (std::vector<std::string>{"other.voc", "tone.voc", "..\\"}));
    }
}

// The entry is found wherever the list puts it: highlighted first (one
// click), further down (two), in a later column of a long list, the widest
// entry a list shows (31 characters), and a longer name, which the list
// shows shortened.
TEST_F(OpenFile, TheEntryIsFoundAnywhereInTheList) {
    for (int i = 0; i < 60; ++i) write_file(dir_.file("many/f" + std::to_string(i) + ".voc"), voc_bytes(ramp(10 + i)));
    write_file(dir_.file("one/only.voc"), voc_bytes(ramp(300)));
    const std::string widest = std::string(27, 'w') + ".voc";  // 31 characters
    const std::string longest = "a_rather_long_recording_of_my_voice_today.voc";
    write_file(dir_.file("long/" + widest), voc_bytes(ramp(31)));
    const std::string just_over = std::string(28, 'j') + ".voc";                         // 32: shown shortened
    const std::string shortened = std::string(12, 'l') + std::string(20, 'x') + ".voc";  // 36
    write_file(dir_.file("long/" + just_over), voc_bytes(ramp(32)));
    write_file(dir_.file("long/" + shortened), voc_bytes(ramp(36)));
    write_file(dir_.file("long/" + longest), voc_bytes(ramp(45)));
    write_file(dir_.file("long/short.voc"), voc_bytes(ramp(5)));
    struct Case {
        std::string file;
        std::string size;
    } cases[] = {
        {dir_.file("one/only.voc"), "300"},     {dir_.file("many/f0.voc"), "10"},
        {dir_.file("many/f37.voc"), "47"},      {dir_.file("many/f59.voc"), "69"},
        {dir_.file("long/" + widest), "31"},    {dir_.file("long/" + just_over), "32"},
        {dir_.file("long/" + shortened), "36"}, {dir_.file("long/" + longest), "45"},
        {dir_.file("long/short.voc"), "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        e2e::RunResult r = run({c.file});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> l = trimmed(r);
        ASSERT_EQ(l.size(), 2u) << r.out;
        EXPECT_NE(l[0], "Buffer        : NONAME");
        EXPECT_EQ(l[1], "Voice size    : " + c.size);
    }
}

// What does not load shows the program's message over an empty buffer, and
// the list opens again once the message is clicked away (as after a user's
// own choice).
TEST_F(OpenFile, AFileThatDoesNotLoadShowsTheProgramsMessage) {
    write_file(dir_.file("bad.voc"), "Creative Voice Fil\x1A\x1A" + std::string(20, '\0'));
    write_file(dir_.file("packed.voc"), std::string("Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11", 26) +
                                            std::string("\x01\x04\x00\x00\x83\x01\x10\x20\x00", 9));
    write_file(dir_.file("good.voc"), voc_bytes(ramp(100)));
    struct Case {
        std::string file, message;
    } cases[] = {
        {"bad.voc", "ERROR: No valid VOC file header found"},
        {"packed.voc", "ERROR: Voice data is compressed, must be 8 bit raw data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The list's title again after the click (window x0 264, y0 191: "Load File" at 283, 181).
        e2e::RunResult r =
            run({c.file}, message_text(c.message) + kNameAndSize + "click 10 10\n" + "text 283 181 15 9\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> l = trimmed(r);
        ASSERT_EQ(l.size(), 4u) << r.out;
        EXPECT_EQ(l[0], c.message);
        EXPECT_EQ(l[1], "Buffer        : NONAME");
        EXPECT_EQ(l[2], "Voice size    : 0");
        EXPECT_EQ(l[3], "Load File");
    }
}

// A file that is not there, or not in the list (not a .voc, a name DOS
// cannot read), is said in one line; ZEB starts with an empty buffer at the
// menu (the list, if opened, is cancelled: File / Load opens it anew).
TEST_F(OpenFile, AFileThatCannotBeChosenIsSaidInOneLine) {
    write_file(dir_.file("tone.wav"), "RIFF");
    write_file(dir_.file("odd:name.voc"), voc_bytes(ramp(10)));
    write_file(dir_.file("good.voc"), voc_bytes(ramp(10)));
    struct Case {
        std::string file, says;
    } cases[] = {
        {"missing.voc", "missing.voc: there is no such file"},
        {"nowhere/missing.voc", "nowhere/missing.voc: there is no such folder"},
        {"tone.wav", "tone.wav is not in the Load list"},
        {"odd:name.voc", "odd:name.voc is not in the Load list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // No list is left open, and the menu answers: File / Load opens the
        // folder's list (good.voc and ..\, window x0 272, y0 203: its title at 283, 193).
        const bool opened = c.file.find("missing") == std::string::npos;
        e2e::RunResult r = run({c.file}, std::string(opened ? "" : "click 10 400\n") + kNameAndSize +
                                             "text 283 193 15 9\n" + file_load() + "text 283 193 15 9\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("zeb: " + c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        std::vector<std::string> l = trimmed(r);
        ASSERT_EQ(l.size(), 4u) << r.out;
        EXPECT_EQ(l[0], "Buffer        : NONAME");
        EXPECT_EQ(l[1], "Voice size    : 0");
        EXPECT_NE(l[2], "Load File");
        EXPECT_EQ(l[3], "Load File");
    }
}

// On the command line: one file, never a folder, never with its own C:.
TEST_F(OpenFile, ASecondFileAFolderOrAMountOfCIsRefused) {
    write_file(dir_.file("a.voc"), voc_bytes(ramp(10)));
    write_file(dir_.file("b.voc"), voc_bytes(ramp(10)));
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"a.voc", "b.voc"}, "one file at a time"},
        {{dir_.path()}, "is a folder"},
        {{"a.voc", "--mount", "C=" + dir_.path()}, "--mount C="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        e2e::RunResult r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
