// The look shared by the dialog windows: placement, save-under, frame and the
// saved drawing state.
#include "frame.h"

#include <cstdint>

#include "../platform/dos.h"

namespace zeb {

// ---------------------------------------------------------------- drawing state

void win_save_state(WIN_STATE* state)
{
    state->color = getcolor();
    zeb_assert(graphresult() == grOk);
    getlinesettings(&state->lineinfo);
    zeb_assert(graphresult() == grOk);
    getfillsettings(&state->fillinfo);
    zeb_assert(graphresult() == grOk);
}

void win_restore_state(const WIN_STATE* state)
{
    setcolor(state->color);
    zeb_assert(graphresult() == grOk);
    setlinestyle(state->lineinfo.linestyle, 1, state->lineinfo.thickness);
    zeb_assert(graphresult() == grOk);
    setfillstyle(state->fillinfo.pattern, state->fillinfo.color);
    zeb_assert(graphresult() == grOk);
}

// ---------------------------------------------------------------- placement

void win_centre(int w, int h, int* x0, int* y0)
{
    int maxx = getmaxx();
    zeb_assert(graphresult() == grOk);
    int maxy = getmaxy();
    zeb_assert(graphresult() == grOk);
    *x0 = (maxx - w) / 2;
    *y0 = (maxy - h) / 2;
}

void win_box_poly(int x0, int y0, int w, int h, int poly[8])
{
    poly[0] = x0;     poly[1] = y0;
    poly[2] = x0 + w; poly[3] = y0;
    poly[4] = x0 + w; poly[5] = y0 + h;
    poly[6] = x0;     poly[7] = y0 + h;
}

// ---------------------------------------------------------------- image blocks

// The reserve: one large slot for a window's or a pull-down's save-under and
// two smaller ones for the highlight images and the list window's bars, which
// may be in use at the same time.  The large slot holds the save-under of the
// widest message window that fits on the screen.
namespace {

constexpr unsigned kReserveLarge = 48u * 1024u;
constexpr unsigned kReserveSmall = 16u * 1024u;

alignas(16) unsigned char reserve_large[kReserveLarge];
alignas(16) unsigned char reserve_small_a[kReserveSmall];
alignas(16) unsigned char reserve_small_b[kReserveSmall];

struct ReserveSlot {
    unsigned char* block;
    unsigned size;
    bool in_use;
};

// Smallest first, so that a small image does not take the large slot.
ReserveSlot reserve[3] = {
    {reserve_small_a, kReserveSmall, false},
    {reserve_small_b, kReserveSmall, false},
    {reserve_large, kReserveLarge, false},
};

}  // namespace

void* win_image_alloc(unsigned size)
{
    void* block = farmalloc(size);
    if (block != NULL)
        return block;
    for (ReserveSlot& slot : reserve) {
        if (!slot.in_use && size <= slot.size) {
            slot.in_use = true;
            return slot.block;
        }
    }
    return NULL;
}

void win_image_free(void* block)
{
    if (block == NULL)
        return;
    for (ReserveSlot& slot : reserve) {
        if (slot.block == block) {
            slot.in_use = false;
            return;
        }
    }
    farfree(block);
}

// Only the part of a rectangle that lies on the screen is saved and put back:
// what lies beyond the edges is never drawn, and a window wider than the
// screen still gets a block of at most a screen's width.
namespace {

void win_clamp_to_screen(int* left, int* top, int* right, int* bottom)
{
    int maxx = getmaxx();
    zeb_assert(graphresult() == grOk);
    int maxy = getmaxy();
    zeb_assert(graphresult() == grOk);
    if (*left < 0) *left = 0;
    if (*top < 0) *top = 0;
    if (*right > maxx) *right = maxx;
    if (*bottom > maxy) *bottom = maxy;
}

}  // namespace

void* win_save_under(int left, int top, int right, int bottom)
{
    win_clamp_to_screen(&left, &top, &right, &bottom);
    unsigned size = imagesize(left, top, right, bottom);
    zeb_assert(graphresult() == grOk);
    void* buf = win_image_alloc(size);
    if (buf == NULL)
        return NULL;
    getimage(left, top, right, bottom, buf);
    zeb_assert(graphresult() == grOk);
    return buf;
}

void win_restore_under(void* block, int left, int top)
{
    int right = left, bottom = top;
    win_clamp_to_screen(&left, &top, &right, &bottom);
    putimage(left, top, block, COPY_PUT);
    zeb_assert(graphresult() == grOk);
    win_image_free(block);
}

// ---------------------------------------------------------------- the frame

void win_draw_frame(const int poly[8], int textcolor, int fillcolor)
{
    setcolor(textcolor);
    zeb_assert(graphresult() == grOk);
    setlinestyle(SOLID_LINE, 1, THICK_WIDTH);
    zeb_assert(graphresult() == grOk);
    setfillstyle(SOLID_FILL, fillcolor);
    zeb_assert(graphresult() == grOk);
    fillpoly(4, poly);
    zeb_assert(graphresult() == grOk);
}

int win_open_box(WIN_BOX* box, int w, int h, int textcolor, int fillcolor)
{
    box->w = w;
    box->h = h;
    win_centre(w, h, &box->x0, &box->y0);
    win_box_poly(box->x0, box->y0, w, h, box->poly);
    box->buf = win_save_under(box->x0 - 2, box->y0 - 2, box->x0 + w + 2, box->y0 + h + 2);
    if (box->buf == NULL)
        return -1;
    win_save_state(&box->state);
    win_draw_frame(box->poly, textcolor, fillcolor);
    return 0;
}

void win_close_box(WIN_BOX* box)
{
    win_restore_under(box->buf, box->x0 - 2, box->y0 - 2);
    box->buf = NULL;
    win_restore_state(&box->state);
}

}  // namespace zeb
