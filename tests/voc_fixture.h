// A VOC file exactly as the program's Save writes it, for fixtures: the
// 26-byte header, one sound data block (length n + 2, time constant, pack 0,
// the samples) and the terminator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voc_fixture {

inline std::string saved_voc(const std::vector<std::uint8_t>& samples, std::uint8_t code = 131) {
    std::string f("Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11\x01", 27);
    const std::uint32_t n = static_cast<std::uint32_t>(samples.size()) + 2;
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
