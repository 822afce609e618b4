// The feed to the audio device, without a device: the clock trim's bound,
// the ring's mark after gaps (it grows to a limit), and the refill to the
// mark before the sound goes on after an under-run.
#include <gtest/gtest.h>

#include <vector>

#include "audio_feed.h"

namespace {

constexpr int kRate = 48000;

void push_frames(pc::AudioFeed& feed, std::size_t n, float level = 0.5f) {
    const std::vector<float> frames(n, level);
    feed.push(frames.data(), frames.size(), 0);
}

// The sound starts exactly when the ring holds `frames`: one frame short, a
// pull of `pull` gives silence and takes nothing; with that one frame more,
// the whole pull at the level pushed.
void expect_start_at(pc::AudioFeed& feed, std::size_t frames, std::size_t pull) {
    std::vector<float> out(pull, -1.0f);
    push_frames(feed, frames - 1);
    EXPECT_EQ(feed.take(out.data(), pull), 0u) << "one frame short: not started";
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[pull - 1], 0.0f);
    EXPECT_EQ(feed.buffered_frames(), frames - 1);
    push_frames(feed, 1);
    EXPECT_EQ(feed.take(out.data(), pull), pull);
    EXPECT_EQ(out[pull - 1], 0.5f);
    EXPECT_EQ(feed.stats().gaps, 0u);
}

// Far from its mark for a long time, the ring is steered by 0.05% and no
// more, either way; at its mark, not at all.
TEST(AudioFeed, TheClockTrimNeverPassesItsBound) {
    pc::AudioFeed feed;
    feed.reset(kRate);
    for (int i = 0; i < 600; ++i) feed.steer(0.1);  // empty for a minute: behind
    EXPECT_DOUBLE_EQ(feed.trim(), 0.0005);

    feed.reset(kRate);
    push_frames(feed, kRate / 2);  // half a second held against a mark of 15 ms: ahead
    for (int i = 0; i < 600; ++i) feed.steer(0.1);
    EXPECT_DOUBLE_EQ(feed.trim(), -0.0005);

    feed.reset(kRate);
    push_frames(feed, 720);  // 15 ms: at the mark
    for (int i = 0; i < 50; ++i) EXPECT_DOUBLE_EQ(feed.steer(0.1), 0.0);
}

// The sound starts once the ring holds its mark (15 ms); a pull that finds
// it short is one gap: the missing frames hold the last level and nothing
// more comes out until the ring holds its mark again, which has grown by
// 5 ms, up to 50 ms.
TEST(AudioFeed, AfterAnUnderRunTheRingFillsToItsGrownMarkBeforeTheSoundGoesOn) {
    pc::AudioFeed feed;
    feed.reset(kRate);
    expect_start_at(feed, 720, 10);
    std::vector<float> out(4096, -1.0f);

    const double marks_ms[] = {20, 25, 30, 35, 40, 45, 50, 50, 50};
    std::uint64_t gaps = 0;
    for (double mark_ms : marks_ms) {
        SCOPED_TRACE(mark_ms);
        // Empty the ring with one pull too many: a gap.
        const std::size_t held = feed.buffered_frames();
        EXPECT_EQ(feed.take(out.data(), held + 5), held);
        EXPECT_EQ(out[held + 4], 0.5f) << "the missing frames hold the last level";
        EXPECT_EQ(feed.stats().gaps, ++gaps);
        EXPECT_DOUBLE_EQ(feed.stats().mark_ms, mark_ms);
        // One frame short of the new mark: still held.
        const auto mark_frames = static_cast<std::size_t>(mark_ms * kRate / 1000);
        push_frames(feed, mark_frames - 1, 0.25f);
        out.assign(out.size(), -1.0f);
        EXPECT_EQ(feed.take(out.data(), 8), 0u);
        EXPECT_EQ(out[7], 0.5f);
        EXPECT_EQ(feed.buffered_frames(), mark_frames - 1) << "nothing taken while it fills";
        push_frames(feed, 1, 0.25f);
        EXPECT_EQ(feed.take(out.data(), 8), 8u);
        EXPECT_EQ(out[0], 0.25f);
        EXPECT_EQ(feed.stats().gaps, gaps) << "a full pull is no gap";
        push_frames(feed, 1, 0.5f);  // the last level of the next round
    }
}

// A device that takes more at a time than the mark (20 ms against 15) finds
// the sound started only once the ring holds the whole of its pull, so its
// first pull is no gap.
TEST(AudioFeed, TheSoundStartsWhenTheRingHoldsTheMarkAndTheWholePull) {
    pc::AudioFeed feed;
    feed.reset(kRate);
    expect_start_at(feed, 960, 960);  // the whole pull, not only the mark
}

// A device whose buffer is larger than the mark (20 ms against 15) finds
// the ring keeping the mark's growth (5 ms) beyond its buffer, so that a
// render a little late leaves no gap; one with a smaller buffer keeps the
// mark as it is.
TEST(AudioFeed, ADeviceBufferLargerThanTheMarkRaisesIt) {
    struct Case {
        int buffer_frames;
        double mark_ms;
    };
    for (const Case c : {Case{240, 15}, Case{480, 15}, Case{720, 20}, Case{960, 25}}) {
        SCOPED_TRACE(c.buffer_frames);
        pc::AudioFeed feed;
        feed.reset(kRate);
        feed.opened(c.buffer_frames, 0);
        EXPECT_DOUBLE_EQ(feed.stats().mark_ms, c.mark_ms);
        expect_start_at(feed, static_cast<std::size_t>(c.mark_ms * kRate / 1000), 10);
    }
}

}  // namespace
