// The card's input from a --card-in file, recorded through the DSP: a WAV
// converted band-limited to the card's rate (a tone stays as pure as 8 bits
// allow), the position carried from one recording to the next at any rate,
// and the file read as the card records: a FIFO is a live source that
// start-up never waits for, /dev/zero endless input; headers that do not
// hold are refused before any machine is built.
#include "sound_rig.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <numbers>
#include <thread>

#include "card_in_file.h"
#include "tone_fit.h"
#include "wav_fixture.h"

namespace {

using sound_rig::SoundTest;
using sound_rig::temp_path;
using sound_rig::write_file;
using namespace std::chrono_literals;

class CardIn : public SoundTest {
protected:
    // Records `n` bytes (at most 64 KB) at time constant `tc` into physical
    // 50000h.
    std::vector<std::uint8_t> record(std::size_t n, std::uint8_t tc = 131) {
        const std::uint32_t at = 0x50000;
        program_channel1(at, static_cast<std::uint32_t>(n), 0x45);
        start_block(0x24, static_cast<std::uint32_t>(n), tc);
        run_for(static_cast<pc::nanoseconds>(n) * (256 - tc) * pc::kMicrosecond);
        std::vector<std::uint8_t> got;
        for (std::size_t i = 0; i < n; ++i) got.push_back(m().memory().read(at + static_cast<std::uint32_t>(i)));
        return got;
    }
    void build_on(const std::string& card_in) {
        pc::Config config;
        config.card_in = card_in;
        build(config);
        reset_dsp();
    }
};

// The best fit of a tone to recorded samples from `from` on (tone_fit.h).
using tone_fit::Fit;
Fit fit_tone(const std::vector<std::uint8_t>& s, std::size_t from, double cycles_per_sample) {
    std::vector<double> x;
    for (std::size_t i = from; i < s.size(); ++i) x.push_back((s[i] - 128) / 128.0);
    return tone_fit::fit(x, cycles_per_sample);
}

// A 1 kHz sine from a 44.1 or 22.05 kHz WAV recorded at the card's rates:
// THD+N within 3 dB of the 8-bit floor for its level (quantisation noise
// of 1/128 steps, (1/128)^2/12, against the sine's power A^2/2: -48.9 dB at
// -1 dB of full scale, -29.9 dB at -20 dB), and the level kept.
TEST_F(CardIn, ToneFromAWavIsAsPureAsEightBitsAllowAtEveryRate) {
    struct Level {
        double amplitude;
        double limit_db;  // the floor + 3 dB
    };
    const Level levels[] = {{0.8913, -45.9}, {0.1, -26.9}};
    struct Rate {
        std::uint8_t tc;
        double rate;
    };
    const Rate rates[] = {{131, 8000}, {166, 11111}, {211, 22222}, {225, 32258}};
    for (std::uint32_t source : {44100u, 22050u}) {
        for (const Level& level : levels) {
            const std::string file = temp_path("tone.wav");
            wav_fixture::Header h;
            h.rate = source;
            write_file(file, wav_fixture::bytes(wav_fixture::wav(
                                 h, wav_fixture::pcm16(wav_fixture::sine(1000, source, 1.0, level.amplitude)))));
            for (const Rate& rate : rates) {
                SCOPED_TRACE(std::to_string(source) + " Hz file at level " + std::to_string(level.amplitude) +
                             ", card at " + std::to_string(rate.rate));
                build_on(file);
                const Fit fit = fit_tone(record(4096, rate.tc), 512, 1000 / rate.rate);
                EXPECT_LE(fit.thd_n_db, level.limit_db);
                EXPECT_NEAR(fit.amplitude, level.amplitude, level.amplitude * 0.01);
            }
        }
    }
}

// Ratios past the range of one converter (1/128..128) go through two: a
// tone from a 1 MHz file at the card's lowest rate, and from a 1 kHz file at
// 250000 (over 60 cycles, so that 8-bit steps fall evenly over the tone),
// come out as pure as 8 bits allow at half of full scale (floor -43.9 dB).
TEST(WavReaderStages, RatiosBeyondOneConverterGoThroughTwo) {
    struct Case {
        std::uint32_t file_rate;
        double hz, seconds;
        int card_rate;
        int samples;
        std::size_t from;  // past the ringing of the tone's abrupt start (46 ms for the 1 kHz file)
    };
    const Case cases[] = {{1000000, 1000, 1.1, 3906, 4096, 512}, {1000, 311, 0.4, 250000, 65536, 16384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.file_rate) + " Hz file at " + std::to_string(c.card_rate));
        wav_fixture::Header h;
        h.rate = c.file_rate;
        pc::MemorySource source(wav_fixture::bytes(
            wav_fixture::wav(h, wav_fixture::pcm16(wav_fixture::sine(c.hz, c.file_rate, c.seconds, 0.5)))));
        pc::WavFormat format;
        std::string why;
        ASSERT_EQ(pc::read_wav_header(source, 0, format, why), pc::WavHeader::Ok) << why;
        pc::WavReader reader(format, source);
        std::vector<std::uint8_t> got;
        for (int i = 0; i < c.samples; ++i) got.push_back(reader.next(c.card_rate));
        const Fit fit = fit_tone(got, c.from, c.hz / c.card_rate);
        EXPECT_LE(fit.thd_n_db, -40.9);
        EXPECT_NEAR(fit.amplitude, 0.5, 0.005);
    }
}

// 128 + 64 sin(2 pi (phase + k / period)), rounded: a tone at half of full
// scale as the card's bytes.
std::vector<int> half_scale_tone(std::size_t n, double phase, double period) {
    std::vector<int> v;
    for (std::size_t k = 0; k < n; ++k)
        v.push_back(static_cast<int>(
            std::lround(128 + 64 * std::sin(2 * std::numbers::pi * (phase + static_cast<double>(k) / period)))));
    return v;
}

void expect_within_one(const std::vector<std::uint8_t>& got, const std::vector<int>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) ASSERT_NEAR(got[k], want[k], 1) << "sample " << k;
}

// A recording at another rate goes on at the time the last one stopped,
// from its first sample (no start-up of the converter to be heard).  A 1 kHz
// tone: 1002 samples at 8000 end a quarter cycle in (0.12525 s), 2000 at
// 20000 take 0.1 s more, and 8000 again starts at that quarter cycle.
TEST_F(CardIn, RecordingAtAnotherRateGoesOnWhereTheLastStopped) {
    const std::string file = temp_path("tone.wav");
    write_file(file,
               wav_fixture::bytes(wav_fixture::wav({}, wav_fixture::pcm16(wav_fixture::sine(1000, 44100, 1.0, 0.5)))));
    build_on(file);
    const std::vector<std::uint8_t> first = record(1002, 131);
    expect_within_one(std::vector<std::uint8_t>(first.begin() + 64, first.end()), half_scale_tone(938, 0.0, 8));
    expect_within_one(record(2000, 206), half_scale_tone(2000, 0.25, 20));  // 20000 a second
    expect_within_one(record(800, 131), half_scale_tone(800, 0.25, 8));
}

// When the card's rate is the file's, its frames come as they are, also
// after a recording at another rate: 500 at 8000 (frames 0..499), 1000 at
// 20000 (0.05 s: 400 frames), then 500 at 8000 from frame 900.
TEST_F(CardIn, FileRateRecordingsKeepTheFramesAcrossAnotherRate) {
    std::string ramp;
    for (int i = 0; i < 4000; ++i) ramp += static_cast<char>(i % 251);
    wav_fixture::Header h;
    h.rate = 8000;
    h.bits = 8;
    const std::string file = temp_path("ramp.wav");
    write_file(file, wav_fixture::bytes(wav_fixture::wav(h, ramp)));
    build_on(file);
    auto frames = [&](int from, int n) {
        std::vector<std::uint8_t> v;
        for (int i = from; i < from + n; ++i) v.push_back(static_cast<std::uint8_t>(i % 251));
        return v;
    };
    EXPECT_EQ(record(500, 131), frames(0, 500));
    record(1000, 206);
    EXPECT_EQ(record(500, 131), frames(900, 500));
}

// A chunk the reader does not know, longer than its buffer, is passed over
// by a seek from where the header was read (the file read again from its
// start after the check of its head): the data after it come whole.
TEST_F(CardIn, AChunkLongerThanTheBufferIsSkippedToTheData) {
    std::string ramp;
    for (int i = 0; i < 600; ++i) ramp += static_cast<char>(i % 251);
    wav_fixture::Header h;
    h.rate = 8000;
    h.bits = 8;
    std::string w = wav_fixture::wav(h, ramp);
    std::string junk = "junk";
    wav_fixture::put32(junk, 100000);
    junk += std::string(100000, '\x55');
    w.insert(w.find("data"), junk);
    const std::string file = temp_path("junk.wav");
    write_file(file, wav_fixture::bytes(w));
    build_on(file);
    std::vector<std::uint8_t> want;
    for (int i = 0; i < 500; ++i) want.push_back(static_cast<std::uint8_t>(i % 251));
    EXPECT_EQ(record(500, 131), want);
}

// A FIFO opens at start-up without a writer; what the writer sends is
// recorded byte for byte as it comes (the card waits for it), across two
// recordings, and 128 once the writer has closed it.
TEST_F(CardIn, FifoIsALiveSourceRecordedAsItComes) {
    const std::string fifo = temp_path("live.raw");
    ::unlink(fifo.c_str());  // left by an earlier run of the same test in this process
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto built = std::async(std::launch::async, [&] { build_on(fifo); });
    if (built.wait_for(10s) != std::future_status::ready) {
        ::close(::open(fifo.c_str(), O_WRONLY));  // let it go on
        built.wait();
        FAIL() << "building the machine waited for the FIFO's writer";
    }
    built.get();
    std::vector<std::uint8_t> sound(400);
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::uint8_t>(7 + i * 13);

    const int fd = ::open(fifo.c_str(), O_WRONLY);  // the machine holds the other end
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, sound.data(), 300), 300);
    EXPECT_EQ(record(200), std::vector<std::uint8_t>(sound.begin(), sound.begin() + 200));

    // The rest comes a little later, while the card already records.
    std::thread writer([&] {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(::write(fd, sound.data() + 300, 100), 100);
        ::close(fd);
    });
    std::vector<std::uint8_t> want(sound.begin() + 200, sound.end());
    want.resize(250, 128);
    EXPECT_EQ(record(250), want);
    writer.join();
    EXPECT_EQ(m().audio_in()->raw_position(), 450u);
}

// A WAV file through a FIFO: its kind shows with its first bytes, at the
// first recording.
TEST_F(CardIn, WavThroughAFifoIsConverted) {
    const std::string fifo = temp_path("live.wav");
    ::unlink(fifo.c_str());  // left by an earlier run of the same test in this process
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    build_on(fifo);
    wav_fixture::Header h;
    h.rate = 8000;
    h.bits = 8;
    const std::string file = wav_fixture::wav(h, std::string("\x01\x02\x03\xFE", 4));
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ::close(fd);
    EXPECT_EQ(record(6), (std::vector<std::uint8_t>{1, 2, 3, 254, 128, 128}));
    EXPECT_EQ(m().audio_in()->source(), pc::AudioIn::Source::WavFile);
}

// A live source that sends nothing (no writer, or a writer that stays
// silent) is waited for a while, then the input is silent, said once.
TEST_F(CardIn, SilentFifoGivesSilenceAfterAWaitWithOneNotice) {
    for (bool with_writer : {false, true}) {
        SCOPED_TRACE(with_writer ? "silent writer" : "no writer");
        const std::string fifo = temp_path(with_writer ? "quiet" : "nobody");
        ::unlink(fifo.c_str());  // left by an earlier run of the same test in this process
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string why;
        testing::internal::CaptureStderr();
        auto file = pc::CardInFile::open(fifo, why, 200ms);
        ASSERT_TRUE(file) << why;
        const int fd = with_writer ? ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK) : -1;
        std::vector<std::uint8_t> got;
        for (int i = 0; i < 100; ++i) got.push_back(file->next(8000));
        const std::string err = testing::internal::GetCapturedStderr();
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(got, std::vector<std::uint8_t>(100, 128));
        EXPECT_EQ(err,
                  "zeb: --card-in " + fifo + ": nothing arrived for 0.2 s; the card's input is silent from here\n");
    }
}

// /dev/zero is endless input: every byte recorded is its 0, recording after
// recording.
TEST_F(CardIn, DevZeroIsEndlessInput) {
    build_on("/dev/zero");
    EXPECT_EQ(record(65536), std::vector<std::uint8_t>(65536, 0));
    EXPECT_EQ(record(65536, 225), std::vector<std::uint8_t>(65536, 0));
    EXPECT_EQ(m().audio_in()->raw_position(), 131072u);
}

// A WAV header that does not hold, given to the machine directly (not
// through the command line, which refuses it): its bytes are taken raw,
// with a notice, as for a WAV file of a kind it does not read.
TEST_F(CardIn, BrokenWavGivenDirectlyIsTakenRawWithANotice) {
    wav_fixture::Header h;
    h.channels = 0;
    const std::string bytes = wav_fixture::wav(h, "abcd");
    const std::string file = temp_path("none.wav");
    write_file(file, wav_fixture::bytes(bytes));
    testing::internal::CaptureStderr();
    build_on(file);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "zeb: --card-in " + file +
                  ": a WAV file that cannot be read (its header gives 0 channels); taking its bytes as raw samples\n");
    EXPECT_EQ(m().audio_in()->source(), pc::AudioIn::Source::RawFile);
    EXPECT_EQ(record(4), (std::vector<std::uint8_t>{'R', 'I', 'F', 'F'}));
}

// The command line's check: WAV headers that contradict themselves or the
// file are named in one line; what can be read passes, without a FIFO ever
// being opened (its writer would take that for the reader).
TEST(CardInCheck, HeadersThatDoNotHoldAreNamedInOneLine) {
    struct Case {
        const char* name;
        wav_fixture::Header header;
        std::string data;
        const char* message;  // a part of the message; "" = accepted
    };
    auto with = [](auto change) {
        wav_fixture::Header h;
        change(h);
        return h;
    };
    const std::string data(100, '\0');
    const Case cases[] = {
        {"good", {}, data, ""},
        {"data length past the end", with([](auto& h) { h.data_size = 1000000; }), data,
         "its data chunk claims 1000000 bytes where the file holds 100"},
        {"data length one past the end", with([](auto& h) { h.data_size = 101; }), data,
         "its data chunk claims 101 bytes where the file holds 100"},
        {"data length up to the end", with([](auto& h) { h.data_size = 100; }), data, ""},
        {"data length left open", with([](auto& h) { h.data_size = 0xFFFFFFFF; }), data, ""},
        {"odd block align", with([](auto& h) { h.channels = 2, h.block_align = 3; }), data,
         "its block align of 3 does not fit 2 channel(s) of 16-bit samples"},
        {"block align of one channel for two", with([](auto& h) { h.channels = 2, h.block_align = 2; }), data,
         "block align of 2"},
        {"zero channels", with([](auto& h) { h.channels = 0; }), data, "its header gives 0 channels"},
        {"zero rate", with([](auto& h) { h.rate = 0; }), data, "its header gives a rate of 0"},
        {"short format chunk", with([](auto& h) { h.fmt_size = 14; }), data, "its format chunk is short (14 bytes)"},
        {"ADPCM, read raw later", with([](auto& h) { h.format = 2; }), data, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = scratch::path_for("card_in", "x.wav");
        write_file(file, wav_fixture::bytes(wav_fixture::wav(c.header, c.data)));
        const std::string why = pc::check_card_in(file);
        if (*c.message == '\0') {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_EQ(why.rfind("--card-in '" + file + "': its WAV header does not hold (", 0), 0u) << why;
            EXPECT_NE(why.find(c.message), std::string::npos) << why;
            EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        }
    }

    // A chunk that claims more than the file holds is named, all four
    // characters of it, any that cannot be shown as '?'.
    for (const auto& [id, shown] : {std::pair<std::string, std::string>{"LIST", "'LIST'"}, {"a\x01\x7F~", "'a??~'"}}) {
        std::string w = wav_fixture::header({}, 0);
        std::string chunk = id;
        wav_fixture::put32(chunk, 5000);
        w.insert(w.find("fmt "), chunk + std::string(10, 'x'));
        const std::string file = scratch::path_for("card_in", "chunk.wav");
        write_file(file, wav_fixture::bytes(w));
        const std::string why = pc::check_card_in(file);
        EXPECT_NE(why.find("its " + shown + " chunk claims 5000 bytes where the file holds"), std::string::npos) << why;
    }
    {  // one byte claimed where the file ends with the chunk's header
        std::string w = "RIFF";
        wav_fixture::put32(w, 12);
        w += "WAVELIST";
        wav_fixture::put32(w, 1);
        const std::string file = scratch::path_for("card_in", "end.wav");
        write_file(file, wav_fixture::bytes(w));
        const std::string why = pc::check_card_in(file);
        EXPECT_NE(why.find("its 'LIST' chunk claims 1 bytes where the file holds 0"), std::string::npos) << why;
    }

    const std::string raw = scratch::path_for("card_in", "raw.bin");
    write_file(raw, {'R', 'I', 'F'});
    EXPECT_EQ(pc::check_card_in(raw), "");
    EXPECT_EQ(pc::check_card_in("/dev/zero"), "");
    const std::string folder = scratch::path_for("card_in", "folder.wav");
    std::filesystem::create_directory(folder);
    EXPECT_EQ(pc::check_card_in(folder), "--card-in: cannot read '" + folder + "' (it is a folder)");
    EXPECT_NE(pc::check_card_in(folder + "/missing.wav").find("No such file"), std::string::npos);
    // A name's control characters are not written into the message.
    EXPECT_EQ(pc::check_card_in(folder + "/a\tb\x7F\x1B.wav"),
              "--card-in: cannot read '" + folder + "/a?b??.wav' (No such file or directory)");

    const std::string fifo = scratch::path_for("card_in", "fifo.wav");
    ::unlink(fifo.c_str());  // left by an earlier run of the same test in this process
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(pc::check_card_in(fifo), "");
    // No reader holds it: a writer that will not wait is refused.
    EXPECT_LT(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK), 0);
    EXPECT_EQ(errno, ENXIO);
}

// Each kind of sample a WAV can hold, read at the file's own rate (sample
// for sample): 8, 16, 24 and 32-bit PCM and 32-bit float at full scale and
// between, float values past full scale clamped and those that are not
// numbers (NaN, infinities) read as silence; a 24-bit file longer than the
// reader's 16 KB of raw bytes keeps its step from one read to the next.
TEST(WavSamples, EveryKindOfSampleReadsAtItsLevel) {
    auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // Samples of `bytes` bytes each, little-endian.
    auto pcm = [&](int bytes, std::initializer_list<std::uint32_t> values) {
        std::string s;
        for (std::uint32_t v : values) s += le(v, bytes);
        return s;
    };
    auto f32 = [&](float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return le(bits, 4);
    };
    struct Case {
        const char* name;
        int format, bits;
        std::string data;
        std::vector<std::uint8_t> expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"8-bit", 1, 8, std::string("\x00\xFF\x80\x07", 4), {0, 255, 128, 7}},
        {"16-bit", 1, 16, pcm(2, {0x4000, 0x8000, 0x7FFF, 0xC000, 0x00C0}), {192, 0, 255, 64, 129}},
        {"24-bit", 1, 24, pcm(3, {0x400000, 0x800000, 0x7FFFFF, 0xC00000, 0x00C000}), {192, 0, 255, 64, 129}},
        {"32-bit", 1, 32, pcm(4, {0x40000000, 0x80000000, 0x7FFFFFFF, 0xC0000000, 0x00C00000}), {192, 0, 255, 64, 129}},
        {"float",
         3,
         32,
         f32(0.5f) + f32(-0.5f) + f32(2.0f) + f32(-2.0f) + f32(std::nanf("")) + f32(inf) + f32(-inf) + f32(0.25f),
         {192, 64, 255, 0, 128, 128, 128, 160}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wav_fixture::Header h;
        h.format = c.format;
        h.bits = c.bits;
        h.rate = 8000;
        pc::MemorySource source(wav_fixture::bytes(wav_fixture::wav(h, c.data)));
        pc::WavFormat format;
        std::string why;
        ASSERT_EQ(pc::read_wav_header(source, 0, format, why), pc::WavHeader::Ok) << why;
        pc::WavReader reader(format, source);
        std::vector<std::uint8_t> got;
        for (std::size_t i = 0; i < c.expected.size() + 2; ++i) got.push_back(reader.next(8000));
        std::vector<std::uint8_t> expected = c.expected;
        expected.insert(expected.end(), {128, 128});  // after the end: silence
        EXPECT_EQ(got, expected);
    }

    // 6000 frames of 24 bits (18000 bytes): the top byte is the level, and
    // the middle byte rounds it down (40h) or up (C0h) on alternate frames.
    std::string data;
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 6000; ++i) {
        const int top = (i * 37) % 255;  // 0..254
        data += '\0';
        data += static_cast<char>(i % 2 == 0 ? 0x40 : 0xC0);
        data += static_cast<char>(top ^ 0x80);  // signed: top - 128
        expected.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? top : top + 1));
    }
    wav_fixture::Header h;
    h.bits = 24;
    h.rate = 8000;
    pc::MemorySource source(wav_fixture::bytes(wav_fixture::wav(h, data)));
    pc::WavFormat format;
    std::string why;
    ASSERT_EQ(pc::read_wav_header(source, 0, format, why), pc::WavHeader::Ok) << why;
    pc::WavReader reader(format, source);
    std::vector<std::uint8_t> got;
    for (int i = 0; i < 6000; ++i) got.push_back(reader.next(8000));
    EXPECT_EQ(got, expected);
}

// What is a WAV file: a RIFF file of another kind (no WAVE tag) is not one
// and is taken raw; an extensible format chunk must hold its sub-format (40
// bytes), whose tag then stands for the format's.
TEST(WavHeaders, OnlyRiffWaveIsAWavAndTheExtensibleFormatIsReadWhole) {
    const std::string good = wav_fixture::wav({}, std::string(8, '\0'));
    std::string avi = good;
    avi.replace(8, 4, "AVI ");
    EXPECT_TRUE(pc::looks_like_wav(reinterpret_cast<const std::uint8_t*>(good.data()), good.size()));
    EXPECT_FALSE(pc::looks_like_wav(reinterpret_cast<const std::uint8_t*>(avi.data()), avi.size()));
    EXPECT_FALSE(pc::looks_like_wav(reinterpret_cast<const std::uint8_t*>(good.data()), 11));
    {
        pc::MemorySource source(wav_fixture::bytes(avi));
        pc::WavFormat format;
        std::string why;
        EXPECT_EQ(pc::read_wav_header(source, 0, format, why), pc::WavHeader::Unsupported);
        EXPECT_EQ(why, "not a RIFF WAVE file");
    }

    // An extensible chunk of `size` bytes with sub-format PCM.
    auto extensible = [](int size) {
        wav_fixture::Header h;
        h.format = 0xFFFE;
        h.fmt_size = size;
        std::string w = wav_fixture::wav(h, wav_fixture::pcm16({0.5, -0.5}));
        if (size >= 26) w[20 + 24] = 1;
        return w;
    };
    {
        pc::MemorySource source(wav_fixture::bytes(extensible(40)));
        pc::WavFormat format;
        std::string why;
        ASSERT_EQ(pc::read_wav_header(source, 0, format, why), pc::WavHeader::Ok) << why;
        EXPECT_EQ(format.bits, 16);
        pc::WavReader reader(format, source);
        EXPECT_EQ(reader.next(44100), 192);
        EXPECT_EQ(reader.next(44100), 64);
    }
    for (int size : {39, 18}) {
        SCOPED_TRACE(size);
        pc::MemorySource source(wav_fixture::bytes(extensible(size)));
        pc::WavFormat format;
        std::string why;
        EXPECT_EQ(pc::read_wav_header(source, 0, format, why), pc::WavHeader::Broken);
        EXPECT_EQ(why, "its extensible format chunk is short (" + std::to_string(size) + " bytes)");
    }
}

// The in-memory source: a skip past its end stops at the end and says so.
TEST(WavMemorySource, ASkipPastTheEndStopsThere) {
    pc::MemorySource source({1, 2, 3, 4, 5});
    EXPECT_TRUE(source.skip(2));
    EXPECT_FALSE(source.skip(4));
    std::uint8_t b[4] = {9, 9, 9, 9};
    EXPECT_EQ(source.read(b, sizeof b), 0u);
    pc::MemorySource again({1, 2, 3, 4, 5});
    EXPECT_TRUE(again.skip(5));
    EXPECT_EQ(again.read(b, sizeof b), 0u);
}

// A socket is named as such on the command line, not waited on as a stream.
TEST(CardInCheck, ASocketIsRefused) {
    const std::string path = (scratch::fresh_dir() / "s.wav").string();
    ASSERT_LT(path.size(), sizeof(sockaddr_un::sun_path));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(pc::check_card_in(path), "--card-in: cannot read '" + path + "' (it is a socket)");
    ::close(fd);
    ::unlink(path.c_str());
}

}  // namespace
