// Screen images: size, header, copy and exclusive-or transfer, clipping.
#include <array>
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

// Pixels are four bits, two to a byte, each row starting on a byte of its
// own.
int nibble(const std::vector<std::uint8_t>& block, int stride, int x, int y) {
    const std::uint8_t pair = block[4 + y * stride + x / 2];
    return x % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

TEST_F(GraphicsImage, SizeIsTheHeaderPlusHalfAByteAPixelRoundedUpPerRow) {
    EXPECT_EQ(zeb::imagesize(0, 0, 0, 0), 4u + 1);
    EXPECT_EQ(zeb::imagesize(0, 0, 1, 0), 4u + 1);
    EXPECT_EQ(zeb::imagesize(0, 0, 2, 1), 4u + 2 * 2);
    EXPECT_EQ(zeb::imagesize(38, 0, 90, 13), 4u + 27 * 14);
    EXPECT_EQ(zeb::imagesize(157, 207, 481, 271), 4u + 163 * 65);  // a message window's save-under
    // The list area of a 2 by 18 list of 12-character names, past 64 KB at
    // a byte a pixel.
    EXPECT_EQ(zeb::imagesize(191, 129, 447, 361), 4u + 129 * 233);
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
    // The largest full-width block: 204 rows; 205 pass 64 KB.
    EXPECT_EQ(zeb::imagesize(0, 0, 639, 203), 4u + 320 * 204);
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
    EXPECT_EQ(zeb::imagesize(0, 0, 639, 204), 0xFFFFu);
    EXPECT_EQ(zeb::graphresult(), zeb::grError);
    // FFFFh itself is the refusal: a block of exactly 65535 bytes (19 bytes
    // by 3449 rows) is refused, one of 65534 (10 by 6553) is not.
    EXPECT_EQ(zeb::imagesize(0, 0, 37, 3448), 0xFFFFu);
    EXPECT_EQ(zeb::graphresult(), zeb::grError);
    EXPECT_EQ(zeb::imagesize(0, 0, 19, 6552), 0xFFFEu);
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
    // Past 64 KB the size cannot be expressed: FFFFh and an error.
    EXPECT_EQ(zeb::imagesize(0, 0, 639, 479), 0xFFFFu);
    EXPECT_EQ(zeb::graphresult(), zeb::grError);
}

TEST_F(GraphicsImage, GetimageWritesTheHeaderAndTheRows) {
    stripes();
    const auto block = grab(10, 20, 14, 22);
    ASSERT_EQ(block.size(), 4u + 3 * 3);
    EXPECT_EQ(block[0] | block[1] << 8, 4);  // right - left
    EXPECT_EQ(block[2] | block[3] << 8, 2);  // bottom - top
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(nibble(block, 3, x, y), px(10 + x, 20 + y)) << x << "," << y;
        EXPECT_EQ(nibble(block, 3, 5, y), 0) << "the unused half of the row's last byte";
    }
    // Pixels (10, 20) and (11, 20) are colours 10 and 10: byte AAh.
    EXPECT_EQ(px(10, 20), 10);
    EXPECT_EQ(block[4], 0xAA);
    // Sizes past a byte: the high bytes of width - 1 and height - 1.
    for (const auto& [w, h, b0, b1, b2, b3] :
         {std::array<int, 6>{256, 1, 0xFF, 0x00, 0x00, 0x00}, std::array<int, 6>{300, 257, 0x2B, 0x01, 0x00, 0x01}}) {
        std::vector<std::uint8_t> big(zeb::imagesize(0, 0, w - 1, h - 1), 0x77);
        zeb::getimage(0, 0, w - 1, h - 1, big.data());
        EXPECT_EQ(std::vector<int>(big.begin(), big.begin() + 4), (std::vector<int>{b0, b1, b2, b3})) << w << "x" << h;
    }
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
    block[0] = w - 1;
    block[1] = 0;
    block[2] = h - 1;
    block[3] = 0;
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

TEST_F(GraphicsImage, TwoPixelsToAByteTheLeftOneInTheHighBits) {
    // Four pixels wide, one row: 15, 3, 0, 12; then three wide, two rows.
    const std::uint8_t block[] = {3, 0, 0, 0, 0xF3, 0x0C};
    zeb::putimage(5, 5, block, zeb::COPY_PUT);
    EXPECT_EQ(px(5, 5), 15);
    EXPECT_EQ(px(6, 5), 3);
    EXPECT_EQ(px(7, 5), 0);
    EXPECT_EQ(px(8, 5), 12);
    EXPECT_EQ(px(9, 5), 0);
    const std::uint8_t odd[] = {2, 0, 1, 0, 0x12, 0x3F, 0x45, 0x6F};
    zeb::putimage(20, 5, odd, zeb::COPY_PUT);
    EXPECT_EQ(px(20, 5), 1);
    EXPECT_EQ(px(21, 5), 2);
    EXPECT_EQ(px(22, 5), 3);
    EXPECT_EQ(px(23, 5), 0) << "the row's unused half byte is not drawn";
    EXPECT_EQ(px(20, 6), 4);
    EXPECT_EQ(px(21, 6), 5);
    EXPECT_EQ(px(22, 6), 6);
    EXPECT_EQ(px(23, 6), 0);
}

TEST_F(GraphicsImage, AllOnesXorOfAnOddWidthInvertsExactlyItsRectangle) {
    // 13 by 3 pixels: seven bytes a row, the last half used.
    stripes();
    const auto before = screen(g());
    std::vector<std::uint8_t> block(zeb::imagesize(100, 100, 112, 102), 0xFF);
    ASSERT_EQ(block.size(), 4u + 7 * 3);
    block[0] = 12;
    block[1] = 0;
    block[2] = 2;
    block[3] = 0;
    zeb::putimage(100, 100, block.data(), zeb::XOR_PUT);
    for (int y = 95; y < 108; ++y)
        for (int x = 95; x < 120; ++x) {
            const int was = before[y * 640 + x];
            const bool inside = x >= 100 && x <= 112 && y >= 100 && y <= 102;
            ASSERT_EQ(px(x, y), inside ? 15 - was : was) << x << "," << y;
        }
    zeb::putimage(100, 100, block.data(), zeb::XOR_PUT);
    EXPECT_EQ(screen(g()), before);
}

TEST_F(GraphicsImage, PartlyOffScreenRectanglesReadZeroAndPutClipped) {
    stripes();
    // The last title's span reaches x = 646.
    const auto block = grab(630, 0, 646, 13);
    ASSERT_EQ(block.size(), 4u + 9 * 14);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 17; ++x) {
            const int sx = 630 + x;
            EXPECT_EQ(nibble(block, 9, x, y), sx < 640 ? px(sx, y) : 0) << sx << "," << y;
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
    EXPECT_EQ(px(0, 0), 15);      // the block at (-10, -10) reaches the corner
    EXPECT_EQ(px(639, 479), 15);  // the one at (635, 475) too
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
}

// Rows above and below the screen read as zero, near or far.
TEST_F(GraphicsImage, RowsOffTheScreenReadZero) {
    stripes();
    const auto block = grab(0, -2, 3, 1);
    ASSERT_EQ(block.size(), 4u + 2 * 4);
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 4, block.begin() + 8), std::vector<std::uint8_t>(4, 0));
    for (int y = 2; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(nibble(block, 2, x, y), px(x, y - 2)) << x << "," << y;
    for (const int top : {-100000, 100000}) {
        const auto far = grab(0, top, 3, top + 1);
        EXPECT_EQ(std::vector<std::uint8_t>(far.begin() + 4, far.end()), std::vector<std::uint8_t>(4, 0)) << top;
    }
}

TEST_F(GraphicsImage, PutimageKeepsToTheViewport) {
    const std::uint8_t ones[] = {3,    0,    3,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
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
