// Placeholders of the display, the file and playback commands and the list
// and entry windows until each is written; every function here is removed
// from this file when its real version lands.
#include "zeb.h"
#include "../window/window.h"

namespace zeb {

void load_command(int) {}            // placeholder
void new_command() {}                // placeholder
void change_dir_command() {}         // placeholder
void change_device_command() {}      // placeholder
void full_voice_command() {}         // placeholder
void zoomed_section_command() {}     // placeholder
void play_pause() {}                 // placeholder
void display_voice(int) {}           // placeholder
void draw_scope() {}                 // placeholder
void init_display_info() {}          // placeholder
void display_info(int) {}            // placeholder
int win_select_list(NODE*, const char*) { return -1; }                              // placeholder
std::uint16_t win_get_integer(int, int, const char*, int) { return 65535; }           // placeholder
int win_get_string(int, int, const char*, int, char* s) { s[0] = 0; return -1; }     // placeholder

}  // namespace zeb
