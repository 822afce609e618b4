// Full Voice and Zoomed Section through the real program: what the card
// played (--card-out), the prompts, pause, continue and abort.
#include <gtest/gtest.h>

#include "support/run_zeb.h"
#include "view_voc.h"

namespace {

using namespace view_e2e;

// A directory holding SHORT.VOC, 16,000 samples (2 s at 8000 per second);
// its list (SHORT.VOC, ..\) has SHORT.VOC highlighted at (280, 207).
class PlayCommands : public ::testing::Test {
protected:
    void SetUp() override {
        voice_ = ramp(16000);
        write_file(dir_.file("SHORT.VOC"), voc_bytes(voice_));
    }
    struct Played {
        std::vector<std::string> lines;
        std::vector<std::uint8_t> bytes;
    };
    Played run(const std::string& script) {
        e2e::RunOptions options;
        options.script = script;
        options.cwd = dir_.path();
        std::string out = dir_.file("card.raw");
        // /IRQ=7: no interrupt probe at start-up, whose one byte would
        // also reach the card's output.
        options.args = {"--mount", "C=" + dir_.path(), "--card-out", out, "/IRQ=7"};
        e2e::RunResult r = e2e::run_zeb(options);
        EXPECT_EQ(r.status, 0) << r.err;
        Played p;
        for (const std::string& l : r.lines()) p.lines.push_back(trim(l));
        if (!p.lines.empty()) p.lines.pop_back();  // the banner
        std::string bytes = e2e::read_file(out);
        p.bytes.assign(bytes.begin(), bytes.end());
        return p;
    }
    static std::string load() { return "click 10 400\n" + file_load() + "click 280 207\n"; }
    std::vector<std::uint8_t> voice_;
    e2e::TempDir dir_;
};

const char kPrompt[] = "text 10 35 12 8\ntext 74 35 14 31\n";  // "PLAYING " in red, the rest in yellow
const char kPausePrompt[] = "text 10 35 14 54\n";

TEST_F(PlayCommands, FullVoicePlaysEveryByteOnce) {
    Played p = run(load() + play_full_voice() + "wait 300\n" + kPrompt + "wait 3000\n" + kPrompt);
    ASSERT_EQ(p.lines.size(), 4u);
    EXPECT_EQ(p.lines[0], "PLAYING");
    EXPECT_EQ(p.lines[1], "voice, press ESCAPE to pause...");
    EXPECT_EQ(p.lines[2], "");
    EXPECT_EQ(p.lines[3], "");
    EXPECT_TRUE(p.bytes == voice_) << p.bytes.size();
}

TEST_F(PlayCommands, PauseThenAnyKeyContinues) {
    Played p = run(load() + play_full_voice() + "wait 500\nkey ESC\nwait 5000\n" + kPausePrompt +
                   "key RIGHT\nwait 100\n" + kPrompt + kPausePrompt + "wait 3000\n");
    ASSERT_EQ(p.lines.size(), 4u);
    EXPECT_EQ(p.lines[0], "PAUSED... press any key to continue or ESCAPE to abort");
    EXPECT_EQ(p.lines[1], "PLAYING");
    // Of the yellow text only the playing prompt's is left: the pause prompt is gone.
    EXPECT_EQ(p.lines[3], "        voice, press ESCAPE to pause...");
    EXPECT_TRUE(p.bytes == voice_) << p.bytes.size();
}

TEST_F(PlayCommands, EscapeTwiceAborts) {
    Played p = run(load() + play_full_voice() + "wait 500\nkey ESC\n" + kPausePrompt + "key ESC\nwait 500\n" + kPrompt +
                   kPausePrompt);
    ASSERT_EQ(p.lines.size(), 4u);
    EXPECT_EQ(p.lines[0], "PAUSED... press any key to continue or ESCAPE to abort");
    EXPECT_EQ(p.lines[1], "");
    EXPECT_EQ(p.lines[2], "");
    EXPECT_EQ(p.lines[3], "");
    ASSERT_GT(p.bytes.size(), 2000u);
    ASSERT_LT(p.bytes.size(), 8000u);
    EXPECT_TRUE(std::equal(p.bytes.begin(), p.bytes.end(), voice_.begin()));
}

TEST_F(PlayCommands, ZoomedSectionPlaysTheSection) {
    // 16,000 samples show 25 to a column: clicks at x 100 and 300 zoom on
    // samples 2,500 to 7,499.
    Played p = run(load() + menu(192, 1) + "click 100 200\nclick 300 200\n" + play_zoomed_section() + "wait 2000\n");
    EXPECT_TRUE(p.bytes == std::vector<std::uint8_t>(voice_.begin() + 2500, voice_.begin() + 7500)) << p.bytes.size();
}

TEST_F(PlayCommands, RefusalsLeaveTheCardUntouched) {
    struct Case {
        const char* what;
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"empty buffer", "click 10 400\n" + play_full_voice(), "ERROR: No voice data in buffer"},
        {"Zoomed Section, not zoomed", load() + play_zoomed_section(), "ERROR: You are not ZOOMED in on an area"},
        {"Full Voice, zoomed", load() + menu(192, 1) + "click 100 200\nclick 300 200\n" + play_full_voice(),
         "ERROR: You must UNZOOM before playing whole buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Played p = run(c.script + message_text(c.message) + "click 10 10\n" + kPrompt);
        ASSERT_EQ(p.lines.size(), 3u);
        EXPECT_EQ(p.lines[0], c.message);
        EXPECT_EQ(p.lines[1], "");
        EXPECT_TRUE(p.bytes.empty());
    }
}

}  // namespace
