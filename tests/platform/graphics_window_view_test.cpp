// How the window shows the screen: placement, pointer mapping, first size,
// and the pointer drawn into the presented frame only.
#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics_device.h"
#include "host/window_view.h"

namespace {

TEST(WindowView, ThePictureKeepsItsProportionInAnyWindow) {
    struct Case {
        int out_w, out_h;
        pc::ViewRect want;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},    {1280, 960, {0, 0, 1280, 960}}, {1000, 480, {180, 0, 640, 480}},
        {640, 960, {0, 240, 640, 480}},  {1920, 1080, {240, 0, 1440, 1080}}, {100, 100, {0, 12, 100, 75}},
        {0, 0, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const pc::ViewRect v = pc::fit_picture(c.out_w, c.out_h);
        EXPECT_EQ(v.x, c.want.x) << c.out_w << "x" << c.out_h;
        EXPECT_EQ(v.y, c.want.y) << c.out_w << "x" << c.out_h;
        EXPECT_EQ(v.w, c.want.w) << c.out_w << "x" << c.out_h;
        EXPECT_EQ(v.h, c.want.h) << c.out_w << "x" << c.out_h;
    }
}

TEST(WindowView, WindowPositionsMapToScreenPixels) {
    struct Case {
        int wx, wy, win_w, win_h, out_w, out_h, sx, sy;
    };
    const Case cases[] = {
        {0, 0, 1280, 960, 1280, 960, 0, 0},          // twice the size
        {121, 11, 1280, 960, 1280, 960, 60, 5},
        {1279, 959, 1280, 960, 1280, 960, 639, 479},
        {180, 0, 1000, 480, 1000, 480, 0, 0},        // bars left and right
        {100, 10, 1000, 480, 1000, 480, 0, 10},      // on the bar: nearest edge
        {819, 479, 1000, 480, 1000, 480, 639, 479},
        {999, 200, 1000, 480, 1000, 480, 639, 200},
        {60, 5, 640, 480, 1280, 960, 60, 5},         // high-density output
        {-20, -20, 640, 480, 640, 480, 0, 0},        // dragged outside the window
    };
    for (const Case& c : cases) {
        int sx = -1, sy = -1;
        pc::window_to_screen(c.wx, c.wy, c.win_w, c.win_h, c.out_w, c.out_h, sx, sy);
        EXPECT_EQ(sx, c.sx) << c.wx << "," << c.wy << " in " << c.win_w << "x" << c.win_h;
        EXPECT_EQ(sy, c.sy) << c.wx << "," << c.wy << " in " << c.win_w << "x" << c.win_h;
    }
}

TEST(WindowView, TheFirstSizeIsTwiceTheScreenWhereItFits) {
    const int cases[][3] = {
        {1920, 1080, 2}, {1280, 960, 2}, {1279, 1000, 1}, {1366, 768, 1}, {800, 600, 1}, {320, 200, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::initial_scale(c[0], c[1]), c[2]) << c[0] << "x" << c[1];
}

TEST(WindowView, ThePointerIsDrawnIntoTheFrameOnlyWhenShown) {
    std::vector<std::uint8_t> screen(640 * 480, 7);
    const auto copy = screen;
    std::vector<std::uint32_t> frame;
    pc::compose_frame(screen.data(), pc::kStandardPalette.data(), false, 100, 100, frame);
    ASSERT_EQ(frame.size(), 640u * 480);
    for (std::uint32_t p : frame) ASSERT_EQ(p, 0xFFAAAAAAu);

    pc::compose_frame(screen.data(), pc::kStandardPalette.data(), true, 100, 100, frame);
    EXPECT_EQ(frame[100 * 640 + 100], 0xFF000000u);  // the tip, outlined in black
    EXPECT_EQ(frame[105 * 640 + 102], 0xFFFFFFFFu);  // white body
    EXPECT_EQ(frame[100 * 640 + 99], 0xFFAAAAAAu);   // nothing left of the tip
    EXPECT_EQ(frame[99 * 640 + 100], 0xFFAAAAAAu);
    EXPECT_EQ(screen, copy);                         // the screen itself is untouched

    // At the bottom-right corner the arrow is cut off, not drawn out of bounds.
    pc::compose_frame(screen.data(), pc::kStandardPalette.data(), true, 639, 479, frame);
    EXPECT_EQ(frame.back(), 0xFF000000u);
}

}  // namespace
