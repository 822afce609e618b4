// The look every dialog window shares: centred placement, the screen saved
// under the window and put back when it closes, the framed box, and the
// drawing state (colour, line and fill settings) saved on entry and restored
// before the window returns.
//
// The caller keeps the mouse cursor hidden while it calls these: they draw.
#pragma once

#include <cstddef>

#include "graphics.h"

namespace zeb {

// fillpoly over the polygon whose points' coordinates (x, y in turn) fill
// this array: the count is the array's own, so it never names a point the
// array does not hold.
template <std::size_t N>
void win_fill_poly(const int (&poly)[N])
{
    static_assert(N % 2 == 0, "an x and a y for each point");
    fillpoly(static_cast<int>(N / 2), poly);
}

// ---- drawing state
struct WIN_STATE {
    int color;
    linesettingstype lineinfo;
    fillsettingstype fillinfo;
};
void win_save_state(WIN_STATE* state);
// Colour, line style and thickness (the user pattern word passed as 1), fill.
void win_restore_state(const WIN_STATE* state);

// ---- placement
// Top-left corner of a box w wide and h high centred on the screen:
// x0 = (getmaxx() - w) / 2, y0 = (getmaxy() - h) / 2; the box spans x0..x0+w
// and y0..y0+h.
void win_centre(int w, int h, int* x0, int* y0);
// The box's corners clockwise from the top-left, as fillpoly takes them.
void win_box_poly(int x0, int y0, int w, int h, int (&poly)[8]);

// ---- screen image blocks
// A block for a screen image (save-under or highlight): from the far heap, or,
// when far memory is exhausted, from a reserve in the program's data that is
// kept for this, so that the menu and the dialogs keep working whatever the
// voice buffer holds.  NULL only when neither has room.
void* win_image_alloc(unsigned size);
void win_image_free(void* block);  // either kind; NULL is ignored

// Save the rectangle (left, top)-(right, bottom), as far as it lies on the
// screen, with getimage into new blocks: strips of whole rows where one
// image block cannot hold it all.  NULL when there is no room for it; the
// screen is untouched then.
void* win_save_under(int left, int top, int right, int bottom);
// Put a saved rectangle back in copy mode and free its blocks; (left, top)
// is the corner given to win_save_under.
void win_restore_under(void* block, int left, int top);

// ---- the frame
// fillpoly over the box: outlined in textcolor with a solid line 3 pixels
// thick, filled solid in fillcolor.  Leaves those settings in force.
void win_draw_frame(const int (&poly)[8], int textcolor, int fillcolor);

// ---- one centred window, opened and closed as a whole
struct WIN_BOX {
    int x0, y0, w, h;
    int poly[8];
    void* buf;        // the screen under (x0 - 2, y0 - 2)..(x0 + w + 2, y0 + h + 2)
    WIN_STATE state;  // drawing state on entry
};
// Centre a w by h box, save the screen under it and the drawing state, draw
// the frame.  Returns 0; -1 when there is no room for the save-under block, in
// which case nothing has been drawn or changed.
int win_open_box(WIN_BOX* box, int w, int h, int textcolor, int fillcolor);
// Put the screen back, free the block, restore the drawing state.
void win_close_box(WIN_BOX* box);

}  // namespace zeb
