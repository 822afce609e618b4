// The pull-down menu system.
#include "menu.h"

#include <cstdio>
#include <cstring>

#include "mouse/mouse.h"
#include "dos.h"
#include "graphics.h"
#include "window/frame.h"

namespace zeb {

// Both text tables count from 1. Slot 0 holds no text: its first byte is the number of entries in
// use, so top_menu[0][0] counts the titles and sub_menu[c][0][0] the rows under title c.
char top_menu[9][GMS_TEXT];
char sub_menu[9][9][GMS_TEXT];
// Install cursors: the title and the row last filled in. Once the titles are closed, gms_top_sel
// names the title whose rows are being installed.
int gms_top_sel = 0;
int gms_sub_sel = 0;

const int gms_maxx = 639;
// Lowest y of the bar. A click at or above this line counts as one on the bar.
int gms_level_separator = 0;
gms_top_menu_struct gms_tb;
// Left and right x of each title's clickable field, packed as a pair. gms_sub_field_sep packs the
// top and bottom y of each row in the same way, shared by all pull-downs.
std::int32_t gms_top_field_sep[9];
gms_sub_menu gms_sb[8];
std::int32_t gms_sub_field_sep[9];

// 0 until the first click on the bar, then 1. After that, gms_current_command being 0 is what
// tells that no pull-down is open.
int gms_command_level = 0;
int gms_current_command = 0;
int gms_current_subcommand = 0;
int gms_exit = 0;
std::int32_t gms_last_mouse_location = 0;
// The screen under the open pull-down. There is a single buffer, so one box must be closed before
// the next is opened.
void* gms_save_screen = NULL;

namespace {

int gms_top_count()
{
    // The cast gives the same result whether plain char is signed or unsigned on the host.
    return static_cast<signed char>(top_menu[0][0]);
}
int gms_sub_count(int c)
{
    return static_cast<signed char>(sub_menu[c][0][0]);
}

// The graphics failures of start-up: the report, a key, status 1.
[[noreturn]] void gms_graphics_failure(const char* first_line, int errorcode)
{
    std::printf("%s", first_line);
    std::printf("       Graphics error: %s\n", grapherrormsg(errorcode));
    std::printf("Press any key to exit:");
    // The prompt has no newline and could otherwise stay in the buffer while the key is awaited.
    std::fflush(stdout);
    try {
        getch();
    } catch (const QuitRequest&) {
        // The end of input or a closed terminal: there is no key to wait for.
    }
    exit(1);
}

const char* const GMS_MODE_ERROR = "ERROR: Only VGA high resolution mode 640X480X16 supported.\n";

// An image of the rectangle whose pixels are all ones: XOR-ed onto the screen
// it turns colour c into 15 - c, and a second time back again.  The header
// comes from getimage when get_header is set, else it is written by hand.
void gms_xor_rect(int left, int top, int right, int bottom, bool get_header)
{
    unsigned size = imagesize(left, top, right, bottom);
    zeb_assert(graphresult() == grOk);
    unsigned char* buf = static_cast<unsigned char*>(win_image_alloc(size));
    zeb_assert(buf != NULL);
    mouse_off();
    if (get_header) {
        getimage(left, top, right, bottom, buf);
        zeb_assert(graphresult() == grOk);
    } else {
        unsigned w = static_cast<unsigned>(right - left), h = static_cast<unsigned>(bottom - top);
        // The header is two 16-bit values, low byte first, each one less than the size in pixels:
        // columns 10 to 19 store 9.
        buf[0] = static_cast<unsigned char>(w & 0xFF);
        buf[1] = static_cast<unsigned char>(w >> 8);
        buf[2] = static_cast<unsigned char>(h & 0xFF);
        buf[3] = static_cast<unsigned char>(h >> 8);
    }
    std::memset(buf + 4, 0xFF, size - 4);
    putimage(left, top, buf, XOR_PUT);
    zeb_assert(graphresult() == grOk);
    mouse_on();
    win_image_free(buf);
}

void gms_title_xor(int c)
{
    // Covers the title's field over the full height of the bar. The same call lights and unlights
    // it, so calls must come in pairs.
    gms_xor_rect(gms_first(gms_top_field_sep[c]), 0, gms_second(gms_top_field_sep[c]), gms_level_separator, true);
}

}  // namespace

// ---------------------------------------------------------------- start-up

int gms_init_menu()
{
    int gdriver = DETECT, gmode = 0, errorcode;

    registerbgidriver(EGAVGA_driver);
    // graphresult clears the error it reports, so it is read after each graphics call to tie a
    // failure to the call that caused it.
    errorcode = graphresult();
    if (errorcode != grOk)
        gms_graphics_failure("ERROR: Error with registerbgidriver\n", errorcode);

    initgraph(&gdriver, &gmode, "");
    errorcode = graphresult();
    if (errorcode != grOk)
        gms_graphics_failure(GMS_MODE_ERROR, errorcode);

    // Without a mouse the result is 2, with graphics mode already on and no event handler set.
    if (!mouse_detect())
        return 2;
    std::uint32_t handler = far_address(mou_handler);
    set_event_handler(2, static_cast<int>(far_segment(handler)), static_cast<int>(far_offset(handler)));
    return 0;
}

void gms_install_top_menu(const char* text)
{
    // Each non-empty text adds a title. An empty one closes the list: it stores the count and sets
    // the cursor to 1, ready for the rows of the first title.
    if (text[0] != '\0') {
        gms_top_sel++;
        std::strcpy(top_menu[gms_top_sel], text);
    } else {
        top_menu[0][0] = static_cast<char>(gms_top_sel);
        gms_top_sel = 1;
    }
}

void gms_install_sub_menu(const char* text)
{
    if (text[0] != '\0') {
        gms_sub_sel++;
        std::strcpy(sub_menu[gms_top_sel][gms_sub_sel], text);
    } else {
        // An empty text closes this title's rows and moves on to the next title, so row lists must
        // arrive in title order, and a title without rows still needs its own empty text.
        sub_menu[gms_top_sel][0][0] = static_cast<char>(gms_sub_sel);
        gms_top_sel++;
        gms_sub_sel = 0;
    }
}

void gms_install_done()
{
    // Needs graphics mode on, since it measures text, and at least one title, since the screen
    // width is divided by their number.
    long n = gms_top_count();
    long quadrant = gms_maxx / n;
    long half_quadrant = quadrant / 2;
    long text_size = textheight("Gg");
    long bar = text_size + 5;
    gms_level_separator = static_cast<int>(bar);

    int* p = gms_tb.poly;
    p[0] = 0;
    p[1] = 0;
    p[2] = gms_maxx;
    p[3] = 0;
    p[4] = gms_maxx;
    p[5] = static_cast<int>(bar);
    p[6] = 0;
    p[7] = static_cast<int>(bar);

    for (long c = 1; c <= n; c++) {
        long half_width = textwidth(top_menu[c]) / 2;
        // Centres each title in its share of the bar. With 4 titles a share is 159 pixels, so a
        // first title 40 wide starts at 159 - 79 - 20 = 60, and its field runs from 50 to 110.
        long t = c * quadrant - half_quadrant - half_width;
        gms_top_field_sep[c] = gms_pack(static_cast<int>(t - 10), static_cast<int>(t + 2 * half_width + 10));
        gms_tb.loc[c] = gms_pack(static_cast<int>(t), static_cast<int>(bar - text_size - 1));
    }

    for (long c = 1; c <= n; c++) {
        long m = gms_sub_count(static_cast<int>(c));
        long h = (m + 1) * (text_size + 5);
        long w = 0;
        for (long r = 1; r <= m; r++) {
            long tw = textwidth(sub_menu[c][r]);
            if (tw > w)
                w = tw;
        }
        w += 10;
        long x = gms_first(gms_tb.loc[c]);
        // A box that would pass the right edge is moved left until it ends at 639: x 600 with
        // width 100 becomes 539.
        if (x + w > gms_maxx)
            x -= x + w - gms_maxx;
        int* q = gms_sb[c].poly;
        q[0] = static_cast<int>(x);
        q[1] = static_cast<int>(bar + 1);
        q[2] = static_cast<int>(x + w);
        q[3] = static_cast<int>(bar + 1);
        q[4] = static_cast<int>(x + w);
        q[5] = static_cast<int>(bar + h + 1);
        q[6] = static_cast<int>(x);
        q[7] = static_cast<int>(bar + h + 1);
    }

    // Row fields follow each other without a gap. With text 8 high the bar ends at 13, so row 1
    // covers y 18 to 30 and row 2 covers 31 to 43.
    long top = (bar + 1) + text_size / 2;
    for (int r = 1; r <= GMS_MAX_SUB; r++) {
        long bottom = top + text_size + text_size / 2;
        gms_sub_field_sep[r] = gms_pack(static_cast<int>(top), static_cast<int>(bottom));
        top = bottom + 1;
    }
}

// ---------------------------------------------------------------- interaction

void gms_start_menu()
{
    setcolor(LIGHTGRAY);
    zeb_assert(graphresult() == grOk);
    setfillstyle(SOLID_FILL, LIGHTGRAY);
    zeb_assert(graphresult() == grOk);
    fillpoly(4, gms_tb.poly);
    zeb_assert(graphresult() == grOk);
    setcolor(BLACK);
    zeb_assert(graphresult() == grOk);
    for (int c = 1; c <= gms_top_count(); c++) {
        outtextxy(gms_first(gms_tb.loc[c]), gms_second(gms_tb.loc[c]), top_menu[c]);
        zeb_assert(graphresult() == grOk);
    }
}

int gms_get_input()
{
    // A finished selection has closed its box, so 0 matches the screen here. gms_command_level is
    // left as it is.
    gms_current_command = 0;
    gms_current_subcommand = 0;
    gms_exit = 0;
    mouse_on();
    while (gms_exit == 0) {
        while (mou_pending == 0)
            idle();
        gms_mouse_handler();
        gms_process_pending();
        mou_pending = 0;
    }
    mouse_off();
    // Title and row share one number: title 2, row 3 gives 2 * 256 + 3 = 515.
    return gms_current_command * 256 + gms_current_subcommand;
}

void gms_mouse_handler()
{
    int x, y;
    get_mouse_position(&x, &y);
    gms_last_mouse_location = gms_pack(x, y);
}

void gms_process_pending()
{
    int y = gms_second(gms_last_mouse_location);
    bool on_bar = y <= gms_level_separator;
    if (gms_command_level == 0) {
        if (on_bar) {
            gms_current_command = gms_get_top_command();
            // When the box cannot be opened, the command goes back to 0 so that no later step
            // tries to restore a screen that was not saved.
            if (gms_lites_on(gms_current_command) != 0)
                gms_current_command = 0;
            gms_command_level = 1;
        }
    } else if (on_bar) {
        gms_top_mov_chk();
    } else {
        gms_sub_mov_chk();
    }
}

int gms_get_top_command()
{
    int x = gms_first(gms_last_mouse_location);
    // A click between two fields keeps the current command, so the caller sees no change.
    int command = gms_current_command;
    for (int c = 1; c <= gms_top_count(); c++)
        if (gms_first(gms_top_field_sep[c]) < x && x < gms_second(gms_top_field_sep[c]))
            command = c;
    return command;
}

void gms_top_mov_chk()
{
    int x = gms_first(gms_last_mouse_location);
    int open = gms_current_command;
    if (gms_first(gms_top_field_sep[open]) <= x && x <= gms_second(gms_top_field_sep[open]))
        return;
    int c = gms_get_top_command();
    if (c != open) {
        gms_current_subcommand = 0;
        // The old box goes first because its saved screen is in the one buffer that gms_lites_on
        // reuses. Restoring that screen also removes any row highlight, hence the subcommand of 0.
        gms_lites_off(open);
        gms_current_command = c;
        if (gms_lites_on(c) != 0)
            gms_current_command = 0;
    }
}

void gms_sub_mov_chk()
{
    int c = gms_current_command;
    if (c == 0)
        return;
    int x = gms_first(gms_last_mouse_location);
    int y = gms_second(gms_last_mouse_location);
    int m = gms_sub_count(c);
    const int* box = gms_sb[c].poly;
    // A click outside the rows changes nothing: the box stays open and the highlight stays where
    // it is.
    if (m < 1 || x < box[0] || x > box[2] || y < gms_first(gms_sub_field_sep[1]) ||
        y > gms_second(gms_sub_field_sep[m]))
        return;
    int r = 1;
    while (r < m && y > gms_second(gms_sub_field_sep[r]))
        r++;
    // Choosing takes two clicks: the first on a row highlights it, the second on the same row
    // closes the box and ends gms_get_input.
    if (r != gms_current_subcommand) {
        gms_sub_lites_off(gms_current_subcommand);
        gms_current_subcommand = r;
        gms_sub_lites_on(r);
    } else {
        gms_lites_off(c);
        gms_exit = 1;
    }
}

int gms_lites_on(int c)
{
    if (c == 0)
        return 0;
    // The caller's fill style and colour are put back at the end, as drawing the box changes both.
    fillsettingstype fillinfo;
    getfillsettings(&fillinfo);
    zeb_assert(graphresult() == grOk);
    int color = getcolor();
    zeb_assert(graphresult() == grOk);

    // The screen under the box is saved first: when far memory and the
    // reserve are both exhausted the pull-down is not opened at all, since
    // one drawn without its save-under could not be taken off again.
    const int* box = gms_sb[c].poly;
    win_image_free(gms_save_screen);
    gms_save_screen = NULL;
    unsigned size = imagesize(box[0], box[1], box[4], box[5]);
    zeb_assert(graphresult() == grOk);
    gms_save_screen = win_image_alloc(size);
    // Nothing has been drawn and the cursor has not been hidden yet, so this return has nothing to
    // undo.
    if (gms_save_screen == NULL)
        return -1;
    mouse_off();
    getimage(box[0], box[1], box[4], box[5], gms_save_screen);
    zeb_assert(graphresult() == grOk);

    gms_title_xor(c);

    setcolor(LIGHTGRAY);
    zeb_assert(graphresult() == grOk);
    setfillstyle(SOLID_FILL, LIGHTGRAY);
    zeb_assert(graphresult() == grOk);
    fillpoly(4, box);
    zeb_assert(graphresult() == grOk);
    setcolor(BLACK);
    zeb_assert(graphresult() == grOk);
    int dy = textheight("Gg") / 4;
    for (int r = 1; r <= gms_sub_count(c); r++) {
        outtextxy(box[0] + 5, gms_first(gms_sub_field_sep[r]) + dy, sub_menu[c][r]);
        zeb_assert(graphresult() == grOk);
    }

    setcolor(color);
    zeb_assert(graphresult() == grOk);
    setfillstyle(fillinfo.pattern, fillinfo.color);
    zeb_assert(graphresult() == grOk);
    mouse_on();
    return 0;
}

void gms_lites_off(int c)
{
    if (c == 0)
        return;
    // The second XOR returns the title to normal. c must be the title whose box is open, because
    // the saved image is put back at that box's corner.
    gms_title_xor(c);
    mouse_off();
    putimage(gms_sb[c].poly[0], gms_sb[c].poly[1], gms_save_screen, COPY_PUT);
    int errorcode = graphresult();
    if (errorcode != grOk)
        gms_graphics_failure(GMS_MODE_ERROR, errorcode);
    win_image_free(gms_save_screen);
    gms_save_screen = NULL;
    mouse_on();
}

void gms_sub_lites_on(int r)
{
    if (r == 0)
        return;
    // The box is taken from gms_current_command, so that must already name the open title. Row 0
    // stands for no highlight and is skipped above.
    const int* box = gms_sb[gms_current_command].poly;
    gms_xor_rect(box[0], gms_first(gms_sub_field_sep[r]), box[2], gms_second(gms_sub_field_sep[r]), false);
}

void gms_sub_lites_off(int r)
{
    // Inverting the row a second time restores its colours, so this must be called just for a row
    // that is lit.
    gms_sub_lites_on(r);
}

}  // namespace zeb
