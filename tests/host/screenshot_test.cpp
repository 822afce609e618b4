// Screen shots: the PNG file is well formed, holds exactly the screen, and
// other tools can read it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "child_process.h"
#include "platform/graphics_fixture.h"
#include "png_reader.h"
#include "scratch_dir.h"
#include "common/png.h"
#include "common/screenshot.h"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

// Splits a PNG into its chunks, checking each CRC.
std::vector<Chunk> chunks(const std::vector<std::uint8_t>& file) {
    std::vector<Chunk> out;
    std::size_t pos = 8;
    while (pos + 12 <= file.size()) {
        const std::uint32_t len = be32(&file[pos]);
        EXPECT_LE(pos + 12 + len, file.size());
        if (pos + 12 + len > file.size()) break;
        Chunk c{std::string(file.begin() + pos + 4, file.begin() + pos + 8),
                {file.begin() + pos + 8, file.begin() + pos + 8 + len}};
        EXPECT_EQ(be32(&file[pos + 8 + len]), pc::png::crc32(&file[pos + 4], len + 4)) << c.type;
        out.push_back(std::move(c));
        pos += 12 + len;
    }
    EXPECT_EQ(pos, file.size());
    return out;
}

// Inflates the zlib stream of the image data, checking its header and its
// Adler-32 against our own.
std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& z, std::size_t expected) {
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
    EXPECT_EQ(z[0] & 0x0F, 8);  // deflate
    std::vector<std::uint8_t> out(expected + 1);
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size())), Z_OK);
    out.resize(size);
    EXPECT_EQ(be32(&z[z.size() - 4]), pc::png::adler32(out.data(), out.size()));
    return out;
}

TEST(GraphicsPng, ChecksumsMatchTheirStandardCheckValues) {
    const std::string digits = "123456789";
    const auto* d = reinterpret_cast<const std::uint8_t*>(digits.data());
    EXPECT_EQ(pc::png::crc32(d, digits.size()), 0xCBF43926u);
    EXPECT_EQ(pc::png::adler32(d, digits.size()), 0x091E01DEu);
    // Continuing a checksum equals computing it in one go.
    EXPECT_EQ(pc::png::crc32(d + 4, 5, pc::png::crc32(d, 4)), 0xCBF43926u);
    EXPECT_EQ(pc::png::adler32(d + 4, 5, pc::png::adler32(d, 4)), 0x091E01DEu);
    // Long runs of FFh exercise the modulus.
    const std::vector<std::uint8_t> ones(100000, 0xFF);
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : ones) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(pc::png::adler32(ones.data(), ones.size()), b << 16 | a);
}

using GraphicsShot = GraphicsScreen;

TEST_F(GraphicsShot, TheFileHoldsTheScreenWithTheStandardPalette) {
    stripes();
    const std::filesystem::path path = scratch::path_for("shots", "stripes.png");
    ASSERT_TRUE(pc::write_screenshot(machine_->port().frame(), path.string()));
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));

    const auto parts = chunks(file);
    ASSERT_GE(parts.size(), 4u);
    EXPECT_EQ(parts.front().type, "IHDR");
    EXPECT_EQ(parts.back().type, "IEND");
    const auto& ihdr = parts[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(be32(&ihdr[0]), 640u);
    EXPECT_EQ(be32(&ihdr[4]), 480u);
    EXPECT_EQ(ihdr[8], 8);  // bit depth
    EXPECT_EQ(ihdr[9], 3);  // indexed colour

    std::vector<std::uint8_t> idat;
    for (const Chunk& c : parts) {
        if (c.type == "PLTE") {
            ASSERT_EQ(c.data.size(), 48u);
            EXPECT_EQ(c.data[7 * 3], 0xAA);       // light grey
            EXPECT_EQ(c.data[8 * 3], 0x55);       // dark grey
            EXPECT_EQ(c.data[14 * 3 + 2], 0x55);  // yellow's blue
        }
        if (c.type == "IDAT") idat.insert(idat.end(), c.data.begin(), c.data.end());
    }
    const auto raw = inflated(idat, 480u * 641);
    ASSERT_EQ(raw.size(), 480u * 641);
    for (int y = 0; y < 480; ++y) {
        ASSERT_EQ(raw[y * 641], 0) << "filter of row " << y;
        for (int x = 0; x < 640; ++x) ASSERT_EQ(raw[y * 641 + 1 + x], px(x, y)) << x << "," << y;
    }

    // ImageMagick, where installed, reads it and sees the colours.
    if (test_process::have("identify")) {
        const std::string cmd = "identify -format '%w %h %[pixel:p{3,0}]' '" + path.string() + "' 2>&1";
        const std::string out = test_process::capture(cmd);
        EXPECT_EQ(out.substr(0, 8), "640 480 ") << out;
        // Pixel (3, 0) is colour 1, blue: 0000AA.
        EXPECT_NE(out.find("srgb(0,0,170)"), std::string::npos) << out;
    }
    std::filesystem::remove(path);
}

// The image data is compressed: a blank screen was 300 KB in stored blocks.
// What libpng reads back is every colour index exactly as drawn.
TEST_F(GraphicsShot, IsCompressedAndReadsBackIndexForIndex) {
    const std::string blank = scratch::path_for("shots", "blank.png");
    ASSERT_TRUE(pc::write_screenshot(machine_->port().frame(), blank));
    EXPECT_LT(std::filesystem::file_size(blank), 4000u);

    // Every colour, in runs and single pixels (a pattern that does not compress away).
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) g().put_pixel(x, y, (x * 7 + y * 3 + (x * y) % 5) & 15);
    const std::string busy = scratch::path_for("shots", "busy.png");
    ASSERT_TRUE(pc::write_screenshot(machine_->port().frame(), busy));
    EXPECT_LT(std::filesystem::file_size(busy), 640u * 480 / 2);
    std::string why;
    const testpng::Indexed shot = testpng::read_indexed(busy, &why);
    ASSERT_TRUE(shot.ok()) << why;
    EXPECT_EQ(shot.bit_depth, 8);
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    ASSERT_EQ(shot.palette.size(), 16u);
    EXPECT_EQ(shot.palette[1], 0x0000AAu);
    EXPECT_EQ(shot.palette[14], 0xFFFF55u);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(shot.pixels[static_cast<std::size_t>(y) * 640 + x], (x * 7 + y * 3 + (x * y) % 5) & 15)
                << x << "," << y;
}

TEST_F(GraphicsShot, AnUnwritablePathIsReportedAsFailure) {
    EXPECT_FALSE(pc::write_screenshot(machine_->port().frame(), "/nonexistent-directory/shot.png"));
}

}  // namespace
