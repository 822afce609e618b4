// The list selection window: the texts of a linked list as a grid of cells
// under a title bar, with a "[Cancel]" bar below; the user picks a cell with
// the mouse (a click on the highlighted cell chooses it).
//
// Every list whose window fits on the screen is one grid, as its layout
// gives it.  A list too long for that is shown in pages; each page ends with
// two cells, "<< more" and "more >>", that turn to the previous and the next
// page (the first and the last page lead round to each other), so every
// entry can be reached.
#include <cstdint>

#include "window.h"
#include "frame.h"
#include "mouse/mouse.h"
#include "graphics.h"

namespace zeb {

namespace {

const char CANCEL_TEXT[] = "[Cancel]";
const char PREVIOUS_TEXT[] = "<< more";
const char NEXT_TEXT[] = "more >>";

// The window's geometry for a grid of `across` by `down` cells.
struct LIST_LAYOUT {
    int text_width, entry_width, entry_height, multiple;
    int across, down, width, height;
    int x0, y0, yb, title_top, options_bottom;
};

void lay_out(LIST_LAYOUT* l, int across, int down, const char* title)
{
    l->across = across;
    l->down = down;
    l->width = (l->entry_width + 14) * l->across;
    int title_width = textwidth(title);
    zeb_assert(graphresult() == grOk);
    if (title_width + 10 > l->width)
        l->width = title_width + 10;
    int cancel_width = textwidth(CANCEL_TEXT);
    zeb_assert(graphresult() == grOk);
    if (cancel_width + 10 > l->width)
        l->width = cancel_width + 10;
    l->height = l->entry_height * l->down;

    int maxx = getmaxx();
    zeb_assert(graphresult() == grOk);
    int maxy = getmaxy();
    zeb_assert(graphresult() == grOk);
    l->x0 = maxx / 2 - l->width / 2;
    l->y0 = maxy / 2 - l->height / 2;
    l->yb = l->y0 + l->height + l->entry_height;
    int title_height = textheight(title);
    zeb_assert(graphresult() == grOk);
    l->title_top = l->y0 - static_cast<int>(1.5 * title_height);
    int cancel_height = textheight(CANCEL_TEXT);
    zeb_assert(graphresult() == grOk);
    l->options_bottom = l->yb + static_cast<int>(1.5 * cancel_height);
}

// The smallest square-ish grid with more cells than `cells`.
int grid_for(int cells, int multiple)
{
    int a = 1;
    while (a * a * multiple <= cells)
        a++;
    return a;
}

// True when the window lies on the screen.
bool fits_screen(const LIST_LAYOUT* l)
{
    int maxx = getmaxx();
    zeb_assert(graphresult() == grOk);
    int maxy = getmaxy();
    zeb_assert(graphresult() == grOk);
    return l->x0 >= 0 && l->x0 + l->width <= maxx && l->title_top >= 0 && l->options_bottom <= maxy;
}

// The pages of a list too long for the screen keep the size they have
// always had (a page's list area, frame included, covers fewer than 65,531
// pixels): turning a page redraws a moderate area, and every entry stays on
// the page and in the cell it has always had.
constexpr long PAGE_AREA_LIMIT = 65531L;

bool page_fits(const LIST_LAYOUT* l)
{
    long area = static_cast<long>(l->width + 5) * (l->yb - l->y0 + 5);
    return fits_screen(l) && area < PAGE_AREA_LIMIT;
}

// A cell holds its text and a character's width either side: two
// characters' width is more than one and a half of their height, so the
// multiple is at least 1.
void set_widths(LIST_LAYOUT* l, int widest)
{
    l->entry_width = widest + 2 * l->text_width;
    l->multiple = l->entry_width / l->entry_height;
    zeb_assert(l->multiple >= 1);
}

// What one page shows: the entries from `first` on, then, on a paged list,
// the two page cells.
struct LIST_PAGE {
    int paged;
    int per_page;  // entries on a full page
    int pages;
    int page;
    int first;    // list position of the page's first entry
    int entries;  // entries on this page
    int cells;    // entries plus the page cells
};

void set_page(LIST_PAGE* p, int page, int num_select)
{
    p->page = page;
    p->first = page * p->per_page;
    p->entries = num_select - p->first;
    if (p->entries > p->per_page)
        p->entries = p->per_page;
    p->cells = p->entries + (p->paged ? 2 : 0);
}

void highlight(const LIST_LAYOUT* l, void* layover, int cell)
{
    putimage(l->x0 + (cell / l->down) * l->entry_width, l->y0 + (cell % l->down) * l->entry_height + 3, layover,
             XOR_PUT);
    zeb_assert(graphresult() == grOk);
}

// The light grey list area with its black frame and the cells' texts.
void draw_cells(const LIST_LAYOUT* l, const LIST_PAGE* p, NODE* start_node, const int (&load_poly)[8])
{
    setcolor(BLACK);
    zeb_assert(graphresult() == grOk);
    setlinestyle(SOLID_LINE, 1, THICK_WIDTH);
    zeb_assert(graphresult() == grOk);
    setfillstyle(SOLID_FILL, LIGHTGRAY);
    zeb_assert(graphresult() == grOk);
    win_fill_poly(load_poly);
    zeb_assert(graphresult() == grOk);

    setcolor(BLACK);
    zeb_assert(graphresult() == grOk);
    NODE* node = start_node;
    for (int i = 0; i < p->first; i++)
        node = node->child;
    for (int cell = 0; cell < p->cells; cell++) {
        const char* text;
        if (cell < p->entries) {
            text = node->text;
            node = node->child;
        } else {
            text = cell == p->entries ? PREVIOUS_TEXT : NEXT_TEXT;  // the page cells
        }
        int column = cell / l->down;
        int row = cell % l->down;
        outtextxy(l->x0 + l->text_width + column * l->entry_width, l->y0 + l->entry_height / 2 + row * l->entry_height,
                  text);
        zeb_assert(graphresult() == grOk);
    }
}

void bar_poly(int left, int top, int right, int bottom, int (&poly)[8])
{
    poly[0] = left;
    poly[1] = top;
    poly[2] = right;
    poly[3] = top;
    poly[4] = right;
    poly[5] = bottom;
    poly[6] = left;
    poly[7] = bottom;
}

void wait_for_click(int* x, int* y)
{
    while (!mou_pending)
        idle();
    long position = win_mouse_handler();
    *x = static_cast<int>((position >> 16) & 0xFFFF);
    *y = static_cast<int>(position & 0xFFFF);
}

// The layout: the entries counted and the widest text found, then the
// window laid out as one grid or, for a list too long for that, in pages.
// The number of entries.
int plan_list(LIST_LAYOUT* l, LIST_PAGE* p, NODE* start_node, const char* title)
{
    // Count the entries and find the widest text.
    int num_select = 0;
    int widest = 0;
    for (NODE* node = start_node; node != NULL; node = node->child) {
        num_select++;
        int w = textwidth(node->text);
        zeb_assert(graphresult() == grOk);
        if (w > widest)
            widest = w;
    }
    l->text_width = textwidth("X");
    zeb_assert(graphresult() == grOk);
    l->entry_height = static_cast<int>(textheight("X") * 1.5);
    zeb_assert(graphresult() == grOk);
    set_widths(l, widest);
    int a = grid_for(num_select, l->multiple);
    lay_out(l, a, a * l->multiple, title);

    p->paged = 0;
    p->per_page = num_select;
    p->pages = 1;
    if (!fits_screen(l)) {
        // Pages: the cells must also hold the page cells' texts, and each
        // page is the largest grid of the page size, a square-ish one as
        // above, or, for names so wide that not even one column of those
        // fits, a single column of fewer rows.
        int nav_width = textwidth(PREVIOUS_TEXT);
        zeb_assert(graphresult() == grOk);
        int next_width = textwidth(NEXT_TEXT);
        zeb_assert(graphresult() == grOk);
        if (next_width > nav_width)
            nav_width = next_width;
        if (nav_width > widest)
            set_widths(l, nav_width);
        a = 1;
        lay_out(l, 1, l->multiple, title);
        if (page_fits(l)) {
            for (;;) {
                lay_out(l, a + 1, (a + 1) * l->multiple, title);
                if (!page_fits(l))
                    break;
                a++;
            }
            lay_out(l, a, a * l->multiple, title);
        } else {
            int down = l->multiple;
            while (down > 3) {
                down--;
                lay_out(l, 1, down, title);
                if (page_fits(l))
                    break;
            }
        }
        p->paged = 1;
        p->per_page = l->across * l->down - 2;
        p->pages = (num_select + p->per_page - 1) / p->per_page;
    }
    set_page(p, 0, num_select);
    return num_select;
}

// The open window's images: the highlight, and the screen under the list
// area, the title bar and the bar below, for putting back.
struct LIST_WINDOW {
    int load_poly[8];
    unsigned char* entry_XOR_layover;
    void* load_save_screen;
    void* save_title_area;
    void* save_options_area;
    WIN_STATE state;
};

// The drawing: the window's images taken and the window drawn (list area,
// title bar and the "[Cancel]" bar).  False when there is no room for one
// of the images: what has been drawn is put back and the user told.
bool open_list_window(LIST_WINDOW* w, const LIST_LAYOUT* l, const LIST_PAGE* p, NODE* start_node, const char* title)
{
    int title_poly[8], opts_poly[8];
    bar_poly(l->x0, l->y0, l->x0 + l->width, l->yb, w->load_poly);
    bar_poly(l->x0, l->title_top, l->x0 + l->width, l->y0, title_poly);
    bar_poly(l->x0, l->yb, l->x0 + l->width, l->options_bottom, opts_poly);

    // The highlight image, made by hand: the two size words, then all ones,
    // which XOR-ed onto the screen turns colour c into 15 - c.
    std::uint32_t layover_size = imagesize(0, 0, l->entry_width, l->entry_height);
    zeb_assert(graphresult() == grOk);
    w->entry_XOR_layover = static_cast<unsigned char*>(win_image_alloc(layover_size));
    w->load_save_screen = NULL;
    w->save_title_area = NULL;
    w->save_options_area = NULL;
    unsigned char* entry_XOR_layover = w->entry_XOR_layover;
    if (entry_XOR_layover != NULL) {
        for (std::uint32_t i = 4; i < layover_size; i++)
            entry_XOR_layover[i] = 0xFF;
        entry_XOR_layover[0] = static_cast<unsigned char>(l->entry_width & 0xFF);
        entry_XOR_layover[1] = static_cast<unsigned char>((l->entry_width >> 8) & 0xFF);
        entry_XOR_layover[2] = static_cast<unsigned char>(l->entry_height & 0xFF);
        entry_XOR_layover[3] = static_cast<unsigned char>((l->entry_height >> 8) & 0xFF);

        w->load_save_screen = win_save_under(l->x0 - 2, l->y0 - 2, l->x0 + l->width + 2, l->yb + 2);
    }
    if (w->load_save_screen != NULL) {
        win_save_state(&w->state);
        draw_cells(l, p, start_node, w->load_poly);
        w->save_title_area = win_save_under(l->x0 - 2, l->title_top - 2, l->x0 + l->width + 2, l->y0 + 2);
    }
    if (w->save_title_area != NULL) {
        setfillstyle(SOLID_FILL, BLACK);
        zeb_assert(graphresult() == grOk);
        win_fill_poly(title_poly);
        zeb_assert(graphresult() == grOk);
        w->save_options_area = win_save_under(l->x0 - 2, l->yb - 2, l->x0 + l->width + 2, l->options_bottom + 2);
    }
    if (w->save_options_area == NULL) {
        // No room for one of the images: put back what has been drawn and
        // tell the user; the list counts as cancelled.
        if (w->save_title_area != NULL)
            win_restore_under(w->save_title_area, l->x0 - 2, l->title_top - 2);
        if (w->load_save_screen != NULL) {
            win_restore_under(w->load_save_screen, l->x0 - 2, l->y0 - 2);
            win_restore_state(&w->state);
        }
        win_image_free(entry_XOR_layover);
        win_send_message(YELLOW, RED, "ERROR: Not enough memory to open the window");
        return false;
    }
    win_fill_poly(opts_poly);
    zeb_assert(graphresult() == grOk);

    setcolor(WHITE);
    zeb_assert(graphresult() == grOk);
    int title_width = textwidth(title);
    zeb_assert(graphresult() == grOk);
    outtextxy(l->x0 + l->width / 2 - title_width / 2, l->title_top + 2, title);
    zeb_assert(graphresult() == grOk);
    int cancel_width = textwidth(CANCEL_TEXT);
    zeb_assert(graphresult() == grOk);
    outtextxy(l->x0 + l->width / 2 - cancel_width / 2, l->yb + 2, CANCEL_TEXT);
    zeb_assert(graphresult() == grOk);
    return true;
}

// The dialog: clicks until an entry is chosen (a click on the highlighted
// cell) or the list cancelled (a click on the "[Cancel]" bar).  The list
// position of the entry, or -1.
int run_list_dialog(const LIST_WINDOW* w, const LIST_LAYOUT* l, LIST_PAGE* p, NODE* start_node, int num_select)
{
    int cur_sel = 0;
    int selected = 0;
    highlight(l, w->entry_XOR_layover, cur_sel);

    mouse_on();
    int done = 0;
    while (!done) {
        int x, y;
        wait_for_click(&x, &y);
        bool in_width = l->x0 <= x && x <= l->x0 + l->width;
        int row = static_cast<int>(y - l->entry_height * 0.5 - l->y0) / l->entry_height;
        if (in_width && l->y0 <= y && y <= l->yb && row < l->down) {
            int column = (x - l->text_width - l->x0) / l->entry_width;
            int cell = column * l->down + row;
            if (cell >= p->cells) {
                // an empty cell or the margin right of the grid
            } else if (cell >= p->entries) {
                // A page cell turns the page at once.
                int page = cell == p->entries ? p->page - 1 : p->page + 1;
                page = (page + p->pages) % p->pages;
                mouse_off();
                set_page(p, page, num_select);
                draw_cells(l, p, start_node, w->load_poly);
                cur_sel = 0;
                selected = p->first;
                highlight(l, w->entry_XOR_layover, cur_sel);
                mouse_on();
            } else {
                selected = p->first + cell;
                if (cell == cur_sel) {
                    done = 1;
                } else {
                    mouse_off();
                    highlight(l, w->entry_XOR_layover, cur_sel);
                    cur_sel = cell;
                    highlight(l, w->entry_XOR_layover, cur_sel);
                    mouse_on();
                }
            }
        } else if (in_width && l->yb <= y && y <= l->options_bottom) {
            // The bar shows only "[Cancel]": a click anywhere on it cancels.
            selected = -1;
            done = 1;
        }
        // Clicks on the title bar and outside the window are ignored.
    }
    mouse_off();
    return selected;
}

// The screen under the window put back, and its images given up.
void close_list_window(LIST_WINDOW* w, const LIST_LAYOUT* l)
{
    win_restore_under(w->save_title_area, l->x0 - 2, l->title_top - 2);
    win_restore_under(w->save_options_area, l->x0 - 2, l->yb - 2);
    win_restore_under(w->load_save_screen, l->x0 - 2, l->y0 - 2);
    win_image_free(w->entry_XOR_layover);
    win_restore_state(&w->state);
}

}  // namespace

int win_select_list(NODE* start_node, const char* title)
{
    LIST_LAYOUT l;
    LIST_PAGE p;
    int num_select = plan_list(&l, &p, start_node, title);

    LIST_WINDOW w;
    if (!open_list_window(&w, &l, &p, start_node, title))
        return -1;
    int selected = run_list_dialog(&w, &l, &p, start_node, num_select);
    close_list_window(&w, &l);
    return selected;
}

}  // namespace zeb
