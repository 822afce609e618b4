// The application shell: the shared globals of the program and the commands
// of the menu.
#pragma once

#include <cstdint>

#include "dos.h"
#include "voicelib/blaster.h"

namespace zeb {

// ---- shared state of the shell
extern std::int16_t exit_program;
extern unsigned ratio;              // samples per waveform column, at least 1
extern float actual_ratio;          // the same before truncation
extern std::int16_t sampling_rate;  // of the buffer last shown in the panel
extern float timee;                 // playing time shown, in seconds
extern std::int16_t minutes;
extern float seconds;
extern char buffername[80];
extern char filename[80];
extern int int_result;

void sb_init_data();

// ---- start-up, loop, dispatch
int main(int argc, char** argv);  // the program's entry, called by the host
extern char** _argv;  // NOLINT(readability-identifier-naming): the run-time library's name for the arguments
int process_command_line();
void process_command(int result);
void init_menu();

// ---- commands
void load_command(int buffer);
void save_command();
void new_command();
void change_dir_command();
void change_device_command();
void quit_command();
void zoom_command();
void unzoom_command();
void full_voice_command();
void zoomed_section_command();
void play_pause();
void set_sampling_rate_command();
void record_voice_command();
void raise_volume_command();
void lower_volume_command();
void reverse_voice_command();

// ---- waveform and status panel
void display_voice(int buffer);
void draw_scope();
void init_display_info();
void display_info(int buffer);

}  // namespace zeb
