// Set Sampling Rate, Raise Volume, Lower Volume and Reverse Voice on buffer 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "edit_rig.h"

namespace {

using edit_rig::Rig;
using Samples = std::vector<std::uint8_t>;

// Drives four edit commands on buffer 1 in a simulated PC and checks what they leave in the
// buffer, on the panel and on stdout. A case builds a Rig from a script of keys and clicks, loads
// samples where it needs them, calls the command directly and then compares. The script plays only
// while the command waits for input, so its lines must follow the order of the prompts. The Rig
// comes first in each case because its constructor resets the program's globals and builds the
// machine whose memory holds the samples.
std::string entry(const std::string& typed) { return "type " + typed + "\nkey ENTER\n"; }

// ------------------------------------------------------------------ rate

struct RateCase {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits and underscores.
    const char* name;
    std::string script;
    std::uint8_t code;       // the buffer's sampling code afterwards
    const char* panel_rate;  // the panel's rate line afterwards (nullptr: not redrawn)
};

class SetRate : public ::testing::TestWithParam<RateCase> {};

// The expected codes follow 256 - 1,000,000 / rate with the division cut to a whole number. For
// 11025 that is 1,000,000 / 11025 = 90, code 166, and the panel then shows 1,000,000 / 90 = 11111.
TEST_P(SetRate, AcceptsOnlyTheDspRatesAndReportsTheRateReallyUsed) {
    const RateCase& c = GetParam();
    Rig rig(c.script);
    zeb::set_sampling_rate_command();
    // Holds only if the command asked for as much input as the script gives; a refused value needs
    // its click and a second entry.
    EXPECT_TRUE(rig.script_done());
    // The Rig starts the buffer at 8000 samples per second, code 131, which is why the Escape
    // cases expect 131.
    EXPECT_EQ(zeb::vr[1].sampling_code, c.code);
    if (c.panel_rate) {
        // The 38 cells fit a five-digit rate exactly, so the expected text of a four-digit rate
        // ends in one blank.
        EXPECT_EQ(rig.text(1, 420, 15, 38), c.panel_rate);
    }
}

const std::string kRateError = "ERROR: New sampling rate must be between 3921 and 32258";

INSTANTIATE_TEST_SUITE_P(
    Table, SetRate,
    ::testing::Values(
        RateCase{"LowestRate", entry("3921"), 1, "Sampling Rate : 3921 bytes per second "},
        RateCase{"HighestRate", entry("32258"), 225, "Sampling Rate : 32258 bytes per second"},
        RateCase{"RateBetweenCodesRoundsUp", entry("11025"), 166, "Sampling Rate : 11111 bytes per second"},
        // 1,000,000 / 101 is 9900.99: the panel shows the whole part.
        RateCase{"RateOfCode155IsCutTo9900", entry("9900"), 155, "Sampling Rate : 9900 bytes per second "},
        // Refused values are followed by the message and the same prompt.
        RateCase{"BelowLowestAsksAgain", entry("3920") + std::string(edit_rig::kOk) + entry("8000"), 131,
                 "Sampling Rate : 8000 bytes per second "},
        RateCase{"AboveHighestAsksAgain", entry("32259") + std::string(edit_rig::kOk) + entry("10000"), 156,
                 "Sampling Rate : 10000 bytes per second"},
        RateCase{"EmptyEntryIsRefused", "key ENTER\n" + std::string(edit_rig::kOk) + entry("4000"), 6, nullptr},
        // Escape at either prompt changes nothing.
        RateCase{"EscapeAtFirstPrompt", "type 99\nkey ESC\n", 131, nullptr},
        RateCase{"EscapeAfterRefusal", entry("1") + std::string(edit_rig::kOk) + "key ESC\n", 131, nullptr}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

TEST(SetRateMessage, RefusalShowsTheBounds) {
    // The message must be read before the click that closes its window; Escape then ends the
    // prompt that comes back.
    Rig rig(entry("3920") + edit_rig::read_message(kRateError) + edit_rig::kOk + "key ESC\n");
    testing::internal::CaptureStdout();
    zeb::set_sampling_rate_command();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), edit_rig::shown(kRateError));
}

// ------------------------------------------------------------------ volume

struct VolumeCase {
    const char* name;
    bool raise;
    const char* percent;
    // Both have the same length, as the commands change samples in place and the comparison covers
    // the whole buffer.
    Samples in, out;
};

// The table's cases run under the suite name Table/Volume, so the plain TEST(Volume, ...) further
// down can share the name without sharing this fixture.
class Volume : public ::testing::TestWithParam<VolumeCase> {};

// The change is cut to a whole number, not the resulting distance. Lowering 255 by 50% takes 127 *
// 0.5 = 63.5, cut to 63, and gives 192; 129 would move by 0.5, cut to 0, and stays.
TEST_P(Volume, ScalesTheDistanceFromTheCentreAndClipsAtTheByteRange) {
    const VolumeCase& c = GetParam();
    Rig rig(entry(c.percent));
    rig.load(c.in);
    if (c.raise)
        zeb::raise_volume_command();
    else
        zeb::lower_volume_command();
    EXPECT_TRUE(rig.script_done());
    EXPECT_EQ(rig.samples(), c.out);
}

INSTANTIATE_TEST_SUITE_P(Table, Volume,
                         ::testing::Values(
                             // Raise by 100% doubles the distance; 128 never moves.
                             VolumeCase{"Raise100", true, "100", {100, 150, 128, 127, 129}, {72, 172, 128, 126, 130}},
                             // Louder than the byte can hold: held at the ends, not wrapped.
                             VolumeCase{"Raise100Clips", true, "100", {200, 10, 0, 255}, {255, 0, 0, 255}},
                             // The factor is the float nearest 0.03, a little below it: 100 * 0.03 truncates to 2.
                             VolumeCase{"Raise3", true, "3", {28, 228}, {26, 230}},
                             VolumeCase{"Raise999", true, "999", {127, 129, 128}, {118, 138, 128}},
                             // Lower by 50%: distances halve, truncated toward zero.
                             VolumeCase{"Lower50", false, "50", {0, 255, 129, 127, 128}, {64, 192, 129, 127, 128}},
                             VolumeCase{
                                 "Lower100", false, "100", {0, 255, 77, 128, 200, 1}, {128, 128, 128, 128, 128, 128}},
                             // Lowering by more than 100% passes the centre; beyond the byte it clips too.
                             VolumeCase{"Lower200Clips", false, "200", {0, 255, 100, 150}, {255, 1, 156, 106}}),
                         [](const ::testing::TestParamInfo<VolumeCase>& info) { return info.param.name; });

TEST(VolumeEntry, RefusesZeroAndEscapeChangesNothing) {
    {
        // An empty entry is refused just like 0, and each refusal needs its own click before the
        // next entry. The final 50 moves sample 0 halfway to the centre, to 64.
        Rig rig("key ENTER\n" + std::string(edit_rig::kOk) + entry("0") + edit_rig::kOk + entry("50"));
        rig.load({0});
        zeb::lower_volume_command();
        EXPECT_TRUE(rig.script_done());
        EXPECT_EQ(rig.samples(), Samples{64});
    }
    {
        Rig rig(entry("0") + std::string(edit_rig::kOk) + "key ESC\n");
        rig.load({0, 255});
        zeb::raise_volume_command();
        EXPECT_TRUE(rig.script_done());
        EXPECT_EQ(rig.samples(), (Samples{0, 255}));
    }
}

TEST(VolumeEntry, RefusalShowsTheBounds) {
    const std::string message = "ERROR: Percentage must be between 1 and 999";
    Rig rig(entry("0") + edit_rig::read_message(message) + edit_rig::kOk + "key ESC\n");
    // One sample is enough to get past the empty-buffer refusal and reach the percentage prompt.
    rig.load({1});
    testing::internal::CaptureStdout();
    zeb::raise_volume_command();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), edit_rig::shown(message));
}

// The whole voice changes, also beyond a zoomed section, and across 64 KB.
TEST(Volume, ProcessesTheWholeBufferWhileZoomed) {
    Samples in(150000);
    // Samples alternate 10 above and 10 below the centre, so raising by 100% must give 148 and 108
    // everywhere.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i % 2 ? 138 : 118);
    Rig rig(entry("100"));
    unsigned char* p = rig.load(in);
    // The zoomed section starts past the first 64 KB and covers only samples 70000 to 70999, so a
    // command limited to it would leave most of the buffer unchanged.
    zeb::vr[1].zoom_ptr = p + 70000;
    zeb::vr[1].zoom_length = 1000;
    zeb::raise_volume_command();
    Samples expected(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) expected[i] = static_cast<std::uint8_t>(i % 2 ? 148 : 108);
    EXPECT_EQ(rig.samples(), expected);
    EXPECT_EQ(zeb::vr[1].zoom_ptr, p + 70000);
    EXPECT_EQ(zeb::vr[1].zoom_length, 1000u);
}

// ------------------------------------------------------------------ reverse

struct ReverseCase {
    const char* name;
    Samples in, out;
};

class Reverse : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(Reverse, ReversesTheOrderOfTheSamples) {
    const ReverseCase& c = GetParam();
    // Reversing asks for nothing, so the script is empty.
    Rig rig("");
    rig.load(c.in);
    zeb::reverse_voice_command();
    EXPECT_EQ(rig.samples(), c.out);
    // A second reversal must restore the input, which also shows that no sample was lost or
    // doubled.
    zeb::reverse_voice_command();
    EXPECT_EQ(rig.samples(), c.in);
}

INSTANTIATE_TEST_SUITE_P(Table, Reverse,
                         ::testing::Values(ReverseCase{"Odd", {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}},
                                           ReverseCase{"Even", {1, 2, 3, 4}, {4, 3, 2, 1}},
                                           ReverseCase{"OneSample", {9}, {9}}),
                         [](const ::testing::TestParamInfo<ReverseCase>& info) { return info.param.name; });

TEST(Reverse, ReversesTheWholeBufferWhileZoomed) {
    Samples in(70001);
    // The values wrap modulo 256, and since 7 is odd any 256 neighbours all differ, so a shift by
    // a few samples shows.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 7);
    Rig rig("");
    unsigned char* p = rig.load(in);
    zeb::vr[1].zoom_ptr = p + 10;
    zeb::vr[1].zoom_length = 20;
    zeb::reverse_voice_command();
    EXPECT_EQ(rig.samples(), Samples(in.rbegin(), in.rend()));
    EXPECT_EQ(zeb::vr[1].zoom_ptr, p + 10);
}

// ------------------------------------------------------------------ empty buffers

TEST(EmptyBuffer, SampleCommandsRefuseWithTheirMessage) {
    const std::string message = "ERROR: No voice data in buffer";
    for (auto command : {zeb::raise_volume_command, zeb::lower_volume_command, zeb::reverse_voice_command}) {
        // The script holds no percentage: the refusal has to come before any prompt.
        Rig rig(edit_rig::read_message(message) + edit_rig::kOk);
        testing::internal::CaptureStdout();
        command();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), edit_rig::shown(message));
        EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
    }
}

// A buffer that holds a block but no samples: every loop does nothing.
TEST(EmptyBuffer, NoSamplesMeansNothingToDo) {
    // Two entries for three commands, because raise and lower still ask for a percentage here
    // while reverse does not.
    Rig rig(entry("100") + entry("100"));
    unsigned char* p = rig.load({});
    // The Rig allocates 16 bytes even for no samples, so this byte exists but lies outside the
    // voice. A loop that ran once would show: raising 77 by 100% gives 26, and lowering it gives
    // 128.
    p[0] = 77;
    zeb::raise_volume_command();
    zeb::lower_volume_command();
    zeb::reverse_voice_command();
    EXPECT_TRUE(rig.script_done());
    EXPECT_EQ(zeb::vr[1].voice_length, 0u);
    EXPECT_EQ(p[0], 77);
}

// The rate is set on an empty buffer too: the next recording uses it.
TEST(EmptyBuffer, RateIsSetForTheNextRecording) {
    Rig rig(entry("10000"));
    zeb::set_sampling_rate_command();
    // 1,000,000 / 10000 is 100, and 256 - 100 is 156.
    EXPECT_EQ(zeb::vr[1].sampling_code, 156);
    EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
}

}  // namespace
