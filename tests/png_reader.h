// Reads a PNG of palette indices through libpng, whatever compression and
// row filters the writer chose: the indices as they are stored, one a pixel,
// and the palette.  Used by every test that looks at a screen shot.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testpng {

struct Indexed {
    int width = 0, height = 0;
    int bit_depth = 0;
    std::vector<std::uint8_t> pixels;    // palette indices, row by row
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    bool ok() const { return width > 0; }
};

// !ok() with `error` set when the file is not an 8-bit (or smaller)
// palette image libpng can read.
inline Indexed read_indexed(const std::string& path, std::string* error = nullptr) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return Indexed{};
    };
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail("cannot open the file");
    unsigned char signature[8] = {};
    if (std::fread(signature, 1, 8, f) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(f);
        return fail("not a PNG file");
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    Indexed out;
    const char* why = nullptr;
    if (!png || !info) {
        why = "libpng could not start";
    } else if (setjmp(png_jmpbuf(png))) {
        why = "libpng could not read it";
        out = Indexed{};
    } else {
        png_init_io(png, f);
        png_set_sig_bytes(png, 8);
        png_read_info(png, info);
        if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
            why = "not an indexed image";
        } else {
            out.bit_depth = png_get_bit_depth(png, info);
            if (out.bit_depth < 8) png_set_packing(png);  // one index a byte
            png_colorp colours = nullptr;
            int n = 0;
            png_get_PLTE(png, info, &colours, &n);
            for (int i = 0; i < n; ++i)
                out.palette.push_back(std::uint32_t{colours[i].red} << 16 | std::uint32_t{colours[i].green} << 8 |
                                      colours[i].blue);
            const int w = static_cast<int>(png_get_image_width(png, info));
            const int h = static_cast<int>(png_get_image_height(png, info));
            png_read_update_info(png, info);
            out.pixels.resize(static_cast<std::size_t>(w) * h);
            std::vector<png_bytep> rows(static_cast<std::size_t>(h));
            for (int y = 0; y < h; ++y)
                rows[static_cast<std::size_t>(y)] = &out.pixels[static_cast<std::size_t>(y) * w];
            png_read_image(png, rows.data());
            png_read_end(png, nullptr);
            out.width = w;
            out.height = h;
        }
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    std::fclose(f);
    if (why) return fail(why);
    return out;
}

}  // namespace testpng
