// The program's globals outlive a machine and a test: every test that runs
// program code starts from this one reset, not from a subset of its own.
// Each global goes back to its value at process start (zero, empty, null;
// the waveform ratio 1), and the buffer's name is "NONAME", as the start-up
// leaves it.
#pragma once

#include <cstring>

#include "menu/menu.h"
#include "mouse/mouse.h"
#include "voicelib/blaster.h"
#include "zeb/zeb.h"

namespace program_globals {

inline void reset() {
    // the shell
    zeb::exit_program = 0;
    zeb::ratio = 1;
    zeb::actual_ratio = 1.0f;
    zeb::sampling_rate = 0;
    zeb::timee = 0.0f;
    zeb::minutes = 0;
    zeb::seconds = 0.0f;
    std::strcpy(zeb::buffername, "NONAME");
    zeb::filename[0] = '\0';
    zeb::int_result = 0;
    // the menu system
    std::memset(zeb::top_menu, 0, sizeof zeb::top_menu);
    std::memset(zeb::sub_menu, 0, sizeof zeb::sub_menu);
    std::memset(&zeb::gms_tb, 0, sizeof zeb::gms_tb);
    std::memset(zeb::gms_top_field_sep, 0, sizeof zeb::gms_top_field_sep);
    std::memset(zeb::gms_sb, 0, sizeof zeb::gms_sb);
    std::memset(zeb::gms_sub_field_sep, 0, sizeof zeb::gms_sub_field_sep);
    zeb::gms_top_sel = zeb::gms_sub_sel = 0;
    zeb::gms_level_separator = 0;
    zeb::gms_command_level = zeb::gms_current_command = zeb::gms_current_subcommand = 0;
    zeb::gms_exit = 0;
    zeb::gms_last_mouse_location = 0;
    zeb::gms_save_screen = nullptr;
    // the mouse interface
    zeb::mou_pending = 0;
    // the voice library
    zeb::br = zeb::BLASTREC{};
    for (auto& v : zeb::vr) v = zeb::VOICEREC{};
    for (auto& h : zeb::hr) h = zeb::VOCHDR{};
    zeb::original_IRQ_offset = 0;
    zeb::original_IRQ_segment = 0;
}

}  // namespace program_globals
