// Screen shots as PNG files through libpng: 8-bit palette indices (one byte
// a pixel, so every pixel's colour index reads back exactly), the image data
// deflate-compressed.  Also the two checksums the format uses (zlib's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc::png {

// CRC-32 (ISO 3309, as PNG chunks use it), continuing from `crc`.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
// Adler-32 (as the zlib stream inside IDAT uses it), continuing from `adler`.
std::uint32_t adler32(const std::uint8_t* data, std::size_t size, std::uint32_t adler = 1);

// The PNG file of a width x height image of palette indices (one byte per
// pixel, row by row) with the given palette of 0xRRGGBB colours (1 to 256);
// empty when libpng fails.
std::vector<std::uint8_t> encode_indexed(int width, int height, const std::uint8_t* indices,
                                         const std::vector<std::uint32_t>& palette);

// encode_indexed written to a file; false when it cannot be written.
bool write_indexed(const std::string& path, int width, int height, const std::uint8_t* indices,
                   const std::vector<std::uint32_t>& palette);

}  // namespace pc::png
