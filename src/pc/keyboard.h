#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace pc {

// The BIOS keyboard buffer of (ASCII, scan code) pairs and the run-time
// library's one-byte look-ahead behind getch(): a key with ASCII 0 (an
// extended key) reads as 0 and then its scan code.
class Keyboard {
public:
    static constexpr std::size_t kCapacity = 1024;
    // False (the key is dropped) when the buffer is full.
    bool push(std::uint8_t ascii, std::uint8_t scan);
    bool empty() const { return buffer_.empty(); }
    std::size_t size() const { return buffer_.size(); }
    std::pair<std::uint8_t, std::uint8_t> pop();  // (0, 0) when empty
    void clear() {
        buffer_.clear();
        pending_scan_ = -1;
    }

    // What kbhit()/getch() see: a byte is ready when a key is buffered or the
    // scan code of an extended key is still to be read.
    bool char_ready() const { return pending_scan_ >= 0 || !buffer_.empty(); }
    int read_char();  // -1 when nothing is ready

private:
    std::deque<std::pair<std::uint8_t, std::uint8_t>> buffer_;
    int pending_scan_ = -1;
};

}  // namespace pc
