#include "shot.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace e2e {

namespace {

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

Shot fail(std::string* error, const char* why)
{
    if (error) *error = why;
    return Shot{};
}

}  // namespace

Shot read_shot(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() < 8 || std::memcmp(f.data(), signature, 8) != 0)
        return fail(error, "not a PNG file");

    Shot shot;
    int width = 0, height = 0;
    std::vector<std::uint8_t> zdata;
    for (std::size_t pos = 8; pos + 12 <= f.size();) {
        std::uint32_t len = be32(&f[pos]);
        if (pos + 12 + len > f.size())
            return fail(error, "truncated chunk");
        std::string type(reinterpret_cast<const char*>(&f[pos + 4]), 4);
        const std::uint8_t* d = &f[pos + 8];
        if (type == "IHDR") {
            if (len < 13 || d[8] != 8 || d[9] != 3 || d[10] != 0 || d[11] != 0 || d[12] != 0)
                return fail(error, "not an 8-bit indexed image");
            width = static_cast<int>(be32(d));
            height = static_cast<int>(be32(d + 4));
        } else if (type == "PLTE") {
            for (std::uint32_t i = 0; i + 2 < len; i += 3)
                shot.palette.push_back(std::uint32_t(d[i]) << 16 | std::uint32_t(d[i + 1]) << 8 | d[i + 2]);
        } else if (type == "IDAT") {
            zdata.insert(zdata.end(), d, d + len);
        } else if (type == "IEND") {
            break;
        }
        pos += 12 + len;
    }
    if (width <= 0 || height <= 0 || zdata.size() < 2)
        return fail(error, "no image");

    // zlib header, then stored blocks: BFINAL/BTYPE byte, LEN, NLEN, data.
    std::vector<std::uint8_t> raw;
    std::size_t p = 2;
    for (;;) {
        if (p + 5 > zdata.size())
            return fail(error, "truncated deflate stream");
        std::uint8_t head = zdata[p];
        if ((head >> 1 & 3) != 0)
            return fail(error, "compressed deflate block");
        unsigned len = zdata[p + 1] | zdata[p + 2] << 8;
        unsigned nlen = zdata[p + 3] | zdata[p + 4] << 8;
        if ((len ^ 0xFFFF) != nlen || p + 5 + len > zdata.size())
            return fail(error, "bad stored block");
        raw.insert(raw.end(), zdata.begin() + p + 5, zdata.begin() + p + 5 + len);
        p += 5 + len;
        if (head & 1)
            break;
    }
    if (raw.size() != static_cast<std::size_t>(height) * (width + 1))
        return fail(error, "image data of the wrong size");
    shot.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = &raw[static_cast<std::size_t>(y) * (width + 1)];
        if (row[0] != 0)
            return fail(error, "filtered row");
        shot.pixels.insert(shot.pixels.end(), row + 1, row + 1 + width);
    }
    shot.width = width;
    shot.height = height;
    return shot;
}

}  // namespace e2e
