// The VOC loader on small files made here: the layout the program writes,
// the block types it reads, and files that are damaged in the ways a user's
// files are.

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "child_process.h"
#include "open_descriptors.h"
#include "support/loader_rig.h"
#include "zeb/zeb.h"
#include "voc_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------- file pieces

Bytes header(std::uint16_t data_offset = 0x1A, std::uint8_t minor = 0x0A, std::uint8_t major = 0x01,
             std::uint16_t id = 0x1129) {
    const std::string h = voc_fixture::header(data_offset, minor, major, id);
    return Bytes(h.begin(), h.end());
}

void put_length(Bytes& b, std::uint32_t n) {
    b.push_back(static_cast<std::uint8_t>(n & 0xFF));
    b.push_back(static_cast<std::uint8_t>((n >> 8) & 0xFF));
    b.push_back(static_cast<std::uint8_t>((n >> 16) & 0xFF));
}

Bytes sound(std::uint8_t tc, const Bytes& samples, std::uint8_t pack = 0) {
    Bytes b{1};
    put_length(b, static_cast<std::uint32_t>(samples.size()) + 2);
    b.push_back(tc);
    b.push_back(pack);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

Bytes continuation(const Bytes& samples) {
    Bytes b{2};
    put_length(b, static_cast<std::uint32_t>(samples.size()));
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

Bytes silence(std::uint16_t period, std::uint8_t tc) {
    Bytes b{3};
    put_length(b, 3);
    b.push_back(static_cast<std::uint8_t>(period & 0xFF));
    b.push_back(static_cast<std::uint8_t>(period >> 8));
    b.push_back(tc);
    return b;
}

Bytes block(std::uint8_t type, const Bytes& payload) {
    Bytes b{type};
    put_length(b, static_cast<std::uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes samples(std::size_t n, unsigned seed = 1) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + i / 300) & 0xFF);
    return v;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes first(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

const Bytes kTerminator{0};

// The layout the Save command writes for n samples, byte for byte.
Bytes saved_layout(const Bytes& s, std::uint8_t code) {
    const std::string f = voc_fixture::saved_voc(s, code);
    return Bytes(f.begin(), f.end());
}

class Loader : public rig::LoaderTest {};

// ---------------------------------------------------------------- the table

struct LoadCase {
    const char* name;
    Bytes file;
    int result;
    Bytes voice;               // empty: the buffer must be empty
    std::uint8_t code;         // sampling code afterwards
    std::uint32_t free_while;  // farcoreleft() while the voice is held
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

const Bytes s500 = samples(500, 1), s300 = samples(300, 2), s1000 = samples(1000, 3);
const Bytes s200k = samples(200000, 4), s100k = samples(100000, 5);
const Bytes silence1000(1000, 0x7F);

Bytes joined(std::initializer_list<Bytes> parts) { return cat(parts); }

std::vector<LoadCase> load_cases() {
    const Bytes two_blocks = joined({s500, s300});
    const Bytes whole = cat({header(), sound(0x83, s500), sound(0x83, s300), kTerminator});
    return {
        {"SavedLayoutRoundTrip", saved_layout(s1000, 0xA6), 0, s1000, 0xA6, 601104},
        {"OtherHeaderFields", cat({header(0x20, 0x14, 0x02, 0x0000), sound(0x83, s500), kTerminator}), 0, s500, 0x83,
         601600},
        {"WrongHeaderText",
         [] {
             Bytes f = saved_layout(samples(10), 0x83);
             f[19] = 0x1B;
             return f;
         }(),
         3,
         {},
         131,
         634880},
        {"HeaderTextCase",
         [] {
             Bytes f = saved_layout(samples(10), 0x83);
             f[0] = 'c';
             return f;
         }(),
         3,
         {},
         131,
         634880},
        {"NotAVocFile", Bytes{'R', 'I', 'F', 'F', 0, 0}, 3, {}, 131, 634880},
        {"DifferentTimeConstants", cat({header(), sound(0xA6, s500), sound(0x83, s300), kTerminator}), 6, two_blocks,
         0xA6, 601312},
        {"FirstTimeConstantZero", cat({header(), sound(0x00, s500), sound(0x83, s300), kTerminator}), 0, two_blocks,
         0x83, 601312},
        {"LargerThan64K", cat({header(), sound(0x83, s200k), kTerminator}), 0, s200k, 0x83, 402112},
        {"SilenceAfter500", cat({header(), sound(0x83, s500), silence(1000, 0), continuation(s300), kTerminator}), 0,
         joined({s500, silence1000, s300}), 0x83, 600304},
        {"MarkerTextRepeatBetween",
         cat({header(), sound(0x83, s500), block(4, {1, 0}), block(5, {'h', 'i', '!', 0}), block(6, {3, 0}),
              block(7, {}), sound(0x83, s300), kTerminator}),
         0, two_blocks, 0x83, 601312},
        {"ContinuationBlock", cat({header(), sound(0x83, s500), continuation(s300), kTerminator}), 0, two_blocks, 0x83,
         601312},
        {"PackInSecondBlock",
         cat({header(), sound(0x83, s500), sound(0x83, s300, 1), kTerminator}),
         5,
         {},
         131,
         634880},
        {"UnknownTypePassedOver",
         cat({header(), sound(0x83, s500), block(9, samples(40)), block(0x20, {}), sound(0x83, s300), kTerminator}), 0,
         two_blocks, 0x83, 601312},
        {"OneSampleBlock", cat({header(), sound(0x83, {0x42}), kTerminator}), 0, {0x42}, 0x83, 602096},
        {"ShortSoundBlocks", cat({header(), block(1, {}), block(1, {0x55}), sound(0x83, s500), kTerminator}), 0, s500,
         0x83, 601600},
        // Length 2: a time constant and a pack byte, no samples. Its time
        // constant is the voice's, so the next block's differs: result 6.
        {"EmptySoundBlockFirst", cat({header(), sound(0xA6, {}), sound(0x83, s500), kTerminator}), 6, s500, 0xA6,
         601600},
        {"NoTerminator", cat({header(), sound(0x83, s500), sound(0x83, s300)}), 0, two_blocks, 0x83, 601312},
        {"TruncatedInSamples", first(whole, whole.size() - 101), 8, joined({s500, first(s300, 200)}), 0x83, 601408},
        // A block promising 100,000 samples that ends after 1000: the buffer
        // holds what came and no room for the rest (502,112 free if it did).
        {"TruncatedFarShortOfItsLength", first(cat({header(), sound(0x83, s100k)}), 26 + 6 + 1000), 8,
         first(s100k, 1000), 0x83, 601104},
        // Lengths far beyond what the file holds (FFFFF0h, more than any
        // far heap) are not taken at their word: what is there is loaded
        // and the file reported truncated, as for the smaller lie above.
        {"SoundBlockClaimsFarMoreThanTheFile", cat({header(), Bytes{1, 0xF0, 0xFF, 0xFF, 0x83, 0}, s1000}), 8, s1000,
         0x83, 601104},
        {"ContinuationClaimsFarMoreThanTheFile", cat({header(), sound(0x83, s500), Bytes{2, 0xFF, 0xFF, 0xFF}, s1000}),
         8, joined({s500, s1000}), 0x83, 600608},
        {"NewerBlockClaimsFarMoreThanTheFile",
         cat({header(), Bytes{9, 0xF0, 0xFF, 0xFF, 0x40, 0x1F, 0, 0, 8, 1, 0, 0, 0, 0, 0, 0}, s1000}), 8, s1000, 0x83,
         601104},
        {"TruncatedInBlockHeader", first(whole, 26 + 6 + 500 + 3), 8, s500, 0x83, 601600},
        // A silence block cut short adds no silence: its length is not known.
        {"TruncatedInSilence", cat({header(), sound(0x83, s500), Bytes{3, 3, 0, 0, 0x10}}), 8, s500, 0x83, 601600},
        {"TruncatedInText", cat({header(), sound(0x83, s500), Bytes{5, 100, 0, 0, 'a'}}), 8, s500, 0x83, 601600},
        {"EmptyVoiceAsSaved", saved_layout({}, 0x83), 9, {}, 131, 634880},
        {"HeaderOnly", header(), 9, {}, 131, 634880},
        {"HalfAHeader", first(header(), 23), 9, {}, 131, 634880},
        {"OnlySilenceOfZero", cat({header(), silence(0, 0x83), kTerminator}), 9, {}, 131, 634880},
        {"TruncatedBeforeAnySample", first(cat({header(), sound(0x83, s500)}), 32), 9, {}, 131, 634880},
    };
}

class LoadTable : public Loader, public ::testing::WithParamInterface<LoadCase> {};

INSTANTIATE_TEST_SUITE_P(Files, LoadTable, ::testing::ValuesIn(load_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each outcome: the result, the samples (or an empty buffer), the sampling
// code, the file closed and every byte of the far heap given back.
TEST_P(LoadTable, LoadsAsExpected) {
    const LoadCase& c = GetParam();
    const std::string path = rig::temp_path("case.voc");
    rig::write_file(path, c.file);
    const std::uint32_t free_before = zeb::farcoreleft();
    ASSERT_EQ(free_before, 634880u) << "the far heap the figures below are written for";
    const int fds_before = open_descriptors();

    EXPECT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), c.result);

    EXPECT_EQ(open_descriptors(), fds_before) << "the file was closed";
    // The far heap while the voice is held: its samples, rounded up to whole
    // paragraphs, and the hole the load's reserve left below them; nothing
    // kept for samples a damaged file promised but never held.
    EXPECT_EQ(zeb::farcoreleft(), c.free_while);
    const zeb::VOICEREC& v = zeb::vr[1];
    EXPECT_EQ(v.voice_length, c.voice.size());
    EXPECT_TRUE(loaded() == c.voice) << "samples differ";
    expect_buffer_state(c.voice.empty(), c.code);
    release();
    EXPECT_EQ(zeb::farcoreleft(), free_before) << "the reserve and any partial block were released";
}

// ---------------------------------------------------------------- single cases

TEST_F(Loader, AFailedLoadEmptiesABufferThatHeldAVoice) {
    const std::string good = rig::temp_path("good.voc"), bad = rig::temp_path("bad.voc");
    rig::write_file(good, saved_layout(s1000, 0x83));
    rig::write_file(bad, cat({header(), sound(0x83, s500), sound(0x83, s300, 1), kTerminator}));
    const std::uint32_t free_before = zeb::farcoreleft();
    ASSERT_EQ(zeb::sb_load_voice_file(good.c_str(), 1), 0);
    zeb::vr[1].zoom_ptr = zeb::vr[1].far_ptr + 10;
    zeb::vr[1].zoom_length = 20;
    EXPECT_EQ(zeb::sb_load_voice_file(bad.c_str(), 1), 5);
    EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
    EXPECT_EQ(zeb::vr[1].voice_length, 0u);
    EXPECT_EQ(zeb::vr[1].zoom_ptr, nullptr);
    EXPECT_EQ(zeb::vr[1].zoom_length, 0u);
    EXPECT_EQ(zeb::farcoreleft(), free_before);
    EXPECT_EQ(zeb::sb_load_voice_file(rig::temp_path("missing.voc").c_str(), 1), 2);
}

TEST_F(Loader, ReloadingReplacesTheVoiceWithoutKeepingTheOldBlock) {
    const std::string a = rig::temp_path("a.voc"), b = rig::temp_path("b.voc");
    rig::write_file(a, saved_layout(s200k, 0x83));
    rig::write_file(b, saved_layout(s300, 0xA6));
    const std::uint32_t free_before = zeb::farcoreleft();
    ASSERT_EQ(zeb::sb_load_voice_file(a.c_str(), 1), 0);
    ASSERT_EQ(zeb::sb_load_voice_file(b.c_str(), 1), 0);
    EXPECT_EQ(loaded(), s300);
    EXPECT_EQ(zeb::vr[1].sampling_code, 0xA6);
    release();
    EXPECT_EQ(zeb::farcoreleft(), free_before);
}

// A block larger than the far heap, and held whole by the file: result 4,
// and a voice the buffer held is gone too; the reserve keeps the last 32 KB
// for the program.
TEST_F(Loader, OutOfFarMemoryGivesResult4AndAnEmptyBuffer) {
    const std::string path = rig::temp_path("big.voc");
    const std::uint32_t free_before = zeb::farcoreleft();
    const std::uint32_t huge = free_before - 32767u;  // fits only without the reserve
    rig::write_file(path, cat({header(), sound(0x83, s500), continuation(samples(huge, 6))}));
    EXPECT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), 4);
    EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
    EXPECT_EQ(zeb::farcoreleft(), free_before);
}

// The reserve's edge to the byte: of 634,880 free bytes the load's reserve
// of 32,767 takes 32,768 (whole paragraphs), leaving 602,112 for the voice.
// 500 samples and a block of 601,612 more that the file holds fill that
// exactly: the file ends after them (no terminator, result 0) and every
// sample stays.  One byte more needs another paragraph: result 4, the
// buffer empty.
TEST_F(Loader, TheReserveLeavesTheVoiceRoomToTheLastParagraph) {
    struct Case {
        std::uint32_t block;
        int result;
        std::uint32_t voice_length;
    };
    for (const Case c : {Case{601612, 0, 602112}, Case{601613, 4, 0}}) {
        SCOPED_TRACE(c.block);
        const std::string path = rig::temp_path("edge.voc");
        ASSERT_EQ(zeb::farcoreleft(), 634880u);
        rig::write_file(path, cat({header(), sound(0x83, s500), continuation(samples(c.block, 7))}));
        EXPECT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), c.result);
        EXPECT_EQ(zeb::vr[1].voice_length, c.voice_length);
        EXPECT_EQ(zeb::vr[1].far_ptr == nullptr, c.voice_length == 0);
        release();
    }
}

TEST_F(Loader, OnlyTheLoadedBuffersHeaderRecordIsWritten) {
    const std::string path = rig::temp_path("h.voc");
    rig::write_file(path, cat({header(0x1A, 0x14, 0x01, 0x111F), sound(0x83, s500), kTerminator}));
    std::memset(&zeb::hr[2], 0x5A, sizeof zeb::hr[2]);
    const zeb::VOCHDR other = zeb::hr[2];
    ASSERT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), 0);
    EXPECT_EQ(std::memcmp(&zeb::hr[2], &other, sizeof other), 0);
    EXPECT_EQ(std::memcmp(zeb::hr[1].header_string, "Creative Voice File\x1A", 20), 0);
    EXPECT_EQ(zeb::hr[1].data_offset, 0x1A);
    EXPECT_EQ(zeb::hr[1].file_version_LSB, 0x14);
    EXPECT_EQ(zeb::hr[1].voice_id_code, 0x111F);
    EXPECT_EQ(zeb::hr[1].scode, 0x83);
    EXPECT_EQ(zeb::hr[1].pack, 0);
}

// DOS reports an error on the first read (a file that opens but cannot be
// read): result 7, the file closed, the buffer emptied.
TEST_F(Loader, AReadErrorGivesResult7) {
    const std::string good = rig::temp_path("good.voc");
    rig::write_file(good, saved_layout(s500, 0x83));
    ASSERT_EQ(zeb::sb_load_voice_file(good.c_str(), 1), 0);
    const int probe = zeb::open("/proc/self/mem", O_RDONLY | O_BINARY);
    if (probe == -1) GTEST_SKIP() << "no unreadable file to open here";
    char byte;
    const int r = zeb::read(probe, &byte, 1);
    zeb::close(probe);
    if (r != -1) GTEST_SKIP() << "reading /proc/self/mem does not fail here";
    const int fds_before = open_descriptors();
    EXPECT_EQ(zeb::sb_load_voice_file("/proc/self/mem", 1), 7);
    EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
    EXPECT_EQ(open_descriptors(), fds_before);
}

// A file written by another program.
TEST_F(Loader, LoadsAFileWrittenBySox) {
    if (!test_process::have("sox")) GTEST_SKIP() << "sox is not installed";
    const std::string path = rig::temp_path("sox.voc");
    const std::string cmd = "sox -q -n -r 8000 -c 1 -b 8 -e unsigned '" + path + "' synth 1 sine 440";
    ASSERT_EQ(test_process::shell(cmd), 0);
    EXPECT_EQ(zeb::sb_load_voice_file(path.c_str(), 1), 0);
    EXPECT_EQ(zeb::vr[1].voice_length, 8000u);
    EXPECT_EQ(zeb::sb_get_sampling_rate(1), 8000);
    const Bytes v = loaded();
    ASSERT_EQ(v.size(), 8000u);
    int crossings = 0;  // a 440 Hz tone crosses the zero line 880 times a second
    for (std::size_t i = 1; i < v.size(); ++i) crossings += (v[i - 1] < 128) != (v[i] < 128);
    EXPECT_NEAR(crossings, 880, 4);
}

}  // namespace
