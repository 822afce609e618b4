// How the window shows the screen, kept apart from SDL so it can be tested:
// the picture's place in a window of any size (in proportion, centred, black
// bars where the shapes differ), the way back from a window position to a
// screen pixel, the window's first size, and the frame as presented: the
// screen in true colour with the mouse pointer drawn over it.  The screen is
// of the size the machine's frame gives.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

struct ViewRect {
    int x, y, w, h;
    bool operator==(const ViewRect&) const = default;
};

// The screen's size in pixels (Frame's width and height).
struct ScreenSize {
    int w, h;
};

// The picture inside an output area of out_w x out_h pixels; with
// `whole_numbers` only at a whole multiple of the screen's size (at least
// 1), so that every screen pixel becomes the same square of output pixels.
ViewRect fit_picture(ScreenSize screen, int out_w, int out_h, bool whole_numbers = false);

// The screen pixel under window position (wx, wy) of a window win_w x win_h
// whose output area is out_w x out_h (they differ on high-density displays);
// positions on the bars map to the nearest edge pixel.
void window_to_screen(ScreenSize screen, int wx, int wy, int win_w, int win_h, int out_w, int out_h, int& sx, int& sy,
                      bool whole_numbers = false);

// The window's first scale: 2 where twice the screen fits in the desktop's
// usable area, else the largest whole multiple that fits, at least 1.
int initial_scale(ScreenSize screen, int desktop_w, int desktop_h);

// The frame as the window presents it: each palette index of the screen as
// 0xAARRGGBB (`palette`: 16 colours as 0xRRGGBB), then, when `pointer` is
// set, the arrow with its tip at (px, py), clipped to the screen.  `out` is
// resized to the screen's size.
void compose_frame(ScreenSize size, const std::uint8_t* screen, const std::uint32_t* palette, bool pointer, int px,
                   int py, std::vector<std::uint32_t>& out);

// ---- presenting only what changed

// The parts of the screen where `now` differs from `before` (both palette
// indices of a screen of `size`): one rectangle per run of changed rows, as
// wide as the changes within it.  Empty when the two are the same.  With
// `row_generations` (Frame's), `before` is the screen at generation `shown`
// and a row whose generation is not above it is not compared: the work is
// that of the rows changed since.
std::vector<ViewRect> changed_areas(ScreenSize size, const std::uint8_t* before, const std::uint8_t* now,
                                    const std::uint64_t* row_generations = nullptr, std::uint64_t shown = 0);

// The screen pixels the pointer covers with its tip at (px, py), clipped to
// the screen (w or h 0 when none).
ViewRect pointer_area(ScreenSize screen, int px, int py);

// Pixels of the output in a 32-bit format: `colours` are the 16 palette
// entries already in that format; `out` has `pitch` pixels a row and the
// screen's size.
// The screen's pixels of `area`, converted.
void convert_area(ScreenSize size, const std::uint8_t* screen, const std::uint32_t* colours, const ViewRect& area,
                  std::uint32_t* out, int pitch);
// The pointer with its tip at (px, py): outline colours[0], body colours[15].
void draw_pointer(ScreenSize screen, int px, int py, const std::uint32_t* colours, std::uint32_t* out, int pitch);

}  // namespace pc
