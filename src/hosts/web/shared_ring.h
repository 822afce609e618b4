// What the web host shares with the page's JavaScript (the main thread and
// the audio worklets) in the program's own memory: single-producer,
// single-consumer rings of fixed-size items, and waits on a 32-bit word that
// the other side bumps and wakes (JavaScript: Atomics.add and
// Atomics.notify on the same address).
//
// The layout is fixed so that JavaScript can use it through typed arrays:
//   word 0  write   items written so far (wraps at 2^32), stored by the producer
//   word 1  read    items read so far, stored by the consumer
//   then    the items, Capacity of them (a power of two)
// Both counters only grow; write - read is what the ring holds.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

#if defined(__EMSCRIPTEN__)
#include <emscripten/threading.h>
#else
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace pc::web {

static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && std::atomic<std::uint32_t>::is_always_lock_free);

template <class T, std::uint32_t Capacity>
struct SharedRing {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");
    std::atomic<std::uint32_t> write{0};
    std::atomic<std::uint32_t> read{0};
    T items[Capacity];

    static constexpr std::uint32_t capacity() { return Capacity; }
    std::uint32_t size() const { return write.load(std::memory_order_acquire) - read.load(std::memory_order_acquire); }
    std::uint32_t space() const { return Capacity - size(); }

    // The producer: appends as many of `n` items as there is room for
    // (never overwriting what the consumer has not read); returns how many.
    std::size_t push(const T* in, std::size_t n) {
        const std::uint32_t w = write.load(std::memory_order_relaxed);
        const std::uint32_t r = read.load(std::memory_order_acquire);
        const std::size_t room = Capacity - (w - r);
        const std::size_t count = std::min(n, room);
        for (std::size_t i = 0; i < count; ++i) items[(w + i) & (Capacity - 1)] = in[i];
        write.store(w + static_cast<std::uint32_t>(count), std::memory_order_release);
        return count;
    }

    // The consumer: takes up to `n` of the oldest items; returns how many.
    std::size_t pop(T* out, std::size_t n) {
        const std::uint32_t r = read.load(std::memory_order_relaxed);
        const std::uint32_t w = write.load(std::memory_order_acquire);
        const std::size_t count = std::min<std::size_t>(n, w - r);
        for (std::size_t i = 0; i < count; ++i) out[i] = items[(r + i) & (Capacity - 1)];
        read.store(r + static_cast<std::uint32_t>(count), std::memory_order_release);
        return count;
    }

    // The consumer: forgets everything written so far.
    void drop_all() { read.store(write.load(std::memory_order_acquire), std::memory_order_release); }
};

// Sleeps until `word` no longer holds `seen` and someone wakes it, or
// `timeout_ns` has passed (at once when it already differs).  Spurious
// returns are possible: the caller looks again.
inline void wait_word(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::int64_t timeout_ns) {
    if (word.load(std::memory_order_acquire) != seen || timeout_ns <= 0) return;
#if defined(__EMSCRIPTEN__)
    emscripten_futex_wait(reinterpret_cast<volatile void*>(&word), seen, static_cast<double>(timeout_ns) / 1e6);
#else
    timespec ts{static_cast<time_t>(timeout_ns / 1000000000), static_cast<long>(timeout_ns % 1000000000)};
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen, &ts, nullptr, 0);
#endif
}

// Wakes every thread waiting on `word` (after the caller changed it).
inline void wake_word(std::atomic<std::uint32_t>& word) {
#if defined(__EMSCRIPTEN__)
    emscripten_futex_wake(reinterpret_cast<volatile void*>(&word), INT_MAX);
#else
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
#endif
}

// Bumps `word` and wakes its waiters: "something happened".
inline void signal_word(std::atomic<std::uint32_t>& word) {
    word.fetch_add(1, std::memory_order_acq_rel);
    wake_word(word);
}

}  // namespace pc::web
