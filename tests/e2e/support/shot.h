// Reads the screen shots the headless host writes (through libpng, so the
// writer may compress and filter as it likes): 8-bit indexed PNGs.  Anything
// else is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;    // palette indices, row by row
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    bool ok() const { return width > 0; }
    int at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The shot in the file; !ok() with `error` set when it cannot be read.
Shot read_shot(const std::string& path, std::string* error = nullptr);

}  // namespace e2e
