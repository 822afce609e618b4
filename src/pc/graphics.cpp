// The graphics library over the machine's 640 by 480, 16-colour screen.
//
// Coordinates of drawing calls are relative to the viewport's top-left
// corner.  Everything is clipped: to the viewport when its clip flag is set,
// and always to the screen, so no coordinate, however large, can fault or
// take long.
//
// Image blocks (getimage/putimage) are a 4-byte header of two little-endian
// 16-bit words, width - 1 and height - 1, followed by the pixels row by row,
// four bits each, two to a byte: the left pixel of a pair in the high four
// bits.  Every row starts on a byte of its own, so a row of odd width ends in
// a half-used byte (its low four bits are 0 from getimage and not read by
// putimage).  A byte FFh is thus two pixels of colour 15.  Blocks of 64 KB
// and more are refused: imagesize returns FFFFh and sets grError, and
// getimage then writes nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "font8x8.h"
#include "graphics_device.h"
#include "machine.h"
#include "runtime_context.h"

namespace pc {

const std::array<std::uint32_t, 16> kStandardPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

// The line styles and fill patterns the library knows by number.
constexpr int kLastLineStyle = 4;     // USERBIT_LINE
constexpr int kLastFillPattern = 12;  // USER_FILL
constexpr int kLastPutOp = 4;         // NOT_PUT

// floor(a * b / den + 1/2) for den > 0, without overflow for any pair of
// 32-bit coordinate differences.
std::int64_t round_half_up(std::int64_t a, std::int64_t b, std::int64_t den) {
    using Wide = __int128;
    const Wide n = 2 * static_cast<Wide>(a) * b + den, d = 2 * static_cast<Wide>(den);
    return static_cast<std::int64_t>(n >= 0 ? n / d : -((-n + d - 1) / d));
}

}  // namespace

Graphics::Graphics()
    : frame_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0), row_generation_(kScreenHeight, 0) {}

std::uint8_t Graphics::pixel(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return 0;
    return frame_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
}

std::string Graphics::read_text(int x, int y, int colour, int n) const {
    std::string text;
    for (int i = 0; i < n; ++i) {
        Glyph cell{};
        bool any = false;
        for (int row = 0; row < kGlyphHeight; ++row) {
            std::uint8_t bits = 0;
            for (int col = 0; col < kGlyphWidth; ++col) {
                const std::int64_t px = static_cast<std::int64_t>(x) + 8 * i + col;
                const std::int64_t py = static_cast<std::int64_t>(y) + row;
                const bool inside = px >= 0 && py >= 0 && px < kScreenWidth && py < kScreenHeight;
                if (inside && pixel(px, py) == colour) {
                    bits |= static_cast<std::uint8_t>(0x80 >> col);
                    any = true;
                }
            }
            cell[static_cast<std::size_t>(row)] = bits;
        }
        if (!any) {
            text += ' ';
        } else {
            const int c = font_lookup(cell);
            text += c < 0 ? '?' : static_cast<char>(c);
        }
    }
    return text;
}

// ------------------------------------------------------------ start and end

int Graphics::register_driver(const void* driver) {
    if (driver != zeb::EGAVGA_driver) {
        result_ = zeb::grInvalidDriver;
        return zeb::grInvalidDriver;
    }
    return zeb::VGA;
}

void Graphics::reset_state() {
    colour_ = zeb::WHITE;
    fill_ = {zeb::SOLID_FILL, zeb::WHITE};
    line_ = {zeb::SOLID_LINE, 0xFFFF, zeb::NORM_WIDTH};
    viewport_ = {0, 0, kScreenWidth - 1, kScreenHeight - 1, 1};
    cp_x_ = cp_y_ = 0;
}

void Graphics::init(int* driver, int* mode) {
    const int wanted = driver ? *driver : zeb::DETECT;
    const int wanted_mode = mode ? *mode : zeb::VGAHI;
    int error = zeb::grOk;
    if (wanted != zeb::DETECT && wanted != zeb::VGA)
        error = zeb::grInvalidDriver;
    else if (wanted == zeb::VGA && wanted_mode != zeb::VGAHI)
        error = zeb::grInvalidMode;
    else if (!active_ && display_ && !display_->open_display())
        error = zeb::grNotDetected;
    if (error != zeb::grOk) {
        result_ = error;
        if (driver) *driver = error;
        return;
    }
    if (driver) *driver = zeb::VGA;
    if (mode) *mode = zeb::VGAHI;
    active_ = true;
    result_ = zeb::grOk;
    reset_state();
    if (std::any_of(frame_.begin(), frame_.end(), [](std::uint8_t p) { return p != 0; })) {
        std::fill(frame_.begin(), frame_.end(), 0);
        ++generation_;
        rows_changed(0, kScreenHeight - 1);
    }
}

void Graphics::close() {
    if (!active_) return;
    active_ = false;
    if (display_) display_->close_display();
}

int Graphics::take_result() {
    const int code = result_;
    result_ = zeb::grOk;
    return code;
}

bool Graphics::refuse_inactive() {
    if (active_) return false;
    result_ = zeb::grNoInitGraph;
    return true;
}

// ------------------------------------------------------------ settings

void Graphics::set_color(int colour) {
    if (refuse_inactive()) return;
    colour_ = colour & 0x0F;
}

void Graphics::set_fill_style(int pattern, int colour) {
    if (refuse_inactive()) return;
    if (pattern < 0 || pattern > kLastFillPattern) {
        result_ = zeb::grError;
        return;
    }
    fill_ = {pattern, colour & 0x0F};
}

void Graphics::set_line_style(int style, unsigned pattern, int thickness) {
    if (refuse_inactive()) return;
    if (style < 0 || style > kLastLineStyle || (thickness != zeb::NORM_WIDTH && thickness != zeb::THICK_WIDTH)) {
        result_ = zeb::grError;
        return;
    }
    line_ = {style, pattern, thickness};
}

void Graphics::set_viewport(int left, int top, int right, int bottom, int clip) {
    if (refuse_inactive()) return;
    if (left < 0 || top < 0 || right >= kScreenWidth || bottom >= kScreenHeight || left > right || top > bottom) {
        result_ = zeb::grError;
        return;
    }
    viewport_ = {left, top, right, bottom, clip};
    cp_x_ = cp_y_ = 0;
}

void Graphics::clear_viewport() {
    if (refuse_inactive()) return;
    const Clip all{viewport_.left, viewport_.top, viewport_.right, viewport_.bottom};
    for (std::int64_t y = all.top; y <= all.bottom; ++y) span(y, all.left, all.right, zeb::BLACK, all);
    cp_x_ = cp_y_ = 0;
}

// ------------------------------------------------------------ pixels

Graphics::Clip Graphics::clip_rect() const {
    if (viewport_.clip) return {viewport_.left, viewport_.top, viewport_.right, viewport_.bottom};
    return {0, 0, kScreenWidth - 1, kScreenHeight - 1};
}

// (x, y) in screen coordinates.
void Graphics::plot(std::int64_t x, std::int64_t y, int colour, const Clip& clip) {
    if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom) return;
    std::uint8_t& p = frame_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
    const auto c = static_cast<std::uint8_t>(colour & 0x0F);
    if (p != c) {
        p = c;
        ++generation_;
        rows_changed(y, y);
    }
}

void Graphics::rows_changed(std::int64_t top, std::int64_t bottom) {
    for (std::int64_t y = top; y <= bottom; ++y) row_generation_[static_cast<std::size_t>(y)] = generation_;
}

void Graphics::span(std::int64_t y, std::int64_t x1, std::int64_t x2, int colour, const Clip& clip) {
    // (Row y is one of the clip's: the callers walk only those.)
    if (x1 > x2) std::swap(x1, x2);
    x1 = std::max(x1, clip.left);
    x2 = std::min(x2, clip.right);
    if (x1 > x2) return;
    // plot() for each pixel of the row, in one pass (filled shapes, bars
    // and cleared viewports are made of spans).
    std::uint8_t* row = &frame_[static_cast<std::size_t>(y) * kScreenWidth];
    const auto c = static_cast<std::uint8_t>(colour & 0x0F);
    std::uint64_t changed = 0;
    for (std::int64_t x = x1; x <= x2; ++x) {
        changed += row[x] != c;
        row[x] = c;
    }
    generation_ += changed;
    if (changed) rows_changed(y, y);
}

void Graphics::put_pixel(int x, int y, int colour) {
    if (refuse_inactive()) return;
    plot(static_cast<std::int64_t>(viewport_.left) + x, static_cast<std::int64_t>(viewport_.top) + y, colour,
         clip_rect());
}

unsigned Graphics::get_pixel(int x, int y) const {
    if (!active_) return 0;
    return pixel(static_cast<std::int64_t>(viewport_.left) + x, static_cast<std::int64_t>(viewport_.top) + y);
}

// ------------------------------------------------------------ lines

// A line in screen coordinates, both end points included.  Along the major
// axis every position is drawn once; the minor coordinate is the exact one
// rounded half up, which is what Bresenham's stepping gives.  Only the part
// of the major axis that can reach the clip rectangle is walked.  A thick
// line adds one pixel on each side across its major direction.
void Graphics::thin_line(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, int colour, int thickness,
                         const Clip& clip) {
    const bool steep = std::llabs(y2 - y1) > std::llabs(x2 - x1);
    // Work in (major, minor) coordinates.
    std::int64_t m1 = steep ? y1 : x1, n1 = steep ? x1 : y1;
    std::int64_t m2 = steep ? y2 : x2, n2 = steep ? x2 : y2;
    if (m1 > m2) {
        std::swap(m1, m2);
        std::swap(n1, n2);
    }
    const std::int64_t dm = m2 - m1, dn = n2 - n1;
    const int half = thickness == zeb::THICK_WIDTH ? 1 : 0;
    const std::int64_t lo = steep ? clip.top : clip.left;
    const std::int64_t hi = steep ? clip.bottom : clip.right;
    const std::int64_t from = std::max(m1, lo), to = std::min(m2, hi);
    if (dn == 0 && half == 0) {
        // A thin horizontal or vertical line (the waveform is drawn in
        // thousands of them): straight along the frame, one stride a pixel.
        const std::int64_t n_lo = steep ? clip.left : clip.top;
        const std::int64_t n_hi = steep ? clip.right : clip.bottom;
        if (n1 < n_lo || n1 > n_hi || from > to) return;
        const auto c = static_cast<std::uint8_t>(colour & 0x0F);
        const std::size_t stride = steep ? kScreenWidth : 1;
        std::uint8_t* p = &frame_[steep ? static_cast<std::size_t>(from) * kScreenWidth + static_cast<std::size_t>(n1)
                                        : static_cast<std::size_t>(n1) * kScreenWidth + static_cast<std::size_t>(from)];
        bool changed = false;
        for (std::int64_t m = from; m <= to; ++m, p += stride) {
            changed |= *p != c;
            *p = c;
        }
        if (changed) {
            ++generation_;
            if (steep)
                rows_changed(from, to);
            else
                rows_changed(n1, n1);
        }
        return;
    }
    for (std::int64_t m = from; m <= to; ++m) {
        const std::int64_t n = dm == 0 ? n1 : n1 + round_half_up(m - m1, dn, dm);
        for (std::int64_t k = -half; k <= half; ++k) {
            if (steep)
                plot(n + k, m, colour, clip);
            else
                plot(m, n + k, colour, clip);
        }
    }
}

void Graphics::draw_line(int x1, int y1, int x2, int y2) {
    if (refuse_inactive()) return;
    const std::int64_t ox = viewport_.left, oy = viewport_.top;
    thin_line(ox + x1, oy + y1, ox + x2, oy + y2, colour_, line_.thickness, clip_rect());
}

// ------------------------------------------------------------ polygons

// The interior and the boundary are filled in the fill colour (EMPTY_FILL
// fills with the background, colour 0); then every edge, the closing one
// included, is drawn in the drawing colour and line style.  For an
// axis-aligned rectangle the fill therefore covers exactly the rectangle,
// border pixels included.
void Graphics::fill_poly(int numpoints, const int* points) {
    if (refuse_inactive()) return;
    if (numpoints < 1 || points == nullptr) {
        result_ = zeb::grError;
        return;
    }
    const Clip clip = clip_rect();
    const std::int64_t ox = viewport_.left, oy = viewport_.top;
    std::vector<std::int64_t> xs(static_cast<std::size_t>(numpoints)), ys(static_cast<std::size_t>(numpoints));
    for (int i = 0; i < numpoints; ++i) {
        xs[static_cast<std::size_t>(i)] = ox + points[2 * i];
        ys[static_cast<std::size_t>(i)] = oy + points[2 * i + 1];
    }
    const int fill_colour = fill_.pattern == zeb::EMPTY_FILL ? zeb::BLACK : fill_.color;
    const auto n = static_cast<std::size_t>(numpoints);

    // Interior: even-odd scan conversion at pixel centres, rows within the clip.
    const std::int64_t ymin = std::max(*std::min_element(ys.begin(), ys.end()), clip.top);
    const std::int64_t ymax = std::min(*std::max_element(ys.begin(), ys.end()), clip.bottom);
    std::vector<std::int64_t> crossings;
    for (std::int64_t y = ymin; y <= ymax; ++y) {
        crossings.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = (i + 1) % n;
            std::int64_t xa = xs[i], ya = ys[i], xb = xs[j], yb = ys[j];
            if (ya == yb) continue;
            if (ya > yb) {
                std::swap(xa, xb);
                std::swap(ya, yb);
            }
            if (y < ya || y >= yb) continue;  // half-open, so shared vertices count once
            crossings.push_back(xa + round_half_up(y - ya, xb - xa, yb - ya));
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2)
            span(y, crossings[k], crossings[k + 1], fill_colour, clip);
    }
    // Boundary in the fill colour, then the outline.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        thin_line(xs[i], ys[i], xs[j], ys[j], fill_colour, zeb::NORM_WIDTH, clip);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        thin_line(xs[i], ys[i], xs[j], ys[j], colour_, line_.thickness, clip);
    }
}

// ------------------------------------------------------------ text

void Graphics::draw_text(std::int64_t x, std::int64_t y, const char* text) {
    const Clip clip = clip_rect();
    for (const char* p = text; *p; ++p, x += kGlyphWidth) {
        if (x > clip.right) break;
        if (x + kGlyphWidth <= clip.left) continue;
        const Glyph& glyph = font_glyph(static_cast<unsigned char>(*p));
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < kGlyphWidth; ++col)
                if (glyph[static_cast<std::size_t>(row)] & (0x80 >> col)) plot(x + col, y + row, colour_, clip);
    }
}

void Graphics::move_to(int x, int y) {
    if (refuse_inactive()) return;
    cp_x_ = x;
    cp_y_ = y;
}

void Graphics::out_text(const char* text) {
    if (refuse_inactive() || text == nullptr) return;
    draw_text(static_cast<std::int64_t>(viewport_.left) + cp_x_, static_cast<std::int64_t>(viewport_.top) + cp_y_,
              text);
    const std::int64_t advanced = static_cast<std::int64_t>(cp_x_) + text_width(text);
    cp_x_ = static_cast<int>(std::clamp<std::int64_t>(advanced, INT32_MIN, INT32_MAX));
}

void Graphics::out_text_xy(int x, int y, const char* text) {
    if (refuse_inactive() || text == nullptr) return;
    draw_text(static_cast<std::int64_t>(viewport_.left) + x, static_cast<std::int64_t>(viewport_.top) + y, text);
}

int Graphics::text_width(const char* text) {
    if (text == nullptr) return 0;
    const std::size_t n = std::strlen(text);
    return static_cast<int>(std::min<std::size_t>(n, INT32_MAX / kGlyphWidth)) * kGlyphWidth;
}

int Graphics::text_height(const char* text) { return text == nullptr ? 0 : kGlyphHeight; }

// ------------------------------------------------------------ images

namespace {

// Bytes of one image row of w pixels.
std::int64_t row_bytes(std::int64_t w) { return (w + 1) / 2; }

}  // namespace

unsigned Graphics::image_size(int left, int top, int right, int bottom) {
    if (refuse_inactive()) return 0;
    const std::int64_t w = std::llabs(static_cast<std::int64_t>(right) - left) + 1;
    const std::int64_t h = std::llabs(static_cast<std::int64_t>(bottom) - top) + 1;
    const std::int64_t size = 4 + row_bytes(w) * h;
    if (size >= kImageSizeLimit) {
        result_ = zeb::grError;
        return kImageSizeLimit;
    }
    return static_cast<unsigned>(size);
}

// The rectangle is given in viewport coordinates but read from the screen
// as it stands, whatever the viewport's clipping; pixels beyond the screen's
// edges read as 0.
void Graphics::get_image(int left, int top, int right, int bottom, void* bitmap) {
    if (refuse_inactive()) return;
    if (bitmap == nullptr) {
        result_ = zeb::grError;
        return;
    }
    std::int64_t l = static_cast<std::int64_t>(viewport_.left) + std::min(left, right);
    std::int64_t t = static_cast<std::int64_t>(viewport_.top) + std::min(top, bottom);
    const std::int64_t w = std::llabs(static_cast<std::int64_t>(right) - left) + 1;
    const std::int64_t h = std::llabs(static_cast<std::int64_t>(bottom) - top) + 1;
    if (4 + row_bytes(w) * h >= kImageSizeLimit) {
        result_ = zeb::grError;
        return;
    }
    auto* out = static_cast<std::uint8_t*>(bitmap);
    out[0] = static_cast<std::uint8_t>(w - 1);
    out[1] = static_cast<std::uint8_t>((w - 1) >> 8);
    out[2] = static_cast<std::uint8_t>(h - 1);
    out[3] = static_cast<std::uint8_t>((h - 1) >> 8);
    std::uint8_t* p = out + 4;
    const std::int64_t stride = row_bytes(w);
    // The columns of the rectangle that lie on the screen.
    const std::int64_t xa = std::max<std::int64_t>(0, -l);
    const std::int64_t xb = std::min<std::int64_t>(w - 1, kScreenWidth - 1 - l);
    for (std::int64_t y = 0; y < h; ++y, p += stride) {
        std::memset(p, 0, static_cast<std::size_t>(stride));
        const std::int64_t sy = t + y;
        if (sy < 0 || sy >= kScreenHeight) continue;
        const std::uint8_t* row = frame_.data() + static_cast<std::size_t>(sy) * kScreenWidth;
        for (std::int64_t x = xa; x <= xb; ++x) {
            const std::uint8_t c = row[l + x] & 0x0F;
            p[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? c << 4 : c);
        }
    }
}

void Graphics::put_image(int left, int top, const void* bitmap, int op) {
    if (refuse_inactive()) return;
    if (bitmap == nullptr || op < zeb::COPY_PUT || op > kLastPutOp) {
        result_ = zeb::grError;
        return;
    }
    const auto* in = static_cast<const std::uint8_t*>(bitmap);
    const std::int64_t w = (in[0] | in[1] << 8) + 1;
    const std::int64_t h = (in[2] | in[3] << 8) + 1;
    const std::uint8_t* data = in + 4;
    const std::int64_t stride = row_bytes(w);
    const Clip clip = clip_rect();
    const std::int64_t ox = static_cast<std::int64_t>(viewport_.left) + left;
    const std::int64_t oy = static_cast<std::int64_t>(viewport_.top) + top;
    // Only the rows and columns that land inside the clip rectangle are read.
    const std::int64_t y0 = std::max<std::int64_t>(0, clip.top - oy), y1 = std::min(h - 1, clip.bottom - oy);
    const std::int64_t x0 = std::max<std::int64_t>(0, clip.left - ox), x1 = std::min(w - 1, clip.right - ox);
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            const std::uint8_t pair = data[y * stride + x / 2];
            const int src = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
            const int dst = pixel(ox + x, oy + y);
            int c = src;
            switch (op) {
            case 1: c = dst ^ src; break;    // XOR_PUT
            case 2: c = dst | src; break;    // OR_PUT
            case 3: c = dst & src; break;    // AND_PUT
            case 4: c = ~src & 0x0F; break;  // NOT_PUT
            default: break;                  // COPY_PUT
            }
            plot(ox + x, oy + y, c, clip);
        }
    }
}

}  // namespace pc

// ================================================================ zeb:: calls

namespace zeb {

// The driver image linked into the program.  The adapter needs no code from
// it: registering this block is what makes the VGA modes available.
extern const unsigned char EGAVGA_driver[] = "ZEB built-in VGA driver: 640x480, 16 colours";

namespace {

// The adapter of the current machine, after catching the machine up (device
// events, pending interrupts) as every service call does.  Null without one.
pc::Graphics* adapter() {
    if (!pc::RuntimeContext::instance().has_machine()) return nullptr;
    pc::Machine& machine = pc::RuntimeContext::instance().machine();
    machine.sync();
    return machine.graphics();
}

}  // namespace

int registerbgidriver(const void* driver) {
    pc::Graphics* g = adapter();
    return g ? g->register_driver(driver) : grInvalidDriver;
}

void initgraph(int* graphdriver, int* graphmode, const char* /*pathtodriver: the driver is built in*/) {
    if (pc::Graphics* g = adapter()) {
        g->init(graphdriver, graphmode);
    } else if (graphdriver) {
        *graphdriver = grNotDetected;
    }
}

void closegraph() {
    if (pc::Graphics* g = adapter()) g->close();
}

int graphresult() {
    pc::Graphics* g = adapter();
    return g ? g->take_result() : grNoInitGraph;
}

const char* grapherrormsg(int errorcode) {
    switch (errorcode) {
    case grOk: return "No error";
    case grNoInitGraph: return "Graphics mode not started (initgraph not called)";
    case grNotDetected: return "Graphics hardware not detected";
    case grFileNotFound: return "Graphics driver file not found";
    case grInvalidDriver: return "Invalid graphics driver";
    case grNoLoadMem: return "Not enough memory to load the graphics driver";
    case grNoScanMem: return "Out of memory in scan fill";
    case grNoFloodMem: return "Out of memory in flood fill";
    case grFontNotFound: return "Font file not found";
    case grNoFontMem: return "Not enough memory to load the font";
    case grInvalidMode: return "Graphics mode not supported by the driver";
    case grError: return "Graphics error (invalid argument)";
    case grIOerror: return "Graphics input/output error";
    case grInvalidFont: return "Invalid font file";
    case grInvalidFontNum: return "Invalid font number";
    case grInvalidVersion: return "Invalid version of the driver or font file";
    default: return "Unknown graphics error";
    }
}

int getmaxx() {
    pc::Graphics* g = adapter();
    if (g) g->refuse_inactive();
    return pc::kScreenWidth - 1;
}

int getmaxy() {
    pc::Graphics* g = adapter();
    if (g) g->refuse_inactive();
    return pc::kScreenHeight - 1;
}

void setcolor(int color) {
    if (pc::Graphics* g = adapter()) g->set_color(color);
}

int getcolor() {
    pc::Graphics* g = adapter();
    if (!g || g->refuse_inactive()) return 0;
    return g->color();
}

void setfillstyle(int pattern, int color) {
    if (pc::Graphics* g = adapter()) g->set_fill_style(pattern, color);
}

void getfillsettings(fillsettingstype* fillinfo) {
    pc::Graphics* g = adapter();
    if (!g || g->refuse_inactive() || !fillinfo) return;
    *fillinfo = g->fill_settings();
}

void setlinestyle(int linestyle, unsigned upattern, int thickness) {
    if (pc::Graphics* g = adapter()) g->set_line_style(linestyle, upattern, thickness);
}

void getlinesettings(linesettingstype* lineinfo) {
    pc::Graphics* g = adapter();
    if (!g || g->refuse_inactive() || !lineinfo) return;
    *lineinfo = g->line_settings();
}

void setviewport(int left, int top, int right, int bottom, int clip) {
    if (pc::Graphics* g = adapter()) g->set_viewport(left, top, right, bottom, clip);
}

void getviewsettings(viewporttype* viewport) {
    pc::Graphics* g = adapter();
    if (!g || g->refuse_inactive() || !viewport) return;
    *viewport = g->viewport();
}

void clearviewport() {
    if (pc::Graphics* g = adapter()) g->clear_viewport();
}

void putpixel(int x, int y, int color) {
    if (pc::Graphics* g = adapter()) g->put_pixel(x, y, color);
}

unsigned getpixel(int x, int y) {
    pc::Graphics* g = adapter();
    if (!g || g->refuse_inactive()) return 0;
    return g->get_pixel(x, y);
}

void line(int x1, int y1, int x2, int y2) {
    if (pc::Graphics* g = adapter()) g->draw_line(x1, y1, x2, y2);
}

void fillpoly(int numpoints, const int* polypoints) {
    if (pc::Graphics* g = adapter()) g->fill_poly(numpoints, polypoints);
}

void moveto(int x, int y) {
    if (pc::Graphics* g = adapter()) g->move_to(x, y);
}

void outtext(const char* textstring) {
    if (pc::Graphics* g = adapter()) g->out_text(textstring);
}

void outtextxy(int x, int y, const char* textstring) {
    if (pc::Graphics* g = adapter()) g->out_text_xy(x, y, textstring);
}

int textwidth(const char* textstring) {
    pc::Graphics* g = adapter();
    if (g) g->refuse_inactive();
    return pc::Graphics::text_width(textstring);
}

int textheight(const char* textstring) {
    pc::Graphics* g = adapter();
    if (g) g->refuse_inactive();
    return pc::Graphics::text_height(textstring);
}

unsigned imagesize(int left, int top, int right, int bottom) {
    pc::Graphics* g = adapter();
    return g ? g->image_size(left, top, right, bottom) : 0;
}

void getimage(int left, int top, int right, int bottom, void* bitmap) {
    if (pc::Graphics* g = adapter()) g->get_image(left, top, right, bottom, bitmap);
}

void putimage(int left, int top, const void* bitmap, int op) {
    if (pc::Graphics* g = adapter()) g->put_image(left, top, bitmap, op);
}

}  // namespace zeb
