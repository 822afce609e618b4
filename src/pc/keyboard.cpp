// The BIOS keyboard buffer.
#include "keyboard.h"

namespace pc {

// Keys leave in the order they came, and read_char takes them through pop, spreading an extended
// key over two calls.
bool Keyboard::push(std::uint8_t ascii, std::uint8_t scan) {
    if (buffer_.size() >= kCapacity) return false;
    buffer_.emplace_back(ascii, scan);
    return true;
}

std::pair<std::uint8_t, std::uint8_t> Keyboard::pop() {
    if (buffer_.empty()) return {0, 0};
    const auto key = buffer_.front();
    buffer_.pop_front();
    return key;
}

int Keyboard::read_char() {
    // Key (0, 72) gives 0, then 72 here, ahead of any buffered key; -1 means none pending.
    if (pending_scan_ >= 0) {
        const int scan = pending_scan_;
        pending_scan_ = -1;
        return scan;
    }
    if (buffer_.empty()) return -1;
    const auto [ascii, scan] = pop();
    if (ascii == 0) pending_scan_ = scan;  // extended key: 0 now, the scan code next
    return ascii;
}

}  // namespace pc
