/*
 * Turns an 8-bit indexed picture into a complete PNG, in memory or written to a file. The encoder
 * builds each chunk body in its own vector, then a helper appends it to the output with its length
 * and CRC. Pixels are stored, not compressed, so the file is slightly larger than the raw picture.
 * The only state kept between calls is the CRC table.
 */
#include "png.h"

#include <array>
#include <cstdio>
#include <memory>

namespace pc::png {
namespace {

// Built on the first call and then reused. Entry n is the effect of eight single-bit CRC steps on
// the byte n, lowest bit first: 128 shifts down to 1 in seven steps and the eighth gives
// 0xEDB88320.
const std::array<std::uint32_t, 256>& crc_table() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// One chunk: length, type, data, CRC over type and data.
void chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    // An index, not a pointer, because the inserts below may move the buffer. Taken after the
    // length, which the CRC leaves out.
    const std::size_t start = out.size();
    // Four characters only: the literal's closing zero stays out.
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

}  // namespace

// The inversions on entry and exit cancel between calls, so passing the previous result as crc
// continues a sum over split data; 0 starts a new one.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    const auto& table = crc_table();
    crc ^= 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::uint8_t* data, std::size_t size, std::uint32_t adler) {
    constexpr std::uint32_t kMod = 65521;
    std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (size > 0) {
        // 5552 bytes is the most that can be summed before b could overflow.
        const std::size_t n = size < 5552 ? size : 5552;
        for (std::size_t i = 0; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= kMod;
        b %= kMod;
        data += n;
        size -= n;
    }
    return b << 16 | a;
}

// The caller must supply width * height index bytes, rows packed without padding, each index below
// the palette's size. Palette entries are 0xRRGGBB; a higher byte is dropped.
std::vector<std::uint8_t> encode_indexed(int width, int height, const std::uint8_t* indices,
                                         const std::vector<std::uint32_t>& palette) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

    std::vector<std::uint8_t> ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.insert(ihdr.end(), {8 /*bit depth*/, 3 /*indexed colour*/, 0, 0, 0 /*no interlace*/});
    chunk(out, "IHDR", ihdr);

    std::vector<std::uint8_t> plte;
    for (std::uint32_t rgb : palette) {
        plte.push_back(static_cast<std::uint8_t>(rgb >> 16));
        plte.push_back(static_cast<std::uint8_t>(rgb >> 8));
        plte.push_back(static_cast<std::uint8_t>(rgb));
    }
    chunk(out, "PLTE", plte);

    // The filtered image: each row starts with filter type 0 (none).
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    std::vector<std::uint8_t> raw;
    raw.reserve(h * (w + 1));
    for (std::size_t y = 0; y < h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), indices + y * w, indices + (y + 1) * w);
    }

    // zlib stream: header (deflate, 32K window, no dictionary, check bits),
    // stored blocks of at most 65535 bytes, Adler-32 of the raw data.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t pos = 0;
    // A 640 by 480 picture gives 480 * 641 = 307680 raw bytes: four full blocks and a last one of
    // 45540. Testing at the end means empty data still gets the final block the stream needs.
    do {
        const std::size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        // The length goes low byte first, unlike the PNG fields, then its complement: 45540 is
        // written E4 B1 1B 4E.
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                 raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < raw.size());
    put32(z, adler32(raw.data(), raw.size()));
    chunk(out, "IDAT", z);

    chunk(out, "IEND", {});
    return out;
}

bool write_indexed(const std::string& path, int width, int height, const std::uint8_t* indices,
                   const std::vector<std::uint32_t>& palette) {
    const std::vector<std::uint8_t> bytes = encode_indexed(width, height, indices, palette);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
    // Released first so the deleter does not close the file a second time. The result counts
    // because buffered bytes may fail to reach the disk only here.
    return std::fclose(file.release()) == 0;
}

}  // namespace pc::png
