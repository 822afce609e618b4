// Edit / Zoom and Edit / Unzoom: the user marks two points on the waveform
// and the samples between them become the buffer's zoomed section; Unzoom
// returns to the whole buffer.
#include <cstdint>

#include "zeb.h"
#include "mouse/mouse.h"
#include "graphics.h"
#include "window/window.h"

namespace zeb {

namespace {

constexpr int PROMPT_X = 10;
constexpr int PROMPT_Y = 35;

// The band of the waveform in which the points are clicked, and the rows of
// the marker of the first point.
constexpr int CLICK_TOP = 80;
constexpr int CLICK_BOTTOM = 359;
constexpr int MARKER_TOP = 66;
constexpr int MARKER_BOTTOM = 344;

const char FIRST_PROMPT[] = "Click mouse on the first point of the ZOOM area";
const char SECOND_PROMPT[] = "Click mouse on the second point of the ZOOM area";

void prompt_text(int color, const char* text)
{
    setcolor(color);
    zeb_assert(graphresult() == grOk);
    outtextxy(PROMPT_X, PROMPT_Y, text);
    zeb_assert(graphresult() == grOk);
}

// Wait for a click in the waveform band and return its position.
void wait_for_point(int* x, int* y)
{
    do {
        while (mou_pending == 0)
            idle();
        get_mouse_position(x, y);
        mou_pending = 0;
    } while (*y < CLICK_TOP || *y > CLICK_BOTTOM);
}

// The column a click stands for, limited to the data: a displayed range
// shorter than the screen is drawn one sample a column, and a click right of
// its last sample stands for the column just past it, the end of the data.
int limit_column(int x, std::uint32_t shown)
{
    std::uint32_t last = shown / ratio;  // the column just past the data
    if (x < 0)
        return 0;
    if (static_cast<std::uint32_t>(x) > last)
        return static_cast<int>(last);
    return x;
}

}  // namespace

void zoom_command()
{
    int buffer = sb_get_buffer();
    int save_color = getcolor();
    setcolor(14);
    zeb_assert(graphresult() == grOk);

    // A buffer that holds no samples offers no two points to tell apart.
    std::uint32_t shown = vr[buffer].zoom_ptr != NULL ? vr[buffer].zoom_length : vr[buffer].voice_length;
    if (vr[buffer].far_ptr == NULL || shown == 0) {
        win_send_message(14, 4, "ERROR: No data in buffer to ZOOM in on");
        setcolor(save_color);
        zeb_assert(graphresult() == grOk);
        return;
    }

    int x, y;
    prompt_text(14, FIRST_PROMPT);
    mouse_on();
    wait_for_point(&x, &y);
    mouse_off();
    int left = limit_column(x, shown);
    line(left, MARKER_TOP, left, MARKER_BOTTOM);
    zeb_assert(graphresult() == grOk);

    prompt_text(0, FIRST_PROMPT);
    prompt_text(14, SECOND_PROMPT);
    mouse_on();
    // The second point must stand for another column than the first, or the
    // section would hold nothing.
    int right;
    do {
        wait_for_point(&x, &y);
        right = limit_column(x, shown);
    } while (right == left);
    mouse_off();
    prompt_text(0, SECOND_PROMPT);

    if (left > right) {
        int temp = left;
        left = right;
        right = temp;
    }
    std::uint32_t index = static_cast<std::uint32_t>(left) * ratio;
    br.tc_huge_ptr = vr[buffer].zoom_ptr != NULL ? vr[buffer].zoom_ptr : vr[buffer].far_ptr;
    br.tc_huge_ptr += index;
    vr[buffer].zoom_ptr = br.tc_huge_ptr;
    vr[buffer].zoom_length = static_cast<std::uint32_t>(right - left) * ratio;
    br.tc_huge_ptr = NULL;

    display_voice(buffer);
    display_info(buffer);
    setcolor(save_color);
    zeb_assert(graphresult() == grOk);
}

void unzoom_command()
{
    int buffer = sb_get_buffer();
    if (vr[buffer].zoom_ptr == NULL) {
        win_send_message(14, 4, "ERROR: You are not ZOOMed in on an area");
        return;
    }
    vr[buffer].zoom_ptr = NULL;
    vr[buffer].zoom_length = 0;
    display_voice(buffer);
    display_info(buffer);
}

}  // namespace zeb
