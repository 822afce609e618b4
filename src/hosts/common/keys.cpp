// Keystrokes as the BIOS keyboard handler buffers them (US layout).
#include "common/keys.h"

#include <array>
#include <cctype>
#include <string>

namespace pc {

namespace {

// Scan code of the key that types each printable character 20h..7Eh.
constexpr std::array<std::uint8_t, 95> kPrintableScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

struct NamedKey {
    const char* name;
    std::uint8_t ascii, scan;
};

constexpr NamedKey kNamedKeys[] = {
    {"ENTER", 0x0D, kScanEnter}, {"ESC", 0x1B, kScanEsc},     {"BACKSPACE", 0x08, kScanBackspace},
    {"TAB", 0x09, kScanTab},     {"SPACE", 0x20, kScanSpace}, {"UP", 0, kScanUp},
    {"DOWN", 0, kScanDown},      {"LEFT", 0, kScanLeft},      {"RIGHT", 0, kScanRight},
    {"HOME", 0, kScanHome},      {"END", 0, kScanEnd},        {"PGUP", 0, kScanPgUp},
    {"PGDN", 0, kScanPgDn},      {"INS", 0, kScanIns},        {"DEL", 0, kScanDel},
    {"F11", 0, kScanF11},        {"F12", 0, kScanF12},
};

}  // namespace

bool key_from_char(char c, std::uint8_t& ascii, std::uint8_t& scan) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (u) {
    case '\r':
    case '\n':
        ascii = 0x0D;
        scan = kScanEnter;
        return true;
    case '\t':
        ascii = 0x09;
        scan = kScanTab;
        return true;
    case '\b':
        ascii = 0x08;
        scan = kScanBackspace;
        return true;
    case 0x1B:
        ascii = 0x1B;
        scan = kScanEsc;
        return true;
    default: break;
    }
    if (u < 0x20 || u > 0x7E) return false;
    ascii = u;
    scan = kPrintableScan[u - 0x20];
    return true;
}

bool key_from_name(std::string_view name, std::uint8_t& ascii, std::uint8_t& scan) {
    if (name.size() == 1) {
        unsigned char u = static_cast<unsigned char>(name[0]);
        return u >= 0x21 && u <= 0x7E && key_from_char(name[0], ascii, scan);
    }
    std::string upper(name);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const auto& k : kNamedKeys)
        if (upper == k.name) {
            ascii = k.ascii;
            scan = k.scan;
            return true;
        }
    // F1..F10: scan codes 3Bh..44h.
    if (upper.size() >= 2 && upper.size() <= 3 && upper[0] == 'F' &&
        upper.find_first_not_of("0123456789", 1) == std::string::npos && upper[1] != '0') {
        int n = std::stoi(upper.substr(1));
        if (n >= 1 && n <= 10) {
            ascii = 0;
            scan = static_cast<std::uint8_t>(kScanF1 + n - 1);
            return true;
        }
    }
    return false;
}

}  // namespace pc
