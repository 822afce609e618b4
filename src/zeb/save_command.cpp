// File / Save: writes voice buffer 1, or its zoomed section, to a VOC file
// whose name the user types.
//
// The file is written beside its final name under a temporary name in the
// same directory, and only a complete file that closed without error replaces
// the old one.  A save that fails on the way (a full disk, a write error)
// therefore leaves the old file as it was and no partial new one.
#include "save_command.h"

#include <cstring>

#include "zeb.h"
#include "../window/window.h"

namespace zeb {

namespace {

const char VOC_HEADER_TEXT[] = "Creative Voice File\x1A\x1A";

// Temporary names, in the directory of the file being saved.  The second is
// used when the user saves under the first.
const char TEMP_NAME[] = "ZEBSAVE.$$$";
const char TEMP_NAME_ALT[] = "ZEBSAVE2.$$$";

bool same_name_ignoring_case(const char* a, const char* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b) {
        char ca = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        char cb = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (ca != cb)
            return false;
    }
    return *a == *b;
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

// The temporary name beside `name`: its drive and directory part followed by
// one of the temporary file names.
void temp_name_beside(const char* name, char* temp)
{
    std::size_t dir_length = dir_part_length(name);
    std::memcpy(temp, name, dir_length);
    const char* base = same_name_ignoring_case(name + dir_length, TEMP_NAME) ? TEMP_NAME_ALT : TEMP_NAME;
    std::strcpy(temp + dir_length, base);
}

// Whether a file of this name exists (or a directory, or anything a search
// finds) that cannot be opened for writing: a read-only file, a directory.
bool exists_unwritable(const char* name)
{
    std::FILE* probe = fopen(name, "r+b");
    if (probe != NULL) {
        std::fclose(probe);
        return false;
    }
    ffblk block;
    return findfirst(name, &block, FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_DIREC | FA_ARCH) == 0;
}

// The name the file is saved under: the name typed, or, when a file of that
// name exists, the name as the directory spells it, so that replacing a file
// keeps its name.
void final_name(const char* name, char* final)
{
    std::size_t dir_length = dir_part_length(name);
    ffblk block;
    if (findfirst(name, &block, FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_ARCH) == 0) {
        std::memcpy(final, name, dir_length);
        std::strcpy(final + dir_length, block.ff_name);
    } else {
        std::strcpy(final, name);
    }
}

// Open the temporary file for a save under `name`; NULL when the file cannot
// be created there or `name` itself is not writable.
std::FILE* open_output(const char* name, char* temp)
{
    if (name[0] == 0 || exists_unwritable(name))
        return NULL;
    temp_name_beside(name, temp);
    return fopen(temp, "wb");
}

// Put the complete temporary file in place of `name`.  A rename that cannot
// replace an existing file is helped by removing the old one first.
enum ReplaceResult { REPLACED, OLD_KEPT, ONLY_TEMP_LEFT };
ReplaceResult replace_with(const char* temp, const char* name)
{
    if (rename(temp, name) == 0)
        return REPLACED;
    if (unlink(name) != 0)
        return OLD_KEPT;
    return rename(temp, name) == 0 ? REPLACED : ONLY_TEMP_LEFT;
}

}  // namespace

int save_write_voc(std::FILE* fp, const unsigned char* address, std::uint32_t length,
                   std::uint8_t sampling_code)
{
    int_result = std::fprintf(fp, "%s", VOC_HEADER_TEXT);
    if (int_result == EOF) return -1;
    int_result = std::fprintf(fp, "%c", 0);
    if (int_result == EOF) return -1;
    static const int header_tail[] = {0x0A, 0x01, 0x29, 0x11};
    for (int byte : header_tail) {
        int_result = std::fputc(byte, fp);
        if (int_result == EOF) return -1;
    }
    int_result = std::fprintf(fp, "%c", 1);  // sound data block
    if (int_result == EOF) return -1;

    std::uint32_t length_temp = length + 2;
    int a = static_cast<int>(length_temp & 0xFF);
    int b = static_cast<int>((length_temp >> 8) & 0xFF);
    int c = static_cast<int>((length_temp >> 16) & 0xFF);
    int_result = std::fprintf(fp, "%c%c%c", a, b, c);
    if (int_result == EOF) return -1;
    int_result = std::fprintf(fp, "%c", sampling_code);
    if (int_result == EOF) return -1;
    int_result = std::fprintf(fp, "%c", 0);  // pack: plain 8-bit samples
    if (int_result == EOF) return -1;

    while (length > SAVE_PIECE) {
        int_result = static_cast<int>(std::fwrite(address, SAVE_PIECE, 1, fp));
        if (int_result != 1) return -1;
        length -= SAVE_PIECE;
        address += SAVE_PIECE;
    }
    // A rest of nothing writes nothing and is no failure.
    if (length > 0) {
        int_result = static_cast<int>(std::fwrite(address, length, 1, fp));
        if (int_result != 1) return -1;
    }

    int_result = std::fprintf(fp, "%c", 0);  // terminator
    if (int_result == EOF) return -1;
    return 0;
}

void save_command()
{
    char s[13];
    char temp[13 + sizeof TEMP_NAME_ALT];
    char message[80 + sizeof temp];
    int buffer = sb_get_buffer();

    int stat = win_get_string(1, 15, "Enter filename : ", 12, s);
    if (stat == -1)
        return;
    std::FILE* fp;
    while ((fp = open_output(s, temp)) == NULL) {
        win_send_message(14, 4, "ERROR: Error opening output file");
        stat = win_get_string(1, 15, "Enter filename : ", 12, s);
        if (stat == -1)
            return;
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

    int written = save_write_voc(fp, address, length, sampling_code);
    int_result = std::fclose(fp);
    if (written != 0 || int_result == EOF) {
        unlink(temp);
        win_send_message(14, 4, "ERROR: Error writing output file, file not saved");
        return;
    }
    char final[13 + sizeof(ffblk::ff_name)];
    final_name(s, final);
    switch (replace_with(temp, final)) {
    case REPLACED:
        break;
    case OLD_KEPT:
        unlink(temp);
        win_send_message(14, 4, "ERROR: Error replacing output file, file not saved");
        break;
    case ONLY_TEMP_LEFT:
        // The old file is gone: the new one stays under the temporary name.
        int_result = std::sprintf(message, "ERROR: Output file could not be renamed, saved as %s", temp);
        zeb_assert(int_result != EOF);
        win_send_message(14, 4, message);
        break;
    }
}

}  // namespace zeb
