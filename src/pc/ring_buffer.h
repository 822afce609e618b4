// A fixed-size ring of samples between the machine's thread and a host's
// audio thread (the caller holds the lock).  When it is full, the oldest
// item makes room for the newest.
#pragma once

#include <cstddef>
#include <vector>

namespace pc {

template <class T>
class RingBuffer {
public:
    // Empties the ring and gives it room for `capacity` items, each `fill`.
    void reset(std::size_t capacity, const T& fill = T{}) {
        items_.assign(capacity, fill);
        read_ = count_ = 0;
    }
    void clear() { read_ = count_ = 0; }
    std::size_t capacity() const { return items_.size(); }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Appends `item`; false when the oldest had to go to make room (or the
    // ring has no room at all).
    bool push(const T& item) {
        const std::size_t cap = items_.size();
        if (cap == 0) return false;
        bool kept = true;
        if (count_ == cap) {
            read_ = (read_ + 1) % cap;
            --count_;
            kept = false;
        }
        items_[(read_ + count_) % cap] = item;
        ++count_;
        return kept;
    }
    // Moves up to `n` of the oldest items to `out`; returns how many.
    std::size_t pop(T* out, std::size_t n) {
        const std::size_t taken = n < count_ ? n : count_;
        for (std::size_t i = 0; i < taken; ++i) out[i] = items_[(read_ + i) % items_.size()];
        drop(taken);
        return taken;
    }
    // The oldest item, taken out; the ring must not be empty.
    T pop() {
        T item = items_[read_];
        drop(1);
        return item;
    }
    // Forgets the `n` oldest items (at most all of them).
    void drop(std::size_t n) {
        if (n > count_) n = count_;
        if (n == 0) return;
        read_ = (read_ + n) % items_.size();
        count_ -= n;
    }

private:
    std::vector<T> items_;
    std::size_t read_ = 0, count_ = 0;
};

}  // namespace pc
