// VOC files for fixtures: the header, and a file exactly as the program's
// Save writes it.  Every test, benchmark and fuzz target that writes VOC
// bytes takes the header from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voc_fixture {

// The 26-byte file header: the text "Creative Voice File", 1Ah, the offset
// of the first block, the version (minor, major) and its check code.  The
// defaults are the header Save writes: offset 26, version 1.10, 1129h.
inline std::string header(std::uint16_t data_offset = 0x1A, std::uint8_t minor = 0x0A, std::uint8_t major = 0x01,
                          std::uint16_t id = 0x1129) {
    std::string h("Creative Voice File\x1A", 20);
    h += static_cast<char>(data_offset & 0xFF);
    h += static_cast<char>(data_offset >> 8);
    h += static_cast<char>(minor);
    h += static_cast<char>(major);
    h += static_cast<char>(id & 0xFF);
    h += static_cast<char>(id >> 8);
    return h;
}

// The header, then one sound data block (type 1, length n + 2, time
// constant, pack 0, the samples) and the terminator.
inline std::string saved_voc(const std::vector<std::uint8_t>& samples, std::uint8_t code = 131) {
    std::string f = header();
    const std::uint32_t n = static_cast<std::uint32_t>(samples.size()) + 2;
    f += '\x01';
    f += static_cast<char>(n & 0xFF);
    f += static_cast<char>((n >> 8) & 0xFF);
    f += static_cast<char>((n >> 16) & 0xFF);
    f += static_cast<char>(code);
    f += '\0';
    f.append(samples.begin(), samples.end());
    f += '\0';
    return f;
}

}  // namespace voc_fixture
