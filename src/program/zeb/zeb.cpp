// The program's entry: start-up, the command loop with its dispatcher, and
// the shut-down; the shared state of the shell and its voice buffers.
#include "zeb.h"

#include <cstdio>
#include <cstring>

#include "comline/comline.h"
#include "menu/menu.h"
#include "mouse/mouse.h"
#include "graphics.h"

namespace zeb {

// ---------------------------------------------------------------- shared state

VOICEREC vr[9];

std::int16_t exit_program = 0;
// Must stay at least 1, since the zoom command divides a sample count by it. At a ratio of 4,
// column 10 stands for sample 40.
unsigned ratio = 1;
float actual_ratio = 1.0f;
std::int16_t sampling_rate = 0;
float timee = 0.0f;
std::int16_t minutes = 0;
float seconds = 0.0f;
char buffername[80];
char filename[80];
// Scratch for the result of a recent library call. Commands such as Save overwrite it, so a value
// has to be tested before another call can replace it.
int int_result = 0;

char** _argv = NULL;

namespace {

const char* const ZEB_BANNER = "ZEB (Velmora / Voice) 1.0A - digitised voice workstation\n";

// Room for the current directory as the machine's drives give it: they stand
// for host directories, whose paths may be far longer than DOS's 64
// characters.
constexpr int ZEB_DIR_MAX = 4096;

}  // namespace

// Buffers are numbered from 1 to 8, so entry 0 is left out. A null far_ptr marks a buffer as
// empty, and a null zoom_ptr means that no section is zoomed and the whole buffer is used.
void sb_init_data()
{
    for (int i = 1; i <= 8; i++) {
        vr[i].far_ptr = NULL;
        vr[i].huge_ptr = NULL;
        vr[i].zoom_ptr = NULL;
    }
}

// ---------------------------------------------------------------- qualifiers

int process_command_line()
{
    std::int16_t arg_int;

    // The preset -1 stands for an absent qualifier and leaves the current setting alone. It is set
    // again before each lookup so that the previous qualifier's number cannot be taken for this
    // one.
    arg_int = -1;
    com_get_int("/PORT", 5, &arg_int, _argv);
    switch (arg_int) {
    case -1: break;
    // The stored value is an index, not the number typed: 210 gives 1 and 260 gives 6. Zero is
    // kept for a port not chosen, which main answers with autodetection.
    case 210: sb_set_ibm_port(1); break;
    case 220: sb_set_ibm_port(2); break;
    case 230: sb_set_ibm_port(3); break;
    case 240: sb_set_ibm_port(4); break;
    case 250: sb_set_ibm_port(5); break;
    case 260: sb_set_ibm_port(6); break;
    default: std::printf("Invalid port number in /PORT qualifier"); exit(1);
    }

    arg_int = -1;
    com_get_int("/IRQ", 4, &arg_int, _argv);
    switch (arg_int) {
    case -1: break;
    case 2:
    case 3:
    case 5:
    case 7:
    case 10: sb_set_irq_interrupt(arg_int); break;
    default: std::printf("Invalid IRQ number in /IRQ qualifier"); exit(1);
    }

    arg_int = -1;
    com_get_int("/DMA", 4, &arg_int, _argv);
    switch (arg_int) {
    case -1: break;
    case 0:
    case 1:
    case 3: sb_set_dma_channel(arg_int); break;
    default: std::printf("Invalid dma channel in /DMA qualifier"); exit(1);
    }
    return 0;
}

// ---------------------------------------------------------------- menu

void init_menu()
{
    if (gms_init_menu() == 2) {
        std::printf("ERROR: Cannot initialize mouse, please install mouse driver");
        exit(1);
    }

    gms_install_top_menu("File");
    gms_install_top_menu("Edit");
    gms_install_top_menu("Play");
    gms_install_top_menu("Record");
    gms_install_top_menu("Voice Processing");
    gms_install_top_menu("");

    // The item lists follow the order of the top menus, each closed by an empty string. The
    // positions are the numbers process_command switches on: Save, second in the first list, is
    // case 2 within case 1. An item moved or inserted here needs the same change there.
    gms_install_sub_menu("Load");
    gms_install_sub_menu("Save");
    gms_install_sub_menu("New");
    gms_install_sub_menu("Change Dir");
    gms_install_sub_menu("Change Device");
    gms_install_sub_menu("Quit");
    gms_install_sub_menu("");

    gms_install_sub_menu("Zoom");
    gms_install_sub_menu("Unzoom");
    gms_install_sub_menu("");

    gms_install_sub_menu("Full Voice");
    gms_install_sub_menu("Zoomed Section");
    gms_install_sub_menu("");

    gms_install_sub_menu("Set Record Rate");
    gms_install_sub_menu("Record Voice");
    gms_install_sub_menu("");

    gms_install_sub_menu("Set Sampling Rate");
    gms_install_sub_menu("Raise Volume");
    gms_install_sub_menu("Lower Volume");
    gms_install_sub_menu("Reverse Voice");
    gms_install_sub_menu("");

    gms_install_done();
}

// ---------------------------------------------------------------- commands

void quit_command()
{
    exit_program = 1;
}

void process_command(int result)
{
    // The menu number is the high byte and the item number the low byte, both counted from 1: 258
    // is 1 * 256 + 2, which is Save. A number with no matching case, such as 0, does nothing.
    int command = static_cast<std::int16_t>(result) / 256;
    int subcommand = static_cast<std::int16_t>(result) % 256;

    switch (command) {
    case 1:
        switch (subcommand) {
        case 1: load_command(sb_get_buffer()); break;
        case 2: save_command(); break;
        case 3: new_command(); break;
        case 4: change_dir_command(); break;
        case 5: change_device_command(); break;
        case 6: quit_command(); break;
        }
        break;
    case 2:
        switch (subcommand) {
        case 1: zoom_command(); break;
        case 2: unzoom_command(); break;
        }
        break;
    case 3:
        switch (subcommand) {
        case 1: full_voice_command(); break;
        case 2: zoomed_section_command(); break;
        }
        break;
    case 4:
        switch (subcommand) {
        case 1: set_sampling_rate_command(); break;
        case 2: record_voice_command(); break;
        }
        break;
    case 5:
        switch (subcommand) {
        case 1: set_sampling_rate_command(); break;
        case 2: raise_volume_command(); break;
        case 3: lower_volume_command(); break;
        case 4: reverse_voice_command(); break;
        }
        break;
    }
}

// ---------------------------------------------------------------- main

int main(int argc, char** argv)
{
    (void)argc;
    _argv = argv;

    int save_disk;
    static char save_directory[ZEB_DIR_MAX];
    static char dir_spec[ZEB_DIR_MAX + 2];
    std::int16_t result;

    sb_init_data();
    // Zero marks the port and the IRQ as not chosen. This has to come before process_command_line,
    // or it would wipe out what the user gave with /PORT or /IRQ.
    sb_set_ibm_port(0);
    sb_set_irq_interrupt(0);
    process_command_line();

    // getcurdir gives the path without drive or leading backslash, so the backslash goes in first:
    // TEMP becomes \TEMP, a path from the root that chdir can return to at the end.
    std::strcpy(dir_spec, "\\");
    save_disk = getdisk();
    int_result = getcurdir(0, save_directory);
    zeb_assert(int_result != -1);
    std::strcat(dir_spec, save_directory);

    // The window being closed, Ctrl+C or the end of a script arrive as a
    // QuitRequest out of whatever wait for input is running; the run then
    // ends as after Quit, with any transfer of the card stopped first.
    try {
        sb_set_buffer(1);
        if (sb_get_ibm_port() == 0)
            sb_autodetect_port();
        if (sb_get_irq_setting() == 0)
            sb_autodetect_IRQ();
        init_blaster();
        sb_set_sampling_rate(8000, 1);
        init_menu();
        draw_scope();
        std::strcpy(buffername, "NONAME");
        init_display_info();
        gms_start_menu();
        display_info(1);

        do {
            result = static_cast<std::int16_t>(gms_get_input());
            process_command(result);
        } while (exit_program == 0);
    } catch (const QuitRequest&) {
        // Record stops the card itself before it passes the request on, so the status is already 0
        // in that case. This handles a transfer that is still marked as running.
        if (sb_device_status() != 0) {
            br.sb_device_status = 0;
            disable_voice_io();
            reset_blaster();
        }
    }

    // The click handler would outlive the program in the driver: withdraw it
    // by clearing its condition mask.
    set_event_handler(0, 0, 0);
    closegraph();
    // The drive is restored first because dir_spec carries no drive letter, so chdir acts on
    // whichever drive is current.
    setdisk(save_disk);
    int_result = chdir(dir_spec);
    int status = 0;
    if (int_result == -1) {
        std::fprintf(stderr, "ERROR: Cannot return to directory %c:%s\n", 'A' + save_disk, dir_spec);
        status = 1;
    }
    std::printf("%s", ZEB_BANNER);
    return status;
}

}  // namespace zeb
