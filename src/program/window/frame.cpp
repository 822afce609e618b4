// The look shared by the dialog windows: placement, save-under, frame and the
// saved drawing state.
#include "frame.h"

#include <cstdint>

#include "dos.h"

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

void win_box_poly(int x0, int y0, int w, int h, int (&poly)[8])
{
    poly[0] = x0;
    poly[1] = y0;
    poly[2] = x0 + w;
    poly[3] = y0;
    poly[4] = x0 + w;
    poly[5] = y0 + h;
    poly[6] = x0;
    poly[7] = y0 + h;
}

// ---------------------------------------------------------------- image blocks

// The reserve: one block of the program's data, shared out first-fit among
// the images in use at the same time.  It holds what the largest window that
// fits on the screen needs: the list window's save-unders of a whole screen
// (in strips, see below), its two bars and its highlight.
namespace {

constexpr unsigned kReserveBytes = 176u * 1024u;
constexpr unsigned kReserveAlign = 16;
constexpr int kReserveBlocks = 64;

alignas(16) unsigned char reserve[kReserveBytes];

struct ReserveBlock {
    unsigned start;
    unsigned size;
};

// The blocks in use, by their start.
ReserveBlock reserve_used[kReserveBlocks];
int reserve_count = 0;

void* reserve_alloc(unsigned size)
{
    if (size == 0 || size > kReserveBytes || reserve_count == kReserveBlocks)
        return NULL;
    unsigned rounded = (size + kReserveAlign - 1) / kReserveAlign * kReserveAlign;
    unsigned free_start = 0;
    int at = 0;
    for (; at < reserve_count; at++) {
        if (reserve_used[at].start - free_start >= rounded)
            break;
        free_start = reserve_used[at].start + reserve_used[at].size;
    }
    if (at == reserve_count && kReserveBytes - free_start < rounded)
        return NULL;
    for (int i = reserve_count; i > at; i--)
        reserve_used[i] = reserve_used[i - 1];
    reserve_used[at].start = free_start;
    reserve_used[at].size = rounded;
    reserve_count++;
    return reserve + free_start;
}

bool reserve_free(void* block)
{
    unsigned char* p = static_cast<unsigned char*>(block);
    if (p < reserve || p >= reserve + kReserveBytes)
        return false;
    unsigned start = static_cast<unsigned>(p - reserve);
    for (int i = 0; i < reserve_count; i++) {
        if (reserve_used[i].start == start) {
            for (int j = i; j + 1 < reserve_count; j++)
                reserve_used[j] = reserve_used[j + 1];
            reserve_count--;
            break;
        }
    }
    return true;
}

}  // namespace

void* win_image_alloc(unsigned size)
{
    void* block = farmalloc(size);
    if (block != NULL)
        return block;
    return reserve_alloc(size);
}

void win_image_free(void* block)
{
    if (block == NULL)
        return;
    if (!reserve_free(block))
        farfree(block);
}

// Only the part of a rectangle that lies on the screen is saved and put back:
// what lies beyond the edges is never drawn, and a window wider than the
// screen still gets a block of at most a screen's width.
//
// A save-under is one or more strips of whole rows, top to bottom, each an
// image block below the 64 KB the graphics library can address, preceded by
// a small link to the next strip.  A strip is made smaller when memory has no
// room for it, so that a save-under can use the free pieces of far memory and
// of the reserve together.
namespace {

void win_clamp_to_screen(int* left, int* top, int* right, int* bottom)
{
    int maxx = getmaxx();
    zeb_assert(graphresult() == grOk);
    int maxy = getmaxy();
    zeb_assert(graphresult() == grOk);
    if (*left < 0)
        *left = 0;
    if (*top < 0)
        *top = 0;
    if (*right > maxx)
        *right = maxx;
    if (*bottom > maxy)
        *bottom = maxy;
}

struct SAVE_STRIP {
    SAVE_STRIP* next;
    int first_row;  // rows below the save-under's top
};

// The image follows the link at a 16-byte boundary.
constexpr unsigned kStripLink = 16;
static_assert(sizeof(SAVE_STRIP) <= kStripLink, "the link fits before the image");

void* strip_image(SAVE_STRIP* strip)
{
    return reinterpret_cast<unsigned char*>(strip) + kStripLink;
}

void free_strips(SAVE_STRIP* strip)
{
    while (strip != NULL) {
        SAVE_STRIP* next = strip->next;
        win_image_free(strip);
        strip = next;
    }
}

}  // namespace

void* win_save_under(int left, int top, int right, int bottom)
{
    win_clamp_to_screen(&left, &top, &right, &bottom);
    // A rectangle wholly off one edge keeps one row or column on the screen.
    if (right < left)
        right = left;
    if (bottom < top)
        bottom = top;

    // The most rows an image block of this width can hold: the block grows
    // by the same number of bytes for every row.
    unsigned one_row = imagesize(left, top, right, top);
    zeb_assert(graphresult() == grOk);
    unsigned row_bytes = one_row - 4;
    int most_rows = static_cast<int>((0xFFFEu - 4) / row_bytes);

    SAVE_STRIP* first = NULL;
    SAVE_STRIP* last = NULL;
    int row = top;
    while (row <= bottom) {
        int rows = bottom - row + 1;
        if (rows > most_rows)
            rows = most_rows;
        SAVE_STRIP* strip = NULL;
        unsigned size = 0;
        for (;;) {
            size = imagesize(left, row, right, row + rows - 1);
            zeb_assert(graphresult() == grOk);
            strip = static_cast<SAVE_STRIP*>(win_image_alloc(kStripLink + size));
            if (strip != NULL || rows == 1)
                break;
            rows = (rows + 1) / 2;
        }
        if (strip == NULL) {
            free_strips(first);
            return NULL;
        }
        strip->next = NULL;
        strip->first_row = row - top;
        getimage(left, row, right, row + rows - 1, strip_image(strip));
        zeb_assert(graphresult() == grOk);
        if (last == NULL)
            first = strip;
        else
            last->next = strip;
        last = strip;
        row += rows;
    }
    return first;
}

void win_restore_under(void* block, int left, int top)
{
    int right = left, bottom = top;
    win_clamp_to_screen(&left, &top, &right, &bottom);
    SAVE_STRIP* strip = static_cast<SAVE_STRIP*>(block);
    while (strip != NULL) {
        SAVE_STRIP* next = strip->next;
        putimage(left, top + strip->first_row, strip_image(strip), COPY_PUT);
        zeb_assert(graphresult() == grOk);
        win_image_free(strip);
        strip = next;
    }
}

// ---------------------------------------------------------------- the frame

void win_draw_frame(const int (&poly)[8], int textcolor, int fillcolor)
{
    setcolor(textcolor);
    zeb_assert(graphresult() == grOk);
    setlinestyle(SOLID_LINE, 1, THICK_WIDTH);
    zeb_assert(graphresult() == grOk);
    setfillstyle(SOLID_FILL, fillcolor);
    zeb_assert(graphresult() == grOk);
    win_fill_poly(poly);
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
