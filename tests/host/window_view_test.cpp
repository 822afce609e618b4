// How the window shows the screen: placement, pointer mapping, first size,
// and the pointer drawn into the presented frame only.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "graphics_device.h"
#include "sdl/sdl_audio.h"
#include "common/window_view.h"

namespace pc {
// A rectangle as a failed expectation shows it.
std::ostream& operator<<(std::ostream& out, const ViewRect& r) {
    return out << "{x " << r.x << ", y " << r.y << ", w " << r.w << ", h " << r.h << "}";
}
}  // namespace pc

namespace {

constexpr pc::ScreenSize kScreen{640, 480};

TEST(WindowView, ThePictureKeepsItsProportionInAnyWindow) {
    struct Case {
        int out_w, out_h;
        pc::ViewRect want;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},   {1280, 960, {0, 0, 1280, 960}},     {1000, 480, {180, 0, 640, 480}},
        {640, 960, {0, 240, 640, 480}}, {1920, 1080, {240, 0, 1440, 1080}}, {100, 100, {0, 12, 100, 75}},
        {0, 0, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::fit_picture(kScreen, c.out_w, c.out_h), c.want) << c.out_w << "x" << c.out_h;
    }
}

TEST(WindowView, WindowPositionsMapToScreenPixels) {
    struct Case {
        int wx, wy, win_w, win_h, out_w, out_h, sx, sy;
    };
    const Case cases[] = {
        {0, 0, 1280, 960, 1280, 960, 0, 0},  // twice the size
        {121, 11, 1280, 960, 1280, 960, 60, 5},     {1279, 959, 1280, 960, 1280, 960, 639, 479},
        {180, 0, 1000, 480, 1000, 480, 0, 0},    // bars left and right
        {100, 10, 1000, 480, 1000, 480, 0, 10},  // on the bar: nearest edge
        {819, 479, 1000, 480, 1000, 480, 639, 479}, {999, 200, 1000, 480, 1000, 480, 639, 200},
        {60, 5, 640, 480, 1280, 960, 60, 5},   // high-density output
        {-20, -20, 640, 480, 640, 480, 0, 0},  // dragged outside the window
    };
    for (const Case& c : cases) {
        int sx = -1, sy = -1;
        pc::window_to_screen(kScreen, c.wx, c.wy, c.win_w, c.win_h, c.out_w, c.out_h, sx, sy);
        EXPECT_EQ(sx, c.sx) << c.wx << "," << c.wy << " in " << c.win_w << "x" << c.win_h;
        EXPECT_EQ(sy, c.sy) << c.wx << "," << c.wy << " in " << c.win_w << "x" << c.win_h;
    }
}

TEST(WindowView, TheFirstSizeIsTwiceTheScreenWhereItFits) {
    const int cases[][3] = {
        {1920, 1080, 2}, {1280, 960, 2}, {1279, 1000, 1}, {1366, 768, 1}, {800, 600, 1}, {320, 200, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::initial_scale(kScreen, c[0], c[1]), c[2]) << c[0] << "x" << c[1];
}

TEST(WindowView, ThePointerIsDrawnIntoTheFrameOnlyWhenShown) {
    std::vector<std::uint8_t> screen(640 * 480, 7);
    const auto copy = screen;
    std::vector<std::uint32_t> frame;
    pc::compose_frame(kScreen, screen.data(), pc::kStandardPalette.data(), false, 100, 100, frame);
    ASSERT_EQ(frame.size(), 640u * 480);
    for (std::uint32_t p : frame) ASSERT_EQ(p, 0xFFAAAAAAu);

    pc::compose_frame(kScreen, screen.data(), pc::kStandardPalette.data(), true, 100, 100, frame);
    EXPECT_EQ(frame[100 * 640 + 100], 0xFF000000u);  // the tip, outlined in black
    EXPECT_EQ(frame[105 * 640 + 102], 0xFFFFFFFFu);  // white body
    EXPECT_EQ(frame[100 * 640 + 99], 0xFFAAAAAAu);   // nothing left of the tip
    EXPECT_EQ(frame[99 * 640 + 100], 0xFFAAAAAAu);
    EXPECT_EQ(screen, copy);  // the screen itself is untouched

    // At the bottom-right corner the arrow is cut off, not drawn out of bounds.
    pc::compose_frame(kScreen, screen.data(), pc::kStandardPalette.data(), true, 639, 479, frame);
    EXPECT_EQ(frame.back(), 0xFF000000u);
}

}  // namespace

namespace {

TEST(WindowView, WholeNumberScalingCentresTheLargestWholeMultiple) {
    struct Case {
        int out_w, out_h;
        pc::ViewRect want;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},       {1279, 959, {319, 239, 640, 480}},   {1280, 960, {0, 0, 1280, 960}},
        {1920, 1080, {320, 60, 1280, 960}}, {1600, 1200, {160, 120, 1280, 960}}, {3840, 2160, {640, 120, 2560, 1920}},
        {600, 400, {-20, -40, 640, 480}},  // below the minimum: still one screen pixel each
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::fit_picture(kScreen, c.out_w, c.out_h, true), c.want) << c.out_w << "x" << c.out_h;
    }
    int sx = -1, sy = -1;
    pc::window_to_screen(kScreen, 160 + 3, 120 + 3, 1600, 1200, 1600, 1200, sx, sy, true);
    EXPECT_EQ(sx, 1);
    EXPECT_EQ(sy, 1);
}

// Only what changed is presented: one rectangle per run of changed rows,
// as wide as the changes; the same picture gives none.
TEST(WindowView, ChangedAreasCoverExactlyTheChanges) {
    std::vector<std::uint8_t> before(640 * 480, 1), now = before;
    EXPECT_TRUE(pc::changed_areas(kScreen, before.data(), now.data()).empty());
    now[10 * 640 + 5] = 2;     // row 10, column 5
    now[11 * 640 + 600] = 2;   // row 11, column 600: the same run
    now[479 * 640 + 639] = 3;  // the last pixel, a run of its own
    const auto areas = pc::changed_areas(kScreen, before.data(), now.data());
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0], (pc::ViewRect{5, 10, 596, 2}));
    EXPECT_EQ(areas[1], (pc::ViewRect{639, 479, 1, 1}));
}

// The columns of a change are found exactly wherever it lies: at either
// edge of the row and on both sides of every eight-pixel boundary, also on
// a screen whose width is no multiple of eight.
TEST(WindowView, ChangedAreasFindTheColumnsAtEveryBoundary) {
    struct Case {
        int width;
        int left, right;  // the changed pixels of row 200
    };
    const Case cases[] = {{640, 0, 0},   {640, 7, 7},     {640, 8, 8},     {640, 9, 9},     {640, 7, 8},
                          {640, 15, 16}, {640, 631, 631}, {640, 632, 632}, {640, 633, 633}, {640, 639, 639},
                          {640, 0, 639}, {640, 300, 307}, {20, 0, 0},      {20, 3, 4},      {20, 11, 12},
                          {20, 15, 16},  {20, 19, 19},    {20, 0, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << ": " << c.left << ".." << c.right);
        const std::size_t w = c.width;
        std::vector<std::uint8_t> before(w * 480, 1), now = before;
        now[200 * w + c.left] = 2;
        now[200 * w + c.right] = 2;
        const auto areas = pc::changed_areas({c.width, 480}, before.data(), now.data());
        ASSERT_EQ(areas.size(), 1u);
        EXPECT_EQ(areas[0].x, c.left);
        EXPECT_EQ(areas[0].w, c.right - c.left + 1);
        EXPECT_EQ(areas[0].y, 200);
        EXPECT_EQ(areas[0].h, 1);
    }
}

// Given the generation each row last changed at, only the rows changed
// since the frame shown (generation 6 here) are compared: a row of
// generation 6 or less is taken as shown, one of 7 is looked at.
TEST(WindowView, ChangedAreasCompareOnlyTheRowsChangedSinceTheFrameShown) {
    std::vector<std::uint8_t> before(640 * 480, 1), now = before;
    std::vector<std::uint64_t> rows(480, 0);
    for (int y : {10, 20, 30, 40}) now[y * 640 + 100] = 2;
    rows[10] = 5;
    rows[20] = 6;
    rows[30] = 7;
    rows[40] = 9;
    rows[50] = 8;  // changed and changed back: the same pixels
    const auto areas = pc::changed_areas(kScreen, before.data(), now.data(), rows.data(), 6);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0], (pc::ViewRect{100, 30, 1, 1}));
    EXPECT_EQ(areas[1], (pc::ViewRect{100, 40, 1, 1}));
    // Without them every row is compared.
    EXPECT_EQ(pc::changed_areas(kScreen, before.data(), now.data()).size(), 4u);
}

TEST(WindowView, ThePointerAreaIsClippedToTheScreen) {
    EXPECT_EQ(pc::pointer_area(kScreen, 100, 50), (pc::ViewRect{100, 50, 11, 18}));
    const pc::ViewRect corner = pc::pointer_area(kScreen, 635, 470);
    EXPECT_EQ(corner.w, 5);
    EXPECT_EQ(corner.h, 10);
}

// A capture stream's start-up fill: its leading exact zeros, at most the
// limit of them, across the device's periods; nothing after the first frame
// of sound, and nothing beyond the limit (a muted microphone still records).
TEST(CaptureStartFill, SkipsOnlyTheLeadingZerosUpToTheLimit) {
    struct Case {
        const char* name;
        std::size_t limit;
        std::vector<std::vector<float>> periods;
        std::vector<std::size_t> skipped;  // per period
    };
    const Case cases[] = {
        {"sound at once", 8, {{0.5f, 0.0f, 0.0f}, {0.0f}}, {0, 0}},
        {"zeros, then sound in the same period", 8, {{0, 0, 0.1f, 0}, {0, 0}}, {2, 0}},
        {"a period of zeros, then sound", 8, {{0, 0, 0}, {0, -0.2f, 0}}, {3, 1}},
        {"zeros up to the limit exactly", 4, {{0, 0, 0}, {0, 0, 0}}, {3, 1}},
        {"zeros beyond the limit", 2, {{0, 0, 0}, {0, 0}}, {2, 0}},
        {"no fill at all", 0, {{0, 0}}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::StartFill fill;
        fill.restart(c.limit);
        for (std::size_t p = 0; p < c.periods.size(); ++p)
            EXPECT_EQ(fill.skip(c.periods[p].data(), c.periods[p].size()), c.skipped[p]) << "period " << p;
    }
    // A new stream has a fill of its own.
    pc::StartFill fill;
    fill.restart(4);
    const float sound[] = {0.3f}, zeros[] = {0, 0};
    EXPECT_EQ(fill.skip(sound, 1), 0u);
    EXPECT_EQ(fill.skip(zeros, 2), 0u);
    fill.restart(4);
    EXPECT_EQ(fill.skip(zeros, 2), 2u);
}

}  // namespace

// The view follows the frame's size, not the adapter's usual 640 x 480.
TEST(WindowView, AnotherScreenSizeIsHonoured) {
    constexpr pc::ScreenSize small{320, 200};
    EXPECT_EQ(pc::fit_picture(small, 1280, 960), (pc::ViewRect{0, 80, 1280, 800}));
    const pc::ViewRect whole = pc::fit_picture(small, 1000, 700, true);
    EXPECT_EQ(whole.w, 960);
    EXPECT_EQ(whole.h, 600);
    int sx = -1, sy = -1;
    pc::window_to_screen(small, 1279, 879, 1280, 960, 1280, 960, sx, sy);
    EXPECT_EQ(sx, 319);
    EXPECT_EQ(sy, 199);
    EXPECT_EQ(pc::initial_scale(small, 1280, 800), 2);
    EXPECT_EQ(pc::initial_scale(small, 639, 800), 1);

    std::vector<std::uint8_t> before(320 * 200, 1), now = before;
    now[199 * 320 + 319] = 2;
    const auto areas = pc::changed_areas(small, before.data(), now.data());
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].x, 319);
    EXPECT_EQ(areas[0].y, 199);
    const pc::ViewRect corner = pc::pointer_area(small, 315, 190);
    EXPECT_EQ(corner.w, 5);
    EXPECT_EQ(corner.h, 10);

    std::vector<std::uint32_t> frame;
    pc::compose_frame(small, now.data(), pc::kStandardPalette.data(), true, 319, 199, frame);
    ASSERT_EQ(frame.size(), 320u * 200);
    EXPECT_EQ(frame[0], 0xFF0000AAu);      // colour 1, blue
    EXPECT_EQ(frame.back(), 0xFF000000u);  // the pointer's tip on the last pixel
    EXPECT_EQ(frame[199 * 320 + 318], 0xFF0000AAu);
}
