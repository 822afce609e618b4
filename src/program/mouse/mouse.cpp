// The mouse driver interface.
#include "mouse.h"

#include "dos.h"

namespace zeb {

// Volatile because the handler changes it at interrupt time: a loop that polls it must read memory
// on each pass.
volatile std::int16_t mou_pending = 0;

namespace {

constexpr int MOUSE_INT = 0x33;

}  // namespace

// Function 0 answers FFFFh in AX when a driver is present. The reset also hides the cursor and
// restores the default ranges, so it belongs before the other calls.
int mouse_detect()
{
    REGPACK r{};
    r.r_ax = 0x0000;
    intr(MOUSE_INT, &r);
    return r.r_ax == 0xFFFF ? 1 : 0;
}

void mouse_on()
{
    REGPACK r{};
    r.r_ax = 0x0001;
    intr(MOUSE_INT, &r);
}

void mouse_off()
{
    REGPACK r{};
    r.r_ax = 0x0002;
    intr(MOUSE_INT, &r);
}

void get_mouse_position(int* X, int* Y)
{
    REGPACK r{};
    r.r_ax = 0x0003;
    intr(MOUSE_INT, &r);
    *X = static_cast<std::int16_t>(r.r_cx);
    *Y = static_cast<std::int16_t>(r.r_dx);
}

void move_mouse_pointer(int X, int Y)
{
    REGPACK r{};
    r.r_ax = 0x0004;
    r.r_cx = static_cast<std::uint16_t>(X);
    r.r_dx = static_cast<std::uint16_t>(Y);
    intr(MOUSE_INT, &r);
}

// The driver takes one axis per call, so the corners are regrouped: X1 with X2, then Y1 with Y2.
void set_mouse_area(int X1, int Y1, int X2, int Y2)
{
    REGPACK r{};
    r.r_ax = 0x0007;
    r.r_cx = static_cast<std::uint16_t>(X1);
    r.r_dx = static_cast<std::uint16_t>(X2);
    intr(MOUSE_INT, &r);
    // intr wrote the returned registers into r, so it is cleared before reuse.
    r = REGPACK{};
    r.r_ax = 0x0008;
    r.r_cx = static_cast<std::uint16_t>(Y1);
    r.r_dx = static_cast<std::uint16_t>(Y2);
    intr(MOUSE_INT, &r);
}

void set_event_handler(int event, int segment, int offset)
{
    REGPACK r{};
    r.r_ax = 0x000C;
    r.r_cx = static_cast<std::uint16_t>(event);
    r.r_es = static_cast<std::uint16_t>(segment);
    r.r_dx = static_cast<std::uint16_t>(offset);
    intr(MOUSE_INT, &r);
}

// The driver hands back the previous mask and address in the registers that carried the new ones;
// passing them in again restores that handler.
void exchange_event_handler(int event, int segment, int offset, int* old_event, int* old_segment, int* old_offset)
{
    REGPACK r{};
    r.r_ax = 0x0014;
    r.r_cx = static_cast<std::uint16_t>(event);
    r.r_es = static_cast<std::uint16_t>(segment);
    r.r_dx = static_cast<std::uint16_t>(offset);
    intr(MOUSE_INT, &r);
    *old_event = r.r_cx;
    *old_segment = r.r_es;
    *old_offset = r.r_dx;
}

// Entered by the driver at interrupt time.
void mou_handler()
{
    mou_pending = 1;
}

}  // namespace zeb
