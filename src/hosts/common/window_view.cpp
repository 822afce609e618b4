/*
 * Works out where the machine's screen lies in a window and turns its palette indices into 32-bit
 * pixels. fit_picture sets the placement, and window_to_screen inverts it for mouse positions. For
 * drawing, compose_frame builds a whole picture, while changed_areas and pointer_area give
 * rectangles that convert_area can redraw alone. The pointer is drawn over converted pixels, so
 * conversion has to come first. No state is kept between calls.
 */
#include "common/window_view.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// The mouse pointer: an arrow, tip at the top-left, black outline ('X')
// around a white body ('o'); '.' is transparent.
constexpr int kPointerWidth = 11;
constexpr int kPointerHeight = 18;
constexpr const char* kPointer[kPointerHeight] = {
    "X..........", "XX.........", "XoX........", "XooX.......", "XoooX......", "XooooX.....",
    "XoooooX....", "XooooooX...", "XoooooooX..", "XooooooooX.", "XoooooooooX", "XooooooXXXX",
    "XoooXooX...", "XooXXooX...", "XoX..XooX..", "XX...XooX..", "......XooX.", "......XXXX.",
};

// Fills the top byte, which 0xRRGGBB palette entries leave at zero: 0xAA0000 becomes 0xFFAA0000.
constexpr std::uint32_t kOpaque = 0xFF000000u;

// The first and the last column where two rows that differ somewhere
// differ, eight pixels at a time (a playing voice changes one column of
// some 280 rows: this runs for each of them at every frame).
int first_difference(const std::uint8_t* a, const std::uint8_t* b, int width) {
    // The rows must differ somewhere, as the byte loop below has no bound of its own. With width
    // 20 and the first difference at 13, block 0..7 matches, block 8..15 does not, and single
    // steps go from 8 to 13.
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        std::uint64_t p, q;
        std::memcpy(&p, a + x, 8);
        std::memcpy(&q, b + x, 8);
        if (p != q) break;
    }
    while (a[x] == b[x]) ++x;
    return x;
}
int last_difference(const std::uint8_t* a, const std::uint8_t* b, int width) {
    // Blocks are taken from the right edge, so with width 20 the first is 12..19, and the leftover
    // columns at the left go byte by byte.
    int x = width;  // [x, width) is the same
    for (; x - 8 >= 0; x -= 8) {
        std::uint64_t p, q;
        std::memcpy(&p, a + x - 8, 8);
        std::memcpy(&q, b + x - 8, 8);
        if (p != q) break;
    }
    --x;
    while (a[x] == b[x]) --x;
    return x;
}

}  // namespace

ViewRect fit_picture(ScreenSize screen, int out_w, int out_h, bool whole_numbers) {
    const int sw = std::max(screen.w, 1), sh = std::max(screen.h, 1);
    out_w = std::max(out_w, 1);
    out_h = std::max(out_h, 1);
    if (whole_numbers) {
        // At least 1, so an output smaller than the screen gets negative offsets and shows the
        // middle of the picture.
        const int scale = std::max(1, std::min(out_w / sw, out_h / sh));
        const int w = sw * scale, h = sh * scale;
        return {(out_w - w) / 2, (out_h - h) / 2, w, h};
    }
    // The larger picture that keeps 4:3 within the area.
    int w = out_w, h = static_cast<int>(static_cast<std::int64_t>(out_w) * sh / sw);
    // Full width is tried first, then full height. A 640x480 screen in 1000x600 would need 750
    // rows, so it becomes 800x600 at x = 100.
    if (h > out_h) {
        h = out_h;
        w = static_cast<int>(static_cast<std::int64_t>(out_h) * sw / sh);
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

void window_to_screen(ScreenSize screen, int wx, int wy, int win_w, int win_h, int out_w, int out_h, int& sx, int& sy,
                      bool whole_numbers) {
    const int sw = std::max(screen.w, 1), sh = std::max(screen.h, 1);
    win_w = std::max(win_w, 1);
    win_h = std::max(win_h, 1);
    // Must use the same output size and whole_numbers setting as the drawing, or clicks land
    // beside what the user sees.
    const ViewRect view = fit_picture(screen, out_w, out_h, whole_numbers);
    // Window position to output pixel, then to the screen pixel it shows.
    const std::int64_t ox = static_cast<std::int64_t>(wx) * std::max(out_w, 1) / win_w;
    // Window units and output pixels can differ: in a window 500 wide with an output of 1000,
    // position 250 is output pixel 500.
    const std::int64_t oy = static_cast<std::int64_t>(wy) * std::max(out_h, 1) / win_h;
    const std::int64_t x = (ox - view.x) * sw;
    const std::int64_t y = (oy - view.y) * sh;
    // Floor division, so positions left of or above the picture stay outside.
    auto floor_div = [](std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // Positions in the border give the nearest edge pixel. With the picture 800 wide at x = 100
    // and a 640-wide screen, output pixel 500 gives 400 * 640 / 800 = 320, and 99 gives -1,
    // clamped to 0.
    sx = static_cast<int>(std::clamp<std::int64_t>(floor_div(x, view.w), 0, sw - 1));
    sy = static_cast<int>(std::clamp<std::int64_t>(floor_div(y, view.h), 0, sh - 1));
}

int initial_scale(ScreenSize screen, int desktop_w, int desktop_h) {
    const int sw = std::max(screen.w, 1), sh = std::max(screen.h, 1);
    // Double size if it fits the desktop, otherwise 1, even where that does not fit either.
    int scale = 2;
    while (scale > 1 && (sw * scale > desktop_w || sh * scale > desktop_h)) --scale;
    return scale;
}

std::vector<ViewRect> changed_areas(ScreenSize size, const std::uint8_t* before, const std::uint8_t* now,
                                    const std::uint64_t* row_generations, std::uint64_t shown) {
    const int sw = size.w, sh = size.h;
    std::vector<ViewRect> areas;
    const std::size_t w = sw;
    auto same = [&](int y) {
        // A row whose generation is not newer than `shown` is skipped without comparing its
        // pixels; with a null table each row is compared.
        if (row_generations && row_generations[y] <= shown) return true;
        const std::size_t row = static_cast<std::size_t>(y) * w;
        return std::memcmp(before + row, now + row, w) == 0;
    };
    int y = 0;
    while (y < sh) {
        if (same(y)) {
            ++y;
            continue;
        }
        // A run of changed rows, and the columns the changes span.
        int left = sw, right = -1;
        const int top = y;
        for (; y < sh; ++y) {
            if (same(y)) break;
            const std::uint8_t* a = before + static_cast<std::size_t>(y) * w;
            const std::uint8_t* b = now + static_cast<std::size_t>(y) * w;
            // same() was false, so the rows do differ, as both searches require.
            const int l = first_difference(a, b, sw), r = last_difference(a, b, sw);
            left = std::min(left, l);
            right = std::max(right, r);
        }
        // One rectangle covers the whole run: changes at column 5, columns 7..9 and column 6 of
        // rows 10..12 give x 5, y 10, width 5, height 3.
        areas.push_back({left, top, right - left + 1, y - top});
    }
    return areas;
}

ViewRect pointer_area(ScreenSize screen, int px, int py) {
    const int sw = screen.w, sh = screen.h;
    // Both edges are clamped, not the size, so the part off the screen is cut away: px = 635 on a
    // 640-wide screen leaves width 5, and px = -4 leaves width 7 from column 0.
    const int x0 = std::clamp(px, 0, sw), y0 = std::clamp(py, 0, sh);
    const int x1 = std::clamp(px + kPointerWidth, 0, sw);
    const int y1 = std::clamp(py + kPointerHeight, 0, sh);
    return {x0, y0, x1 - x0, y1 - y0};
}

void convert_area(ScreenSize size, const std::uint8_t* screen, const std::uint32_t* colours, const ViewRect& area,
                  std::uint32_t* out, int pitch) {
    const int sw = size.w;
    for (int y = area.y; y < area.y + area.h; ++y) {
        const std::uint8_t* src = screen + static_cast<std::size_t>(y) * sw + area.x;
        // `pitch` counts pixels, not bytes. The area is not clipped here, so it must lie within
        // both the screen and `out`.
        std::uint32_t* dst = out + static_cast<std::size_t>(y) * pitch + area.x;
        // The mask keeps the index within the 16 colours.
        for (int x = 0; x < area.w; ++x) dst[x] = colours[src[x] & 0x0F];
    }
}

void draw_pointer(ScreenSize screen, int px, int py, const std::uint32_t* colours, std::uint32_t* out, int pitch) {
    const int sw = screen.w, sh = screen.h;
    for (int row = 0; row < kPointerHeight; ++row) {
        const int y = py + row;
        // Clipped pixel by pixel, so the pointer may hang over any edge.
        if (y < 0 || y >= sh) continue;
        for (int col = 0; col < kPointerWidth; ++col) {
            const int x = px + col;
            const char c = kPointer[row][col];
            if (x < 0 || x >= sw || c == '.') continue;
            out[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x)] =
                c == 'X' ? colours[0] : colours[15];
        }
    }
}

void compose_frame(ScreenSize size, const std::uint8_t* screen, const std::uint32_t* palette, bool pointer, int px,
                   int py, std::vector<std::uint32_t>& out) {
    const int sw = size.w, sh = size.h;
    out.resize(static_cast<std::size_t>(sw) * sh);
    std::uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = kOpaque | palette[i];
    convert_area(size, screen, colours, {0, 0, sw, sh}, out.data(), sw);
    if (pointer) draw_pointer(size, px, py, colours, out.data(), sw);
}

}  // namespace pc
