// Zoom and Unzoom: two clicks on the waveform mark the section.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "edit_rig.h"

namespace {

using edit_rig::Rig;

std::vector<std::uint8_t> ramp(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return v;
}

struct ZoomCase {
    const char* name;
    std::size_t length;                 // samples in the buffer
    std::int64_t zoom_start, zoom_len;  // a section zoomed before (len 0: none)
    std::string clicks;
    std::uint32_t start, len;  // the section afterwards, from the voice's start
};

class Zoom : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(Zoom, TwoClicksMarkTheColumnsBetweenThem) {
    const ZoomCase& c = GetParam();
    Rig rig(c.clicks);
    unsigned char* p = rig.load(ramp(c.length));
    if (c.zoom_len != 0) {
        zeb::vr[1].zoom_ptr = p + c.zoom_start;
        zeb::vr[1].zoom_length = static_cast<std::uint32_t>(c.zoom_len);
        zeb::display_voice(1);
    }
    zeb::zoom_command();
    EXPECT_TRUE(rig.script_done());
    ASSERT_NE(zeb::vr[1].zoom_ptr, nullptr);
    EXPECT_EQ(zeb::vr[1].zoom_ptr - p, c.start);
    EXPECT_EQ(zeb::vr[1].zoom_length, c.len);
    unsigned char* scratch = zeb::br.tc_huge_ptr;  // (the card record is packed)
    EXPECT_EQ(scratch, nullptr);
    const std::string size_line = "Voice size    : " + std::to_string(c.len) + " ";
    EXPECT_EQ(rig.text(1, 405, 15, static_cast<int>(size_line.size())), size_line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Zoom,
    ::testing::Values(
        // Ratio 100: the later click may be the left one.
        ZoomCase{"RightThenLeft", 64000, 0, 0, "click 500 200\nclick 100 200\n", 10000, 40000},
        // Ratio 1: neighbouring columns give one sample.
        ZoomCase{"OneSample", 1000, 0, 0, "click 10 200\nclick 11 200\n", 10, 1},
        // Only the band from row 80 to row 359 takes clicks.
        ZoomCase{"BandLimits", 64000, 0, 0, "click 400 79\nclick 500 80\nclick 300 360\nclick 100 359\n", 10000, 40000},
        // A click in the column of the first point is not a second point.
        ZoomCase{"SameColumnIgnored", 64000, 0, 0, "click 50 200\nclick 50 300\nclick 60 200\n", 5000, 1000},
        // Zooming while zoomed narrows the section (ratio 62 for 40,000 samples).
        ZoomCase{"Nested", 64000, 10000, 40000, "click 0 200\nclick 10 200\n", 10000, 620},
        // A short display: columns right of the data stand for its end.
        ZoomCase{"ShortDisplayLimitsToTheData", 300, 0, 0, "click 100 200\nclick 500 200\n", 100, 200},
        ZoomCase{"ShortDisplayBothBeyondTheData", 300, 0, 0, "click 400 200\nclick 639 200\nclick 250 200\n", 250, 50},
        ZoomCase{"ShortSectionLimitsToTheSection", 64000, 20000, 100, "click 639 200\nclick 99 200\n", 20099, 1}),
    [](const ::testing::TestParamInfo<ZoomCase>& info) { return info.param.name; });

TEST(Zoom, PromptsAreShownAndErased) {
    const std::string first = "Click mouse on the first point of the ZOOM area";
    const std::string second = "Click mouse on the second point of the ZOOM area";
    const std::string n1 = std::to_string(first.size()), n2 = std::to_string(second.size());
    Rig rig("text 10 35 14 " + n1 + "\nclick 300 200\ntext 10 35 14 " + n2 + "\nclick 400 200\n");
    rig.load(ramp(64000));
    testing::internal::CaptureStdout();
    zeb::zoom_command();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), first + "\n" + second + "\n");
    // Both prompts are gone afterwards: their row is black again.
    EXPECT_EQ(rig.text(10, 35, 14, 48), std::string(48, ' '));
    int lit = 0;
    for (int y = 35; y < 43; y++)
        for (int x = 10; x < 10 + 8 * 48; x++) lit += rig.machine().graphics()->pixel(x, y) != 0;
    EXPECT_EQ(lit, 0);
}

TEST(Unzoom, ReturnsToTheWholeVoiceAfterNestedZooms) {
    Rig rig("click 500 200\nclick 100 200\nclick 0 200\nclick 10 200\n");
    rig.load(ramp(64000));
    zeb::zoom_command();
    zeb::zoom_command();
    EXPECT_EQ(zeb::vr[1].zoom_length, 620u);
    zeb::unzoom_command();
    EXPECT_EQ(zeb::vr[1].zoom_ptr, nullptr);
    EXPECT_EQ(zeb::vr[1].zoom_length, 0u);
    EXPECT_EQ(zeb::ratio, 100u);
    EXPECT_EQ(rig.text(1, 405, 15, 21), "Voice size    : 64000");
}

TEST(ZoomErrors, EachShowsItsMessageAndChangesNothing) {
    struct Case {
        void (*command)();
        bool loaded;
        std::string message;
    };
    const Case cases[] = {
        {zeb::zoom_command, false, "ERROR: No data in buffer to ZOOM in on"},
        {zeb::unzoom_command, true, "ERROR: You are not ZOOMed in on an area"},
        {zeb::unzoom_command, false, "ERROR: You are not ZOOMed in on an area"},
    };
    for (const Case& c : cases) {
        Rig rig(edit_rig::read_message(c.message) + edit_rig::kOk);
        if (c.loaded) rig.load(ramp(1000));
        testing::internal::CaptureStdout();
        c.command();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), edit_rig::shown(c.message));
        EXPECT_TRUE(rig.script_done());
        EXPECT_EQ(zeb::vr[1].zoom_ptr, nullptr);
    }
}

// A buffer with a block but no samples offers nothing to mark: Zoom refuses
// instead of waiting for two points that cannot differ.
TEST(ZoomErrors, NoSamplesIsRefused) {
    const std::string message = "ERROR: No data in buffer to ZOOM in on";
    Rig rig(edit_rig::read_message(message) + edit_rig::kOk);
    rig.load({});
    testing::internal::CaptureStdout();
    zeb::zoom_command();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), edit_rig::shown(message));
    EXPECT_EQ(zeb::vr[1].zoom_ptr, nullptr);
}

}  // namespace
