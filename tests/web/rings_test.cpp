// The web host's shared rings and waits, natively: the same code the page's
// threads use, with Linux futexes in place of the browser's Atomics.wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "host.h"
#include "web/shared_ring.h"

namespace {

using pc::web::SharedRing;
using Clock = std::chrono::steady_clock;

// The slots are counted through: 5 of 8 taken leave 3, so a second push of 5 takes only 6, 7 and
// 8.
TEST(SharedRing, TakesWhatFitsAndGivesItBackInOrder) {
    SharedRing<int, 8> ring;
    const int in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(ring.push(in, 5), 5u);
    EXPECT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring.space(), 3u);
    // Full at 8: the rest is refused, nothing unread is overwritten.
    EXPECT_EQ(ring.push(in + 5, 5), 3u);
    EXPECT_EQ(ring.space(), 0u);
    EXPECT_EQ(ring.push(in, 1), 0u);
    int out[10] = {};
    EXPECT_EQ(ring.pop(out, 3), 3u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    // Asking for 10 yields the 5 still unread (8 less the 3 popped); a short count is the normal
    // answer, not an error.
    EXPECT_EQ(ring.pop(out, 10), 5u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[4], 8);
    EXPECT_EQ(ring.pop(out, 10), 0u);
    EXPECT_EQ(ring.size(), 0u);
}

// Both counters start 2 short of wrapping, so four pushes carry write to 2 while read stays at
// 0xFFFFFFFE. The size must come from the unsigned difference, 2 - 0xFFFFFFFE = 4 modulo 2^32;
// comparing the counters directly would break here.
TEST(SharedRing, CountersWrapPastTwoToThe32) {
    SharedRing<int, 4> ring;
    ring.write = 0xFFFFFFFEu;
    ring.read = 0xFFFFFFFEu;
    const int in[4] = {7, 8, 9, 10};
    EXPECT_EQ(ring.push(in, 4), 4u);
    EXPECT_EQ(ring.write.load(), 2u);
    EXPECT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring.push(in, 1), 0u);
    int out[4] = {};
    EXPECT_EQ(ring.pop(out, 4), 4u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[3], 10);
    EXPECT_EQ(ring.size(), 0u);
}

TEST(SharedRing, DropAllForgetsWhatWasWritten) {
    SharedRing<float, 16> ring;
    const float in[6] = {1, 2, 3, 4, 5, 6};
    ring.push(in, 6);
    ring.drop_all();
    EXPECT_EQ(ring.size(), 0u);
    EXPECT_EQ(ring.space(), 16u);
    // A new value after the drop must come out first: 6, not the discarded 1.
    ring.push(in + 5, 1);
    float out[2] = {};
    EXPECT_EQ(ring.pop(out, 2), 1u);
    EXPECT_EQ(out[0], 6.0f);
}

// One thread writes 100000 numbers through a small ring while the other
// reads them, each sleeping on the other's counter when it must: every
// number arrives once, in order.
TEST(SharedRing, ProducerAndConsumerOnTwoThreads) {
    SharedRing<std::uint32_t, 64> ring;
    constexpr std::uint32_t kCount = 100000;
    std::thread producer([&] {
        std::uint32_t next = 0;
        while (next < kCount) {
            // Read before the push: if the consumer pops between a short push and the wait, the
            // counter no longer equals seen and the wait returns at once. Loaded afterwards, that
            // wake could be missed until the 100 ms timeout.
            const std::uint32_t seen = ring.read.load();
            std::uint32_t batch[16];
            std::size_t n = 0;
            while (n < 16 && next + n < kCount) {
                batch[n] = next + static_cast<std::uint32_t>(n);
                ++n;
            }
            const std::size_t put = ring.push(batch, n);
            // Only what was taken counts; with 10 of 16 accepted, the next batch is rebuilt from
            // the 11th number.
            next += static_cast<std::uint32_t>(put);
            pc::web::wake_word(ring.write);
            if (put < n) pc::web::wait_word(ring.read, seen, 100 * pc::kMillisecond);
        }
    });
    std::vector<std::uint32_t> got;
    while (got.size() < kCount) {
        // The same order on this side: the write counter is noted before the pop that may find
        // nothing.
        const std::uint32_t seen = ring.write.load();
        std::uint32_t batch[32];
        const std::size_t n = ring.pop(batch, 32);
        got.insert(got.end(), batch, batch + n);
        pc::web::wake_word(ring.read);
        if (n == 0) pc::web::wait_word(ring.write, seen, 100 * pc::kMillisecond);
    }
    // Joined before the ASSERTs, which return on failure; destroying a joinable thread would
    // terminate the program.
    producer.join();
    ASSERT_EQ(got.size(), kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(got[i], i) << "at " << i;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

TEST(WaitWord, ReturnsAtOnceWhenTheWordHasMoved) {
    std::atomic<std::uint32_t> word{5};
    const auto t0 = Clock::now();
    // The word holds 5, not the expected 4, so the 5 s timeout must not be used.
    pc::web::wait_word(word, 4, 5000 * pc::kMillisecond);
    EXPECT_LT(seconds_since(t0), 1.0);
}

TEST(WaitWord, SleepsUntilTheTimeoutWhenNobodyWakesIt) {
    std::atomic<std::uint32_t> word{0};
    const auto t0 = Clock::now();
    pc::web::wait_word(word, 0, 200 * pc::kMillisecond);
    const double waited = seconds_since(t0);
    EXPECT_GE(waited, 0.19);
    EXPECT_LT(waited, 3.0);
    // No timeout: no wait.
    const auto t1 = Clock::now();
    // The word does equal the expected value here, so only the zero timeout can end the call.
    pc::web::wait_word(word, 0, 0);
    EXPECT_LT(seconds_since(t1), 0.1);
}

TEST(WaitWord, EndsWhenAnotherThreadSignals) {
    std::atomic<std::uint32_t> word{0};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pc::web::signal_word(word);
    });
    // The clock starts after the thread does, so the lower bound below is 40 ms rather than the
    // full 50. The upper bound of 5 s is far under the 20 s timeout, so a wait that merely timed
    // out fails.
    const auto t0 = Clock::now();
    while (word.load() == 0) pc::web::wait_word(word, 0, 20000 * pc::kMillisecond);
    const double waited = seconds_since(t0);
    other.join();
    EXPECT_EQ(word.load(), 1u);
    EXPECT_GE(waited, 0.04);
    EXPECT_LT(waited, 5.0);
}

}  // namespace
