// The sound paths: WAV files on the card's input, the mixer (DSP resampled,
// PC speaker square wave, the DSP's speaker switch), the notices, and the
// realtime path through SDL's dummy audio driver.
#include "sound_rig.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

#include "host/sdl_audio.h"
#include "platform/dos.h"
#include "platform/wav.h"

namespace {

using pc::kMicrosecond;
using pc::kMillisecond;
using sound_rig::read_file;
using sound_rig::SoundTest;
using sound_rig::temp_path;
using sound_rig::write_file;

void put16(std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// A WAV file of interleaved samples (8-bit unsigned or 16-bit signed).
std::vector<std::uint8_t> make_wav(int rate, int channels, int bits, const std::vector<int>& samples,
                                   int format = 1, bool with_data = true) {
    std::vector<std::uint8_t> data;
    for (int s : samples) {
        if (bits == 8)
            data.push_back(static_cast<std::uint8_t>(s));
        else
            put16(data, static_cast<unsigned>(s) & 0xFFFF);
    }
    std::vector<std::uint8_t> w{'R', 'I', 'F', 'F'};
    put32(w, static_cast<std::uint32_t>(36 + data.size()));
    for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<std::uint8_t>(c));
    put32(w, 16);
    put16(w, static_cast<unsigned>(format));
    put16(w, static_cast<unsigned>(channels));
    put32(w, static_cast<std::uint32_t>(rate));
    put32(w, static_cast<std::uint32_t>(rate * channels * bits / 8));
    put16(w, static_cast<unsigned>(channels * bits / 8));
    put16(w, static_cast<unsigned>(bits));
    // A chunk the reader must step over.
    for (char c : std::string("LIST")) w.push_back(static_cast<std::uint8_t>(c));
    put32(w, 3);
    w.insert(w.end(), {'a', 'b', 'c', 0});  // odd size, padded
    if (with_data) {
        for (char c : std::string("data")) w.push_back(static_cast<std::uint8_t>(c));
        put32(w, static_cast<std::uint32_t>(data.size()));
        w.insert(w.end(), data.begin(), data.end());
    }
    return w;
}

class Audio : public SoundTest {
protected:
    // Records `n` bytes at 8000 samples per second into physical 50000h.
    std::vector<std::uint8_t> record(std::size_t n, std::uint32_t at = 0x50000) {
        program_channel1(at, static_cast<std::uint32_t>(n), 0x45);
        start_block(0x24, static_cast<std::uint32_t>(n), 131);
        run_for(static_cast<pc::nanoseconds>(n) * 125 * kMicrosecond);
        std::vector<std::uint8_t> got;
        for (std::size_t i = 0; i < n; ++i) got.push_back(m().memory().read(at + static_cast<std::uint32_t>(i)));
        return got;
    }
};

// A sine of `hz` at `level` (1 = full scale) as 16-bit samples at `rate`.
std::vector<int> tone16(double hz, double level, int rate, int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] =
            static_cast<int>(std::lround(32768 * level * std::sin(2 * M_PI * hz * i / rate)));
    return v;
}

std::vector<int> plus(std::vector<int> a, const std::vector<int>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    return a;
}

// A 1 kHz tone at half of full scale recorded at 8000: its 8-sample cycle
// (0, 45.25, 64, 45.25, 0, ... steps of 1/128 from the zero line).
std::vector<std::uint8_t> tone_cycles(int cycles) {
    std::vector<std::uint8_t> v;
    for (int c = 0; c < cycles; ++c) v.insert(v.end(), {128, 173, 192, 173, 128, 83, 64, 83});
    return v;
}

// --card-in WAV files are converted to the card's rate (8000 here), mono,
// unsigned 8-bit: sample for sample when the rates are equal, band-limited
// otherwise (compared from sample `from` on, past the converter's start).
TEST_F(Audio, WavFilesOnTheInputAreConvertedToTheCardsRate) {
    struct Case {
        const char* name;
        int rate, channels, bits;
        std::vector<int> samples;
        std::vector<std::uint8_t> expected;
        std::size_t from = 0;
    };
    const Case cases[] = {
        {"8-bit mono at the card's rate", 8000, 1, 8, {0, 50, 128, 200, 255}, {0, 50, 128, 200, 255, 128, 128}},
        {"16-bit stereo averaged", 8000, 2, 16,
         {0x4000, -0x4000, 0x4000, 0x4000, 32767, 32767, -32768, -32768, -256, -256},
         {128, 192, 255, 0, 127, 128}},
        {"16 kHz: a 1 kHz tone kept, a 6 kHz one (above the card's 4 kHz) removed", 16000, 1, 16,
         plus(tone16(1000, 0.5, 16000, 1600), tone16(6000, 0.25, 16000, 1600)), tone_cycles(4), 64},
        {"4 kHz: a 1 kHz tone filled in between the file's samples", 4000, 1, 16, tone16(1000, 0.5, 4000, 400),
         tone_cycles(4), 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Config config;
        config.card_in = temp_path("in.wav");
        write_file(config.card_in, make_wav(c.rate, c.channels, c.bits, c.samples));
        build(config);
        EXPECT_EQ(m().audio_in()->source(), pc::AudioIn::Source::WavFile);
        reset_dsp();
        std::vector<std::uint8_t> got = record(c.from + c.expected.size());
        EXPECT_EQ(std::vector<std::uint8_t>(got.begin() + static_cast<long>(c.from), got.end()), c.expected);
    }
}

// Files that start like a WAV but cannot be read are taken as raw bytes,
// with a notice; so is anything else.
TEST_F(Audio, UnreadableWavFilesAreTakenRawWithANotice) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        bool notice;
    };
    const Case cases[] = {
        {"no data chunk", make_wav(8000, 1, 8, {1, 2}, 1, false), true},
        {"ADPCM", make_wav(8000, 1, 8, {1, 2}, 2), true},
        {"12-bit", make_wav(8000, 1, 12, {}, 1), true},
        {"not RIFF", {'R', 'I', 'F', 'X', 1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Config config;
        config.card_in = temp_path("in.wav");
        write_file(config.card_in, c.file);
        testing::internal::CaptureStderr();
        build(config);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(m().audio_in()->source(), pc::AudioIn::Source::RawFile);
        EXPECT_EQ(!err.empty(), c.notice) << err;
        if (c.notice) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        }
        reset_dsp();
        EXPECT_EQ(record(4), std::vector<std::uint8_t>(c.file.begin(), c.file.begin() + 4));
    }
}

// Without --card-in and without a capture device the card records silence,
// and says so once per run.
TEST_F(Audio, MissingInputRecordsSilenceWithOneNotice) {
    for (bool missing_file : {false, true}) {
        SCOPED_TRACE(missing_file);
        pc::Config config;
        if (missing_file) config.card_in = temp_path("no/such/file.raw");
        testing::internal::CaptureStderr();
        build(config);
        reset_dsp();
        EXPECT_EQ(record(10), std::vector<std::uint8_t>(10, 128));
        EXPECT_EQ(record(10, 0x60000), std::vector<std::uint8_t>(10, 128));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// The mixer, run without a device: the DSP's samples scaled and
// interpolated, the speaker's square wave added, the DSP silent while its
// speaker is off.
class Mixer : public SoundTest {
protected:
    static constexpr int kRate = 48000;
    void SetUp() override {
        build();
        m().audio_out()->start_mixer(kRate);
        reset_dsp();
    }
    // Everything rendered up to now, pulled as the device would.
    std::vector<float> drain() {
        m().audio_out()->render_until(m().now());
        std::vector<float> v(m().audio_out()->buffered_frames());
        std::size_t got = m().audio_out()->pull(v.data(), v.size());
        v.resize(got);
        return v;
    }
    // A block of `n` copies of `value` at 8000 samples per second.
    void play_constant(std::uint8_t value, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i) m().memory().write(0x70000 + i, value);
        program_channel1(0x70000, n, 0x49);
        start_block(0x14, n, 131);
    }
    static std::set<float> levels(const std::vector<float>& v, std::size_t from) {
        std::set<float> s;
        for (std::size_t i = from; i < v.size(); ++i) s.insert(std::round(v[i] * 1000) / 1000);
        return s;
    }
};

TEST_F(Mixer, SpeakerSquareWaveMixesWithTheDsp) {
    const float g = pc::AudioOut::kSpeakerGain;
    const float d = pc::AudioOut::kDspGain * 0.5f;  // byte 192: half scale up
    zeb::sound(1000);
    run_for(30 * kMillisecond);
    std::vector<float> v = drain();
    ASSERT_GT(v.size(), 1000u);
    EXPECT_EQ(levels(v, 300), (std::set<float>{-g, g})) << "after the first few ms before sound()";
    // About 1000 Hz: a change of sign every 24 frames at 48 kHz.
    int changes = 0;
    for (std::size_t i = 301; i < v.size(); ++i) changes += (v[i] > 0) != (v[i - 1] > 0);
    EXPECT_NEAR(changes, 2.0 * (v.size() - 301) / 48.0, 2.0);

    // DSP speaker off: the DSP's block is not heard.
    play_constant(192, 400);
    run_for(20 * kMillisecond);
    EXPECT_EQ(levels(drain(), 10), (std::set<float>{-g, g}));
    // Speaker on: the DSP's level with the square wave on top.
    ASSERT_TRUE(send(0xD1));
    run_for(20 * kMillisecond);
    v = drain();
    EXPECT_EQ(levels(v, v.size() / 2), (std::set<float>{std::round((d - g) * 1000) / 1000,
                                                       std::round((d + g) * 1000) / 1000}));
    zeb::nosound();
    run_for(10 * kMillisecond);
    v = drain();
    EXPECT_EQ(levels(v, v.size() / 2), (std::set<float>{std::round(d * 1000) / 1000}));
}

TEST_F(Mixer, DspSamplesAreInterpolatedToTheHostRate) {
    ASSERT_TRUE(send(0xD1));
    // A rising ramp of 200 samples at 8000 a second: six host frames a sample.
    for (std::uint32_t i = 0; i < 200; ++i) m().memory().write(0x70000 + i, static_cast<std::uint8_t>(28 + i));
    program_channel1(0x70000, 200, 0x49);
    start_block(0x14, 200, 131);
    run_for(25 * kMillisecond);
    std::vector<float> v = drain();
    // Inside the ramp the frames rise steadily and take in-between levels.
    std::size_t first = 0;
    while (first < v.size() && v[first] > -0.6f) ++first;  // the DAC's jump to the first sample
    ASSERT_LT(first + 1000, v.size());
    std::set<float> seen;
    for (std::size_t i = first + 1; i < first + 1000; ++i) {
        ASSERT_GE(v[i], v[i - 1] - 1e-6f) << i;
        ASSERT_LE(v[i] - v[i - 1], 0.8f / 128 / 5) << i;  // no steps of a whole sample
        seen.insert(v[i]);
    }
    EXPECT_GT(seen.size(), 900u);
}

// The window host's sound devices (they outlive every machine of the test).
pc::SdlAudioSink& window_sink() {
    static pc::SdlAudioSink sink;
    return sink;
}
pc::SdlCaptureSource& window_capture() {
    static pc::SdlCaptureSource source;
    return source;
}

// Whether the window host's devices open at all under SDL's dummy driver,
// asked of the host directly and before the program's own path runs, so a
// fault in that path fails the test instead of turning it into a skip.
bool dummy_output_opens() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Silence final : pc::AudioSource {
        std::size_t pull(float* out, std::size_t frames) override {
            std::fill_n(out, frames, 0.0f);
            return frames;
        }
    } silence;
    const bool opened = window_sink().open(48000, silence).rate > 0;
    window_sink().close();
    return opened;
}
bool dummy_capture_opens() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Drop final : pc::CaptureSink {
        void push(const std::uint8_t*, std::size_t) override {}
    } drop;
    std::string why;
    const bool opened = window_capture().open(8000, drop, why);
    window_capture().close();
    return opened;
}

// In a window the device is opened at the first sound and drained by its
// callback; the dummy driver stands in for a sound card.
TEST_F(Audio, RealtimeOutputReachesTheDeviceWithoutGaps) {
    if (!dummy_output_opens()) GTEST_SKIP() << "SDL could not open its dummy audio device";
    pc::Config config;
    config.card_out = temp_path("out.raw");
    build(config);
    reset_dsp();
    m().set_realtime(true);
    m().audio_out()->set_sink(&window_sink());
    const std::uint32_t n = 4800;  // 0.6 s at 8000
    for (std::uint32_t i = 0; i < n; ++i) m().memory().write(0x10000 + i, static_cast<std::uint8_t>(i));
    EXPECT_FALSE(m().audio_out()->device_open()) << "no device before the first sound";
    ASSERT_TRUE(send(0xD1));
    ASSERT_TRUE(m().audio_out()->device_open()) << "speaker on opens the device";
    program_channel1(0x10000, n, 0x49);
    start_block(0x14, n, 131);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m().sync();
    }
    EXPECT_FALSE(dsp().transfer_active());
    EXPECT_TRUE(m().audio_out()->device_open()) << "kept a moment after the last sound, not closed at once";
    pc::AudioOut::Stats s = m().audio_out()->stats();
    EXPECT_GT(s.callbacks, 40u);
    EXPECT_GT(s.frames_played, static_cast<std::uint64_t>(0.7 * m().audio_out()->rate()));
    // A broken stream gaps on every callback; a host busy with other work can
    // stall this process once or twice, which the benchmark measures instead.
    EXPECT_LE(s.gaps, 2u);
    EXPECT_EQ(read_file(config.card_out).size(), n);

    // A second after the last sound the device is given back, so a program
    // waiting at its menu costs the host nothing; the next sound reopens it.
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
    while (std::chrono::steady_clock::now() < quiet && m().audio_out()->device_open()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m().sync();
    }
    EXPECT_FALSE(m().audio_out()->device_open());
    ASSERT_TRUE(send(0xD3));
    ASSERT_TRUE(send(0xD1));
    EXPECT_TRUE(m().audio_out()->device_open());
}

// In a window a recording opens the capture device and the reset after it
// closes it again.
TEST_F(Audio, RealtimeRecordingOpensAndClosesTheCaptureDevice) {
    if (!dummy_capture_opens()) GTEST_SKIP() << "SDL could not open its dummy capture device";
    build();
    reset_dsp();
    m().set_realtime(true);
    m().audio_in()->set_source(&window_capture());
    program_channel1(0x10000, 800, 0x45);
    EXPECT_FALSE(m().audio_in()->capturing()) << "no capture before the recording starts";
    start_block(0x24, 800, 131);
    ASSERT_TRUE(m().audio_in()->capturing()) << "the recording opens the capture device";
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m().sync();
    }
    EXPECT_FALSE(dsp().transfer_active());
    EXPECT_EQ(m().memory().read(0x10000 + 799), 128) << "the dummy device hears silence";
    reset_dsp();
    EXPECT_FALSE(m().audio_in()->capturing());
}

}  // namespace
