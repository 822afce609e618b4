// The message window: one line of text over an "[  OK  ]" label, closed by a
// left-button click anywhere.
#include "frame.h"
#include "window.h"

#include "mouse/mouse.h"
#include "dos.h"
#include "graphics.h"

namespace zeb {

void win_send_message(int textcolor, int fillcolor, const char* message)
{
    int cell = textwidth("X");
    zeb_assert(graphresult() == grOk);
    int w1 = textwidth("[  OK  ]") + 10 * cell;
    zeb_assert(graphresult() == grOk);
    int w2 = textwidth(message) + 10 * cell;
    zeb_assert(graphresult() == grOk);
    int w = w2 >= w1 ? w2 : w1;
    int line_step = static_cast<int>(textheight(message) * 1.5);
    zeb_assert(graphresult() == grOk);
    int h = line_step * 5;

    // The save-under of every message the program shows fits the reserve of
    // image blocks, so this fails only for a text far wider than the screen
    // while far memory is exhausted; the window is then not shown at all
    // rather than left behind on the screen.
    WIN_BOX box;
    if (win_open_box(&box, w, h, textcolor, fillcolor) != 0)
        return;

    outtextxy(box.x0 + w / 2 - w2 / 2 + 5 * cell, box.y0 + h / 5, message);
    zeb_assert(graphresult() == grOk);
    outtextxy(box.x0 + w / 2 - w1 / 2 + 5 * cell, box.y0 + (h / 5) * 4, "[  OK  ]");
    zeb_assert(graphresult() == grOk);

    mouse_on();
    while (mou_pending == 0)
        idle();
    win_mouse_handler();
    mouse_off();

    win_close_box(&box);
}

long win_mouse_handler()
{
    int x, y;
    mou_pending = 0;
    get_mouse_position(&x, &y);
    return static_cast<long>(x) * 65536L + y;
}

}  // namespace zeb
