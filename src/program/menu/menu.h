// The pull-down menu: graphics start-up, the menu model and its layout, and
// the mouse-driven dialog that returns command codes (title * 256 + entry).
//
// Packed coordinate pairs hold the first coordinate in the high 16 bits and
// the second in the low 16 bits of a signed 32-bit value.
#pragma once

#include <cstdint>

namespace zeb {

constexpr int GMS_MAX_TOP = 7;  // titles 1..7
constexpr int GMS_MAX_SUB = 8;  // entries 1..8 of each title
constexpr int GMS_TEXT = 20;    // 19 characters and the terminator

inline std::int32_t gms_pack(int first, int second)
{
    return first * 65536 + second;
}
inline int gms_first(std::int32_t packed)
{
    return packed / 65536;
}
inline int gms_second(std::int32_t packed)
{
    return packed % 65536;
}

struct gms_top_menu_struct {
    int poly[8];          // the bar's corners
    std::int32_t loc[8];  // loc[c]: packed (x, y) where title c is written
};

struct gms_sub_menu {
    int poly[8];     // the pull-down box's corners (x, y1), (x+w, y1), (x+w, y2), (x, y2)
    char hotkey[8];  // carried, unused
};

// ---- the model (byte 0 of slot 0 holds the count as a signed 8-bit value)
extern char top_menu[9][GMS_TEXT];
extern char sub_menu[9][9][GMS_TEXT];
extern int gms_top_sel;
extern int gms_sub_sel;

// ---- the layout
extern const int gms_maxx;       // 639
extern int gms_level_separator;  // bar height; y <= it is on the bar
extern gms_top_menu_struct gms_tb;
extern std::int32_t gms_top_field_sep[9];  // packed (left, right) span of each title
extern gms_sub_menu gms_sb[8];
extern std::int32_t gms_sub_field_sep[9];  // packed (top, bottom) of rows 1..8

// ---- the dialog's state
extern int gms_command_level;
extern int gms_current_command;
extern int gms_current_subcommand;
extern int gms_exit;
extern std::int32_t gms_last_mouse_location;  // packed (x, y) of the click being handled
extern void* gms_save_screen;                 // the screen under the open pull-down

// ---- start-up and installation
int gms_init_menu();  // 2 when there is no mouse driver, else 0
void gms_install_top_menu(const char* text);
void gms_install_sub_menu(const char* text);
void gms_install_done();

// ---- interaction
void gms_start_menu();  // draws the bar
int gms_get_input();    // waits for a choice; returns title * 256 + entry

// The steps of the dialog.
void gms_mouse_handler();
void gms_process_pending();
int gms_get_top_command();
void gms_top_mov_chk();
void gms_sub_mov_chk();
// Open and close the pull-down of title c with its title highlight.  Opening
// returns 0, or -1 when no block could be had for the screen under the box;
// nothing is drawn then.  Title 0 draws nothing.
int gms_lites_on(int c);
void gms_lites_off(int c);
// Highlight and un-highlight row r of the open pull-down (row 0: nothing).
void gms_sub_lites_on(int r);
void gms_sub_lites_off(int r);

}  // namespace zeb
