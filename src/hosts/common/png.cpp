/*
 * Turns palette-indexed pixels into a PNG with libpng, entirely in memory, and can then save the
 * result to disk. write_indexed calls encode_indexed, which builds the colour table and row
 * pointers and hands them to encode; libpng passes its output to append, which grows the caller's
 * vector. An empty vector stands for failure all the way up, so no file is opened unless encoding
 * succeeded.
 */
#include "common/png.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

namespace pc::png {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    return static_cast<std::uint32_t>(::crc32_z(crc, data, size));
}

std::uint32_t adler32(const std::uint8_t* data, std::size_t size, std::uint32_t adler) {
    return static_cast<std::uint32_t>(::adler32_z(adler, data, size));
}

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing is buffered here, but libpng given a null flush function uses its own, which treats the
// io pointer as a FILE.
void flush(png_structp) {}

}  // namespace

namespace {

// The libpng part on its own: it returns here by longjmp on an error, so
// nothing in it may need a destructor.
bool encode(std::vector<std::uint8_t>* out, int width, int height, const png_color* colours, int count,
            png_const_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 at first; an error in a later libpng call jumps back here with a nonzero
    // value, and this branch then frees whatever was created.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, out, &append, &flush);
    // One byte a pixel keeps every colour index readable as it stands; the
    // screen's long runs of one colour compress best without row filters.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, count);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_BEST_COMPRESSION);
    png_set_rows(png, info, const_cast<png_bytepp>(rows));
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encode_indexed(int width, int height, const std::uint8_t* indices,
                                         const std::vector<std::uint32_t>& palette) {
    if (width <= 0 || height <= 0 || palette.empty() || palette.size() > 256) return {};
    std::vector<png_color> colours(palette.size());
    // Splits 0xRRGGBB into bytes: 0xFF8000 becomes 255, 128, 0.
    for (std::size_t i = 0; i < palette.size(); ++i)
        colours[i] = {static_cast<png_byte>(palette[i] >> 16), static_cast<png_byte>(palette[i] >> 8),
                      static_cast<png_byte>(palette[i])};
    std::vector<png_const_bytep> rows(static_cast<std::size_t>(height));
    // The rows point into the caller's pixels, which are not copied and must stay valid until
    // encode returns.
    for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = indices + static_cast<std::size_t>(y) * width;
    std::vector<std::uint8_t> out;
    // Bytes written before an error are dropped with `out`.
    if (!encode(&out, width, height, colours.data(), static_cast<int>(colours.size()), rows.data())) return {};
    return out;
}

bool write_indexed(const std::string& path, int width, int height, const std::uint8_t* indices,
                   const std::vector<std::uint32_t>& palette) {
    const std::vector<std::uint8_t> bytes = encode_indexed(width, height, indices, palette);
    if (bytes.empty()) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
    // release() keeps the unique_ptr from closing the file twice; the result of fclose matters
    // because buffered data may only fail to be written here.
    return std::fclose(file.release()) == 0;
}

}  // namespace pc::png
