// The ring between the machine and a host's audio thread: order, the oldest
// making room for the newest, partial takes and cuts.
#include <gtest/gtest.h>

#include <vector>

#include "ring_buffer.h"

namespace {

// Two pops leave only 3 behind, so pushing 4, 5 and 6 brings the ring to exactly its capacity of 4
// and each push still returns true.
TEST(RingBuffer, KeepsOrderAcrossTheWrap) {
    pc::RingBuffer<int> ring;
    ring.reset(4);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(ring.push(i));
    EXPECT_EQ(ring.pop(), 1);
    EXPECT_EQ(ring.pop(), 2);
    for (int i = 4; i <= 6; ++i) EXPECT_TRUE(ring.push(i));  // wraps round the end
    EXPECT_EQ(ring.size(), 4u);
    // Two slots more than the ring holds; the -1 values show that a bulk pop leaves the rest of
    // the buffer untouched.
    std::vector<int> out(6, -1);
    EXPECT_EQ(ring.pop(out.data(), out.size()), 4u) << "only what is there";
    EXPECT_EQ(out, (std::vector<int>{3, 4, 5, 6, -1, -1}));
    EXPECT_TRUE(ring.empty());
}

TEST(RingBuffer, AFullRingDropsTheOldest) {
    pc::RingBuffer<int> ring;
    ring.reset(3);
    EXPECT_TRUE(ring.push(1));
    EXPECT_TRUE(ring.push(2));
    EXPECT_TRUE(ring.push(3));
    // A false return goes with an eviction here: the size stays 3 and the next pop gives 2.
    EXPECT_FALSE(ring.push(4)) << "1 made room";
    EXPECT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring.pop(), 2);
}

TEST(RingBuffer, DropCutsTheOldestAndStopsAtEmpty) {
    pc::RingBuffer<int> ring;
    ring.reset(5);
    for (int i = 1; i <= 5; ++i) ring.push(i);
    ring.drop(3);
    EXPECT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring.pop(), 4);
    // Only 5 is left, so a count past the size must stop at empty rather than wrap the unsigned
    // size.
    ring.drop(10);
    EXPECT_TRUE(ring.empty());
}

TEST(RingBuffer, ResetFillsAndAZeroSizedRingTakesNothing) {
    pc::RingBuffer<unsigned char> ring;
    // Pushed before any reset, so there is no room at all and the size stays 0.
    EXPECT_FALSE(ring.push(7));
    EXPECT_EQ(ring.size(), 0u);
    ring.reset(2, 128);
    EXPECT_EQ(ring.capacity(), 2u);
    EXPECT_TRUE(ring.empty()) << "the fill is not content";
    ring.push(1);
    ring.clear();
    EXPECT_TRUE(ring.empty());
}

}  // namespace
