// The VOC loader on the newer blocks: type 9 (rate, bits, channels, codec,
// then the data) and type 8 (the rate and channels of the type 1 block after
// it), converted to the 8-bit unsigned mono voice; mixed with the classic
// blocks; and files written by sox.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "child_process.h"
#include "drives.h"
#include "open_descriptors.h"
#include "support/loader_rig.h"
#include "zeb/save_command.h"
#include "zeb/zeb.h"
#include "voc_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------- file pieces

Bytes header() {
    const std::string h = voc_fixture::header();
    return Bytes(h.begin(), h.end());
}

void put_length(Bytes& b, std::uint32_t n) {
    b.push_back(static_cast<std::uint8_t>(n & 0xFF));
    b.push_back(static_cast<std::uint8_t>((n >> 8) & 0xFF));
    b.push_back(static_cast<std::uint8_t>((n >> 16) & 0xFF));
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes first(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

Bytes block(std::uint8_t type, const Bytes& payload) {
    Bytes b{type};
    put_length(b, static_cast<std::uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes sound(std::uint8_t tc, const Bytes& samples, std::uint8_t pack = 0) {
    return block(1, cat({Bytes{tc, pack}, samples}));
}

Bytes silence(std::uint16_t period, std::uint8_t tc) {
    return block(3, {static_cast<std::uint8_t>(period & 0xFF), static_cast<std::uint8_t>(period >> 8), tc});
}

// A type 9 block; `short_by` makes its length count that many bytes fewer
// than it holds (sox counts 8 short).
Bytes type9(std::uint32_t rate, std::uint8_t bits, std::uint8_t channels, std::uint16_t codec, const Bytes& data,
            std::uint32_t short_by = 0) {
    Bytes b{9};
    put_length(b, static_cast<std::uint32_t>(data.size()) + 12 - short_by);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(rate >> (8 * i)));
    b.push_back(bits);
    b.push_back(channels);
    b.push_back(static_cast<std::uint8_t>(codec & 0xFF));
    b.push_back(static_cast<std::uint8_t>(codec >> 8));
    b.insert(b.end(), 4, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A type 8 block: 16-bit time constant, pack, mode (0 mono, 1 stereo).
Bytes type8(std::uint16_t tc, std::uint8_t pack, std::uint8_t mode) {
    return block(8, {static_cast<std::uint8_t>(tc & 0xFF), static_cast<std::uint8_t>(tc >> 8), pack, mode});
}

// 16-bit samples, little endian.
Bytes s16(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) {
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return b;
}

Bytes ramp(std::size_t n, unsigned seed = 1) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + i / 300) & 0xFF);
    return v;
}

const Bytes kTerminator{0};

class NewerLoader : public rig::LoaderTest {};

// ---------------------------------------------------------------- the table

struct NewCase {
    const char* name;
    Bytes file;
    int result;
    Bytes voice;        // empty: the buffer must be empty
    std::uint8_t code;  // sampling code afterwards
};
void PrintTo(const NewCase& c, std::ostream* os) { *os << c.name; }

const Bytes s500 = ramp(500, 1), s300 = ramp(300, 2);

std::vector<NewCase> new_cases() {
    // 16-bit values at the edges of their rounding to 8 bits, and what they give.
    const Bytes edges16 = s16({0, 127, 128, -128, -129, 256, 32767, -32768, 32640, 32639, -32640, -32641});
    const Bytes edges8{128, 128, 129, 128, 127, 129, 255, 0, 255, 255, 1, 0};
    // Stereo pairs, averaged and rounded half up.
    const Bytes pairs8{10, 20, 10, 11, 255, 254, 0, 1, 0, 255, 128, 128};
    const Bytes mixed8{15, 11, 255, 1, 128, 128};
    const Bytes pairs16 = s16({1000, -1000, 32767, 32767, 256, 0, -32768, -32768, 200, 56});
    const Bytes mixed16{128, 255, 129, 0, 129};
    // A-law and mu-law: zero, the largest and smallest steps.
    const Bytes alaw{0xD5, 0x55, 0xAA, 0x2A, 0x80, 0x00};  // +8, -8, +32256, -32256, +5504, -5504
    const Bytes mulaw{0xFF, 0x7F, 0x80, 0x00, 0xF0};       // 0, 0, +32124, -32124, +120
    // type 8 time constants: 65536 - 256,000,000 / (channels * rate).
    const std::uint16_t tc8000_stereo = 49536, tc11025_mono = 42316, tc8000_mono = 33536;
    const Bytes whole9 = cat({header(), type9(8000, 16, 2, 4, pairs16), kTerminator});
    return {
        // type 9, codec by codec
        {"Pcm8Mono", cat({header(), type9(8000, 8, 1, 0, s500), kTerminator}), 0, s500, 131},
        {"Pcm8Stereo", cat({header(), type9(8000, 8, 2, 0, pairs8), kTerminator}), 0, mixed8, 131},
        {"Pcm16Mono", cat({header(), type9(8000, 16, 1, 4, edges16), kTerminator}), 0, edges8, 131},
        {"Pcm16Stereo", cat({header(), type9(8000, 16, 2, 4, pairs16), kTerminator}), 0, mixed16, 131},
        {"ALawMono", cat({header(), type9(8000, 8, 1, 6, alaw), kTerminator}), 0, {128, 128, 254, 2, 150, 107}, 131},
        {"MuLawMono", cat({header(), type9(8000, 8, 1, 7, mulaw), kTerminator}), 0, {128, 128, 253, 3, 128}, 131},
        {"ALawStereo",
         cat({header(), type9(8000, 8, 2, 6, {0xAA, 0x2A, 0xAA, 0xAA}), kTerminator}),
         0,
         {128, 254},
         131},
        {"Pcm16OddByteDropped",
         cat({header(), type9(8000, 16, 1, 4, cat({s16({256, 512}), Bytes{0x44}})), kTerminator}),
         0,
         {129, 130},
         131},
        // the nearest time constant
        {"Rate11025IsCode165", cat({header(), type9(11025, 8, 1, 0, s500), kTerminator}), 0, s500, 165},
        {"Rate22050IsCode211", cat({header(), type9(22050, 8, 1, 0, s500), kTerminator}), 0, s500, 211},
        {"Rate32258IsCode225", cat({header(), type9(32258, 8, 1, 0, s500), kTerminator}), 0, s500, 225},
        {"Rate3922IsCode1", cat({header(), type9(3922, 8, 1, 0, s500), kTerminator}), 0, s500, 1},
        // codings not converted: refused as compressed
        {"Adpcm4Refused", cat({header(), type9(8000, 4, 1, 1, s500), kTerminator}), 5, {}, 131},
        {"Adpcm3Refused", cat({header(), type9(8000, 3, 1, 2, s500), kTerminator}), 5, {}, 131},
        {"Adpcm2Refused", cat({header(), type9(8000, 2, 1, 3, s500), kTerminator}), 5, {}, 131},
        {"Adpcm16Refused", cat({header(), type9(8000, 4, 1, 0x200, s500), kTerminator}), 5, {}, 131},
        {"BitsNotOfCodecRefused", cat({header(), type9(8000, 8, 1, 4, s500), kTerminator}), 5, {}, 131},
        {"RefusedAfterClassicEmpties",
         cat({header(), sound(0x83, s500), type9(8000, 4, 1, 1, s300), kTerminator}),
         5,
         {},
         131},
        // headers that cannot be sound are passed over by their length
        {"RateZeroPassedOver", cat({header(), type9(0, 8, 1, 0, s300), sound(0x83, s500), kTerminator}), 0, s500, 0x83},
        {"NoChannelsPassedOver", cat({header(), type9(8000, 8, 0, 0, s300), sound(0x83, s500), kTerminator}), 0, s500,
         0x83},
        // the rates a block may state: 16 to 8,000,000 a second (silence at
        // both ends, resampled to the card's range, 1 s and 0.0031 s long)
        {"Rate16IsSound", cat({header(), type9(16, 8, 1, 0, Bytes(16, 128)), kTerminator}), 0, Bytes(3922, 128), 1},
        {"Rate15PassedOver", cat({header(), type9(15, 8, 1, 0, s300), sound(0x83, s500), kTerminator}), 0, s500, 0x83},
        {"Rate8000000IsSound", cat({header(), type9(8000000, 8, 1, 0, Bytes(2480, 128)), kTerminator}), 0,
         Bytes(10, 128), 225},
        {"Rate8000001PassedOver", cat({header(), type9(8000001, 8, 1, 0, s300), sound(0x83, s500), kTerminator}), 0,
         s500, 0x83},
        {"ShortType9PassedOver", cat({header(), block(9, {0x40, 0x1F, 0, 0, 8}), sound(0x83, s500), kTerminator}), 0,
         s500, 0x83},
        // sox's length, 8 short, with the block's last 8 bytes after it
        {"ShortLengthReadWhole", cat({header(), type9(8000, 16, 1, 4, edges16, 8), kTerminator}), 0, edges8, 131},
        {"ShortLengthStereo", cat({header(), type9(8000, 16, 2, 4, pairs16, 8), kTerminator}), 0, mixed16, 131},
        {"ShortLength8Bit", cat({header(), type9(8000, 8, 1, 0, s500, 8), kTerminator}), 0, s500, 131},
        // 8 bytes that are a block of their own after a correct length
        {"EightByteBlockAfterType9",
         cat({header(), type9(8000, 8, 1, 0, s300), sound(0x83, {0x11, 0x22}), kTerminator}), 0,
         cat({s300, Bytes{0x11, 0x22}}), 131},
        {"CorrectLengthNoTerminator", cat({header(), type9(8000, 8, 1, 0, s300)}), 0, s300, 131},
        // truncated
        {"TruncatedInType9Header", first(cat({header(), type9(8000, 16, 1, 4, edges16)}), 26 + 4 + 7), 9, {}, 131},
        {"TruncatedInType9HeaderAfterClassic",
         first(cat({header(), sound(0x83, s500), type9(8000, 16, 1, 4, edges16)}), 26 + 506 + 4 + 11), 8, s500, 0x83},
        {"TruncatedInType9Data", first(whole9, 26 + 4 + 12 + 9), 8, {128, 255}, 131},
        // type 8 before a type 1
        {"Type8Stereo", cat({header(), type8(tc8000_stereo, 0, 1), sound(0x00, pairs8), kTerminator}), 0, mixed8, 131},
        {"Type8Mono11025", cat({header(), type8(tc11025_mono, 0, 0), sound(0x83, s500), kTerminator}), 0, s500, 165},
        {"Type8Packed", cat({header(), type8(tc8000_mono, 1, 0), sound(0x83, s500), kTerminator}), 5, {}, 131},
        {"Type8OnlyForTheNextType1",
         cat({header(), type8(tc8000_stereo, 0, 1), sound(0x83, pairs8), sound(0x83, s300), kTerminator}), 0,
         cat({mixed8, s300}), 131},
        {"Type8UnknownModeIgnored", cat({header(), type8(tc8000_stereo, 0, 7), sound(0x83, s300), kTerminator}), 0,
         s300, 0x83},
        {"Type8TooShortIgnored", cat({header(), block(8, {0x80, 0xC1}), sound(0x83, s300), kTerminator}), 0, s300,
         0x83},
        {"AShortType8CancelsTheOneBefore",
         cat({header(), type8(tc8000_stereo, 0, 1), block(8, {0x80, 0xC1}), sound(0x83, s300), kTerminator}), 0, s300,
         0x83},
        {"Type8OfThreeBytesIgnored", cat({header(), block(8, {0x80, 0xC1, 0}), sound(0x83, s300), kTerminator}), 0,
         s300, 0x83},
        // silence, marker and repeat blocks have a fixed size whatever their
        // length field says: 3, 2, 2 and 0 bytes
        {"SilenceIsThreeBytes", cat({header(), Bytes{3, 9, 0, 0, 2, 0, 0x83}, sound(0x83, s300), kTerminator}), 0,
         cat({Bytes{0x7F, 0x7F}, s300}), 0x83},
        {"MarkerIsTwoBytes", cat({header(), Bytes{4, 5, 0, 0, 1, 0}, sound(0x83, s300), kTerminator}), 0, s300, 0x83},
        {"RepeatStartIsTwoBytes", cat({header(), Bytes{6, 0, 0, 0, 2, 0}, sound(0x83, s300), kTerminator}), 0, s300,
         0x83},
        {"RepeatEndIsEmpty", cat({header(), Bytes{7, 3, 0, 0}, sound(0x83, s300), kTerminator}), 0, s300, 0x83},
        // continuation, silence and markers with the newer blocks
        {"ContinuationAfterType9",
         cat({header(), type9(8000, 16, 2, 4, pairs16), block(2, s16({256, 256, -256, -256})), kTerminator}), 0,
         cat({mixed16, Bytes{129, 127}}), 131},
        {"ContinuationAfterSilenceAndMarker",
         cat({header(), type9(8000, 16, 1, 4, s16({256})), silence(3, 0x83), block(4, {1, 0}),
              block(2, s16({512, -512})), kTerminator}),
         0,
         {129, 0x7F, 0x7F, 0x7F, 130, 126},
         131},
        {"ContinuationAfterType8Stereo",
         cat({header(), type8(tc8000_stereo, 0, 1), sound(0x83, {10, 20}), block(2, {30, 40, 50, 61}), kTerminator}),
         0,
         {15, 35, 56},
         131},
        {"ClassicContinuationAfterClassicSound",
         cat({header(), type9(8000, 16, 1, 4, s16({256})), sound(0x83, {1, 2}), block(2, {3, 4}), kTerminator}),
         0,
         {129, 1, 2, 3, 4},
         131},
        // rates between blocks
        {"SameCodeNoNote", cat({header(), type9(8000, 8, 1, 0, s300), sound(0x83, s500), kTerminator}), 0,
         cat({s300, s500}), 131},
        {"Type9ThenOtherRate", cat({header(), type9(11025, 8, 1, 0, s300), sound(0x83, s500), kTerminator}), 6,
         cat({s300, s500}), 165},
        {"ClassicThenType9OtherRate", cat({header(), sound(0xA6, s500), type9(8000, 8, 1, 0, s300), kTerminator}), 6,
         cat({s500, s300}), 0xA6},
        {"ZeroCodeThenType9", cat({header(), sound(0x00, s500), type9(11025, 8, 1, 0, s300), kTerminator}), 0,
         cat({s500, s300}), 165},
    };
}

class NewerTable : public NewerLoader, public ::testing::WithParamInterface<NewCase> {};

INSTANTIATE_TEST_SUITE_P(Files, NewerTable, ::testing::ValuesIn(new_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(NewerTable, LoadsAsExpected) {
    const NewCase& c = GetParam();
    const std::string path = rig::temp_path("newer.voc");
    rig::write_file(path, c.file);
    const std::uint32_t free_before = zeb::farcoreleft();
    const int fds_before = open_descriptors();

    EXPECT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), c.result);

    EXPECT_EQ(open_descriptors(), fds_before) << "the file was closed";
    const zeb::VOICEREC& v = zeb::vr[1];
    EXPECT_EQ(v.voice_length, c.voice.size());
    EXPECT_EQ(loaded(), c.voice);
    expect_buffer_state(c.voice.empty(), c.code);
    release();
    EXPECT_EQ(zeb::farcoreleft(), free_before) << "the reserve and every block's spare room were released";
}

// A read that fails anywhere in a file of every block type fails the load,
// whether the byte stays unreadable or a second read of it would succeed:
// result 7, the buffer empty, the file closed and the far heap given back.
// A read that ends early anywhere is no failure: the load goes on and gives
// the whole voice.
TEST_F(NewerLoader, AReadErrorAtAnyByteFailsTheLoadAndAShortReadChangesNothing) {
    const Bytes s20 = ramp(20, 3), s10 = ramp(10, 4);
    const std::uint16_t tc8000_mono = 33536;
    struct Case {
        const char* what;
        Bytes file;
        Bytes voice;
    };
    const Case cases[] = {
        {"classic blocks and a type 8",
         cat({header(), sound(0x83, s20), silence(5, 0x83), block(2, s10), block(4, {1, 0}), block(5, {'h', 'i', 0}),
              block(6, {3, 0}), block(7, {}), type8(tc8000_mono, 0, 0), sound(0x83, s10), block(2, s10), kTerminator}),
         cat({s20, Bytes(5, 0x7F), s10, s10, s10})},
        {"a type 9 and its continuation",
         cat({header(), type9(8000, 16, 1, 4, s16({256, 512, -256})), block(2, s16({0, 256})), kTerminator}),
         {129, 130, 127, 128, 129}},
        {"a type 9 with the short length", cat({header(), type9(8000, 8, 1, 0, s20, 8), kTerminator}), s20},
        // The same look, but the file goes on after the terminator: the 8
        // bytes are read as a block of an unknown type, 4 bytes long.
        {"blocks after a type 9 that look like its tail",
         cat({header(), type9(8000, 8, 1, 0, cat({first(s20, 12), Bytes{0x20, 4, 0, 0, 1, 2, 3, 4}}), 8), kTerminator,
              kTerminator}),
         first(s20, 12)},
    };
    const std::string path = rig::temp_path("faults.voc");
    const std::uint32_t free_before = zeb::farcoreleft();
    const int fds_before = open_descriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig::write_file(path, c.file);
        for (std::size_t at = 0; at < c.file.size(); ++at) {
            SCOPED_TRACE("at byte " + std::to_string(at));
            for (auto kind : {pc::DosDrives::ReadFault::Error, pc::DosDrives::ReadFault::ErrorOnce}) {
                SCOPED_TRACE(kind == pc::DosDrives::ReadFault::Error ? "every read of it fails" : "one read fails");
                m().drives().set_read_fault({kind, static_cast<std::int64_t>(at)});
                ASSERT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), 7);
                EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
                EXPECT_EQ(zeb::vr[1].voice_length, 0u);
                EXPECT_EQ(open_descriptors(), fds_before);
                EXPECT_EQ(zeb::farcoreleft(), free_before);
            }

            m().drives().set_read_fault({pc::DosDrives::ReadFault::ShortRead, static_cast<std::int64_t>(at)});
            ASSERT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), 0);
            EXPECT_EQ(loaded(), c.voice);
            expect_buffer_state(false, 131);
            EXPECT_EQ(open_descriptors(), fds_before);
            release();
            EXPECT_EQ(zeb::farcoreleft(), free_before);
        }
    }
    m().drives().set_read_fault({});
}

// ---------------------------------------------------------------- resampling

double correlation(const Bytes& a, const Bytes& b, std::size_t skip = 0) {
    const std::size_t n = std::min(a.size(), b.size());
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    std::size_t count = 0;
    for (std::size_t i = skip; i < n; ++i, ++count) {
        sa += a[i];
        sb += b[i];
        saa += double(a[i]) * a[i];
        sbb += double(b[i]) * b[i];
        sab += double(a[i]) * b[i];
    }
    if (count == 0) return 0;
    const double cov = sab - sa * sb / count, va = saa - sa * sa / count, vb = sbb - sb * sb / count;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

// A 1 kHz sine at the given rate, 16-bit mono, `frames` long.
Bytes sine16(double rate, std::size_t frames, double amplitude = 20000) {
    Bytes b;
    for (std::size_t i = 0; i < frames; ++i) {
        const int v = static_cast<int>(std::lround(amplitude * std::sin(2 * M_PI * 1000 * double(i) / rate)));
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return b;
}

Bytes sine8_at(double rate, std::size_t frames, double amplitude = 20000) {
    Bytes b(frames);
    for (std::size_t i = 0; i < frames; ++i)
        b[i] = static_cast<std::uint8_t>(
            std::lround(128 + amplitude / 256 * std::sin(2 * M_PI * 1000 * double(i) / rate)));
    return b;
}

// Rates above 32258 per second are brought down to it, below 3921 up to it,
// by the band-limited resampler: the length follows the rate, the sound stays
// the same, and a tone above the new rate's band is gone rather than folded.
TEST_F(NewerLoader, RatesBeyondTheCardsRangeAreResampled) {
    struct Case {
        std::uint32_t rate;
        std::size_t frames;
        std::uint8_t code;
        std::uint32_t samples;  // frames * new rate / rate, rounded
        double new_rate;
    };
    for (const Case& c : {Case{44100, 44100, 225, 32258, 1000000.0 / 31},
                          Case{96000, 48000, 225, 16129, 1000000.0 / 31}, Case{3000, 3000, 1, 3922, 1000000.0 / 255}}) {
        SCOPED_TRACE(c.rate);
        const std::string path = rig::temp_path("fast.voc");
        rig::write_file(path, cat({header(), type9(c.rate, 16, 1, 4, sine16(c.rate, c.frames)), kTerminator}));
        const std::uint32_t free_before = zeb::farcoreleft();
        ASSERT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), 0);
        EXPECT_EQ(zeb::vr[1].sampling_code, c.code);
        EXPECT_EQ(zeb::vr[1].voice_length, c.samples);
        EXPECT_GT(correlation(loaded(), sine8_at(c.new_rate, c.samples), 64), 0.99);
        release();
        EXPECT_EQ(zeb::farcoreleft(), free_before);
    }

    // 20 kHz at 48000 per second is above the band of 32258 per second.
    const std::string path = rig::temp_path("alias.voc");
    Bytes high;
    for (int i = 0; i < 48000; ++i) {
        const int v = static_cast<int>(std::lround(20000 * std::sin(2 * M_PI * 20000 * i / 48000.0)));
        high.push_back(static_cast<std::uint8_t>(v & 0xFF));
        high.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    rig::write_file(path, cat({header(), type9(48000, 16, 1, 4, high), kTerminator}));
    ASSERT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), 0);
    const Bytes v = loaded();
    int largest = 0;
    for (std::size_t i = 1000; i + 1000 < v.size(); ++i) largest = std::max(largest, std::abs(int(v[i]) - 128));
    EXPECT_LE(largest, 2) << "the tone was folded into the band instead of removed";
    release();
}

// A long 16-bit stereo block is converted in pieces: the far heap holds only
// the voice (the reserve is kept free), so a voice that fits loads even when
// the file's own bytes would not.
TEST_F(NewerLoader, ConversionNeedsNoFarMemoryBeyondTheVoice) {
    const std::uint32_t free_before = zeb::farcoreleft();
    const std::uint32_t frames = (free_before - 32767u - 4096u) & ~15u;  // the voice just fits
    ASSERT_GT(std::uint64_t(frames) * 4, free_before) << "the file's data must be larger than the far heap";
    Bytes data(std::size_t(frames) * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const int v = (int(i % 200) - 100) * 256;
        for (int ch = 0; ch < 2; ++ch) {
            data[4 * i + 2 * ch] = static_cast<std::uint8_t>(v & 0xFF);
            data[4 * i + 2 * ch + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
    }
    const std::string path = rig::temp_path("long.voc");
    rig::write_file(path, cat({header(), type9(8000, 16, 2, 4, data, 8), kTerminator}));
    data.clear();
    ASSERT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), 0);
    EXPECT_EQ(zeb::vr[1].voice_length, frames);
    EXPECT_EQ(zeb::vr[1].far_ptr[0], 28);
    EXPECT_EQ(zeb::vr[1].far_ptr[frames - 1], static_cast<std::uint8_t>(28 + (frames - 1) % 200));
    release();
    EXPECT_EQ(zeb::farcoreleft(), free_before);

    // One frame more than fits with the reserve held: result 4, nothing kept.
    const std::uint32_t too_many = free_before - 32767u + 16u;
    Bytes big(std::size_t(too_many), 0x80);
    rig::write_file(path, cat({header(), type9(8000, 8, 1, 0, big), kTerminator}));
    EXPECT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), 4);
    EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
    EXPECT_EQ(zeb::farcoreleft(), free_before);
}

// ---------------------------------------------------------------- sox's files

bool have_sox() { return test_process::have("sox"); }

void run(const std::string& cmd) { ASSERT_EQ(test_process::shell(cmd), 0) << cmd; }

Bytes file_bytes(const std::string& path) { return rig::read_file(path); }

struct SoxCase {
    const char* name;
    const char* options;  // sox's output options
    int rate;
    std::uint32_t samples;
    std::uint8_t code;
    const char* reference_rate;  // the rate sox converts to for the reference
};
void PrintTo(const SoxCase& c, std::ostream* os) { *os << c.name; }

class SoxFiles : public NewerLoader, public ::testing::WithParamInterface<SoxCase> {};

// 0.5 s of a sweep on the left and a tone on the right (sox makes 4000,
// 5512 and 22050 frames of it).  At 44100 the voice is brought down to
// 32258 per second: 22050 * 32258.06 / 44100 = 16129 samples; sox's type 8
// for 8-bit stereo at 44100 gives 44107.5 per channel: 16126 samples.
INSTANTIATE_TEST_SUITE_P(Sox, SoxFiles,
                         ::testing::Values(SoxCase{"Stereo8Bit8000", "-b 8", 8000, 4000, 131, "8000"},
                                           SoxCase{"Mono16Bit8000", "-b 16 -c 1", 8000, 4000, 131, "8000"},
                                           SoxCase{"Stereo16Bit8000", "-b 16", 8000, 4000, 131, "8000"},
                                           SoxCase{"Stereo8Bit11025", "-b 8", 11025, 5512, 165, "11025"},
                                           SoxCase{"Mono16Bit11025", "-b 16 -c 1", 11025, 5512, 165, "11025"},
                                           SoxCase{"Stereo16Bit11025", "-b 16", 11025, 5512, 165, "11025"},
                                           SoxCase{"Stereo8Bit44100", "-b 8", 44100, 16126, 225, "32258.0645"},
                                           SoxCase{"Mono16Bit44100", "-b 16 -c 1", 44100, 16129, 225, "32258.0645"},
                                           SoxCase{"Stereo16Bit44100", "-b 16", 44100, 16129, 225, "32258.0645"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each file loads as the right number of samples at the right code, sounds
// like sox's own conversion of it to 8-bit mono, and saves as a classic file
// that loads again byte for byte.
TEST_P(SoxFiles, LoadLikeSoxsOwnConversionAndSaveAsClassic) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    const SoxCase& c = GetParam();
    const std::string wav = rig::temp_path("src.wav"), voc = rig::temp_path("sox.voc"), ref = rig::temp_path("ref.raw"),
                      saved = rig::temp_path("saved.voc");
    const std::string r = std::to_string(c.rate);
    run("sox -q -n -r " + r + " -c 2 '" + wav + "' synth 0.5 sine 300-2000 sine 500 gain -3");
    run("sox -q '" + wav + "' " + c.options + " '" + voc + "'");
    run("sox -q '" + voc + "' -t raw -e unsigned -b 8 -c 1 '" + ref + "' rate " + c.reference_rate);

    ASSERT_EQ(zeb::sb_load_voice_file(voc.c_str(), 1), 0);
    EXPECT_EQ(zeb::vr[1].voice_length, c.samples);
    EXPECT_EQ(zeb::vr[1].sampling_code, c.code);
    const Bytes voice = loaded();
    const Bytes reference = file_bytes(ref);
    ASSERT_GT(reference.size(), c.samples - 20u);
    EXPECT_GT(correlation(voice, reference), 0.99);

    std::FILE* f = std::fopen(saved.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(zeb::save_write_voc(f, zeb::vr[1].far_ptr, zeb::vr[1].voice_length, zeb::vr[1].sampling_code), 0);
    std::fclose(f);
    const Bytes saved_file = file_bytes(saved);
    ASSERT_EQ(saved_file.size(), c.samples + 33u);
    EXPECT_EQ(saved_file[26], 1) << "one classic sound data block";
    release();
    ASSERT_EQ(zeb::sb_load_voice_file(saved.c_str(), 1), 0);
    EXPECT_EQ(zeb::vr[1].sampling_code, c.code);
    EXPECT_EQ(loaded(), voice);
}

// The terminator after sox's short block is no sample, also where the
// block is resampled (44100 a second, brought down to 32258): silence with
// the short length and its terminator loads as the same silence as with
// the full length, every sample 128.
TEST_F(NewerLoader, TheTerminatorAfterAShortResampledBlockIsNoSample) {
    const Bytes quiet(4410, 128);
    const std::string full = rig::temp_path("full.voc"), cut = rig::temp_path("cut.voc");
    rig::write_file(full, cat({header(), type9(44100, 8, 1, 0, quiet), kTerminator}));
    rig::write_file(cut, cat({header(), type9(44100, 8, 1, 0, quiet, 8), kTerminator}));
    ASSERT_EQ(zeb::sb_load_voice_file(full.c_str(), 1), 0);
    const Bytes whole = loaded();
    release();
    ASSERT_EQ(zeb::sb_load_voice_file(cut.c_str(), 1), 0);
    EXPECT_EQ(loaded(), whole);
    EXPECT_EQ(whole, Bytes(whole.size(), 128));
    EXPECT_EQ(whole.size(), 3226u) << "0.1 s at 32258 a second, rounded";
    release();
}

// Full scale through the resampler stays full scale: 16-bit 32767 (and
// -32768) held for 0.1 s at 44100 a second read as 255 (and 0), not wrapped.
TEST_F(NewerLoader, FullScaleThroughTheResamplerIsClampedNotWrapped) {
    for (int level : {32767, -32768}) {
        SCOPED_TRACE(level);
        Bytes data;
        for (int i = 0; i < 4410; ++i) {
            data.push_back(static_cast<std::uint8_t>(level & 0xFF));
            data.push_back(static_cast<std::uint8_t>((level >> 8) & 0xFF));
        }
        const std::string path = rig::temp_path("loud.voc");
        rig::write_file(path, cat({header(), type9(44100, 16, 1, 4, data), kTerminator}));
        ASSERT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), 0);
        const Bytes v = loaded();
        ASSERT_EQ(v.size(), 3226u);
        for (std::size_t i = 200; i < 3000; ++i) ASSERT_EQ(v[i], level > 0 ? 255 : 0) << "sample " << i;
        release();
    }
}

// sox counts 8 bytes short in a type 9 block's length: its own reading of a
// 0.1 s file gives 796 of the 800 samples; this loader reads all 800.
TEST_F(NewerLoader, SoxShortLengthIsReadWhole) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    const std::string voc = rig::temp_path("short.voc");
    run("sox -q -n -r 8000 -c 1 -b 16 '" + voc + "' synth 0.1 sine 440");
    const Bytes f = file_bytes(voc);
    ASSERT_EQ(f.size(), 26u + 4 + 12 + 1600 + 1);
    ASSERT_EQ(f[26], 9);
    ASSERT_EQ(f[27] + 256 * f[28], 1604) << "sox's short length";
    ASSERT_EQ(zeb::sb_load_voice_file(voc.c_str(), 1), 0);
    ASSERT_EQ(zeb::vr[1].voice_length, 800u);
    const Bytes v = loaded();
    // The last four samples are the 8 bytes after the length, as 8-bit samples.
    for (int i = 0; i < 4; ++i) {
        const int s = static_cast<std::int16_t>(f[42 + 1592 + 2 * i] | (f[42 + 1592 + 2 * i + 1] << 8));
        EXPECT_EQ(v[796 + i], static_cast<std::uint8_t>(std::clamp(int(std::floor(s / 256.0 + 0.5)) + 128, 0, 255)));
    }
}

}  // namespace
