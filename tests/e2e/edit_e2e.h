// Script pieces and fixtures for the end-to-end runs of the edit commands.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/run_zeb.h"
#include "voc_fixture.h"

namespace edit_e2e {

using Samples = std::vector<std::uint8_t>;

// A VOC file as Save writes it: header, one sound data block, terminator.
inline std::string voc(const Samples& samples, std::uint8_t code = 131) {
    return voc_fixture::saved_voc(samples, code);
}

// The samples of a file written by Save (header and terminator checked:
// the whole file must be what Save writes for them at that code).
inline Samples saved_samples(const std::string& path, std::uint8_t code) {
    std::string f = e2e::read_file(path);
    EXPECT_GE(f.size(), 33u);
    if (f.size() < 33) return {};
    Samples s(f.begin() + 32, f.end() - 1);
    EXPECT_EQ(f, voc(s, code));
    return s;
}

// Pseudo-random samples from 1 to 255 (never 0).
inline Samples noise(std::size_t n, std::uint32_t seed = 1) {
    Samples v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(1 + (seed >> 16) % 255);
    }
    return v;
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<std::string> dir_names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- the user's part

constexpr const char* kWelcome = "click 5 5\n";  // closes the welcome window
constexpr const char* kOk = "click 320 240\n";   // acknowledges a message

// Titles of the menu bar and their rows: a click on the title, then two on
// the entry (the first highlights it, the second chooses it).
enum Title { kFile = 60, kEdit = 190, kPlay = 320, kRecord = 440, kVoice = 560 };
inline std::string menu(Title title, int row) {
    int x = static_cast<int>(title) + 6;
    int y = 24 + 13 * (row - 1);
    std::string entry = "click " + std::to_string(x) + " " + std::to_string(y) + "\n";
    return "click " + std::to_string(static_cast<int>(title)) + " 5\n" + entry + entry;
}
inline std::string entry(const std::string& typed) { return "type " + typed + "\nkey ENTER\n"; }

// File / Load of the only VOC file of the directory: the list holds it and
// "..\", and the first item, highlighted from the start, takes one click.
inline std::string load_only(const std::string& name) {
    int entry_width = 8 * static_cast<int>(std::max<std::size_t>(name.size(), 3)) + 16;
    int down = entry_width / 12;
    int y0 = 239 - 12 * down / 2;
    return menu(kFile, 1) + "click 319 " + std::to_string(y0 + 8) + "\n";
}
inline std::string save_as(const std::string& name) { return menu(kFile, 2) + entry(name); }

// Reads the message window of this text while it is up.
inline std::string read_message(const std::string& message) {
    int w2 = 8 * static_cast<int>(message.size()) + 80;
    int w = std::max(w2, 144);
    int x = (639 - w) / 2 + w / 2 - w2 / 2 + 40;
    return "text " + std::to_string(x) + " 221 14 " + std::to_string(message.size()) + "\n";
}

// Reads one cell of the message window's margin, left of its text, in red:
// "?" (every pixel of the cell red) while an error window is up.
inline std::string read_message_fill(const std::string& message) {
    int w = std::max(8 * static_cast<int>(message.size()) + 80, 144);
    return "text " + std::to_string((639 - w) / 2 + 16) + " 221 4 1\n";
}

// Status panel lines.
inline std::string read_panel_name() { return "text 1 390 15 30\n"; }
inline std::string read_panel_size() { return "text 1 405 15 24\n"; }
inline std::string read_time_line() { return "text 1 350 15 79\n"; }
inline std::string read_prompt(int colour) { return "text 10 35 " + std::to_string(colour) + " 60\n"; }

// What the script's `text` commands printed: standard output without the
// banner of the program's end.
inline std::vector<std::string> texts(const e2e::RunResult& r) {
    std::vector<std::string> lines = r.lines();
    if (!lines.empty() && lines.back().rfind("ZEB (", 0) == 0) lines.pop_back();
    return lines;
}

// The value after the colon of a panel line, trailing spaces cut.
inline std::string panel_value(const std::string& line) {
    std::size_t colon = line.find(": ");
    std::string v = colon == std::string::npos ? line : line.substr(colon + 2);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
}

// One run of zeb in `dir` on `script`, with extra arguments.
inline e2e::RunResult run_in(const e2e::TempDir& dir, const std::string& script, std::vector<std::string> args = {}) {
    e2e::RunOptions o;
    o.cwd = dir.path();
    o.script = script;
    o.args = std::move(args);
    return e2e::run_zeb(o);
}

// The run ended by itself, with status 0 and no assertion.
inline void expect_clean_end(const e2e::RunResult& r) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Assertion"), std::string::npos) << r.err;
}

}  // namespace edit_e2e
