// Conventional memory, the data area and the far heap.
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core_fixture.h"

namespace {

using Memory = pc::Memory;

std::uint32_t phys(const void* p) { return zeb::physical_address(p); }

// Byte i becomes seed + 7i modulo 256, so seed 1 gives 1, 8, 15. Two seeds that differ modulo 256
// differ at every offset, which lets holds tell one block's bytes from another's.
void fill(void* p, std::uint32_t n, std::uint8_t seed) {
    auto* b = static_cast<std::uint8_t*>(p);
    for (std::uint32_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
}

bool holds(const void* p, std::uint32_t n, std::uint8_t seed) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::uint32_t i = 0; i < n; ++i)
        if (b[i] != static_cast<std::uint8_t>(seed + i * 7)) return false;
    return true;
}

TEST(CoreMemorySize, ConventionalMemoryFollowsTheOptionWithinItsRange) {
    for (unsigned kb : {64u, 640u, 16384u}) {
        pc::Config config;
        config.memory_kb = kb;
        pc::Machine machine(config);
        EXPECT_EQ(machine.memory().size(), kb * 1024u) << kb;
        EXPECT_EQ(zeb::farcoreleft(), kb * 1024u - Memory::kHeapStart) << kb;
        // The whole of it is there to use: a block reaching the last byte.
        auto* top = static_cast<std::uint8_t*>(zeb::farmalloc(zeb::farcoreleft()));
        ASSERT_NE(top, nullptr) << kb;
        // The block starts at kHeapStart, so this index is the physical address kb * 1024 - 1, the
        // last byte of memory.
        top[kb * 1024u - Memory::kHeapStart - 1] = 0x5A;
        EXPECT_EQ(machine.memory().read(kb * 1024u - 1), 0x5A);
        EXPECT_EQ(machine.memory().read(kb * 1024u), 0xFF) << "past the end reads FFh";
    }
    // Both limits are tested from outside: 64 and 16384 are accepted above, 63 and 16385 are
    // refused by the constructor.
    for (unsigned kb : {0u, 63u, 16385u}) {
        pc::Config config;
        config.memory_kb = kb;
        EXPECT_THROW(pc::Machine machine(config), std::invalid_argument) << kb;
    }
}

using CoreHeap = CoreMachine;

TEST_F(CoreHeap, BlocksAreParagraphAlignedAndDisjoint) {
    EXPECT_EQ(zeb::farmalloc(0), nullptr);
    std::vector<std::pair<std::uint8_t*, std::uint32_t>> blocks;
    // The sizes straddle the 16-byte paragraph and the 64 KB mark, where rounding or a 16-bit size
    // would go wrong.
    for (std::uint32_t n : {1u, 15u, 16u, 17u, 100u, 65535u, 65536u, 70000u}) {
        auto* p = static_cast<std::uint8_t*>(zeb::farmalloc(n));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(phys(p) % 16, 0u) << n;
        EXPECT_GE(phys(p), Memory::kHeapStart);
        blocks.emplace_back(p, n);
    }
    // Every block is filled before the first one is checked; checking each straight after its own
    // fill would miss a later block that overlaps it.
    for (std::size_t i = 0; i < blocks.size(); ++i) fill(blocks[i].first, blocks[i].second, std::uint8_t(i));
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_TRUE(holds(blocks[i].first, blocks[i].second, std::uint8_t(i))) << "block " << i << " overwritten";
}

TEST_F(CoreHeap, CoreleftIsTheSpaceAboveTheHighestBlock) {
    const std::uint32_t all = zeb::farcoreleft();
    void* low = zeb::farmalloc(1000);
    void* high = zeb::farmalloc(1000);
    // 1000 bytes round up to 63 paragraphs, which is 1008.
    EXPECT_EQ(zeb::farcoreleft(), all - 2 * 1008);
    zeb::farfree(low);  // a hole below does not count
    EXPECT_EQ(zeb::farcoreleft(), all - 2 * 1008);
    // The program's way of taking nearly everything.
    void* big = zeb::farmalloc(zeb::farcoreleft() - 32768);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(zeb::farcoreleft(), 32768u);
    zeb::farfree(big);
    zeb::farfree(high);
    // The full figure returns only if the space of big, of high and of the old hole under them
    // counts as one free run.
    EXPECT_EQ(zeb::farcoreleft(), all);
}

TEST_F(CoreHeap, ExhaustionGivesNullAndLeavesEveryBlockIntact) {
    std::vector<void*> blocks;
    for (;;) {
        void* p = zeb::farmalloc(50000);
        if (p == nullptr) break;
        // The block's index is its seed, so the check after exhaustion can tell which block was
        // damaged. 50000 is 3125 whole paragraphs.
        fill(p, 50000, std::uint8_t(blocks.size()));
        blocks.push_back(p);
    }
    ASSERT_GT(blocks.size(), 5u);
    EXPECT_LT(zeb::farcoreleft(), 50000u);
    EXPECT_EQ(zeb::farmalloc(zeb::farcoreleft() + 1), nullptr);
    // Adding 15 to round up would wrap to 14 in 32 bits and leave a size of 0, which would seem to
    // fit. The FFFFFFF8h below wraps the same way, to 7.
    EXPECT_EQ(zeb::farmalloc(0xFFFFFFFFu), nullptr) << "size that overflows when rounded";
    EXPECT_EQ(zeb::farrealloc(blocks[0], 0xFFFFFFF8u), nullptr);
    // A last small block still fits in what is left.
    if (zeb::farcoreleft() >= 16) {
        EXPECT_NE(zeb::farmalloc(16), nullptr);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_TRUE(holds(blocks[i], 50000, std::uint8_t(i))) << i;
    // Everything freed: the heap is whole again.
    for (void* p : blocks) zeb::farfree(p);
    // No single 50000-byte hole could hold this, so it succeeds only when freed neighbours are
    // joined.
    EXPECT_NE(zeb::farmalloc(600000), nullptr);
}

TEST_F(CoreHeap, FreedSpaceIsReused) {
    void* a = zeb::farmalloc(4000);
    void* b = zeb::farmalloc(4000);
    void* c = zeb::farmalloc(4000);
    zeb::farfree(b);
    zeb::farfree(nullptr);                     // nothing
    // The address lies inside a, not at its start. The size check on a below shows that the call
    // changed nothing.
    zeb::farfree(static_cast<char*>(a) + 16);  // not a block: nothing
    EXPECT_EQ(zeb::farmalloc(4000), b) << "the hole is taken first";
    EXPECT_EQ(mem().block_size(a), 4000u);
    // With the hole taken again, the next block goes directly above c; 4000 is exactly 250
    // paragraphs, so there is no padding between them.
    EXPECT_EQ(zeb::farmalloc(4000), static_cast<char*>(c) + 4000);
}

TEST_F(CoreHeap, ReallocGrowsInPlaceWhenItCan) {
    // The highest block grows upwards.
    auto* last = static_cast<std::uint8_t*>(zeb::farmalloc(1000));
    fill(last, 1000, 1);
    EXPECT_EQ(zeb::farrealloc(last, 300000), last);
    EXPECT_TRUE(holds(last, 1000, 1));
    // A block followed by free space grows into it.
    zeb::farfree(last);
    auto* a = static_cast<std::uint8_t*>(zeb::farmalloc(1000));
    void* b = zeb::farmalloc(3000);
    void* c = zeb::farmalloc(1000);
    zeb::farfree(b);
    fill(a, 1000, 2);
    // a occupies 1008 bytes and the freed b 3008, so 4016 bytes reach exactly to c. One more byte
    // rounds up to 4032 and would run into it.
    EXPECT_EQ(zeb::farrealloc(a, 4016), a) << "exactly up to the next block";
    EXPECT_TRUE(holds(a, 1000, 2));
    auto* moved = static_cast<std::uint8_t*>(zeb::farrealloc(a, 4017));
    EXPECT_EQ(moved, static_cast<std::uint8_t*>(c) + 1008) << "one byte more moves it above c";
    EXPECT_TRUE(holds(moved, 1000, 2));
}

TEST_F(CoreHeap, ReallocShrinksInPlaceAndFreesTheTail) {
    auto* a = static_cast<std::uint8_t*>(zeb::farmalloc(100000));
    // This block closes off the space above a, so the tail that a gives up later is bounded on
    // both sides.
    void* b = zeb::farmalloc(16);
    fill(a, 1000, 3);
    EXPECT_EQ(zeb::farrealloc(a, 1000), a);
    EXPECT_TRUE(holds(a, 1000, 3));
    EXPECT_EQ(mem().block_size(a), 1008u);
    // 100000 - 1008 is 98992, or 6187 paragraphs, so the request fills the gap up to b exactly.
    EXPECT_EQ(zeb::farmalloc(100000 - 1008), a + 1008) << "the freed tail is usable";
    (void)b;
}

TEST_F(CoreHeap, ReallocMovesAndKeepsTheContentsWhenBlocked) {
    auto* a = static_cast<std::uint8_t*>(zeb::farmalloc(2000));
    // The wall sits directly above a and leaves it no room to grow in place.
    void* wall = zeb::farmalloc(16);
    fill(a, 2000, 4);
    auto* moved = static_cast<std::uint8_t*>(zeb::farrealloc(a, 5000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_EQ(phys(moved) % 16, 0u);
    EXPECT_TRUE(holds(moved, 2000, 4));
    // block_size gives 0 for an address where no block starts, so this shows that the move
    // released the old place.
    EXPECT_EQ(mem().block_size(a), 0u) << "the old place is free";
    EXPECT_EQ(zeb::farmalloc(2000), a);
    EXPECT_EQ(mem().block_size(wall), 16u);
}

TEST_F(CoreHeap, ReallocWithoutRoomKeepsTheOldBlock) {
    auto* a = static_cast<std::uint8_t*>(zeb::farmalloc(2000));
    void* wall = zeb::farmalloc(zeb::farcoreleft());  // nothing left anywhere
    ASSERT_NE(wall, nullptr);
    fill(a, 2000, 5);
    // Null means that nothing was done: the caller still owns a, at its old size and with its
    // contents.
    EXPECT_EQ(zeb::farrealloc(a, 4000), nullptr);
    EXPECT_EQ(mem().block_size(a), 2000u);
    EXPECT_TRUE(holds(a, 2000, 5));
    // It may still shrink, and grow back into what it gave up.
    EXPECT_EQ(zeb::farrealloc(a, 1000), a);
    // Shrinking to 1008 bytes freed 992 below the wall, just what growing back to 2000 needs. Only
    // the first 1000 bytes are checked afterwards, since the rest had been given up.
    EXPECT_EQ(zeb::farrealloc(a, 2000), a);
    EXPECT_TRUE(holds(a, 1000, 5));
}

TEST_F(CoreHeap, ReallocOfNullAllocatesAndToZeroFrees) {
    void* a = zeb::farrealloc(nullptr, 100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mem().block_size(a), 112u);
    // Null here means freed, not failed; the block count of 0 tells the two apart.
    EXPECT_EQ(zeb::farrealloc(a, 0), nullptr);
    EXPECT_EQ(mem().block_count(), 0u);
}

TEST_F(CoreHeap, ProgramDataAndPhysicalAddresses) {
    auto* scratch = static_cast<std::uint8_t*>(zeb::program_data(1));
    auto* table = static_cast<std::uint8_t*>(zeb::program_data(100));
    ASSERT_NE(scratch, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(phys(scratch) % 16, 0u);
    // Even a single byte takes a whole paragraph, so the table starts 16 bytes further on.
    EXPECT_EQ(phys(table), phys(scratch) + 16);
    EXPECT_LT(phys(table) + 100, Memory::kHeapStart) << "below the far heap";
    EXPECT_EQ(zeb::program_data(Memory::kProgramDataEnd), nullptr) << "the area is small and can run out";
    // A DMA address is the offset from the base, and the byte is the same one.
    auto* block = static_cast<std::uint8_t*>(zeb::farmalloc(70000));
    // Offset 65536 would wrap to 0 in a 16-bit offset, so this also shows that a block is
    // addressed linearly past 64 KB.
    block[65536] = 0xA5;
    EXPECT_EQ(mem().read(phys(block) + 65536), 0xA5);
    std::uint8_t host_byte = 0;
    // A host variable lies outside the machine's memory and has no physical address, so the call
    // ends the program instead of returning a number.
    EXPECT_THROW(zeb::physical_address(&host_byte), pc::ProgramExit);
    zeb::setmem(block, 70000, 0x11);
    // The last byte proves that the count was not cut to 16 bits, which would have filled only
    // 4464 bytes.
    EXPECT_EQ(block[69999], 0x11);
}

}  // namespace
