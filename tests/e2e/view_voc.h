// Small VOC files for the end-to-end tests of the view commands, and the
// places on the screen the scripts click.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "voc_fixture.h"

namespace view_e2e {

// A VOC file with one sound data block of the given samples and time constant.
inline std::string voc_bytes(const std::vector<std::uint8_t>& samples, std::uint8_t code = 131) {
    return voc_fixture::saved_voc(samples, code);
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::vector<std::uint8_t> ramp(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; i++) v[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return v;
}

// Menu entries: a click on the title, then two on the entry (the first
// highlights it, the second chooses it).
inline std::string menu(int title_x, int row) {
    int y = 24 + 13 * (row - 1);
    return "click " + std::to_string(title_x) + " 5\nclick " + std::to_string(title_x + 6) + " " + std::to_string(y) +
           "\nclick " + std::to_string(title_x + 6) + " " + std::to_string(y) + "\n";
}
constexpr int kFile = 64, kPlay = 320;
inline std::string file_load() { return menu(kFile, 1); }
inline std::string file_new() { return menu(kFile, 3); }
inline std::string file_change_dir() { return menu(kFile, 4); }
inline std::string file_change_device() { return menu(kFile, 5); }
inline std::string play_full_voice() { return menu(kPlay, 1); }
inline std::string play_zoomed_section() { return menu(kPlay, 2); }

// The status panel, one `text` line each: time line, name, size, rate,
// playing time, free memory.
inline std::string panel_text() {
    return "text 1 350 15 79\ntext 1 390 15 40\ntext 1 405 15 40\ntext 1 420 15 40\n"
           "text 1 435 15 40\ntext 1 450 15 40\n";
}

// The text of a message window, as a `text` command reads it.
inline std::string message_text(const std::string& message, int colour = 14) {
    int n = static_cast<int>(message.size());
    int w2 = 8 * n + 80;
    int w = w2 >= 144 ? w2 : 144;
    int x = (639 - w) / 2 + w / 2 - w2 / 2 + 40;
    return "text " + std::to_string(x) + " 221 " + std::to_string(colour) + " " + std::to_string(n) + "\n";
}

inline std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace view_e2e
