// The sound paths: WAV files on the card's input, the mixer (DSP resampled,
// PC speaker square wave, the DSP's speaker switch), the notices, and the
// realtime path through SDL's dummy audio driver.
#include "sound_rig.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>
#include <tuple>

#include "sdl/sdl_audio.h"
#include "dos.h"
#include "wav.h"

#include "tone_fit.h"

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
std::vector<std::uint8_t> make_wav(int rate, int channels, int bits, const std::vector<int>& samples, int format = 1,
                                   bool with_data = true) {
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
    // The machine built to run in real time with `source` as its capture
    // device, until the guard returned goes (declared after the source, it
    // goes before it, however the test ends).
    struct Plugged {
        pc::AudioIn* in;
        ~Plugged() { in->set_source(nullptr); }
    };
    [[nodiscard]] Plugged plug_in(pc::CaptureSource& source) {
        build();
        m().set_realtime(true);
        m().audio_in()->set_source(&source);
        return Plugged{m().audio_in()};
    }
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
        {"16-bit stereo averaged",
         8000,
         2,
         16,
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
        // The line says why.
        if (missing_file)
            EXPECT_EQ(err.rfind("zeb: --card-in " + config.card_in + ": ", 0), 0u) << err;
        else
            EXPECT_EQ(err,
                      "zeb: the card's input has no --card-in file, and no capture device without a window; "
                      "it records silence\n");
    }
}

// The mixer, run without a device: the DSP's samples scaled and
// interpolated, the speaker's square wave added, the DSP silent while its
// speaker is off.
float max_abs(const std::vector<float>& v, std::size_t from, std::size_t to) {
    float m = 0;
    for (std::size_t i = from; i < to && i < v.size(); ++i) m = std::max(m, std::abs(v[i]));
    return m;
}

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

// The speaker's tone is the timer's clock over a 16-bit divisor: 1 Hz asks
// for a divisor past 16 bits and gets the lowest tone, 1193182 / 65535;
// 20 Hz its own divisor, 59659; a tone past the clock the divisor 1.
TEST(Speaker, TheToneIsTheTimersClockOverASixteenBitDivisor) {
    auto machine = pc::build_pc(pc::Config{});
    pc::Speaker& speaker = *machine->speaker();
    const struct {
        unsigned hz;
        double played;
    } cases[] = {{1, 1193182.0 / 65535},  {18, 1193182.0 / 65535},  {19, 1193182.0 / 62799},
                 {20, 1193182.0 / 59659}, {1000, 1193182.0 / 1193}, {2000000, 1193182.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        speaker.sound(c.hz);
        EXPECT_DOUBLE_EQ(speaker.frequency(), c.played);
    }
    speaker.sound(0);
    EXPECT_FALSE(speaker.on());
}

TEST_F(Mixer, SpeakerSquareWaveMixesWithTheDsp) {
    const float g = 0.25f;  // the speaker's square wave, a quarter of full scale
    zeb::sound(1000);
    run_for(30 * kMillisecond);
    std::vector<float> v = drain();
    ASSERT_GT(v.size(), 1000u);
    EXPECT_EQ(levels(v, 300), (std::set<float>{-g, g})) << "after the first few ms before sound()";
    // About 1000 Hz: a change of sign every 24 frames at 48 kHz.
    int changes = 0;
    for (std::size_t i = 301; i < v.size(); ++i) changes += (v[i] > 0) != (v[i - 1] > 0);
    EXPECT_NEAR(changes, 2.0 * (v.size() - 301) / 48.0, 2.0);

    // DSP speaker off: the DSP's block (a step from the DAC's power-up
    // level to 192) is not heard.
    play_constant(192, 400);
    run_for(300 * kMillisecond);
    EXPECT_EQ(levels(drain(), 10), (std::set<float>{-g, g}));
    // Speaker on while the DAC holds: nothing but the square wave (the
    // output is AC coupled: a level held this long has died away).
    ASSERT_TRUE(send(0xD1));
    run_for(20 * kMillisecond);
    v = drain();
    EXPECT_EQ(levels(v, v.size() / 2), (std::set<float>{-g, g}));
    // A step of the DAC with the speaker on is heard on top of the square
    // wave, and dies away as the DAC holds.
    play_constant(240, 2400);  // 0.3 s
    run_for(20 * kMillisecond);
    v = drain();
    float above = 0;
    for (float x : v) above = std::max(above, x - g);
    EXPECT_GT(above, 0.25f) << "the step of 48 levels up (0.3 of full scale at the output)";
    run_for(280 * kMillisecond);
    v = drain();
    zeb::nosound();
    for (std::size_t i = v.size() - 500; i < v.size(); ++i) EXPECT_NEAR(std::abs(v[i]), g, 0.01f) << i;
    run_for(30 * kMillisecond);
    v = drain();
    EXPECT_LT(std::max(std::abs(*std::min_element(v.begin() + v.size() / 2, v.end())),
                       std::abs(*std::max_element(v.begin() + v.size() / 2, v.end()))),
              0.01f)
        << "the DAC held and no tone: silence";
}

// A tone of the DSP at 8000 samples per second reaches the 48 kHz output
// band-limited: the tone at its level, its image at 7 kHz at least 50 dB
// below it.
// A change of the speaker's tone that falls between two frames out is
// taken when its time has come, even by a render that makes no frame.
TEST(ToneChannel, AChangeDueWithoutAFrameIsTakenOnce) {
    pc::Mixer mixer([](pc::nanoseconds) {});
    mixer.start(48000, 0);
    pc::ToneChannel& tone = mixer.tone();
    tone.tone(1000, 440.0);
    EXPECT_TRUE(tone.idle()) << "not yet due";
    tone.add(nullptr, 0, 48000, 999, 20833.0);
    EXPECT_TRUE(tone.idle());
    tone.add(nullptr, 0, 48000, 1000, 20833.0);
    EXPECT_FALSE(tone.idle());
    tone.tone(2000, 0);
    tone.add(nullptr, 0, 48000, 2000, 20833.0);
    EXPECT_TRUE(tone.idle());
}

TEST_F(Mixer, DspSamplesAreConvertedBandLimitedToTheHostRate) {
    ASSERT_TRUE(send(0xD1));
    const std::uint32_t n = 4000;  // 0.5 s
    for (std::uint32_t i = 0; i < n; ++i)
        m().memory().write(0x70000 + i,
                           static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * 1000.0 * i / 8000))));
    program_channel1(0x70000, n, 0x49);
    start_block(0x14, n, 131);
    run_for(450 * kMillisecond);
    std::vector<float> v = drain();
    ASSERT_GT(v.size(), 20000u);
    // 0.2 s from the middle, well clear of the start.
    const std::size_t from = v.size() - 12000, len = 9600;
    auto amplitude = [&](double hz) { return tone_fit::amplitude_at(v.data() + from, len, hz, kRate); };
    const double tone = amplitude(1000), image = amplitude(7000);
    EXPECT_NEAR(tone, 0.8 * 100 / 128, 0.01);
    EXPECT_LT(20 * std::log10(image / tone), -50.0);
    // Between the card's samples the output takes in-between levels.
    // (A converter that held each sample would give 8 levels; the tone is
    // periodic, 48 frames a cycle, so its levels repeat but for rounding.)
    std::set<float> seen(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + 4800));
    EXPECT_GT(seen.size(), 2000u);
}

// A DAC holding any level makes no sound: the probe's one byte (the zero
// line, where the DAC powers up) while the speaker is on, and the level a
// block leaves behind while the DAC is still fed it.
TEST_F(Mixer, AHeldDacLevelIsSilent) {
    ASSERT_TRUE(send(0xD1));
    play_constant(128, 1);
    run_for(100 * kMillisecond);
    std::vector<float> v = drain();
    for (float x : v) EXPECT_LT(std::abs(x), 0.001f) << "the DAC powers up at code 128: the probe's byte is no step";
    // A block of 0 after it is a step down, then a held level again.
    play_constant(0, 8000);
    run_for(20 * kMillisecond);
    v = drain();
    EXPECT_LT(*std::min_element(v.begin(), v.end()), -0.7f);
    run_for(500 * kMillisecond);
    ASSERT_TRUE(dsp().transfer_active()) << "the DAC is still fed its level";
    v = drain();
    for (std::size_t i = v.size() - 4800; i < v.size(); ++i) EXPECT_LT(std::abs(v[i]), 0.003f) << i;
}

// A reset turns the DSP's speaker off: a block played after it without the
// speaker turned on again is not heard.
TEST_F(Mixer, AResetTurnsTheSpeakerOff) {
    ASSERT_TRUE(send(0xD1));
    run_for(10 * kMillisecond);
    reset_dsp();
    play_constant(240, 800);
    run_for(50 * kMillisecond);
    const std::vector<float> v = drain();
    ASSERT_GT(v.size(), 2000u);
    EXPECT_LT(max_abs(v, 0, v.size()), 0.001f);
}

// No start, pause, continue or end of a sound is a step: the output glides
// to silence within a few milliseconds when the DAC's samples stop (a block
// ends holding a level near the top, the DSP halts) or the speaker goes
// off, and back when they go on; a reset puts the DAC back at the zero
// line, so the next voice does not start with a step from the level the
// last one left; a voice continued after a pause goes on where it stopped,
// also when the device was opened afresh meanwhile.  (A 100 Hz tone: its
// own slope is at most 0.01 a frame.)
TEST_F(Mixer, NoStartPauseContinueOrEndOfASoundIsAStep) {
    const pc::nanoseconds period = 125 * kMicrosecond;
    // What is rendered at a machine time reaches the output this many frames
    // later (the render lag, the converter's delay): about 3 ms.
    constexpr std::size_t kLead = 144;
    auto play_tone = [&](std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i)
            m().memory().write(
                0x70000 + i, static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * 100.0 * i / 8000))));
        program_channel1(0x70000, n, 0x49);
        start_block(0x14, n, 131);
    };
    std::vector<float> all;
    struct Mark {
        const char* what;
        std::size_t at;  // frame of `all` where it happened (give or take the render lag)
        bool sound;      // a sound starts here (else it stops)
    };
    std::vector<Mark> marks;
    auto take = [&] {
        const std::vector<float> v = drain();
        all.insert(all.end(), v.begin(), v.end());
    };
    auto mark = [&](const char* what, bool sound) {
        take();
        marks.push_back({what, all.size(), sound});
    };

    ASSERT_TRUE(send(0xD1));
    run_for(50 * kMillisecond);
    mark("the first voice starts", true);
    play_tone(2020);  // ends at its top (228)
    while (dsp().transfer_active()) run_for(period);
    mark("it ends at 228", false);
    run_for(100 * kMillisecond);
    reset_dsp();  // as after every transfer
    ASSERT_TRUE(send(0xD1));
    run_for(50 * kMillisecond);
    mark("the next voice starts", true);
    play_tone(8000);
    run_for(103 * kMillisecond);  // near its top (228)
    ASSERT_TRUE(send(0xD0));
    mark("it pauses", false);
    run_for(100 * kMillisecond);
    take();
    m().audio_out()->start_mixer(kRate);  // the device given back and opened again meanwhile
    run_for(10 * kMillisecond);
    ASSERT_TRUE(send(0xD4));
    mark("it continues", true);
    run_for(130 * kMillisecond);
    ASSERT_TRUE(send(0xD3));
    mark("the speaker goes off", false);
    run_for(100 * kMillisecond);
    take();

    // No step anywhere.
    for (std::size_t i = 1; i < all.size(); ++i) ASSERT_LT(std::abs(all[i] - all[i - 1]), 0.03f) << "frame " << i;
    for (const Mark& k : marks) {
        SCOPED_TRACE(k.what);
        if (k.sound) {
            // The tone from its start without a step's slow swing under it
            // (a step from the level the last voice left: 0.6; the coupling's
            // own swing under a tone this low that starts at its zero
            // crossing: 0.03).
            double sum = 0;
            for (std::size_t i = k.at + kLead; i < k.at + kLead + 960; ++i) sum += all[i];
            EXPECT_LT(std::abs(sum / 960), 0.1) << "mean of the first 20 ms";
            EXPECT_GT(max_abs(all, k.at + kLead, k.at + kLead + 960), 0.5f) << "the tone is heard";
        } else {
            // Quiet on average over the 50 ms from the stop, and silent
            // from 5 ms after it on (the glide, the converter's tail).
            double sum = 0;
            for (std::size_t i = k.at + kLead; i < k.at + kLead + 2400; ++i) sum += std::abs(all[i]);
            EXPECT_LT(sum / 2400, 0.02) << "mean level of the 50 ms from the stop";
            EXPECT_LT(max_abs(all, k.at + kLead + 240, k.at + kLead + 2400), 0.003f) << "from 5 ms after the stop";
        }
    }
}

// The card's rate reaches the output's conversion exactly: ten seconds of
// the DAC's readings at 11111.11 and at 22222.22 samples a second (111,111
// and 222,222 readings) are 479,999.5 frames at 48 kHz, to the frame.  (In
// whole samples a second, 11111 and 22222, they would be 480,004.3.)
TEST(ExactRate, TenSecondsOfTheCardAreTenSecondsOut) {
    for (int code : {166, 211}) {
        SCOPED_TRACE(code);
        pc::Mixer mixer([](pc::nanoseconds) {});
        mixer.start(48000, 0);
        const pc::nanoseconds period = (256 - code) * kMicrosecond;
        mixer.dac().sample(0, 128, period);
        // From half a period after a reading to ten seconds later.
        const double from = 1e9 + static_cast<double>(period) / 2;
        mixer.render(from, 0);
        const std::size_t frames = mixer.render(from + 10e9, 0);
        EXPECT_NEAR(static_cast<double>(frames), 479999.5, 1.0);
    }
}

// A new rate's first byte takes the readings' clock over when it falls
// within a period of the next reading, that reading included: the DAC is
// not read again at the old rate before it.  Ten readings a millisecond
// from there make 4.8 frames each at 48 kHz: a byte one nanosecond later
// lets the reading at the old rate happen first, one reading (4.8 frames)
// more in the same time.
TEST(ExactRate, ANewRatesFirstByteWithinAPeriodTakesTheClockOver) {
    constexpr pc::nanoseconds kOld = 125 * kMicrosecond, kNew = 100 * kMicrosecond;
    constexpr double kNext = 1e9;  // the next reading at the old rate
    auto frames_after = [&](pc::nanoseconds first) {
        pc::Mixer mixer([](pc::nanoseconds) {});
        mixer.start(48000, 0);
        mixer.dac().sample(0, 128, kOld);
        mixer.dac().sample(first, 128, kNew);
        mixer.render(kNext, 0);
        EXPECT_EQ(mixer.rendered_to(), kNext);
        // Half a second and half a reading on: the same readings at the new
        // rate for every `first` below.
        return static_cast<double>(mixer.render(kNext + kOld + 0.5e9 + 50 * kMicrosecond, 0));
    };
    const double within = frames_after(1000 * kMillisecond + kOld - 1);
    EXPECT_NEAR(within, 24000.0, 100.0) << "half a second, give or take the converter's delay";
    EXPECT_EQ(frames_after(1000 * kMillisecond + kOld), within) << "a byte a period on is within it";
    EXPECT_NEAR(frames_after(1000 * kMillisecond + kOld + 1) - within, 4.8, 1.0) << "one reading more";
}

// The DAC's output gate stays open while each reading finds a byte no older
// than two periods: a next block a few microseconds late (a reading finds
// the last byte a period old) sounds exactly as if that byte had been
// played twice; a block a period and a few microseconds late (a reading
// finds it two periods old) dips the gate for that reading.
TEST(DacGate, AByteUnderTwoPeriodsOldKeepsTheGateOpen) {
    constexpr pc::nanoseconds kPeriod = 125 * kMicrosecond, kLate = 3 * kMicrosecond;
    constexpr int kFirst = 421;  // the first block ends at the tone's top
    auto level = [](int k) {
        return static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * 100.0 * k / 8000)));
    };
    // A 100 Hz tone at 8000 samples a second, the second block's bytes from
    // `second` on; `held` more readings of the first block's last byte.
    auto output = [&](pc::nanoseconds second, int held) {
        pc::Mixer mixer([](pc::nanoseconds) {});
        mixer.start(48000, 0);
        pc::DacChannel& dac = mixer.dac();
        dac.set_switch(0, true);
        for (int k = 0; k < kFirst; ++k) dac.sample(k * kPeriod, level(k), kPeriod);
        for (int h = 0; h < held; ++h) dac.sample((kFirst + h) * kPeriod, level(kFirst - 1), kPeriod);
        for (int j = 0; j < 400; ++j) dac.sample(second + j * kPeriod, level(kFirst + j), kPeriod);
        const std::size_t n = mixer.render(100e6, 0);
        return std::vector<float>(mixer.frames(), mixer.frames() + n);
    };
    auto largest_difference = [](const std::vector<float>& a, const std::vector<float>& b) {
        EXPECT_EQ(a.size(), b.size());
        float d = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
        return d;
    };
    const std::vector<float> held_once = output((kFirst + 1) * kPeriod, 1);
    ASSERT_GT(max_abs(held_once, 2400, 2700), 0.5f) << "the tone is heard where the blocks meet";
    EXPECT_EQ(largest_difference(output(kFirst * kPeriod + kLate, 0), held_once), 0.0f) << "a period old";
    // The gate's dip of one reading: 1/16 of its glide, about 1% of the level.
    const float dip = largest_difference(output((kFirst + 1) * kPeriod + kLate, 0), output((kFirst + 2) * kPeriod, 2));
    EXPECT_GT(dip, 0.002f) << "two periods old";
    EXPECT_LT(dip, 0.02f);
}

// And the capture's: a 100 Hz tone from a 48 kHz device recorded at
// 11111.11 and 22222.22 samples a second has 111.1111 and 222.2222 samples
// a cycle over eleven seconds (in whole samples a second, 10 ppm fewer).
TEST_F(Audio, TheCardsRateReachesTheCaptureConversionExactly) {
    struct Tone final : pc::CaptureSource {
        Opened open(int, pc::CaptureSink& sink) override {
            std::vector<float> v(48000 * 12);
            for (std::size_t i = 0; i < v.size(); ++i)
                v[i] = static_cast<float>(0.8 * std::sin(2 * M_PI * 100.0 * static_cast<double>(i) / 48000));
            sink.push(v.data(), v.size());
            return {48000, 0, {}};
        }
        void close() override {}
    } tone;
    struct Case {
        int code;
        double samples_a_cycle;
    };
    for (const Case c : {Case{166, 111.1111}, Case{211, 222.2222}}) {
        SCOPED_TRACE(c.code);
        build();
        reset_dsp();
        m().set_realtime(true);
        m().audio_in()->set_source(&tone);
        program_channel1(0x10000, 800, 0x45);
        start_block(0x24, 800, static_cast<std::uint8_t>(c.code));  // the DSP opens the capture at its rate
        ASSERT_TRUE(m().audio_in()->capturing());
        const std::size_t n = static_cast<std::size_t>(11 * 1e6 / (256 - c.code));
        std::vector<double> crossings;  // rising, interpolated
        int last = m().audio_in()->next_sample() - 128;
        for (std::size_t i = 1; i < n; ++i) {
            const int x = m().audio_in()->next_sample() - 128;
            if (last < 0 && x >= 0)
                crossings.push_back(static_cast<double>(i - 1) + (-last) / static_cast<double>(x - last));
            last = x;
        }
        EXPECT_EQ(m().audio_in()->capture_stats().made_up, 0u);
        ASSERT_GT(crossings.size(), 1000u);
        // The slope of a straight line through the crossings.
        const double k = static_cast<double>(crossings.size());
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t i = 0; i < crossings.size(); ++i) {
            sx += static_cast<double>(i);
            sy += crossings[i];
            sxx += static_cast<double>(i) * static_cast<double>(i);
            sxy += static_cast<double>(i) * crossings[i];
        }
        const double slope = (k * sxy - sx * sy) / (k * sxx - sx * sx);
        EXPECT_NEAR(slope, c.samples_a_cycle, c.samples_a_cycle * 2e-6);
        reset_dsp();
        m().set_realtime(false);
    }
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
        void push(const float*, std::size_t) override {}
    } drop;
    const bool opened = window_capture().open(8000, drop).rate > 0;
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

// A sink like a waking sound server: it takes one buffer at once, then
// nothing for 300 ms, then a buffer every 10 ms.  Everything it pulled is kept.
// After its start it never pulls ahead of the machine: each buffer waits
// until the test has caught the machine up to the buffer's time (synced_to),
// so that a test thread the host's load holds back makes the device late,
// never short.
class SlowStartSink final : public pc::AudioSink {
public:
    ~SlowStartSink() override { close(); }
    Opened open(int rate, pc::AudioSource& source) override {
        close();
        stop_ = false;
        thread_ = std::thread([this, &source] {
            std::vector<float> buffer(480);
            auto pull = [&] {
                source.pull(buffer.data(), buffer.size());
                std::lock_guard<std::mutex> lock(mutex_);
                heard_.insert(heard_.end(), buffer.begin(), buffer.end());
            };
            pull();
            for (int i = 0; i < 30 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            auto next = std::chrono::steady_clock::now();
            pull();  // the second pull: the device has started
            while (!stop_) {
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
                while (!stop_ && synced_.load() < next.time_since_epoch().count())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!stop_) pull();
            }
        });
        return {rate, 480, {}};
    }
    // The machine has been caught up to (at least) this moment.
    void synced_to(std::chrono::steady_clock::time_point t) { synced_ = t.time_since_epoch().count(); }
    void close() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<float> heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::chrono::steady_clock::rep> synced_{0};
    std::mutex mutex_;
    std::vector<float> heard_;
};

// A device that is slow to start loses nothing: the machine waits for it
// (machine time held), and then every sample of the block is heard, once,
// at its pitch.
TEST_F(Audio, ASlowlyStartingDeviceLosesNothing) {
    build();
    reset_dsp();
    m().set_realtime(true);
    SlowStartSink sink;
    m().audio_out()->set_sink(&sink);
    struct Unplug {
        pc::AudioOut* out;
        ~Unplug() { out->set_sink(nullptr); }  // before the sink goes, however the test ends
    } unplug{m().audio_out()};
    const std::uint32_t n = 4000;  // 0.5 s of 1000 Hz at 8000
    for (std::uint32_t i = 0; i < n; ++i)
        m().memory().write(0x10000 + i, static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * i / 8))));
    const pc::nanoseconds before = m().now();
    const auto wall = std::chrono::steady_clock::now();
    ASSERT_TRUE(send(0xD1));  // opens the device, and waits for it
    const double waited_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double waited_machine = static_cast<double>(m().now() - before) / 1e9;
    EXPECT_GT(waited_wall, 0.28);
    EXPECT_LT(waited_machine, 0.05) << "the wait is not machine time";
    EXPECT_GT(m().audio_out()->stats().start_wait_ms, 280.0);
    program_channel1(0x10000, n, 0x49);
    start_block(0x14, n, 131);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto now = std::chrono::steady_clock::now();
        m().sync();
        sink.synced_to(now);
    }
    EXPECT_EQ(m().audio_out()->stats().frames_dropped, 0u);
    // The tone heard: 0.5 s of cycles 48 frames long.  (Less the mean over
    // one cycle: the output stage's slow settling after the step from the
    // DAC's power-up level is no part of the tone.)
    const std::vector<float> raw = sink.heard();
    ASSERT_GT(raw.size(), 100u);
    std::vector<float> v(raw.size(), 0.0f);
    double sum = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        sum += raw[i];
        if (i >= 48) sum -= raw[i - 48];
        if (i >= 48) v[i - 24] = raw[i - 24] - static_cast<float>(sum / 48);
    }
    std::vector<double> up;
    for (std::size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] <= 0 && v[i] > 0 && std::abs(v[i]) < 0.5f) up.push_back(static_cast<double>(i));
    ASSERT_GT(up.size(), 400u);
    std::size_t cycles = 0;
    for (std::size_t k = 1; k < up.size(); ++k) cycles += std::abs(up[k] - up[k - 1] - 48) <= 1;
    const pc::AudioFeed::Stats stats = m().audio_out()->stats();
    EXPECT_GE(cycles, 498u) << "the tone's 500 cycles, less the first and last (gaps: " << stats.gaps
                            << ", frames missing: " << stats.frames_missing << ")";
    EXPECT_LE(cycles, 500u);
}

// A sink that pulls `pulls` times as soon as it is opened and then nothing
// more until it is closed (a device that never gets going).
class StallingSink final : public pc::AudioSink {
public:
    explicit StallingSink(int pulls) : pulls_(pulls) {}
    ~StallingSink() override { close(); }
    Opened open(int rate, pc::AudioSource& source) override {
        close();
        stop_ = false;
        thread_ = std::thread([this, &source] {
            std::vector<float> buffer(480);
            for (int i = 0; i < pulls_; ++i) source.pull(buffer.data(), buffer.size());
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        return {rate, 480, {}};
    }
    void close() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    int pulls_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// The start-up hold ends with the device's second pull; a device that pulls
// once and then stalls holds the machine for 2.5 s at most, and the machine
// then goes on with the device open.
TEST_F(Audio, TheStartHoldEndsOnTheSecondPullOrAfterItsLimit) {
    for (const auto& [pulls, at_least_ms, under_ms] : {std::tuple{2, 0.0, 1000.0}, std::tuple{1, 2500.0, 4000.0}}) {
        SCOPED_TRACE(pulls);
        build();
        reset_dsp();
        m().set_realtime(true);
        StallingSink sink(pulls);
        m().audio_out()->set_sink(&sink);
        ASSERT_TRUE(send(0xD1));  // opens the device
        EXPECT_TRUE(m().audio_out()->device_open());
        const double held = m().audio_out()->stats().start_wait_ms;
        m().audio_out()->set_sink(nullptr);
        EXPECT_GE(held, at_least_ms);
        EXPECT_LT(held, under_ms);
    }
}

// A microphone like a live one: nothing for its first 200 ms, then 10 ms of
// a 1000 Hz sine at 48 kHz every 10 ms.
class LiveSource final : public pc::CaptureSource {
public:
    ~LiveSource() override { close(); }
    Opened open(int, pc::CaptureSink& sink) override {
        close();
        stop_ = false;
        thread_ = std::thread([this, &sink] {
            for (int i = 0; i < 20 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::vector<float> chunk(480);
            std::size_t n = 0;
            auto next = std::chrono::steady_clock::now();
            while (!stop_) {
                for (float& x : chunk)
                    x = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(n++) / 48000));
                sink.push(chunk.data(), chunk.size());
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
        return {48000, 480, {}};
    }
    void close() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Recording from it: the DSP waits for the source (machine time held), so
// the recording starts with the tone's first samples and holds it whole,
// converted to 8000 a second: a cycle of exactly 8 samples throughout.
TEST_F(Audio, ALiveSourceIsRecordedWithoutMadeUpSamples) {
    LiveSource mic;
    const Plugged plugged = plug_in(mic);
    reset_dsp();
    const std::uint32_t n = 1600;  // 0.2 s at 8000
    program_channel1(0x10000, n, 0x45);
    const pc::nanoseconds start = m().now();
    const auto wall = std::chrono::steady_clock::now();
    start_block(0x24, n, 131);
    while (dsp().transfer_active() && std::chrono::steady_clock::now() - wall < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m().sync();
    }
    ASSERT_FALSE(dsp().transfer_active());
    const double machine_s = static_cast<double>(m().now() - start) / 1e9;
    const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    EXPECT_GT(wall_s - machine_s, 0.15) << "the machine waited for the source's first samples";
    const pc::AudioIn::CaptureStats st = m().audio_in()->capture_stats();
    EXPECT_EQ(st.made_up, 0u);
    EXPECT_GT(st.waits, 0u);
    std::vector<int> v;
    for (std::uint32_t i = 0; i < n; ++i) v.push_back(m().memory().read(0x10000 + i) - 128);
    // The first samples are the tone's (sin 0, sin 90 degrees, ...), not
    // mid-level filler; then a cycle of 8 samples throughout.  (The very
    // first few carry the converter's response to the tone's onset.)
    EXPECT_NEAR(v[2], 64, 4);
    EXPECT_NEAR(v[6], -64, 4);
    for (std::uint32_t i = 24; i < n; ++i) ASSERT_NEAR(v[i], v[i - 8], 1) << "sample " << i << ": a cycle of 8 samples";
    reset_dsp();
}

// A sound that has just stopped is rendered to its end on time: while its
// last samples, the output stage's glide and the converter's tail are still
// on their way to the device, the machine wants to run every few
// milliseconds although the card plays nothing; some 60 ms later only input
// moves it again.  (Else the end of a sound waits for the host's next wake,
// up to 50 ms, and the device runs short before it.)
TEST_F(Audio, TheEndOfASoundIsRenderedOnTime) {
    if (!dummy_output_opens()) GTEST_SKIP() << "SDL could not open its dummy audio device";
    build();
    reset_dsp();
    m().set_realtime(true);
    m().audio_out()->set_sink(&window_sink());
    for (std::uint32_t i = 0; i < 80; ++i) m().memory().write(0x10000 + i, 200);
    ASSERT_TRUE(send(0xD1));
    ASSERT_TRUE(m().audio_out()->device_open());
    program_channel1(0x10000, 80, 0x49);
    start_block(0x14, 80, 131);  // 10 ms
    while (dsp().transfer_active()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        m().sync();
    }
    const pc::nanoseconds ended = m().now();
    for (pc::nanoseconds t : {pc::nanoseconds{0}, 20 * kMillisecond, 40 * kMillisecond}) {
        SCOPED_TRACE(t / kMillisecond);
        while (m().now() < ended + t) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            m().sync();
        }
        const pc::nanoseconds now = m().now();  // (machine time moves on in a window)
        EXPECT_LE(m().port().next_run(), now + 6 * kMillisecond) << "ms after the end";
    }
    while (m().now() < ended + 100 * kMillisecond) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m().sync();
    }
    EXPECT_EQ(m().port().next_run(), pc::kNever) << "100 ms after the end";
    EXPECT_EQ(m().audio_out()->stats().gaps, 0u);
    ASSERT_TRUE(send(0xD3));
}

// A capture device that opens and then never delivers is given up after a
// second: the DSP goes on with silence, said once, and the wait is no
// machine time.
class MuteSource final : public pc::CaptureSource {
public:
    Opened open(int, pc::CaptureSink&) override { return {48000, 480, {}}; }
    void close() override {}
};

TEST_F(Audio, ACaptureDeviceThatNeverDeliversIsGivenUpAfterASecond) {
    MuteSource mic;
    const Plugged plugged = plug_in(mic);
    reset_dsp();
    m().audio_in()->start(8000);
    testing::internal::CaptureStderr();
    const auto wall = std::chrono::steady_clock::now();
    EXPECT_EQ(m().audio_in()->next_sample(), 128);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    EXPECT_EQ(m().audio_in()->next_sample(), 128) << "given up: no second wait";
    const double both = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 2.0);
    EXPECT_LT(both - waited, 0.5);
    EXPECT_EQ(err, "zeb: the capture device has stopped delivering sound; recording silence\n");
    const pc::AudioIn::CaptureStats st = m().audio_in()->capture_stats();
    EXPECT_EQ(st.made_up, 2u);
    EXPECT_EQ(st.waits, 1u);
    EXPECT_GE(st.waited_ms, 1000.0);
    m().audio_in()->stop();
}

// A capture device at the card's own rate whose frames the test hands over:
// `first` at once when it opens, then whatever the test pushes.
class HandFedSource final : public pc::CaptureSource {
public:
    std::vector<float> first;
    int rate = 8000;
    std::atomic<pc::CaptureSink*> sink{nullptr};
    Opened open(int, pc::CaptureSink& s) override {
        s.push(first.data(), first.size());
        sink = &s;
        return {rate, 0, {}};
    }
    void close() override { sink = nullptr; }
};

// Captured levels reach the card at their level (full scale is 128 steps),
// and a device that stalls once is given up on for that moment only: when
// it delivers again and then keeps the card waiting, the card waits for it
// as before instead of recording made-up silence.
TEST_F(Audio, CapturedLevelsAreKeptAndAStallIsGivenUpOnOnlyWhileItLasts) {
    HandFedSource mic;
    mic.first.assign(2000, 0.75f);
    const Plugged plugged = plug_in(mic);
    pc::AudioIn* in = plugged.in;
    in->start(8000);
    ASSERT_TRUE(in->capturing());
    auto read = [&](int n) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i) v.push_back(in->next_sample());
        return v;
    };
    std::vector<int> v = read(1500);
    for (int i = 500; i < 1500; ++i) ASSERT_EQ(v[i], 224) << "0.75 of full scale, sample " << i;

    // The device delivers nothing: after its second of grace, silence.
    int tries = 0;
    while (in->capture_stats().made_up == 0 && tries++ < 1000) in->next_sample();
    ASSERT_EQ(in->capture_stats().made_up, 1u);

    // It delivers again: recorded.
    std::vector<float> quarter(2000, 0.25f);
    mic.sink.load()->push(quarter.data(), quarter.size());
    v = read(1500);
    for (int i = 1000; i < 1500; ++i) ASSERT_EQ(v[i], 160) << "0.25 of full scale, sample " << i;

    // And again, 100 ms after the card has run out: waited for, not made up.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<float> low(2000, -0.5f);
        mic.sink.load()->push(low.data(), low.size());
    });
    v = read(1800);
    late.join();
    EXPECT_EQ(in->capture_stats().made_up, 1u) << "no silence made up after the stall had ended";
    for (int i = 1300; i < 1800; ++i) ASSERT_EQ(v[i], 64) << "-0.5 of full scale, sample " << i;
    in->stop();
}

// A device at a rate the converter cannot reach from the card's (more than
// 256 times apart) gives nothing to record: the card is not held up by it
// for ever, its recording is silence.
TEST_F(Audio, CaptureAtARateBeyondTheConverterIsSilenceNotAHang) {
    HandFedSource mic;
    mic.rate = 1;
    mic.first.assign(2000, 0.75f);
    const Plugged plugged = plug_in(mic);
    pc::AudioIn* in = plugged.in;
    testing::internal::CaptureStderr();
    in->start(8000);
    EXPECT_EQ(in->next_sample(), 128);
    EXPECT_EQ(in->next_sample(), 128);
    testing::internal::GetCapturedStderr();
    in->stop();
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
