// Record Voice, zoom and voice processing end to end: what the card heard,
// what the screen shows, what Save writes and what the card plays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_e2e.h"

namespace {

using namespace edit_e2e;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempDir;

// Copies the first n samples. n must not exceed v.size(), or the end iterator runs past the
// vector, so each caller feeds the card more noise than the recording can hold.
Samples prefix(const Samples& v, std::size_t n) { return Samples(v.begin(), v.begin() + static_cast<long>(n)); }

// Rows of a pull-down count from 1: Record Voice is the second entry of Record and the rate prompt
// the first.
const std::string kRecordVoice = menu(kRecord, 2);
const std::string kSetRecordRate = menu(kRecord, 1);

TEST(RecordE2e, KeyAfterTwoSecondsAt8000) {
    TempDir a;
    const Samples input = noise(100000, 5);
    write_file(a.file("in.raw"), std::string(input.begin(), input.end()));
    // The prompt rows are read halfway through the recording and again after the key, so the five
    // texts come out as two prompts, the panel size, then the same two rows. The key is SPACE
    // although the prompt names ESCAPE: other keys stop it too.
    RunResult r = run_in(a,
                         std::string(kWelcome) + kRecordVoice + "wait 1000\n" + read_prompt(12) + read_prompt(14) +
                             "wait 1000\nkey SPACE\n" + read_panel_size() + read_prompt(12) + read_prompt(14) +
                             save_as("REC.VOC"),
                         {"--card-in", a.file("in.raw")});
    expect_clean_end(r);
    std::vector<std::string> t = texts(r);
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].substr(0, 12), "RECORDING...");
    EXPECT_EQ(t[1].substr(12, 30), "  Press ESCAPE to terminate...");
    // Both prompt rows must be blanked over their full 60 columns once recording stops.
    EXPECT_EQ(t[3], std::string(60, ' '));
    EXPECT_EQ(t[4], std::string(60, ' '));
    // 131 is the VOC time constant for 8000 a second: 256 - 1000000 / 8000.
    Samples rec = saved_samples(a.file("REC.VOC"), 131);
    // Two waits of 1000 ms at 8000 a second make 16,000 samples; the bounds allow 100 either way,
    // or 12.5 ms.
    EXPECT_GE(rec.size(), 15900u);
    EXPECT_LE(rec.size(), 16100u);
    EXPECT_EQ(panel_value(t[2]), std::to_string(rec.size()));
    EXPECT_TRUE(rec == prefix(input, rec.size()));
}

// At 32258 a second, seven seconds cross three 64 KB pages; Full Voice
// plays every byte of it back.  (/IRQ=7 spares the start-up's interrupt
// probe, whose one byte would also reach the card's output.)
TEST(RecordE2e, RecordedVoicePlaysBackAcrossEveryPage) {
    TempDir a;
    const Samples input = noise(400000, 9);
    write_file(a.file("in.raw"), std::string(input.begin(), input.end()));
    // The wait after Play is longer than the 7 seconds recorded, so playback can finish before the
    // script ends and the output is compared.
    RunResult r = run_in(a,
                         std::string(kWelcome) + kSetRecordRate + entry("32258") + kRecordVoice +
                             "wait 7000\nkey ESC\n" + save_as("REC.VOC") + menu(kPlay, 1) + "wait 9000\n",
                         {"--card-in", a.file("in.raw"), "--card-out", a.file("out.raw"), "/IRQ=7"});
    expect_clean_end(r);
    Samples rec = saved_samples(a.file("REC.VOC"), 225);
    // Three pages are 196,608 samples; 7 s at 32258 gives about 225,800, which reaches into a
    // fourth.
    EXPECT_GT(rec.size(), 3u * 65536u);
    EXPECT_TRUE(rec == prefix(input, rec.size()));
    std::string played = e2e::read_file(a.file("out.raw"));
    EXPECT_EQ(played.size(), rec.size());
    EXPECT_TRUE(played == std::string(rec.begin(), rec.end()));
}

TEST(RecordE2e, RunsUntilMemoryIsFull) {
    TempDir a;
    const Samples input = noise(700000, 11);
    write_file(a.file("in.raw"), std::string(input.begin(), input.end()));
    // No key is sent, so the recording has to end by itself. The 25 s wait has room for about
    // 806,000 samples, more than the 700,000 supplied.
    RunResult r =
        run_in(a,
               std::string(kWelcome) + kSetRecordRate + entry("32258") + kRecordVoice + "wait 25000\n" +
                   read_panel_size() + read_prompt(12) + read_prompt(14) + "text 1 450 15 21\n" + save_as("REC.VOC"),
               {"--card-in", a.file("in.raw")});
    expect_clean_end(r);
    std::vector<std::string> t = texts(r);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1], std::string(60, ' '));
    EXPECT_EQ(t[2], std::string(60, ' '));
    // Recording stops with this much memory still unused, not at zero.
    EXPECT_EQ(t[3], "Free memory   : 32768");
    Samples rec = saved_samples(a.file("REC.VOC"), 225);
    EXPECT_EQ(panel_value(t[0]), std::to_string(rec.size()));
    EXPECT_GT(rec.size(), 400000u);
    EXPECT_TRUE(rec == prefix(input, rec.size()));
}

TEST(RecordE2e, FullBufferIsRefused) {
    const std::string message = "ERROR: RECORD buffer not empty, use the NEW command to clear buffer";
    TempDir a;
    write_file(a.file("IN.VOC"), voc(noise(3000)));
    // The wait after OK gives a recording that started by mistake time to change the panel's size.
    RunResult r = run_in(a,
                         std::string(kWelcome) + load_only("IN.VOC") + kRecordVoice + read_message(message) + kOk +
                             "wait 500\n" + read_panel_size(),
                         {"--card-out", a.file("out.raw"), "/IRQ=7"});
    expect_clean_end(r);
    std::vector<std::string> t = texts(r);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], message);
    EXPECT_EQ(panel_value(t[1]), "3000");
    EXPECT_EQ(e2e::read_file(a.file("out.raw")), "");
}

// Zoom twice, Unzoom, and the panel tells the section each time.
TEST(ZoomE2e, NestedZoomsAndUnzoom) {
    TempDir a;
    write_file(a.file("IN.VOC"), voc(noise(64000)));
    // 64,000 samples over 640 columns is 100 to 1, so columns 100 to 499 select 40,000. At 62 to
    // 1, ten columns then select 620. The first pair of clicks goes right to left and the second
    // left to right; either order works.
    RunResult r =
        run_in(a, std::string(kWelcome) + load_only("IN.VOC") + menu(kEdit, 1) + "click 500 200\nclick 100 200\n" +
                      read_time_line() + read_panel_size() + menu(kEdit, 1) + "click 0 200\nclick 10 200\n" +
                      read_time_line() + read_panel_size() + menu(kEdit, 2) + read_time_line() + read_panel_size());
    expect_clean_end(r);
    std::vector<std::string> t = texts(r);
    ASSERT_EQ(t.size(), 6u);
    // 10,000 / 8000 is 1.250 s and 50,000 / 8000 is 6.250 s; the ratio 40,000 / 640 = 62.5 is cut
    // to 62.
    EXPECT_EQ(t[0], "00:01.250-Time index      Data/Graph ratio =  62 to 1      Time index-00:06.250");
    EXPECT_EQ(panel_value(t[1]), "40000");
    // Times stay relative to the whole voice: 10,620 / 8000 = 1.3275, cut to 1.327. The ratio does
    // not drop below 1, though 620 samples are fewer than the columns.
    EXPECT_EQ(t[2], "00:01.250-Time index      Data/Graph ratio =   1 to 1      Time index-00:01.327");
    EXPECT_EQ(panel_value(t[3]), "620");
    // One Unzoom returns to the whole voice, not to the first zoomed section.
    EXPECT_EQ(t[4], "00:00.000-Time index      Data/Graph ratio = 100 to 1      Time index-00:08.000");
    EXPECT_EQ(panel_value(t[5]), "64000");
}

// Load, raise by 50% and save: the task the benchmark times.
TEST(ProcessingE2e, RaiseByHalfAndSave) {
    TempDir a;
    // The voice starts with pinned samples whose results are written out:
    // distances halved and truncated toward zero, clipped (not wrapped) at
    // both ends of the byte, 128 unmoved; then noise.
    const Samples pinned_in{0,   1,   2,   42,  43,  64,  85,  86,  126, 127, 128, 129,
                            130, 131, 170, 171, 192, 200, 212, 213, 214, 254, 255};
    const Samples pinned_out{0,   0,   0,   0,   1,   32,  64,  65,  125, 127, 128, 129,
                             131, 132, 191, 192, 224, 236, 254, 255, 255, 255, 255};
    Samples in = pinned_in;
    const Samples rest = noise(20000 - pinned_in.size(), 13);
    in.insert(in.end(), rest.begin(), rest.end());
    write_file(a.file("IN.VOC"), voc(in, 156));
    RunResult r =
        run_in(a, std::string(kWelcome) + load_only("IN.VOC") + menu(kVoice, 2) + entry("50") + save_as("OUT.VOC"));
    expect_clean_end(r);
    Samples want(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Halving the distance from 128, rather than a signed value, gives truncation toward zero
        // on both sides: 127 has distance 1, half is 0, and it stays 127, where shifting -1 right
        // would give 126.
        int s = in[i], d = s < 128 ? 128 - s : s - 128, t = d / 2;
        int v = s < 128 ? s - t : s + t;
        want[i] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    const Samples saved = saved_samples(a.file("OUT.VOC"), 156);
    EXPECT_TRUE(saved == want);
    // Must stop the test on a wrong size, since prefix below would read past a shorter result.
    ASSERT_EQ(saved.size(), in.size());
    // Checks against written-out values, so a mistake in the formula above cannot hide the same
    // mistake in the program.
    EXPECT_EQ(prefix(saved, pinned_out.size()), pinned_out);
}

}  // namespace
