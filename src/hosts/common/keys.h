// BIOS keystrokes: the (ASCII, scan code) pairs the keyboard interrupt puts
// into the BIOS buffer, for the keys a script or the window can send.
// Extended keys (cursor keys, function keys, Ins, Del...) have ASCII 0, so
// getch() gives 0 and then the scan code.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

constexpr std::uint8_t kScanEsc = 0x01;
constexpr std::uint8_t kScanBackspace = 0x0E;
constexpr std::uint8_t kScanTab = 0x0F;
constexpr std::uint8_t kScanEnter = 0x1C;
constexpr std::uint8_t kScanSpace = 0x39;
constexpr std::uint8_t kScanF1 = 0x3B;  // F1..F10 are 3Bh..44h
constexpr std::uint8_t kScanF10 = 0x44;
constexpr std::uint8_t kScanHome = 0x47;
constexpr std::uint8_t kScanUp = 0x48;
constexpr std::uint8_t kScanPgUp = 0x49;
constexpr std::uint8_t kScanLeft = 0x4B;
constexpr std::uint8_t kScanRight = 0x4D;
constexpr std::uint8_t kScanEnd = 0x4F;
constexpr std::uint8_t kScanDown = 0x50;
constexpr std::uint8_t kScanPgDn = 0x51;
constexpr std::uint8_t kScanIns = 0x52;
constexpr std::uint8_t kScanDel = 0x53;
constexpr std::uint8_t kScanF11 = 0x85;
constexpr std::uint8_t kScanF12 = 0x86;

// One character as typed on a US keyboard: printable ASCII (20h..7Eh) with
// the scan code of its key, and the control characters of Enter (\r or \n),
// Tab, Backspace and Esc.  False for anything else.
bool key_from_char(char c, std::uint8_t& ascii, std::uint8_t& scan);

// A key by its script name: a single printable character (as it stands), or
// one of ENTER ESC BACKSPACE TAB SPACE UP DOWN LEFT RIGHT HOME END PGUP PGDN
// INS DEL F1..F12 (in any case).  False for an unknown name.
bool key_from_name(std::string_view name, std::uint8_t& ascii, std::uint8_t& scan);

}  // namespace pc
