// The Sound Blaster DSP at its ports: reset, probing, the busy bit, DMA
// blocks out and in with their timing and interrupt, halt and continue, and
// its interrupt line through the controllers.
#include "sound_rig.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using pc::kMicrosecond;
using pc::kMillisecond;
using sound_rig::read_file;
using sound_rig::SoundTest;
using sound_rig::temp_path;
using sound_rig::write_file;

class Dsp : public SoundTest {};

TEST_F(Dsp, ResetLeavesAAhWaitingShortlyAfterTheFallingEdge) {
    build();
    out(0x226, 1);
    EXPECT_GE(in(0x22C), 0x80) << "busy while held in reset";
    out(0x22C, 0xE1);  // a command while held in reset is not taken
    out(0x226, 0);
    EXPECT_LT(in(0x22E), 0x80) << "nothing waiting just after the edge";
    EXPECT_GE(in(0x22C), 0x80) << "still busy while the reset completes";
    run_for(100 * kMicrosecond);
    EXPECT_GE(in(0x22E), 0x80) << "AAh waiting well within a millisecond";
    EXPECT_EQ(in(0x22E), 0xFF) << "the status byte with a byte waiting";
    EXPECT_LT(in(0x22C), 0x80);
    EXPECT_EQ(in(0x22A), 0xAA);
    EXPECT_LT(in(0x22E), 0x80) << "the byte has been read, and nothing of the command sent in reset follows";
    EXPECT_EQ(in(0x22E), 0x7F) << "the status byte with nothing waiting";
    // A second reset gives AAh again, with nothing left over from before.
    ASSERT_TRUE(send(0xE1));  // version: two bytes waiting
    EXPECT_EQ(reset_dsp(), 0xAA);
    EXPECT_LT(in(0x22E), 0x80);
}

TEST_F(Dsp, ProbingFindsTheCardOnlyAtItsBase) {
    const std::uint16_t bases[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
    for (std::uint16_t card : bases) {
        pc::Config config;
        config.card_port = card;
        build(config);
        for (std::uint16_t probe : bases) {
            SCOPED_TRACE(testing::Message() << std::hex << "card " << card << " probe " << probe);
            reset_dsp(probe);
            int reads = 0;
            bool found = send(0xD1, probe, &reads);
            EXPECT_EQ(found, probe == card);
            if (probe == card) {
                EXPECT_LE(reads, 2);
                EXPECT_TRUE(dsp().speaker_on());
                EXPECT_EQ(in(probe + 0x6), 0xFF) << "the reset port, written only, reads FFh";
            } else {
                EXPECT_EQ(reads, 1000);
                for (int off : {0x6, 0xA, 0xC, 0xE}) EXPECT_EQ(in(probe + off), 0xFF);
            }
        }
    }
    pc::Config none;
    none.card = false;
    build(none);
    EXPECT_EQ(m().sound_blaster(), nullptr);
    EXPECT_FALSE(send(0xD1));
}

TEST_F(Dsp, BusyBitShowsNowAndThenButNeverForLong) {
    build();
    reset_dsp();
    // Idle: the only busy read is the one after an accepted byte.
    int reads = 0;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(send(0x40, 0x220, &reads));
        EXPECT_EQ(reads, i == 0 ? 1 : 2);
        ASSERT_TRUE(send(0x83, 0x220, &reads));
    }
    int idle_busy = 0;
    for (int i = 0; i < 100; ++i) idle_busy += in(0x22C) >= 0x80;
    EXPECT_EQ(idle_busy, 1) << "the first read after the last byte only";

    // While a block runs: busy shows within a few reads, never twice running.
    program_channel1(0x10000, 60000, 0x49);
    start_block(0x14, 60000);
    int busy = 0, run = 0, longest = 0;
    for (int i = 0; i < 2000; ++i) {
        bool b = in(0x22C) >= 0x80;
        busy += b;
        run = b ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GT(busy, 100);
    EXPECT_EQ(longest, 1);

    // The pause a program makes: wait for busy, then for ready, then D0h.
    int waited = 0;
    while (in(0x22C) < 0x80 && waited < 1000) ++waited;
    EXPECT_LT(waited, 5);
    waited = 0;
    while (in(0x22C) >= 0x80 && waited < 1000) ++waited;
    EXPECT_LT(waited, 2);
    out(0x22C, 0xD0);
    EXPECT_TRUE(dsp().halted());
    // Halted, busy shows only after the byte just taken.
    idle_busy = 0;
    for (int i = 0; i < 100; ++i) idle_busy += in(0x22C) >= 0x80;
    EXPECT_EQ(idle_busy, 1);
}

// A voice of 1,000 bytes at 8000 samples per second: the bytes in order on
// the card-out file, each at its sample period, and one interrupt at the end.
TEST_F(Dsp, OutputBlockMovesItsBytesAtTheSamplePeriodAndInterruptsOnce) {
    pc::Config config;
    config.card_out = temp_path("out.raw");
    build(config);
    std::vector<std::uint8_t> voice(1000);
    for (std::size_t i = 0; i < voice.size(); ++i) voice[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::uint32_t at = 0x2F000;  // inside one page
    for (std::size_t i = 0; i < voice.size(); ++i) m().memory().write(at + static_cast<std::uint32_t>(i), voice[i]);
    m().memory().write(at + 1000, 0xEE);  // just past the voice: never played
    int* interrupts = count_interrupts(7);

    reset_dsp();
    program_channel1(at, 1000, 0x49);
    start_block(0x14, 1000, 131);
    const pc::nanoseconds start = m().now();
    EXPECT_EQ(dsp().sample_period(), 125 * kMicrosecond);

    // k periods after the command, k bytes have moved: the count reads 999 - k.
    for (int k : {0, 1, 10, 500, 999}) {
        run_until(start + k * 125 * kMicrosecond);
        EXPECT_EQ(read_count1(), 999 - k) << k;
        EXPECT_EQ(*interrupts, 0);
    }
    run_until(start + 1000 * 125 * kMicrosecond);
    EXPECT_EQ(*interrupts, 1);
    EXPECT_EQ(read_count1(), 0xFFFF);
    EXPECT_FALSE(dsp().transfer_active());
    EXPECT_FALSE(dsp().line_high()) << "the handler's read of base+0Eh lowered it";
    run_for(100 * kMillisecond);
    EXPECT_EQ(*interrupts, 1);
    EXPECT_EQ(read_file(config.card_out), voice);
}

// A machine that catches up many sample periods in one run (a window's
// does, every few milliseconds) moves each byte in its own time among the
// other devices' events: one due between two bytes sees the block as it
// stands then, one due with a byte (and scheduled before it) runs first,
// and no byte moves beyond the time run to.
TEST_F(Dsp, BytesCaughtUpInOneRunMoveInTheirOwnTimeAmongOtherEvents) {
    build();
    const std::uint32_t at = 0x2F000;
    reset_dsp();
    program_channel1(at, 1000, 0x49);
    start_block(0x14, 1000, 131);
    const pc::nanoseconds period = 125 * kMicrosecond;
    // The block's byte k moves at first + k periods (byte 0's event was
    // scheduled before the probes, every later one after them).
    const pc::nanoseconds first = dsp().block_end() - 999 * period;
    ASSERT_GT(first, m().now());
    struct Probe {
        pc::nanoseconds when;
        std::uint32_t left;  // the block's bytes still to move then
    };
    const Probe probes[] = {{first - 1, 1000}, {first, 999}, {first + 9 * period + 1, 990}, {first + 19 * period, 981}};
    std::vector<std::uint32_t> seen(std::size(probes), 0);
    for (std::size_t i = 0; i < std::size(probes); ++i)
        m().scheduler().at(probes[i].when, [this, &seen, i] { seen[i] = dsp().bytes_left(); });
    // Run to just before byte 29 (bytes 19 to 28 in one event's run).
    m().advance(first + 29 * period - 1 - m().now());
    for (std::size_t i = 0; i < std::size(probes); ++i)
        EXPECT_EQ(seen[i], probes[i].left) << "at " << (probes[i].when - first) << " ns";
    EXPECT_EQ(dsp().bytes_left(), 971u);
    m().advance(1);
    EXPECT_EQ(dsp().bytes_left(), 970u);
    EXPECT_EQ(read_count1(), 999 - 30);
}

// Recording from a raw --card-in file: the k-th byte stored is the k-th byte
// of the file; the file runs on from one block to the next and gives 128
// after its end.
TEST_F(Dsp, InputBlocksStoreTheCardInFileInOrder) {
    pc::Config config;
    config.card_in = temp_path("in.raw");
    std::vector<std::uint8_t> sound(300);
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::uint8_t>(255 - i);
    write_file(config.card_in, sound);
    build(config);
    int* interrupts = count_interrupts(7);
    reset_dsp();

    // The first block ends at a page end: 0xFF38 + 200 = 0x10000.
    program_channel1(0x1FF38, 200, 0x45);
    start_block(0x24, 200, 131);
    run_for(200 * 125 * kMicrosecond);
    EXPECT_EQ(*interrupts, 1);
    program_channel1(0x20000, 150, 0x45);
    start_block(0x24, 150, 131);
    run_for(150 * 125 * kMicrosecond);
    EXPECT_EQ(*interrupts, 2);

    for (std::uint32_t i = 0; i < 200; ++i) ASSERT_EQ(m().memory().read(0x1FF38 + i), sound[i]) << i;
    for (std::uint32_t i = 0; i < 150; ++i) {
        std::uint8_t want = 200 + i < sound.size() ? sound[200 + i] : 128;
        ASSERT_EQ(m().memory().read(0x20000 + i), want) << i;
    }
    EXPECT_EQ(m().memory().read(0x20000 + 150), 0) << "nothing past the block";
}

// Halt keeps the block where it is; continue goes on with the same block.
TEST_F(Dsp, HaltAndContinueResumeTheSameBlock) {
    pc::Config config;
    config.card_out = temp_path("out.raw");
    build(config);
    std::vector<std::uint8_t> voice(400);
    for (std::size_t i = 0; i < voice.size(); ++i) voice[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    for (std::size_t i = 0; i < voice.size(); ++i)
        m().memory().write(0x30000 + static_cast<std::uint32_t>(i), voice[i]);
    int* interrupts = count_interrupts(7);
    reset_dsp();
    // Halting and continuing with no block running does nothing.
    ASSERT_TRUE(send(0xD0));
    EXPECT_FALSE(dsp().halted());
    ASSERT_TRUE(send(0xD4));
    EXPECT_FALSE(dsp().transfer_active());
    program_channel1(0x30000, 400, 0x49);
    start_block(0x14, 400, 156);  // 100 us a sample
    run_for(150 * 100 * kMicrosecond);
    ASSERT_TRUE(send(0xD0));
    EXPECT_TRUE(dsp().halted());
    const std::uint16_t at_halt = read_count1();
    EXPECT_GT(at_halt, 200);
    EXPECT_LT(at_halt, 260);
    run_for(500 * kMillisecond);
    EXPECT_EQ(read_count1(), at_halt) << "nothing moves while halted";
    EXPECT_EQ(dsp().bytes_left(), at_halt + 1u);
    EXPECT_EQ(*interrupts, 0);
    ASSERT_TRUE(send(0xD4));
    run_for((at_halt + 1) * 100 * kMicrosecond);
    EXPECT_EQ(*interrupts, 1);
    EXPECT_EQ(read_file(config.card_out), voice);
}

// A channel that cannot give a byte holds the DSP up; nothing is skipped.
TEST_F(Dsp, MaskedChannelHoldsTheBlockUntilItIsOpened) {
    pc::Config config;
    config.card_out = temp_path("out.raw");
    build(config);
    std::vector<std::uint8_t> voice{10, 20, 30, 40, 50};
    for (std::size_t i = 0; i < voice.size(); ++i)
        m().memory().write(0x40000 + static_cast<std::uint32_t>(i), voice[i]);
    int* interrupts = count_interrupts(7);
    reset_dsp();
    program_channel1(0x40000, 5, 0x49);
    out(0x0A, 0x05);  // masked again before the DSP starts
    start_block(0x14, 5, 131);
    run_for(10 * kMillisecond);
    EXPECT_EQ(dsp().bytes_left(), 5u);
    EXPECT_EQ(in(0x08) & 0x20, 0x20) << "the card's request shows at the controller";
    out(0x0A, 0x01);
    run_for(5 * 125 * kMicrosecond);
    EXPECT_EQ(*interrupts, 1);
    EXPECT_EQ(read_file(config.card_out), voice);
}

// Each line reaches its vector: the master's lines directly, line 10 on the
// slave (vector 72h) through the cascade.  The line is raised again by the
// next block only after base+0Eh has lowered it.
TEST_F(Dsp, TheCardsLineReachesItsVector) {
    const int lines[] = {2, 3, 5, 7, 10};
    for (int line : lines) {
        SCOPED_TRACE(line);
        pc::Config config;
        config.card_irq = line;
        config.card_port = 0x240;
        build(config);
        int* interrupts = count_interrupts(line, 0x24E);
        reset_dsp(0x240);
        for (int block = 1; block <= 2; ++block) {
            program_channel1(0x9000, 1, 0x49);
            ASSERT_TRUE(send(0x14, 0x240));
            ASSERT_TRUE(send(0x00, 0x240));
            ASSERT_TRUE(send(0x00, 0x240));
            run_for(2 * kMillisecond);
            EXPECT_EQ(*interrupts, block);
        }
    }
}

TEST_F(Dsp, OtherCommandsAreTakenWithTheirArgumentBytes) {
    build();
    reset_dsp();
    ASSERT_TRUE(send(0xE1));
    EXPECT_GE(in(0x22E), 0x80);
    EXPECT_EQ(in(0x22A), 2);
    EXPECT_EQ(in(0x22A), 1);
    EXPECT_LT(in(0x22E), 0x80);
    // 10h takes one byte (here D1h, which must not switch the speaker on),
    // 80h two; an unknown command none.
    for (std::uint8_t b : {0x10, 0xD1, 0x80, 0xD1, 0xD1, 0x99}) ASSERT_TRUE(send(b));
    EXPECT_FALSE(dsp().speaker_on());
    // Every command taken without acting on it, with its bytes: each byte is
    // D1h, then D3h (speaker off) follows: a byte too few switches the
    // speaker on, one too many is taken as the command D3h's own.
    const struct {
        std::uint8_t command;
        int bytes;
    } taken[] = {{0x10, 1}, {0x38, 1}, {0xE0, 1}, {0xE4, 1}, {0x16, 2}, {0x17, 2}, {0x48, 2},
                 {0x74, 2}, {0x75, 2}, {0x76, 2}, {0x77, 2}, {0x80, 2}, {0x99, 0}};
    for (const auto& t : taken) {
        SCOPED_TRACE(static_cast<int>(t.command));
        ASSERT_TRUE(send(t.command));
        for (int i = 0; i < t.bytes; ++i) ASSERT_TRUE(send(0xD1));
        EXPECT_FALSE(dsp().speaker_on());
        ASSERT_TRUE(send(0xD1));
        EXPECT_TRUE(dsp().speaker_on()) << "the next byte is a command";
        ASSERT_TRUE(send(0xD3));
    }
    while (in(0x22E) >= 0x80) (void)in(0x22A);  // E0h's answer
    ASSERT_TRUE(send(0xD1));
    EXPECT_TRUE(dsp().speaker_on());
    ASSERT_TRUE(send(0xD3));
    EXPECT_FALSE(dsp().speaker_on());
    ASSERT_TRUE(send(0x40));
    ASSERT_TRUE(send(225));
    EXPECT_EQ(dsp().sample_period(), 31 * kMicrosecond);
}

// A reset stops a running block, lowers the line and turns the speaker off.
TEST_F(Dsp, ResetStopsTheBlock) {
    build();
    int* interrupts = count_interrupts(7);
    reset_dsp();
    ASSERT_TRUE(send(0xD1));
    program_channel1(0x9000, 100, 0x49);
    start_block(0x14, 100, 131);
    run_for(20 * 125 * kMicrosecond);
    const std::uint16_t left = read_count1();
    EXPECT_EQ(reset_dsp(), 0xAA);
    EXPECT_FALSE(dsp().transfer_active());
    EXPECT_FALSE(dsp().speaker_on());
    run_for(100 * kMillisecond);
    EXPECT_EQ(read_count1(), left);
    EXPECT_EQ(*interrupts, 0);
}

// The next output block after the card's end-of-block interrupt: headless it
// starts one sample period after its command, as it always has; in a window
// (host time), a block started within 2 ms of the last byte keeps that
// byte's sample grid, so a host that takes the interrupt late holds nothing.
class DspNextBlock : public SoundTest {
protected:
    static constexpr pc::nanoseconds kPeriod = 125 * kMicrosecond;  // tc 131
    // Plays a 4-byte block and lets it end; the time of its last byte.
    pc::nanoseconds play_first_block() {
        program_channel1(0x10000, 8, 0x49);
        start_block(0x14, 4);
        const pc::nanoseconds last = dsp().block_end();
        while (dsp().block_end() != pc::kNever) wait_a_little();
        return last;
    }
    void wait_a_little() {
        if (m().realtime())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        else
            m().advance(10 * kMicrosecond);
        m().sync();
    }
    void wait_until(pc::nanoseconds t) {
        while (m().now() < t) wait_a_little();
    }
    // 14h for 4 bytes; the time just before its last argument byte.
    pc::nanoseconds start_second_block() {
        EXPECT_TRUE(send(0x14));
        EXPECT_TRUE(send(3));
        const pc::nanoseconds before = m().now();
        EXPECT_TRUE(send(0));
        return before;
    }
};

TEST_F(DspNextBlock, HeadlessStartsOnePeriodAfterItsCommand) {
    build();
    reset_dsp();
    const pc::nanoseconds last = play_first_block();
    wait_until(last + 600 * kMicrosecond);
    const pc::nanoseconds before = start_second_block();
    // The command's own bus cycles come between `before` and the start.
    EXPECT_GT(dsp().block_end(), before + 4 * kPeriod);
    EXPECT_LT(dsp().block_end(), before + 4 * kPeriod + 20 * kMicrosecond);
}

TEST_F(DspNextBlock, InAWindowABlockStartedSoonKeepsTheSampleGrid) {
    build();
    reset_dsp();
    m().set_realtime(true);
    const pc::nanoseconds last = play_first_block();
    wait_until(last + 600 * kMicrosecond);
    const pc::nanoseconds before = start_second_block();
    if (before - last > 1900 * kMicrosecond) GTEST_SKIP() << "the host took over 1.9 ms to send three bytes";
    EXPECT_EQ(dsp().block_end(), last + 4 * kPeriod);
}

TEST_F(DspNextBlock, InAWindowABlockStartedLaterStartsAfresh) {
    build();
    reset_dsp();
    m().set_realtime(true);
    const pc::nanoseconds last = play_first_block();
    wait_until(last + 2100 * kMicrosecond);
    const pc::nanoseconds before = start_second_block();
    EXPECT_GT(dsp().block_end(), before + 4 * kPeriod);
}

// The bridge's own rule, at its edges: a block started up to 2 ms after the
// last byte (at 125 us a sample) keeps the grid, one started a nanosecond
// later, or with no byte before it, starts a sample period from now.
TEST(DspBlockBridge, UpToTwoMillisecondsAfterTheLastByteTheGridIsKept) {
    using pc::SoundBlaster;
    const pc::nanoseconds p = 125 * kMicrosecond, last = 10 * kMillisecond;
    struct Case {
        pc::nanoseconds now, last_byte, first;
    } cases[] = {
        {last + 100 * kMicrosecond, last, last + p},
        {last + 2 * kMillisecond, last, last + p},
        {last + 2 * kMillisecond + 1, last, last + 2 * kMillisecond + 1 + p},
        {last + 5 * kMillisecond, last, last + 5 * kMillisecond + p},
        {last, last, last + p},
        {last + 100 * kMicrosecond, -1, last + 100 * kMicrosecond + p},
        {0, 0, p},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.now) + " after " + std::to_string(c.last_byte));
        EXPECT_EQ(SoundBlaster::output_block_start(c.now, c.last_byte, p), c.first);
    }
}

}  // namespace
