// The integer and string entry windows: a prompt in a centred box, the text
// typed so far echoed after it; Enter accepts, Escape cancels.  Keyboard only.
#include <cstdio>

#include "window.h"
#include "frame.h"
#include "graphics.h"
#include "zeb/zeb.h"

namespace zeb {

namespace {

constexpr int KEY_ENTER = 13;
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_BACKSPACE = 8;

// The box of an entry window and the places of its prompt and echo.
struct ENTRY_WINDOW {
    WIN_BOX box;
    int textcolor, fillcolor;
    int text_y;
    int echo_x;
};

int open_entry_window(ENTRY_WINDOW* win, int textcolor, int fillcolor, const char* message, int max_digits)
{
    int message_width = textwidth(message);
    zeb_assert(graphresult() == grOk);
    int digit_width = textwidth("0");
    zeb_assert(graphresult() == grOk);
    int cell_width = textwidth("X");
    zeb_assert(graphresult() == grOk);
    int line_step = static_cast<int>(textheight(message) * 1.5);
    zeb_assert(graphresult() == grOk);

    int w = message_width + max_digits * digit_width + 100;
    int h = line_step * 3;
    if (win_open_box(&win->box, w, h, textcolor, fillcolor) != 0)
        return -1;

    win->textcolor = textcolor;
    win->fillcolor = fillcolor;
    int prompt_x = win->box.x0 + 2 * cell_width;
    win->text_y = win->box.y0 + (h / 5) * 2;
    win->echo_x = prompt_x + message_width;
    outtextxy(prompt_x, win->text_y, message);
    zeb_assert(graphresult() == grOk);
    return 0;
}

// Write the echo in a colour: the text colour shows it, the fill colour
// blanks exactly the pixels it had set.
void write_echo(const ENTRY_WINDOW* win, const char* text, int color)
{
    setcolor(color);
    zeb_assert(graphresult() == grOk);
    outtextxy(win->echo_x, win->text_y, text);
    zeb_assert(graphresult() == grOk);
}

void beep()
{
    sound(1000);
    delay(250);
    nosound();
}

// Without room for the save-under the window cannot open over the screen;
// the user is told, and the entry ends as if cancelled.
void report_no_room()
{
    win_send_message(YELLOW, RED, "ERROR: Not enough memory to open the window");
}

}  // namespace

std::uint16_t win_get_integer(int textcolor, int fillcolor, const char* message, int max_digits)
{
    ENTRY_WINDOW win;
    if (open_entry_window(&win, textcolor, fillcolor, message, max_digits) != 0) {
        report_no_room();
        return 65535;
    }

    std::uint32_t value = 0;
    int num_digits = 0;
    char buffer[10] = "";

    for (;;) {
        int c = getch();
        if (c == KEY_ENTER)
            break;
        if (c == KEY_ESCAPE) {
            value = 0xFFFFFFFFu;
            break;
        }
        if (c >= '0' && c <= '9') {
            if (num_digits >= max_digits || (value == 0 && num_digits != 0 && c == '0')) {
                beep();
                continue;
            }
            num_digits++;
            write_echo(&win, buffer, fillcolor);
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            int_result = std::snprintf(buffer, sizeof buffer, "%lu ", static_cast<unsigned long>(value));
            zeb_assert(int_result != EOF);
            write_echo(&win, buffer, textcolor);
        } else if (c == KEY_BACKSPACE) {
            write_echo(&win, buffer, fillcolor);
            buffer[0] = 0;
            if (num_digits != 0 && value != 0) {
                num_digits--;
                value /= 10;
                int_result = std::snprintf(buffer, sizeof buffer, "%lu ", static_cast<unsigned long>(value));
                zeb_assert(int_result != EOF);
                write_echo(&win, buffer, textcolor);
            }
            if (value == 0) {
                write_echo(&win, buffer, fillcolor);
                buffer[0] = 0;
                num_digits = 0;
            }
        }
        // Any other key, and the first byte of an extended key, is ignored.
    }

    win_close_box(&win.box);
    return static_cast<std::uint16_t>(value & 0xFFFFu);
}

int win_get_string(int textcolor, int fillcolor, const char* message, int max_digits, char* global_string)
{
    global_string[0] = 0;
    ENTRY_WINDOW win;
    if (open_entry_window(&win, textcolor, fillcolor, message, max_digits) != 0) {
        report_no_room();
        return -1;
    }

    int num_digits = 0;
    int ret = 0;
    int c;
    do {
        c = getch();
        if (c == KEY_ESCAPE)
            ret = -1;
        if (ret == 0 && c >= 0x20 && c <= 0x7E && num_digits < max_digits) {
            num_digits++;
            write_echo(&win, global_string, fillcolor);
            global_string[num_digits - 1] = static_cast<char>(c);
            global_string[num_digits] = 0;
            write_echo(&win, global_string, textcolor);
        } else if (c == KEY_BACKSPACE) {
            write_echo(&win, global_string, fillcolor);
            if (num_digits != 0) {
                num_digits--;
                global_string[num_digits] = 0;
                write_echo(&win, global_string, textcolor);
            }
        }
    } while (c != KEY_ENTER && ret != -1);

    win_close_box(&win.box);
    return ret;
}

}  // namespace zeb
