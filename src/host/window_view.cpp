/*
 * The arithmetic between the machine's screen and the host window, with no window calls and no
 * state of its own. One fitted rectangle serves both directions: it places the picture in the
 * output and maps mouse positions back, so the two agree. Frames are composed at screen size, with
 * the pointer drawn in, and scaled later.
 */
#include "window_view.h"

#include <algorithm>

#include "platform/host.h"

namespace pc {

namespace {

// The mouse pointer: an arrow, tip at the top-left, black outline ('X')
// around a white body ('o'); '.' is transparent.
constexpr int kPointerWidth = 11;
constexpr int kPointerHeight = 18;
// Each row must hold kPointerWidth characters, since the drawing loop reads that many without
// looking for the end.
constexpr const char* kPointer[kPointerHeight] = {
    "X..........",
    "XX.........",
    "XoX........",
    "XooX.......",
    "XoooX......",
    "XooooX.....",
    "XoooooX....",
    "XooooooX...",
    "XoooooooX..",
    "XooooooooX.",
    "XoooooooooX",
    "XooooooXXXX",
    "XoooXooX...",
    "XooXXooX...",
    "XoX..XooX..",
    "XX...XooX..",
    "......XooX.",
    "......XXXX.",
};

constexpr std::uint32_t kOpaque = 0xFF000000u;

}  // namespace

// Fits the full width first, and the full height if that is too tall: 1000 by 600 would need 750
// rows, so it becomes 800 by 600 at x = 100. Sizes are at least 1, which keeps the divisions in
// window_to_screen valid.
ViewRect fit_picture(int out_w, int out_h) {
    out_w = std::max(out_w, 1);
    out_h = std::max(out_h, 1);
    // The larger picture that keeps 4:3 within the area.
    int w = out_w, h = static_cast<int>(static_cast<std::int64_t>(out_w) * kScreenHeight / kScreenWidth);
    if (h > out_h) {
        h = out_h;
        w = static_cast<int>(static_cast<std::int64_t>(out_h) * kScreenWidth / kScreenHeight);
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

// Window and output sizes can differ on scaled displays. With a 500 by 300 window on a 1000 by 600
// output, wx 250 is output pixel 500, 400 into the 800 wide picture, so sx is kScreenWidth / 2.
void window_to_screen(int wx, int wy, int win_w, int win_h, int out_w, int out_h, int& sx, int& sy) {
    win_w = std::max(win_w, 1);
    win_h = std::max(win_h, 1);
    const ViewRect view = fit_picture(out_w, out_h);
    // Window position to output pixel, then to the screen pixel it shows.
    const std::int64_t ox = static_cast<std::int64_t>(wx) * std::max(out_w, 1) / win_w;
    const std::int64_t oy = static_cast<std::int64_t>(wy) * std::max(out_h, 1) / win_h;
    const std::int64_t x = (ox - view.x) * kScreenWidth;
    const std::int64_t y = (oy - view.y) * kScreenHeight;
    // Floor division, so positions left of or above the picture stay outside.
    auto floor_div = [](std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // Positions on the black borders land on the nearest edge pixel.
    sx = static_cast<int>(std::clamp<std::int64_t>(floor_div(x, view.w), 0, kScreenWidth - 1));
    sy = static_cast<int>(std::clamp<std::int64_t>(floor_div(y, view.h), 0, kScreenHeight - 1));
}

// Gives 2 when the doubled screen fits the desktop both ways, otherwise 1, even if that does not
// fit either.
int initial_scale(int desktop_w, int desktop_h) {
    int scale = 2;
    while (scale > 1 && (kScreenWidth * scale > desktop_w || kScreenHeight * scale > desktop_h)) --scale;
    return scale;
}

// The palette needs 16 entries. The pointer goes only into out, never into screen, so moving it
// needs no erasing.
void compose_frame(const std::uint8_t* screen, const std::uint32_t* palette, bool pointer, int px, int py, std::vector<std::uint32_t>& out) {
    const std::size_t n = static_cast<std::size_t>(kScreenWidth) * kScreenHeight;
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = kOpaque | palette[screen[i] & 0x0F];
    if (!pointer) return;
    for (int row = 0; row < kPointerHeight; ++row) {
        // The tip is at (px, py); clipping each pixel lets the arrow hang over an edge.
        const int y = py + row;
        if (y < 0 || y >= kScreenHeight) continue;
        for (int col = 0; col < kPointerWidth; ++col) {
            const int x = px + col;
            const char c = kPointer[row][col];
            if (x < 0 || x >= kScreenWidth || c == '.') continue;
            out[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] =
                c == 'X' ? kOpaque | palette[0] : kOpaque | palette[15];
        }
    }
}

}  // namespace pc
