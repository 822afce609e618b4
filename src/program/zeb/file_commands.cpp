// The File menu's Load, New, Change Dir and Change Device.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "zeb.h"
#include "graphics.h"
#include "window/window.h"

namespace zeb {

namespace {

constexpr int TEXT_SIZE = sizeof(NODE{}.text);  // 32, the terminator included

// Room for a name in an entry's text: a directory's ends in a backslash.
std::size_t text_room(bool directory)
{
    return TEXT_SIZE - 1 - (directory ? 1 : 0);
}

// The text of a name too long for an entry: its head, "...", and its tail,
// which keeps the end of the name, where names of one family differ, and
// its extension.  A non-zero `mark` puts "~mark" at the end of the head; it
// tells apart two names whose shortened texts would be the same.
void shorten_name(const char* name, std::size_t room, int mark, char* text)
{
    std::size_t name_length = std::strlen(name);
    char mark_text[16] = "";
    if (mark != 0)
        std::snprintf(mark_text, sizeof mark_text, "~%d", mark);
    std::size_t kept = room - 3;
    std::size_t head = kept / 2;
    std::size_t tail = kept - head;
    // The head is 13 or 14 characters and a mark at most 11.
    head -= std::strlen(mark_text);
    std::memcpy(text, name, head);
    std::strcpy(text + head, mark_text);
    std::strcat(text, "...");
    std::strcat(text, name + name_length - tail);
}

// A node of the Load list.  The host's file names can be longer than an
// entry's text, so every node carries the full name right after itself, and
// opening or changing directory always uses that: a shortened text can never
// stand for another file.
NODE* new_node(const char* name, bool directory)
{
    std::size_t name_length = std::strlen(name);
    NODE* node = static_cast<NODE*>(farmalloc(static_cast<std::uint32_t>(sizeof(NODE) + name_length + 1)));
    if (node == NULL)
        return NULL;
    char* full_name = reinterpret_cast<char*>(node) + sizeof(NODE);
    std::memcpy(full_name, name, name_length + 1);

    // Room for the name (and the backslash of a directory) in the text.
    std::size_t room = text_room(directory);
    if (name_length <= room)
        std::strcpy(node->text, name);
    else
        shorten_name(name, room, 0, node->text);
    if (directory)
        std::strcat(node->text, "\\");
    node->child = NULL;
    return node;
}

const char* full_name_of(const NODE* node)
{
    return reinterpret_cast<const char*>(node) + sizeof(NODE);
}

struct FILE_LIST {
    NODE* first;
    NODE* last;
    int files;
    bool out_of_memory;
    bool unreadable;  // DOS refused the directory search: access denied
    bool gone;        // the current directory no longer exists
};

void append(FILE_LIST* list, const char* name, bool directory)
{
    if (list->out_of_memory)
        return;
    NODE* node = new_node(name, directory);
    if (node == NULL) {
        list->out_of_memory = true;
        return;
    }
    if (list->first == NULL)
        list->first = node;
    else
        list->last->child = node;
    list->last = node;
}

bool is_shortened(const NODE* node, bool directory)
{
    return std::strlen(full_name_of(node)) > text_room(directory);
}

// Two names are never shown alike: a shortened text that another entry
// already shows gets the first mark that makes it unique.  The texts taken
// are those of every entry shown unshortened (they are final) and of every
// shortened entry before this one.  Names of one family (the same text
// before any mark) take their marks in order, so each family remembers the
// next mark to try: all those before it are taken, and stay taken.
void make_texts_unique(FILE_LIST* list)
{
    std::set<std::string> taken;
    int index = 0;
    for (NODE* node = list->first; node != NULL; node = node->child, index++)
        if (!is_shortened(node, index >= list->files))
            taken.insert(node->text);
    std::map<std::string, int> next_mark;
    index = 0;
    for (NODE* node = list->first; node != NULL; node = node->child, index++) {
        bool directory = index >= list->files;
        if (!is_shortened(node, directory))
            continue;
        std::string family = node->text;
        auto found = next_mark.find(family);
        int mark = found == next_mark.end() ? 0 : found->second;
        for (;; mark++) {
            if (mark != 0) {
                shorten_name(full_name_of(node), text_room(directory), mark, node->text);
                if (directory)
                    std::strcat(node->text, "\\");
            }
            if (taken.insert(node->text).second)
                break;
        }
        next_mark[family] = mark + 1;
    }
}

void release_list(FILE_LIST* list)
{
    NODE* node = list->first;
    while (node != NULL) {
        NODE* next_node = node->child;
        farfree(node);
        node = next_node;
    }
    list->first = list->last = NULL;
}

// The VOC files of the current directory, then its subdirectories, then the
// way to the parent.
void build_list(FILE_LIST* list)
{
    ffblk block;
    list->first = list->last = NULL;
    list->files = 0;
    list->out_of_memory = false;
    list->unreadable = false;
    list->gone = false;

    int found = findfirst("*.VOC", &block, 0);
    if (found != 0 && doserrno == DOS_ACCESS_DENIED)
        list->unreadable = true;
    if (found != 0 && doserrno == DOS_PATH_NOT_FOUND)
        list->gone = true;
    for (; found == 0 && !list->out_of_memory; found = findnext(&block)) {
        append(list, block.ff_name, false);
        if (!list->out_of_memory)
            list->files++;
    }
    for (int found = findfirst("*.", &block, FA_DIREC); found == 0 && !list->out_of_memory; found = findnext(&block)) {
        if (block.ff_name[0] != '.' && static_cast<unsigned char>(block.ff_attrib) == FA_DIREC)
            append(list, block.ff_name, true);
    }
    append(list, "..", true);
    if (!list->out_of_memory)
        make_texts_unique(list);
}

// The buffer's name for the panel: the file's name as the directory search
// gave it, cut to the name field when a host name is longer.
void set_buffer_name(const char* name)
{
    // As strncpy of the name's first 79 characters, then the terminator:
    // the rest of the field zeroed.
    std::size_t n = strnlen(name, sizeof buffername - 1);
    std::memset(buffername, 0, sizeof buffername);
    std::memcpy(buffername, name, n);
}

void show_loaded_voice(int buffer)
{
    if (vr[buffer].far_ptr != NULL) {
        display_voice(buffer);
    } else {
        // A file without samples leaves the buffer empty.
        ratio = 1;
        actual_ratio = 1.0f;
        draw_scope();
    }
    display_info(buffer);
}

// The buffer as New leaves it: no name, 8000 samples per second, one sample
// per column, the empty scope and its panel.
void show_emptied_buffer(int buffer)
{
    sb_set_sampling_rate(8000, static_cast<std::uint8_t>(buffer));
    ratio = 1;
    actual_ratio = 1.0f;
    std::strcpy(buffername, "NONAME");
    draw_scope();
    display_info(buffer);
}

// What the Load command tells the user about a loader result that leaves the
// buffer empty; NULL for the results that load the voice.
const char* load_error_text(int status)
{
    switch (status) {
    case SB_LOAD_OK:
    case SB_LOAD_MIXED_RATES:
    case SB_LOAD_TRUNCATED: return NULL;
    case SB_LOAD_OPEN_ERROR: return "ERROR: File open error";
    case SB_LOAD_NO_HEADER: return "ERROR: No valid VOC file header found";
    case SB_LOAD_NO_MEMORY: return "ERROR: Not enough FAR memory to load file";
    case SB_LOAD_COMPRESSED: return "ERROR: Voice data is compressed, must be 8 bit raw data";
    case SB_LOAD_READ_ERROR: return SB_LOAD_READ_ERROR_MESSAGE;
    case SB_LOAD_NO_SAMPLES: return SB_LOAD_NO_SAMPLES_MESSAGE;
    default: return "ERROR: The file could not be read as a voice";
    }
}

const char ACCESS_DENIED_MESSAGE[] = "ERROR: Access denied, the directory cannot be read";

// What a failed chdir tells the user.
const char* chdir_error_text()
{
    return doserrno == DOS_ACCESS_DENIED ? ACCESS_DENIED_MESSAGE : "ERROR: Invalid directory";
}

// The current directory has gone (removed while ZEB runs): the nearest
// directory above it that still exists becomes current, else the root.
// False when not even the root can be entered.
bool leave_vanished_directory()
{
    char dir[1 + 64];  // "\\", then at most 63 characters and the terminator
    if (getcurdir(0, dir + 1) == -1)
        return false;
    dir[0] = '\\';
    for (;;) {
        char* cut = std::strrchr(dir, '\\');
        if (cut == dir) {
            dir[1] = 0;
            return chdir(dir) == 0;
        }
        *cut = 0;
        if (chdir(dir) == 0)
            return true;
    }
}

}  // namespace

void load_command(int)
{
    int really_done = 0;
    bool left_vanished = false;
    while (!really_done) {
        FILE_LIST list;
        build_list(&list);
        if (list.gone && !left_vanished) {
            // Once: should even the root have gone, the list below holds only
            // the way up.
            left_vanished = true;
            release_list(&list);
            win_send_message(YELLOW, RED, "ERROR: The current directory no longer exists, moving up");
            leave_vanished_directory();
            continue;
        }
        left_vanished = false;
        // The list always ends with the way up, so it is empty only when
        // memory ran out.
        if (list.out_of_memory) {
            release_list(&list);
            win_send_message(YELLOW, RED, "ERROR: Not enough memory to list the directory");
            return;
        }
        // The list then holds only the way back up ("..\\").
        if (list.unreadable)
            win_send_message(YELLOW, RED, ACCESS_DENIED_MESSAGE);

        int selected = win_select_list(list.first, "Load File");

        NODE* current_node = list.first;
        for (int counter = 0; counter < selected && current_node->child != NULL; counter++)
            current_node = current_node->child;
        std::strcpy(filename, current_node->text);
        char full_name[sizeof(ffblk{}.ff_name)];
        std::strcpy(full_name, full_name_of(current_node));
        release_list(&list);

        if (selected == -1) {
            really_done = 1;
        } else if (selected < list.files) {
            bool held_voice = vr[1].far_ptr != NULL;
            int status = sb_load_voice_file(full_name, 1);
            const char* error = load_error_text(status);
            if (error != NULL) {
                // The loader empties the buffer before it reads; a voice that
                // was shown is gone, so the screen shows the empty buffer
                // rather than the old waveform.
                if (held_voice && vr[1].far_ptr == NULL)
                    show_emptied_buffer(1);
                win_send_message(YELLOW, RED, error);
            } else {
                set_buffer_name(full_name);
                really_done = 1;
                show_loaded_voice(1);
                // The voice is shown; what was odd about the file is said
                // over it.
                if (status == SB_LOAD_MIXED_RATES)
                    win_send_message(WHITE, BLUE, "NOTE: Voice blocks differ in rate; the first block's rate is used");
                else if (status == SB_LOAD_TRUNCATED)
                    win_send_message(YELLOW, RED, SB_LOAD_TRUNCATED_MESSAGE);
            }
        } else {
            int_result = chdir(full_name);
            if (int_result == -1)
                win_send_message(YELLOW, RED, chdir_error_text());
        }
    }
}

void new_command()
{
    int buffer = sb_get_buffer();
    VOICEREC* v = &vr[buffer];
    if (v->far_ptr != NULL) {
        farfree(v->far_ptr);
        v->far_ptr = NULL;
        v->huge_ptr = NULL;
        v->zoom_ptr = NULL;
        v->voice_length = 0;
        v->zoom_length = 0;
        sb_set_sampling_rate(8000, static_cast<std::uint8_t>(buffer));
        ratio = 1;
        actual_ratio = 1.0f;
        std::strcpy(buffername, "NONAME");
    }
    draw_scope();
    display_info(buffer);
}

void change_dir_command()
{
    char dir[80];
    int ret = win_get_string(BLUE, WHITE, "Enter name of directory to move to : ", 24, dir);
    int done = 0;
    while (ret != -1 && done == 0) {
        int_result = chdir(dir);
        if (int_result == -1) {
            win_send_message(YELLOW, RED, chdir_error_text());
            ret = win_get_string(BLUE, WHITE, "Enter name of directory to move to : ", 24, dir);
        } else {
            done = 1;
        }
    }
}

void change_device_command()
{
    char s[2];
    int save_disk = getdisk();
    int done = 0;
    int ret = win_get_string(BLUE, WHITE, "Enter letter of device to move to : ", 1, s);
    while (ret != -1 && done == 0) {
        int c = static_cast<unsigned char>(s[0]);
        if (!std::isupper(c))
            c -= 32;
        int index = c - 'A';
        // No letter, or a character before "A": no drive is selected.
        if (index < 0)
            break;
        int status = setdisk(index);
        if (index >= status) {
            win_send_message(YELLOW, RED, "ERROR: Invalid device");
            setdisk(save_disk);
            ret = win_get_string(BLUE, WHITE, "Enter letter of device to move to : ", 1, s);
        } else {
            done = 1;
        }
    }
}

}  // namespace zeb
