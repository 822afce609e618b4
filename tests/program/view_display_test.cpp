// The waveform, the empty scope and the status panel, drawn in-process and
// read back from the screen.
#include <cmath>

#include "view_fixture.h"

namespace {

using view_test::ViewTest;

constexpr int kCyan = 3, kRed = 4, kLightCyan = 11, kBlack = 0;

// The rows of a column painted light cyan, as (first, last) of the upward
// and the downward stroke; the strokes of the envelope always touch rows 204
// and 206.
struct Strokes {
    int up_top, down_bottom;
};

class Waveform : public ViewTest {
protected:
    Strokes strokes(int x) const {
        Strokes s{-1, -1};
        int y = 204;
        while (y >= 65 && pixel(x, y) == kLightCyan) y--;
        s.up_top = y + 1;
        y = 206;
        while (y <= 345 && pixel(x, y) == kLightCyan) y++;
        s.down_bottom = y - 1;
        return s;
    }
    // Height of the envelope in a column (0 to 128).
    int height(int x) const { return 204 - strokes(x).up_top; }
};

TEST_F(Waveform, ScaleFollowsTheLength) {
    struct Case {
        std::uint32_t length;
        unsigned ratio;
        float actual;
    };
    const Case cases[] = {
        {640, 1, 1.0f},        {1279, 1, 1279.0f / 640}, {64000, 100, 100.0f},
        {400000, 625, 625.0f}, {100, 1, 1.0f},  // shorter than the screen: one sample per column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        start();
        put_voice(std::vector<std::uint8_t>(c.length, 128));
        zeb::display_voice(1);
        EXPECT_EQ(zeb::ratio, c.ratio);
        EXPECT_FLOAT_EQ(zeb::actual_ratio, c.actual);
    }
}

TEST_F(Waveform, ColumnIsTheMeanDeviationOfItsSamples) {
    // 64,000 samples, ratio 100: column 0 all 0 (full height 128), column 1
    // all 255 (127), column 2 alternating 128+d/128-d with d = 40, column 3
    // half 0 and half 128 (64), the rest silence.
    std::vector<std::uint8_t> v(64000, 128);
    for (int i = 0; i < 100; i++) {
        v[i] = 0;
        v[100 + i] = 255;
        v[200 + i] = (i % 2) ? 168 : 88;
        v[300 + i] = i < 50 ? 0 : 128;
    }
    put_voice(v);
    zeb::display_voice(1);

    EXPECT_EQ(strokes(0).up_top, 76);
    EXPECT_EQ(strokes(0).down_bottom, 334);
    EXPECT_EQ(height(1), 127);
    EXPECT_EQ(height(2), 40);
    EXPECT_EQ(height(3), 64);
    EXPECT_EQ(height(4), 0);
    // The mirrored stroke has the same height as the upward one.
    for (int x = 0; x < 5; x++) EXPECT_EQ(strokes(x).down_bottom - 206, height(x)) << x;
}

TEST_F(Waveform, SilenceLeavesTheGridAndTheZeroLine) {
    put_voice(std::vector<std::uint8_t>(640, 128));
    zeb::setcolor(kLightCyan);  // an outline colour that would show on column 639
    zeb::display_voice(1);
    for (int x = 0; x < 640; x++) {
        ASSERT_EQ(pixel(x, 204), kLightCyan) << x;
        ASSERT_EQ(pixel(x, 205), kRed) << x;
        ASSERT_EQ(pixel(x, 206), kLightCyan) << x;
        if (x < 639) {
            ASSERT_NE(pixel(x, 203), kLightCyan) << x;
            ASSERT_NE(pixel(x, 207), kLightCyan) << x;
        }
    }
    // The area's outline is drawn in the colour current on entry; of it only
    // the right edge is left where no grid line covers it.
    EXPECT_EQ(pixel(639, 100), kLightCyan);
    // Grid lines in black, cyan between them.
    EXPECT_EQ(pixel(20, 100), kBlack);
    EXPECT_EQ(pixel(30, 85), kBlack);
    EXPECT_EQ(pixel(30, 100), kCyan);
    EXPECT_EQ(zeb::getcolor(), kLightCyan);  // the drawing colour is given back
}

TEST_F(Waveform, ColumnsPastTheEndOfAShortVoiceShowSilence) {
    put_voice(std::vector<std::uint8_t>(100, 0));
    zeb::display_voice(1);
    EXPECT_EQ(height(0), 128);
    EXPECT_EQ(height(99), 128);
    for (int x = 100; x < 640; x++) ASSERT_EQ(height(x), 0) << x;
}

TEST_F(Waveform, LastSamplesBeyondWholeColumnsAreNotShown) {
    // 1279 samples: column x shows sample x; samples 640 on are left out.
    std::vector<std::uint8_t> v(1279, 0);
    for (int i = 0; i < 640; i++) v[i] = 128;
    put_voice(v);
    zeb::display_voice(1);
    for (int x = 0; x < 640; x++) ASSERT_EQ(height(x), 0) << x;
}

TEST_F(Waveform, ZoomedSectionFillsTheWidth) {
    // 64,000 samples, silent except 6,400 loud ones from 10,000 on: zoomed on
    // those, every column is full height and the ratio comes from the section.
    std::vector<std::uint8_t> v(64000, 128);
    for (int i = 10000; i < 16400; i++) v[i] = 0;
    unsigned char* start = put_voice(v);
    zeb::vr[1].zoom_ptr = start + 10000;
    zeb::vr[1].zoom_length = 6400;
    zeb::display_voice(1);
    EXPECT_EQ(zeb::ratio, 10u);
    for (int x = 0; x < 640; x++) ASSERT_EQ(height(x), 128) << x;
}

TEST_F(ViewTest, EmptyScopeIsCyanWithGridAndZeroLine) {
    zeb::setcolor(14);
    zeb::setfillstyle(zeb::SOLID_FILL, 9);
    zeb::draw_scope();
    EXPECT_EQ(pixel(639, 100), kCyan);  // the outline too is cyan
    EXPECT_EQ(pixel(10, 100), kCyan);
    EXPECT_EQ(pixel(0, 100), kBlack);
    EXPECT_EQ(pixel(10, 65), kBlack);
    EXPECT_EQ(pixel(10, 345), kBlack);
    EXPECT_EQ(pixel(10, 205), kRed);
    EXPECT_EQ(pixel(10, 346), kBlack);  // below the area: untouched background
    EXPECT_EQ(zeb::getcolor(), 14);
    zeb::fillsettingstype fill;
    zeb::getfillsettings(&fill);
    EXPECT_EQ(fill.pattern, zeb::SOLID_FILL);
    EXPECT_EQ(fill.color, 9);
}

// ---------------------------------------------------------------- the panel

class Panel : public ViewTest {
protected:
    std::string line(int y, int n = 79) const {
        std::string s = text_at(1, y, 15, n);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

TEST_F(Panel, ShowsTheVoiceOrTheZoomedSection) {
    struct Case {
        const char* what;
        std::uint32_t length;
        std::uint8_t code;
        std::uint32_t zoom_start, zoom_length;  // zoom_length 0: not zoomed
        const char* time_line;
        const char* size;
        const char* rate;
        const char* playing;
    };
    const Case cases[] = {
        {"12 s at 8000", 96000, 131, 0, 0,
         "00:00.000-Time index      Data/Graph ratio = 150 to 1      Time index-00:12.000", "Voice size    : 96000",
         "Sampling Rate : 8000 bytes per second", "Playing time  : 00:12.000"},
        {"75 s at 8000", 600000, 131, 0, 0,
         "00:00.000-Time index      Data/Graph ratio = 937 to 1      Time index-01:15.000", "Voice size    : 600000",
         "Sampling Rate : 8000 bytes per second", "Playing time  : 01:15.000"},
        {"zoomed 4000 from 8000", 16000, 131, 8000, 4000,
         "00:01.000-Time index      Data/Graph ratio =   6 to 1      Time index-00:01.500", "Voice size    : 4000",
         "Sampling Rate : 8000 bytes per second", "Playing time  : 00:00.500"},
        {"code 156", 10000, 156, 0, 0,
         "00:00.000-Time index      Data/Graph ratio =  15 to 1      Time index-00:01.000", "Voice size    : 10000",
         "Sampling Rate : 10000 bytes per second", "Playing time  : 00:01.000"},
        {"code 165", 10989, 165, 0, 0,
         "00:00.000-Time index      Data/Graph ratio =  17 to 1      Time index-00:01.000", "Voice size    : 10989",
         "Sampling Rate : 10989 bytes per second", "Playing time  : 00:01.000"},
        // A rate beyond 16 bits' signed range is shown as it is, not wrapped.
        {"code 240", 62500, 240, 0, 0,
         "00:00.000-Time index      Data/Graph ratio =  97 to 1      Time index-00:01.000", "Voice size    : 62500",
         "Sampling Rate : 62500 bytes per second", "Playing time  : 00:01.000"},
    };
    config_.memory_kb = 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        unsigned char* voice = put_voice(std::vector<std::uint8_t>(c.length, 128), c.code);
        if (c.zoom_length != 0) {
            zeb::vr[1].zoom_ptr = voice + c.zoom_start;
            zeb::vr[1].zoom_length = c.zoom_length;
        }
        std::strcpy(zeb::buffername, "SPEECH.VOC");
        zeb::display_voice(1);
        zeb::display_info(1);
        EXPECT_EQ(line(350), c.time_line);
        EXPECT_EQ(line(390), "Buffer        : SPEECH.VOC");
        EXPECT_EQ(line(405), c.size);
        EXPECT_EQ(line(420), c.rate);
        EXPECT_EQ(line(435), c.playing);
        EXPECT_EQ(line(450), "Free memory   : " + std::to_string(zeb::farcoreleft()));
    }
}

// Times are rounded to the millisecond, then split into minutes and
// seconds: 479,996 samples at 8000 per second (59.9995 s) read as a full
// minute, 479,995 (59.999375 s) still as 59.999 seconds; the same at the
// second minute and for a zoomed section's start and end.  A time half way
// between two milliseconds reads as the even one, as "%06.3f" rounds.
TEST_F(Panel, AMinuteIsReachedByRoundingFirst) {
    struct Case {
        std::uint32_t length;
        std::uint32_t zoom_start, zoom_length;  // zoom_length 0: not zoomed
        const char* time_line;
        const char* playing;
    };
    const Case cases[] = {
        // ties of the millisecond go to the even one: 62.5 ms and 187.5 ms
        {500, 0, 0, "00:00.000-Time index      Data/Graph ratio =   1 to 1      Time index-00:00.062",
         "Playing time  : 00:00.062"},
        {1500, 0, 0, "00:00.000-Time index      Data/Graph ratio =   2 to 1      Time index-00:00.188",
         "Playing time  : 00:00.188"},
        {479995, 0, 0, "00:00.000-Time index      Data/Graph ratio = 749 to 1      Time index-00:59.999",
         "Playing time  : 00:59.999"},
        {479996, 0, 0, "00:00.000-Time index      Data/Graph ratio = 749 to 1      Time index-01:00.000",
         "Playing time  : 01:00.000"},
        {479997, 0, 0, "00:00.000-Time index      Data/Graph ratio = 749 to 1      Time index-01:00.000",
         "Playing time  : 01:00.000"},
        {480000, 0, 0, "00:00.000-Time index      Data/Graph ratio = 750 to 1      Time index-01:00.000",
         "Playing time  : 01:00.000"},
        {959996, 0, 0, "00:00.000-Time index      Data/Graph ratio = 1499 to 1      Time index-01:59.999",
         "Playing time  : 01:59.999"},
        {959997, 0, 0, "00:00.000-Time index      Data/Graph ratio = 1499 to 1      Time index-02:00.000",
         "Playing time  : 02:00.000"},
        {960000, 479997, 479995, "01:00.000-Time index      Data/Graph ratio = 749 to 1      Time index-01:59.999",
         "Playing time  : 00:59.999"},
        {960000, 479995, 479997, "00:59.999-Time index      Data/Graph ratio = 749 to 1      Time index-01:59.999",
         "Playing time  : 01:00.000"},
    };
    config_.memory_kb = 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " " + std::to_string(c.zoom_start));
        start();
        unsigned char* voice = put_voice(std::vector<std::uint8_t>(c.length, 128));
        if (c.zoom_length != 0) {
            zeb::vr[1].zoom_ptr = voice + c.zoom_start;
            zeb::vr[1].zoom_length = c.zoom_length;
        }
        zeb::display_voice(1);
        zeb::display_info(1);
        EXPECT_EQ(line(350, 80), c.time_line);  // a four-digit ratio makes it 80 wide
        EXPECT_EQ(line(435), c.playing);
    }
}

TEST_F(Panel, EmptyBufferAfterStartUp) {
    zeb::setcolor(12);
    zeb::display_info(1);
    EXPECT_EQ(line(350), "00:00.000-Time index      Data/Graph ratio =   1 to 1      Time index-00:00.000");
    EXPECT_EQ(line(390), "Buffer        : NONAME");
    EXPECT_EQ(line(405), "Voice size    : 0");
    EXPECT_EQ(line(420), "Sampling Rate : 8000 bytes per second");
    EXPECT_EQ(line(435), "Playing time  : 00:00.000");
    EXPECT_EQ(zeb::sampling_rate, 8000);
    EXPECT_EQ(zeb::getcolor(), 12);
}

TEST_F(Panel, RewritingClearsTheOldText) {
    // A long name, then a short one: nothing of the long one is left.
    put_voice(std::vector<std::uint8_t>(96000, 128));
    std::strcpy(zeb::buffername, "A_RATHER_LONG_NAME.VOC");
    zeb::display_info(1);
    std::strcpy(zeb::buffername, "B.VOC");
    zeb::display_info(1);
    EXPECT_EQ(line(390), "Buffer        : B.VOC");
}

TEST_F(Panel, StartUpPanelAndWelcomeWindow) {
    // The panel with zero values is written under the welcome window, which
    // a click closes.
    std::string during, welcome;
    step([&] {
        welcome = text_at(195, 221, 15, 31);
        during = line(390) + "|" + line(405) + "|" + line(420) + "|" + line(435) + "|" + line(350);
    });
    click(10, 400);
    zeb::init_display_info();
    EXPECT_EQ(during,
              "Buffer        : NONAME|Voice size    : 0|Sampling Rate : 0 bytes per second|"
              "Playing time  : 00:00.000|"
              "00:00.000-Time index      Data/Graph ratio =   1 to 1      Time index-00:00.000");
    EXPECT_EQ(welcome, "Welcome to Velmora / Voice 1.0A");
    EXPECT_EQ(line(450), "Free memory   : " + std::to_string(zeb::farcoreleft()));
}

}  // namespace
