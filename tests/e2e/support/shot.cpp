/*
 * Copies a decoded indexed PNG into a Shot; a failed decode or a depth other than 8 gives an empty
 * Shot, whose ok() is false.
 */
#include "shot.h"

#include "png_reader.h"

namespace e2e {

Shot read_shot(const std::string& path, std::string* error) {
    const testpng::Indexed png = testpng::read_indexed(path, error);
    if (!png.ok()) return Shot{};
    if (png.bit_depth != 8) {
        if (error) *error = "not an 8-bit indexed image";
        return Shot{};
    }
    Shot shot;
    shot.width = png.width;
    shot.height = png.height;
    shot.pixels = png.pixels;
    shot.palette = png.palette;
    return shot;
}

}  // namespace e2e
