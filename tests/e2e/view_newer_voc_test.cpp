// Files with the newer VOC blocks through the real program: a sox-written
// stereo or 16-bit file loads, the panel shows its rate and playing time, and
// Full Voice plays it at its own length (what the card played, --card-out,
// and how long the playing prompt stays).
#include <gtest/gtest.h>

#include <cstdlib>

#include "child_process.h"
#include "support/run_zeb.h"
#include "view_voc.h"

namespace {

using namespace view_e2e;

struct NewerFile {
    const char* name;
    const char* sox_options;  // how sox writes the 1 s file
    int rate;
    std::size_t samples;    // what the voice holds
    const char* rate_line;  // the panel's rate and playing time
    const char* time_line;
};
void PrintTo(const NewerFile& c, std::ostream* os) { *os << c.name; }

class NewerVocPlay : public ::testing::TestWithParam<NewerFile> {};

INSTANTIATE_TEST_SUITE_P(Sox, NewerVocPlay,
                         ::testing::Values(
                             // Type 8 and 1: before, the left and right samples played one after
                             // the other, at half speed, for 2 s.
                             NewerFile{"Stereo8Bit8000", "-b 8", 8000, 8000, "Sampling Rate : 8000 bytes per second",
                                       "Playing time  : 00:01.000"},
                             // Type 9 at 44100, brought down to the card's 32258 per second.
                             NewerFile{"Stereo16Bit44100", "-b 16", 44100, 32258,
                                       "Sampling Rate : 32258 bytes per second", "Playing time  : 00:01.000"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(NewerVocPlay, LoadsAndPlaysAtItsOwnLength) {
    if (!test_process::have("sox")) GTEST_SKIP() << "sox is not installed";
    const NewerFile& c = GetParam();
    e2e::TempDir dir;
    const std::string voc = dir.file("SOX.VOC");
    const std::string cmd = "sox -q -n -r " + std::to_string(c.rate) + " -c 2 " + c.sox_options + " '" + voc +
                            "' synth 1 sine 300-2000 sine 500 gain -3";
    ASSERT_EQ(test_process::shell(cmd), 0) << cmd;

    const char prompt[] = "text 10 35 12 8\n";  // "PLAYING" while Full Voice plays
    e2e::RunOptions options;
    const std::string out = dir.file("card.raw");
    options.cwd = dir.path();
    options.args = {"--mount", "C=" + dir.path(), "--card-out", out, "/IRQ=7"};
    options.script = "click 10 400\n" + file_load() + "click 280 207\n" + "text 1 420 15 40\ntext 1 435 15 40\n" +
                     play_full_voice() + "wait 800\n" + prompt + "wait 500\n" + prompt;
    const e2e::RunResult r = e2e::run_zeb(options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    for (const std::string& l : r.lines()) lines.push_back(trim(l));
    ASSERT_GE(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], c.rate_line);
    EXPECT_EQ(lines[1], c.time_line);
    EXPECT_EQ(lines[2], "PLAYING") << "still playing after 0.8 s";
    EXPECT_EQ(lines[3], "") << "done after 1.3 s";
    EXPECT_EQ(e2e::read_file(out).size(), c.samples) << "every sample played once";
}

}  // namespace
