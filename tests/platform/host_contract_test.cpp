// What a host sees of the machine through host.h: the frame and its change
// counter, the pointer, input, when the machine next needs to run, and the
// sound devices handed over with the host.
#include "sound_rig.h"

#include <string>
#include <vector>

#include "graphics_device.h"
#include "host.h"
#include "audio_in.h"
#include "mouse_driver.h"
#include "scheduler.h"
#include "speaker.h"

namespace {

using pc::kMillisecond;
using Contract = sound_rig::SoundTest;

// While sound plays, the machine wants to run again when the card's block
// ends (its interrupt), and at most 5 ms later; otherwise only input moves it.
TEST_F(Contract, NextRunIsTheBlockEndWhileTheCardPlaysAndNeverWhileQuiet) {
    build();
    reset_dsp();
    EXPECT_EQ(m().port().next_run(), pc::kNever);
    for (std::uint32_t i = 0; i < 100; ++i) m().memory().write(0x10000 + i, 0x80);
    program_channel1(0x10000, 100, 0x49);
    start_block(0x14, 100, 131);  // 8000 a second: 125 us a byte, 12.5 ms in all
    const pc::nanoseconds started = m().now();
    EXPECT_EQ(m().port().next_run(), m().now() + 5 * kMillisecond) << "the block ends later than 5 ms from now";
    run_until(started + 10 * kMillisecond);
    const pc::nanoseconds end = dsp().block_end();
    EXPECT_GT(end, m().now());
    EXPECT_LT(end, m().now() + 5 * kMillisecond);
    EXPECT_EQ(m().port().next_run(), end);
    run_until(end + kMillisecond);
    EXPECT_FALSE(dsp().transfer_active());
    EXPECT_EQ(m().port().next_run(), pc::kNever) << "the block is over";
}

TEST_F(Contract, FramePointerAndInput) {
    pc::Config c;
    c.mouse = true;
    machine_ = pc::build_pc(c);
    pc::Frame f = m().port().frame();
    ASSERT_NE(f.pixels, nullptr);
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 480);
    EXPECT_EQ(f.colours, 16);
    EXPECT_EQ(f.palette[14], 0xFFFF55u);
    m().graphics()->init(nullptr, nullptr);  // graphics mode: the screen may be drawn
    const std::uint64_t before = m().port().frame().generation;
    m().graphics()->put_pixel(3, 4, 9);
    f = m().port().frame();
    EXPECT_NE(f.generation, before);
    EXPECT_EQ(f.pixels[4 * 640 + 3], 9);

    EXPECT_TRUE(m().port().pointer().fitted);
    m().port().mouse_move(100, 200);
    EXPECT_EQ(m().port().pointer().x, 100);
    EXPECT_EQ(m().port().pointer().y, 200);
    m().port().mouse_button(0, true);
    EXPECT_EQ(m().mouse()->buttons(), 1u);
    m().port().mouse_button(0, false);

    EXPECT_FALSE(m().port().key_waiting());
    EXPECT_TRUE(m().port().key('a', 0x1E));
    EXPECT_TRUE(m().port().key_waiting());
}

TEST_F(Contract, NoMouseDriverMeansNoPointer) {
    build();  // the sound rig fits no mouse driver
    EXPECT_FALSE(m().port().pointer().fitted);
    m().port().mouse_move(10, 10);  // nothing to move: no harm
    m().port().mouse_button(0, true);
    EXPECT_FALSE(m().port().pointer().shown);
}

// A host's sound devices reach the machine's output and input with the
// host, and are let go when the host goes.
class FakeSink final : public pc::AudioSink {
public:
    Opened open(int rate, pc::AudioSource& source) override {
        ++opens;
        source_ = &source;
        return {rate, 240, {}};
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
    ASSERT_TRUE(send(0xD1));  // in machine time (a script's run) no sound opens the device
    ASSERT_TRUE(send(0xD3));
    EXPECT_EQ(host.sink.opens, 0);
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
    // Without a host's sink a sound in real time opens nothing.
    ASSERT_TRUE(send(0xD3));
    ASSERT_TRUE(send(0xD1));
    EXPECT_FALSE(m().audio_out()->device_open());
    EXPECT_EQ(host.sink.opens, 1);
}

// next_run() is the earliest deadline any device has set: the PC
// speaker's tone keeps the sound's 5 ms pace as the card does, and a
// device's interrupt time counts whichever device it is.
TEST_F(Contract, NextRunIsTheEarliestDeadlineOfAnyDevice) {
    build();
    EXPECT_EQ(m().port().next_run(), pc::kNever);
    m().speaker()->sound(440);
    EXPECT_EQ(m().port().next_run(), m().now() + 5 * kMillisecond);
    EXPECT_EQ(m().port().next_interrupt(), pc::kNever) << "a tone interrupts nothing";
    run_for(20 * kMillisecond);
    EXPECT_EQ(m().port().next_run(), m().now() + 5 * kMillisecond) << "the pace holds while the tone plays";
    m().speaker()->nosound();
    EXPECT_EQ(m().port().next_run(), pc::kNever);

    const pc::Scheduler::DeadlineId other = m().scheduler().add_deadline();
    const pc::nanoseconds due = m().now() + 2 * kMillisecond;
    m().scheduler().set_deadline(other, due);
    EXPECT_EQ(m().port().next_run(), due);
    EXPECT_EQ(m().port().next_interrupt(), due);
    m().speaker()->sound(440);
    EXPECT_EQ(m().port().next_run(), due) << "sooner than the pace";
    m().scheduler().set_deadline(other, m().now() + 9 * kMillisecond);
    EXPECT_EQ(m().port().next_run(), m().now() + 5 * kMillisecond) << "the pace, sooner than the interrupt";
    m().speaker()->nosound();
    m().scheduler().clear_deadline(other);
    EXPECT_EQ(m().port().next_run(), pc::kNever);
    EXPECT_EQ(m().port().next_interrupt(), pc::kNever);
}

// A device that does not open says why, in one line, the same way for the
// output and the capture device, and the machine goes on without it.
class RefusingSink final : public pc::AudioSink {
public:
    Opened open(int, pc::AudioSource&) override {
        ++opens;
        return {0, 0, "the device is busy"};
    }
    void close() override {}
    int opens = 0;
};
class RefusingCapture final : public pc::CaptureSource {
public:
    Opened open(int, pc::CaptureSink&) override { return {0, 0, "nothing to record from"}; }
    void close() override {}
};
class RefusingHost final : public pc::Host {
public:
    bool realtime() const override { return true; }
    void idle() override {}
    bool open_display() override { return true; }
    pc::AudioSink* audio_sink() override { return &sink; }
    pc::CaptureSource* capture_source() override { return &capture; }
    RefusingSink sink;
    RefusingCapture capture;
};

TEST_F(Contract, ADeviceThatDoesNotOpenSaysWhyOnce) {
    build();
    reset_dsp();
    RefusingHost host;
    m().set_host(&host);
    m().set_realtime(true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(send(0xD1));  // the first sound asks for the output
    ASSERT_TRUE(send(0xD3));
    ASSERT_TRUE(send(0xD1));  // asked once only
    m().audio_in()->start(8000);
    const std::string err = testing::internal::GetCapturedStderr();
    m().set_host(nullptr);
    EXPECT_EQ(host.sink.opens, 1);
    EXPECT_FALSE(m().audio_out()->device_open());
    EXPECT_EQ(err,
              "zeb: no sound output (the device is busy); going on silently\n"
              "zeb: the card's input has no capture device (nothing to record from); it records silence\n");
}

}  // namespace

// A capture device that does not open (a refused microphone) leaves that
// recording silent, is not asked again while it lasts, and is asked again
// at the next recording, which then hears it.
class RefusingThenOpening final : public pc::CaptureSource {
public:
    Opened open(int, pc::CaptureSink& sink) override {
        if (++opens <= refusals) return {0, 0, "not allowed"};
        sink_ = &sink;
        return {8000, 0, {}};
    }
    void close() override { sink_ = nullptr; }
    void feed(float v, int n) {
        std::vector<float> frames(static_cast<std::size_t>(n), v);
        if (sink_) sink_->push(frames.data(), frames.size());
    }
    int opens = 0, refusals = 1;
    pc::CaptureSink* sink_ = nullptr;
};
class CaptureHost final : public pc::Host {
public:
    bool realtime() const override { return true; }
    void idle() override {}
    bool open_display() override { return true; }
    pc::CaptureSource* capture_source() override { return &capture; }
    RefusingThenOpening capture;
};

TEST_F(Contract, ACaptureDeviceThatDidNotOpenIsAskedAgainAtTheNextRecording) {
    build();
    CaptureHost host;
    m().set_host(&host);
    m().set_realtime(true);
    pc::AudioIn& in = *m().audio_in();
    testing::internal::CaptureStderr();
    in.start(8000);
    EXPECT_EQ(host.capture.opens, 1);
    EXPECT_FALSE(in.capturing());
    EXPECT_EQ(in.next_sample(), 128) << "a refused device is silence";
    in.start(8000);  // the same recording's next block
    EXPECT_EQ(host.capture.opens, 1) << "asked again within one recording";
    in.stop();
    EXPECT_EQ(host.capture.opens, 1) << "asked at the recording's end";
    in.start(8000);  // the next recording
    EXPECT_EQ(host.capture.opens, 2) << "not asked again at the next recording";
    ASSERT_TRUE(in.capturing());
    host.capture.feed(0.5f, 4000);
    int last = 0;
    for (int i = 0; i < 2000; ++i) last = in.next_sample();
    EXPECT_EQ(last, 192) << "the device opened the second time is not what the recording hears";
    in.stop();
    const std::string err = testing::internal::GetCapturedStderr();
    m().set_host(nullptr);
    EXPECT_EQ(err, "zeb: the card's input has no capture device (not allowed); it records silence\n");
}
