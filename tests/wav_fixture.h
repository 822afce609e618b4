// WAV files for fixtures of the card's input: a RIFF WAVE header whose every
// field can be set (to make headers that do not hold), and sample data.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace wav_fixture {

struct Header {
    int format = 1;  // 1 PCM, 3 float
    int channels = 1;
    std::uint32_t rate = 44100;
    int bits = 16;
    int block_align = -1;         // -1: channels * bits / 8
    std::int64_t data_size = -1;  // -1: the length of the data given
    int fmt_size = 16;            // bytes of the format chunk's body
};

inline void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// The header alone (up to the first sample), for `data_bytes` of data.
inline std::string header(const Header& h, std::uint64_t data_bytes) {
    const int align = h.block_align >= 0 ? h.block_align : h.channels * h.bits / 8;
    const auto data_size =
        static_cast<std::uint32_t>(h.data_size >= 0 ? static_cast<std::uint64_t>(h.data_size) : data_bytes);
    std::string w = "RIFF";
    put32(w, static_cast<std::uint32_t>(20 + h.fmt_size + data_bytes));
    w += "WAVEfmt ";
    put32(w, static_cast<std::uint32_t>(h.fmt_size));
    std::string fmt;
    put16(fmt, static_cast<unsigned>(h.format));
    put16(fmt, static_cast<unsigned>(h.channels));
    put32(fmt, h.rate);
    put32(fmt, h.rate * static_cast<std::uint32_t>(align));
    put16(fmt, static_cast<unsigned>(align));
    put16(fmt, static_cast<unsigned>(h.bits));
    fmt.resize(static_cast<std::size_t>(h.fmt_size), '\0');
    w += fmt;
    w += "data";
    put32(w, data_size);
    return w;
}

inline std::string wav(const Header& h, const std::string& data) { return header(h, data.size()) + data; }

// Levels -1..1 as 16-bit signed little-endian samples.
inline std::string pcm16(const std::vector<double>& levels) {
    std::string s;
    for (double v : levels) {
        long q = std::lround(v * 32767.0);
        put16(s, static_cast<unsigned>(static_cast<std::uint16_t>(static_cast<std::int16_t>(q))));
    }
    return s;
}

// A sine of `hz` at `amplitude` (1 = full scale), `seconds` long at `rate`.
inline std::vector<double> sine(double hz, double rate, double seconds, double amplitude) {
    std::vector<double> v(static_cast<std::size_t>(std::lround(seconds * rate)));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
    return v;
}

inline std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace wav_fixture
