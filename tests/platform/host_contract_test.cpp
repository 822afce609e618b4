// What a host sees of the machine through host.h: the frame and its change
// counter, the pointer, input, when the machine next needs to run, and the
// sound devices handed over with the host.
#include "sound_rig.h"

#include <string>

#include "graphics_device.h"
#include "host.h"
#include "mouse_driver.h"

namespace {

using pc::kMillisecond;
using Contract = sound_rig::SoundTest;

// While sound plays, the machine wants to run again when the card's block
// ends (its interrupt), and at most 5 ms later; otherwise only input moves it.
TEST_F(Contract, NextRunIsTheBlockEndWhileTheCardPlaysAndNeverWhileQuiet) {
    build();
    reset_dsp();
    EXPECT_EQ(m().next_run(), pc::kNever);
    for (std::uint32_t i = 0; i < 100; ++i) m().memory().write(0x10000 + i, 0x80);
    program_channel1(0x10000, 100, 0x49);
    start_block(0x14, 100, 131);  // 8000 a second: 125 us a byte, 12.5 ms in all
    const pc::nanoseconds started = m().now();
    EXPECT_EQ(m().next_run(), m().now() + 5 * kMillisecond) << "the block ends later than 5 ms from now";
    run_until(started + 10 * kMillisecond);
    const pc::nanoseconds end = dsp().block_end();
    EXPECT_GT(end, m().now());
    EXPECT_LT(end, m().now() + 5 * kMillisecond);
    EXPECT_EQ(m().next_run(), end);
    run_until(end + kMillisecond);
    EXPECT_FALSE(dsp().transfer_active());
    EXPECT_EQ(m().next_run(), pc::kNever) << "the block is over";
}

TEST_F(Contract, FramePointerAndInput) {
    pc::Config c;
    c.mouse = true;
    machine_ = pc::build_pc(c);
    pc::Frame f = m().frame();
    ASSERT_NE(f.pixels, nullptr);
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 480);
    EXPECT_EQ(f.colours, 16);
    EXPECT_EQ(f.palette[14], 0xFFFF55u);
    m().graphics()->init(nullptr, nullptr);  // graphics mode: the screen may be drawn
    const std::uint64_t before = m().frame().generation;
    m().graphics()->put_pixel(3, 4, 9);
    f = m().frame();
    EXPECT_NE(f.generation, before);
    EXPECT_EQ(f.pixels[4 * 640 + 3], 9);

    EXPECT_TRUE(m().pointer().fitted);
    m().mouse_move(100, 200);
    EXPECT_EQ(m().pointer().x, 100);
    EXPECT_EQ(m().pointer().y, 200);
    m().mouse_button(0, true);
    EXPECT_EQ(m().mouse()->buttons(), 1u);
    m().mouse_button(0, false);

    EXPECT_FALSE(m().key_waiting());
    EXPECT_TRUE(m().key('a', 0x1E));
    EXPECT_TRUE(m().key_waiting());
}

TEST_F(Contract, NoMouseDriverMeansNoPointer) {
    build();  // the sound rig fits no mouse driver
    EXPECT_FALSE(m().pointer().fitted);
    m().mouse_move(10, 10);  // nothing to move: no harm
    m().mouse_button(0, true);
    EXPECT_FALSE(m().pointer().shown);
}

// A host's sound devices reach the machine's output and input with the
// host, and are let go when the host goes.
class FakeSink final : public pc::AudioSink {
public:
    Opened open(int rate, pc::AudioSource& source) override {
        ++opens;
        source_ = &source;
        return {rate, 240};
    }
    void close() override {
        ++closes;
        source_ = nullptr;
    }
    int opens = 0, closes = 0;
    pc::AudioSource* source_ = nullptr;
};

class SoundHost final : public pc::Host {
public:
    bool realtime() const override { return true; }
    void idle() override {}
    bool open_display() override { return true; }
    pc::AudioSink* audio_sink() override { return &sink; }
    FakeSink sink;
};

TEST_F(Contract, TheHostsSinkOpensAtTheFirstSoundAndClosesWhenTheHostGoes) {
    build();
    reset_dsp();
    SoundHost host;
    m().set_host(&host);
    m().set_realtime(true);
    EXPECT_EQ(host.sink.opens, 0);
    ASSERT_TRUE(send(0xD1));  // the speaker on: the first sound
    EXPECT_EQ(host.sink.opens, 1);
    ASSERT_NE(host.sink.source_, nullptr);
    float frames[16];
    host.sink.source_->pull(frames, 16);  // the sink's thread may pull at once
    m().set_host(nullptr);
    EXPECT_EQ(host.sink.closes, 1);
    EXPECT_FALSE(m().audio_out()->device_open());
}

}  // namespace
