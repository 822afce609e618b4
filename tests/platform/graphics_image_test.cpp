// Screen images: size, header, copy and exclusive-or transfer, clipping.
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics_fixture.h"

namespace {

using GraphicsImage = GraphicsScreen;

std::vector<std::uint8_t> grab(int l, int t, int r, int b) {
    std::vector<std::uint8_t> block(zeb::imagesize(l, t, r, b));
    zeb::getimage(l, t, r, b, block.data());
    return block;
}

std::vector<std::uint8_t> screen(pc::Graphics& g) {
    return {g.pixels(), g.pixels() + pc::kScreenWidth * pc::kScreenHeight};
}

TEST_F(GraphicsImage, SizeIsTheHeaderPlusOneBytePerPixel) {
    EXPECT_EQ(zeb::imagesize(0, 0, 0, 0), 4u + 1);
    EXPECT_EQ(zeb::imagesize(38, 0, 90, 13), 4u + 53 * 14);
    EXPECT_EQ(zeb::imagesize(157, 207, 481, 271), 4u + 325 * 65);  // a message window's save-under
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
    // Past 64 KB the size cannot be expressed: FFFFh and an error.
    EXPECT_EQ(zeb::imagesize(0, 0, 639, 479), 0xFFFFu);
    EXPECT_EQ(zeb::graphresult(), zeb::grError);
}

TEST_F(GraphicsImage, GetimageWritesTheHeaderAndTheRows) {
    stripes();
    const auto block = grab(10, 20, 14, 22);
    ASSERT_EQ(block.size(), 4u + 15);
    EXPECT_EQ(block[0] | block[1] << 8, 4);  // right - left
    EXPECT_EQ(block[2] | block[3] << 8, 2);  // bottom - top
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(block[4 + y * 5 + x], px(10 + x, 20 + y));
}

TEST_F(GraphicsImage, CopyPutReproducesTheRectangleElsewhere) {
    stripes();
    const auto block = grab(0, 0, 99, 49);
    zeb::putimage(300, 200, block.data(), zeb::COPY_PUT);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(px(300 + x, 200 + y), px(x, y)) << x << "," << y;
    EXPECT_EQ(px(299, 200), (299 + 200) / 3 % 16);
    EXPECT_EQ(px(400, 200), (400 + 200) / 3 % 16);
}

TEST_F(GraphicsImage, AllOnesXorInvertsAndASecondXorRestoresPixelForPixel) {
    stripes();
    const auto before = screen(g());
    // Built by hand as the menu builds its highlight: header, then FFh bytes.
    const int w = 53, h = 14;
    std::vector<std::uint8_t> block(zeb::imagesize(38, 0, 90, 13), 0xFF);
    block[0] = w - 1; block[1] = 0; block[2] = h - 1; block[3] = 0;
    zeb::putimage(38, 0, block.data(), zeb::XOR_PUT);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int was = before[y * 640 + x];
            const bool inside = x >= 38 && x <= 90 && y <= 13;
            ASSERT_EQ(px(x, y), inside ? 15 - was : was) << x << "," << y;
        }
    zeb::putimage(38, 0, block.data(), zeb::XOR_PUT);
    EXPECT_EQ(screen(g()), before);
}

TEST_F(GraphicsImage, PixelBytesAreTakenModulo16) {
    const std::uint8_t block[] = {3, 0, 0, 0, 0xFF, 0x13, 0x20, 0x0C};
    zeb::putimage(5, 5, block, zeb::COPY_PUT);
    EXPECT_EQ(px(5, 5), 15);
    EXPECT_EQ(px(6, 5), 3);
    EXPECT_EQ(px(7, 5), 0);
    EXPECT_EQ(px(8, 5), 12);
}

TEST_F(GraphicsImage, PartlyOffScreenRectanglesReadZeroAndPutClipped) {
    stripes();
    // The last title's span reaches x = 646.
    const auto block = grab(630, 0, 646, 13);
    ASSERT_EQ(block.size(), 4u + 17 * 14);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 17; ++x) {
            const int sx = 630 + x;
            EXPECT_EQ(block[4 + y * 17 + x], sx < 640 ? px(sx, y) : 0) << sx << "," << y;
        }
    std::vector<std::uint8_t> ones(block);
    std::memset(ones.data() + 4, 0xFF, ones.size() - 4);
    const auto before = screen(g());
    zeb::putimage(630, 0, ones.data(), zeb::XOR_PUT);
    EXPECT_EQ(px(639, 0), 15 - before[639]);
    zeb::putimage(630, 0, ones.data(), zeb::XOR_PUT);
    EXPECT_EQ(screen(g()), before);

    // Far off every edge: nothing drawn, nothing faults.
    const int places[][2] = {{-100000, 0}, {0, -100000}, {100000, 0}, {0, 100000}, {-10, -10}, {635, 475}};
    for (const auto& at : places) zeb::putimage(at[0], at[1], ones.data(), zeb::COPY_PUT);
    EXPECT_EQ(px(0, 0), 15);     // the block at (-10, -10) reaches the corner
    EXPECT_EQ(px(639, 479), 15); // the one at (635, 475) too
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
}

TEST_F(GraphicsImage, PutimageKeepsToTheViewport) {
    const std::uint8_t ones[] = {3, 0, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    zeb::setviewport(100, 100, 101, 101, 1);
    zeb::putimage(0, 0, ones, zeb::COPY_PUT);
    EXPECT_EQ(count(15), 4);
    EXPECT_EQ(count(15, 100, 100, 101, 101), 4);
}

TEST_F(GraphicsImage, TooLargeARectangleIsRefusedWithoutWritingTheBlock) {
    std::vector<std::uint8_t> block(16, 0xAA);
    zeb::getimage(0, 0, 639, 479, block.data());
    EXPECT_EQ(zeb::graphresult(), zeb::grError);
    EXPECT_EQ(block, std::vector<std::uint8_t>(16, 0xAA));
}

}  // namespace
