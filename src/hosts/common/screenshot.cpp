/*
 * Hands a frame's pixels and palette to the PNG writer; a frame without pixels gives false and no
 * file.
 */
#include "common/screenshot.h"

#include <vector>

#include "common/png.h"

namespace pc {

bool write_screenshot(const Frame& frame, const std::string& path) {
    if (!frame.pixels) return false;
    const std::vector<std::uint32_t> palette(frame.palette, frame.palette + frame.colours);
    return png::write_indexed(path, frame.width, frame.height, frame.pixels, palette);
}

}  // namespace pc
