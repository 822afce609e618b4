// Dialog windows: modal, centred pop-ups that save and restore the screen
// under themselves.
#pragma once

#include <cstdint>

#include "dos.h"

namespace zeb {

// One entry of a selection list.
struct NODE {
    char text[32];
    NODE* child;  // the next entry; NULL after the last
};
typedef NODE NODE_T;

void win_send_message(int textcolor, int fillcolor, const char* message);
long win_mouse_handler();
int win_select_list(NODE* start_node, const char* title);
std::uint16_t win_get_integer(int textcolor, int fillcolor, const char* message, int max_digits);
int win_get_string(int textcolor, int fillcolor, const char* message, int max_digits, char* global_string);

}  // namespace zeb
