// The machine's VGA adapter in its 640 by 480, 16-colour mode, together with
// the state of the graphics library that draws on it: drawing colour, fill
// and line settings, the viewport and the current position.  The screen is a
// plain framebuffer of palette indices (one byte per pixel, 0 to 15).
//
// The zeb:: graphics calls of graphics.h act on the graphics() of the run-time
// context's machine through the public operations below; the hosts read the framebuffer to
// present it, to write screen shots and to read text back for scripts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics.h"
#include "host.h"
#include "port_bus.h"

namespace pc {

// The adapter's screen.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// The adapter's default palette, as 0xRRGGBB.
extern const std::array<std::uint32_t, 16> kStandardPalette;

// Images larger than this (header included) are refused by imagesize and
// getimage: an image block is addressed by 16-bit offsets.
constexpr std::uint32_t kImageSizeLimit = 0xFFFF;

class Graphics : public Device {
public:
    Graphics();
    // Where graphics mode is shown (null: nowhere; the mode always opens).
    void set_display(Host* host) { display_ = host; }

    // ---- what the hosts read
    const std::uint8_t* pixels() const { return frame_.data(); }
    // Palette index at screen (x, y); 0 outside the screen.
    std::uint8_t pixel(std::int64_t x, std::int64_t y) const;
    // Bumps on every change of a pixel, so a host presents only when needed.
    std::uint64_t generation() const { return generation_; }
    // For each row of the screen, the generation its pixels last changed at
    // (a row never changed since generation g has a value of g or less), so
    // a host compares only the rows that may differ from what it shows.
    const std::uint64_t* row_generations() const { return row_generation_.data(); }
    // The n 8 by 8 cells from (x, y), (x + 8, y), ... read in `colour`: a cell
    // whose pixels of that colour form exactly a glyph of the font gives that
    // character, a cell without any gives a space, anything else "?".
    std::string read_text(int x, int y, int colour, int n) const;
    bool active() const { return active_; }

    // ---- the library's operations (screen coordinates unless stated; the
    // drawing operations take viewport coordinates, as the library does)
    int register_driver(const void* driver);
    void init(int* driver, int* mode);
    void close();
    int take_result();
    void set_result(int code) { result_ = code; }

    void set_color(int colour);
    int color() const { return colour_; }
    void set_fill_style(int pattern, int colour);
    zeb::fillsettingstype fill_settings() const { return fill_; }
    void set_line_style(int style, unsigned pattern, int thickness);
    zeb::linesettingstype line_settings() const { return line_; }
    void set_viewport(int left, int top, int right, int bottom, int clip);
    zeb::viewporttype viewport() const { return viewport_; }
    void clear_viewport();

    void put_pixel(int x, int y, int colour);
    unsigned get_pixel(int x, int y) const;
    void draw_line(int x1, int y1, int x2, int y2);
    void fill_poly(int numpoints, const int* points);
    void move_to(int x, int y);
    void out_text(const char* text);
    void out_text_xy(int x, int y, const char* text);
    static int text_width(const char* text);
    static int text_height(const char* text);

    unsigned image_size(int left, int top, int right, int bottom);
    void get_image(int left, int top, int right, int bottom, void* bitmap);
    void put_image(int left, int top, const void* bitmap, int op);

    // True (after setting grNoInitGraph) when graphics mode is not active.
    bool refuse_inactive();

private:
    struct Clip {
        std::int64_t left, top, right, bottom;
    };
    Clip clip_rect() const;
    void plot(std::int64_t x, std::int64_t y, int colour, const Clip& clip);
    // Row y (within the clip) from x1 to x2, clipped to the clip's columns.
    void span(std::int64_t y, std::int64_t x1, std::int64_t x2, int colour, const Clip& clip);
    void thin_line(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, int colour, int thickness,
                   const Clip& clip);
    void draw_text(std::int64_t x, std::int64_t y, const char* text);
    void reset_state();
    // Rows [top, bottom] have changed (generation_ is already bumped).
    void rows_changed(std::int64_t top, std::int64_t bottom);

    Host* display_ = nullptr;
    std::vector<std::uint8_t> frame_;
    std::uint64_t generation_ = 0;
    std::vector<std::uint64_t> row_generation_;
    bool active_ = false;
    int result_ = zeb::grOk;
    int colour_ = zeb::WHITE;
    zeb::fillsettingstype fill_{zeb::SOLID_FILL, zeb::WHITE};
    zeb::linesettingstype line_{zeb::SOLID_LINE, 0xFFFF, zeb::NORM_WIDTH};
    zeb::viewporttype viewport_{0, 0, kScreenWidth - 1, kScreenHeight - 1, 1};
    int cp_x_ = 0, cp_y_ = 0;
};

}  // namespace pc
