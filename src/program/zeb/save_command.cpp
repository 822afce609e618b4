// File / Save: writes voice buffer 1, or its zoomed section, to a VOC file
// whose name the user types.
//
// The file is written beside its final name under a temporary name in the
// same directory, created as a new file (it never reuses a name that is
// there, so no file of the user's is touched on the way), and only a
// complete file that closed without error takes the place of the old one,
// in one step.  A save that fails on the way (a full disk, a write error)
// therefore leaves the old file as it was and no partial new one.
#include "save_command.h"

#include <cerrno>
#include <cstring>

#include "zeb.h"
#include "window/window.h"

namespace zeb {

namespace {

const char VOC_HEADER_TEXT[] = "Creative Voice File\x1A\x1A";

// Temporary names, in the directory of the file being saved: the first
// that is free, and never the name the user saves under.
const char TEMP_NAME[] = "ZEBSAVE.$$$";
const char TEMP_NAME_NUMBERED[] = "ZEBSAV%02d.$$$";
constexpr int TEMP_NAME_LONGEST = sizeof "ZEBSAV99.$$$";  // bytes, the terminator included
const int TEMP_NAMES = 100;                               // ZEBSAVE.$$$, then ZEBSAV01.$$$ to ZEBSAV99.$$$

// Whether a typed name is this temporary's name in any case (the temporary
// names are in capitals and digits).
bool is_temporary_name(const char* typed, const char* temporary)
{
    for (; *typed != 0; ++typed, ++temporary) {
        char c = (*typed >= 'a' && *typed <= 'z') ? static_cast<char>(*typed - 32) : *typed;
        if (c != *temporary)
            return false;
    }
    return *temporary == 0;
}

// The length of the drive and directory part of a name.
std::size_t dir_part_length(const char* name)
{
    std::size_t length = 0;
    for (std::size_t i = 0; name[i] != 0; ++i)
        if (name[i] == '\\' || name[i] == '/' || name[i] == ':')
            length = i + 1;
    return length;
}

// Whether a save under this name cannot be: a directory, a read-only file,
// a directory that does not exist, or a name DOS cannot hold.  A file of
// the name that can be replaced, or none, is fine.
bool target_unusable(const char* name)
{
    unsigned attrib;
    int_result = _dos_getfileattr(name, &attrib);
    if (int_result == 2)  // file not found: a new file
        return false;
    if (int_result != 0)
        return true;
    return (attrib & (FA_DIREC | FA_RDONLY)) != 0;
}

// The name as DOS reads it: without the blanks and dots that end it.
void trim_name(char* name)
{
    std::size_t length = std::strlen(name);
    while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '.'))
        name[--length] = 0;
}

// Create the temporary file for a save under `name`, its name in `temp`,
// and open a stream on it; NULL when `name` cannot be saved under or no
// temporary can be created beside it (`all_taken` then says whether every
// temporary name was in use).
std::FILE* open_output(const char* name, char* temp, bool* all_taken)
{
    *all_taken = false;
    if (name[0] == 0 || target_unusable(name))
        return NULL;
    std::size_t dir_length = dir_part_length(name);
    std::memcpy(temp, name, dir_length);
    for (int i = 0; i < TEMP_NAMES; i++) {
        if (i == 0)
            std::strcpy(temp + dir_length, TEMP_NAME);
        else
            std::sprintf(temp + dir_length, TEMP_NAME_NUMBERED, i);
        if (is_temporary_name(name + dir_length, temp + dir_length))
            continue;
        int handle = creatnew_pending(temp);
        if (handle == -1) {
            if (errno == EEXIST)  // taken: the next name
                continue;
            return NULL;
        }
        std::FILE* fp = fdopen(handle, "wb");
        if (fp == NULL) {
            close(handle);
            unlink(temp);
        }
        return fp;
    }
    *all_taken = true;
    return NULL;
}

}  // namespace

int save_write_voc(std::FILE* fp, const unsigned char* address, std::uint32_t length, std::uint8_t sampling_code)
{
    int_result = std::fprintf(fp, "%s", VOC_HEADER_TEXT);
    if (int_result == EOF)
        return -1;
    int_result = std::fprintf(fp, "%c", 0);
    if (int_result == EOF)
        return -1;
    static const int header_tail[] = {0x0A, 0x01, 0x29, 0x11};
    for (int byte : header_tail) {
        int_result = std::fputc(byte, fp);
        if (int_result == EOF)
            return -1;
    }
    int_result = std::fprintf(fp, "%c", 1);  // sound data block
    if (int_result == EOF)
        return -1;

    std::uint32_t length_temp = length + 2;
    int a = static_cast<int>(length_temp & 0xFF);
    int b = static_cast<int>((length_temp >> 8) & 0xFF);
    int c = static_cast<int>((length_temp >> 16) & 0xFF);
    int_result = std::fprintf(fp, "%c%c%c", a, b, c);
    if (int_result == EOF)
        return -1;
    int_result = std::fprintf(fp, "%c", sampling_code);
    if (int_result == EOF)
        return -1;
    int_result = std::fprintf(fp, "%c", 0);  // pack: plain 8-bit samples
    if (int_result == EOF)
        return -1;

    while (length > SAVE_PIECE) {
        int_result = static_cast<int>(std::fwrite(address, SAVE_PIECE, 1, fp));
        if (int_result != 1)
            return -1;
        length -= SAVE_PIECE;
        address += SAVE_PIECE;
    }
    // A rest of nothing writes nothing and is no failure.
    if (length > 0) {
        int_result = static_cast<int>(std::fwrite(address, length, 1, fp));
        if (int_result != 1)
            return -1;
    }

    int_result = std::fprintf(fp, "%c", 0);  // terminator
    if (int_result == EOF)
        return -1;
    return 0;
}

void save_command()
{
    char s[13];
    char temp[13 + TEMP_NAME_LONGEST];
    int buffer = sb_get_buffer();

    int stat = win_get_string(1, 15, "Enter filename : ", 12, s);
    if (stat == -1)
        return;
    std::FILE* fp;
    bool all_taken;
    trim_name(s);
    while ((fp = open_output(s, temp, &all_taken)) == NULL) {
        if (all_taken)
            win_send_message(14, 4, "ERROR: All temporary names (ZEBSAV*.$$$) are in use, file not saved");
        else
            win_send_message(14, 4, "ERROR: Error opening output file");
        stat = win_get_string(1, 15, "Enter filename : ", 12, s);
        if (stat == -1)
            return;
        trim_name(s);
    }

    unsigned char* address;
    std::uint32_t length;
    if (vr[buffer].zoom_ptr != NULL) {
        address = vr[buffer].zoom_ptr;
        length = vr[buffer].zoom_length;
    } else {
        address = vr[buffer].far_ptr;
        length = vr[buffer].voice_length;
    }
    std::uint8_t sampling_code = sb_get_sampling_code(static_cast<std::uint8_t>(buffer));

    // Why a write failed: a full disk is told apart from other errors.
    errno = 0;
    int written = save_write_voc(fp, address, length, sampling_code);
    int write_error = errno;
    int_result = std::fclose(fp);
    if (written == 0 && int_result == EOF)
        write_error = errno;
    if (written != 0 || int_result == EOF) {
        unlink(temp);
        if (write_error == ENOSPC)
            win_send_message(14, 4, "ERROR: Not enough disk space, file not saved");
        else
            win_send_message(14, 4, "ERROR: Error writing output file, file not saved");
        return;
    }
    // The typed name denotes one file: its exact spelling, else the same
    // name in another case (which keeps its spelling), else a new file.
    if (replace_file(temp, s) == -1) {
        int replace_error = errno;
        unlink(temp);
        if (replace_error == ENOSPC)
            win_send_message(14, 4, "ERROR: Not enough disk space, file not saved");
        else
            win_send_message(14, 4, "ERROR: Error replacing output file, file not saved");
    }
}

}  // namespace zeb
