// The DMA engine against the emulated 8237A and DSP: how a voice is cut into
// blocks at 64 KB pages, what reaches the card's output, what a recording
// stores, pause and resume, and the transfers the library refuses.
#include "support/card_rig.h"
#include "keyboard.h"
#include "memory.h"
#include "pic8259.h"
#include "port_bus.h"
#include "scheduler.h"
#include "dma8237.h"
#include "sound_blaster.h"

namespace {

using rig::CardTest;
using rig::DmaBlock;
using rig::DspBlock;
using rig::PortTap;

constexpr std::uint8_t kFast = 0xE1;  // 31 us a sample: 32258 samples per second
// Mode bytes of the 8237A for channel 1, single transfer with the address counting up: 49h moves
// memory to the card, 45h moves the card's samples into memory.
constexpr std::uint8_t kPlay = 0x49, kRecord = 0x45;

class Engine : public CardTest {
protected:
    // A card at 220h on `line`; the heap covers physical 5000h to 65000h so a
    // case can put its voice at any address in between.
    void start(int line = 5, const std::string& card_out = "", const std::string& card_in = "") {
        // The file names must be in config_ before build_with_card, which copies config_ to build
        // the machine. The sampling code and packing below are set after it, because building
        // clears the library's globals.
        config_.card_out = card_out;
        config_.card_in = card_in;
        build_with_card(0x220, line);
        heap_ = static_cast<unsigned char*>(zeb::farmalloc(0x60000));
        // A failed assertion here returns from start alone; the test that called it goes on.
        ASSERT_EQ(zeb::physical_address(heap_), 0x5000u);
        zeb::vr[1].sampling_code = kFast;
        zeb::vr[1].pack_init = zeb::vr[1].pack_cont = 0x14;
    }
    unsigned char* at(std::uint32_t physical) { return m().memory().base() + physical; }
    // Call this after start, since a tap keeps the devices it finds at its ports when it is built.
    // The ranges are the 8237A, the page register of channel 1, the card, and the command ports of
    // both interrupt controllers. The tap registers its own address, which stays valid because the
    // returned object is built directly in the caller's variable.
    PortTap tap_all() { return PortTap(m(), {{0x00, 0x0F}, {0x83, 0x83}, {0x220, 0x22F}, {0x20, 0x20}, {0xA0, 0xA0}}); }

    unsigned char* heap_ = nullptr;
};

// The i / 251 term keeps the pattern from repeating every 256 bytes, so a page played twice or out
// of place shows up. With seed 7, byte 0 is 7, while byte 65536 is (7 + 261) & FFh = 12.
std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed = 7) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 31 + seed + i / 251) & 0xFF);
    return v;
}

// ---------------------------------------------------------------- playback

struct PlayCase {
    const char* name;
    std::uint32_t physical;
    std::uint32_t length;
    // Expected blocks in playing order, each as mode, page, offset and count. The count is the
    // number of bytes less one, so 1000 bytes give 03E7h.
    std::vector<DmaBlock> blocks;
};
// GoogleTest finds this through the argument's namespace and prints the name instead of the
// struct's raw bytes.
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

class PlayBlocks : public Engine, public ::testing::WithParamInterface<PlayCase> {};

INSTANTIATE_TEST_SUITE_P(
    Voices, PlayBlocks,
    ::testing::Values(
        PlayCase{"InsideOnePage", 0x30100, 1000, {{kPlay, 3, 0x0100, 0x03E7}}},
        PlayCase{"AcrossAPageBoundary", 0x2F000, 0x10000, {{kPlay, 2, 0xF000, 0x0FFF}, {kPlay, 3, 0x0000, 0xEFFF}}},
        PlayCase{"AWholePage", 0x30000, 0x10000, {{kPlay, 3, 0x0000, 0xFFFF}}},
        PlayCase{"EndingAtAPageEnd", 0x2F800, 0x800, {{kPlay, 2, 0xF800, 0x07FF}}},
        PlayCase{"FullBlockLast", 0x2F000, 0x11000, {{kPlay, 2, 0xF000, 0x0FFF}, {kPlay, 3, 0x0000, 0xFFFF}}},
        PlayCase{"OneByte", 0x4FFFF, 1, {{kPlay, 4, 0xFFFF, 0x0000}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One block per page piece, one interrupt per block, and the card's output
// is the voice byte for byte.
TEST_P(PlayBlocks, OneBlockPerPagePieceAndExactlyTheVoicePlayed) {
    const PlayCase& c = GetParam();
    const std::string out = rig::temp_path("out.raw");
    start(5, out);
    const auto voice = pattern(c.length);
    std::copy(voice.begin(), voice.end(), at(c.physical));
    {
        // The tap lives in this inner scope because its destructor detaches from the machine,
        // which is destroyed further down.
        PortTap tap = tap_all();
        zeb::sb_set_mode(1);
        zeb::enable_voice_io(1);
        ASSERT_EQ(zeb::sb_play_voice(at(c.physical), c.length, kFast), zeb::SB_STARTED);
        EXPECT_EQ(zeb::sb_device_status(), 1u);
        EXPECT_EQ(rig::value(zeb::br.tc_far_ptr), at(c.physical));
        ASSERT_TRUE(rig::wait_idle());
        EXPECT_EQ(rig::value(zeb::br.tc_far_ptr), nullptr);
        EXPECT_EQ(rig::value(zeb::br.tc_huge_ptr), nullptr);
        EXPECT_EQ(rig::value(zeb::br.tc_register), 0u);
        zeb::disable_voice_io();
        zeb::reset_blaster();

        EXPECT_EQ(rig::dma_blocks(tap), c.blocks);
        std::vector<DspBlock> expected_dsp;
        for (const DmaBlock& b : c.blocks)
            expected_dsp.push_back(
                {kFast, 0x14, static_cast<std::uint8_t>(b.count & 0xFF), static_cast<std::uint8_t>(b.count >> 8)});
        // The DSP takes the same count less one as the 8237A, low byte first, so the expected
        // commands follow from the DMA blocks.
        EXPECT_EQ(rig::dsp_blocks(tap.writes_to(0x22C)), expected_dsp);
        // Reading 22Eh acknowledges the card's interrupt, so the number of reads tells how many
        // interrupts were handled.
        EXPECT_EQ(tap.reads_of(0x22E), static_cast<int>(c.blocks.size())) << "one interrupt per block";
        EXPECT_EQ(tap.writes_to(0xA0).size(), 0u) << "a master line needs no slave EOI";
        EXPECT_EQ(m().pic().isr(0), 0);
    }
    machine_.reset();  // closes the card's output file
    EXPECT_EQ(rig::read_file(out), voice);
}

// A card on the second controller: each block's interrupt is ended at the
// slave and then at the master, so the second block's interrupt comes too.
TEST_F(Engine, PlaysOnLine10OfTheSecondController) {
    start(10);
    PortTap tap = tap_all();
    zeb::sb_set_mode(1);
    zeb::enable_voice_io(1);
    EXPECT_EQ(m().vector(0x72), zeb::far_address(zeb::play_routine));
    // 2FF00h plus 200h crosses 30000h, which gives two blocks of 100h bytes and so two pairs of
    // EOIs below.
    ASSERT_EQ(zeb::sb_play_voice(at(0x2FF00), 0x200, kFast), zeb::SB_STARTED);
    ASSERT_TRUE(rig::wait_idle());
    zeb::disable_voice_io();
    EXPECT_EQ(rig::dma_blocks(tap).size(), 2u);
    std::vector<std::pair<std::uint16_t, std::uint8_t>> eois;
    for (const rig::PortAccess& a : tap.log)
        if (a.write && (a.port == 0x20 || a.port == 0xA0)) eois.emplace_back(a.port, a.value);
    using E = std::pair<std::uint16_t, std::uint8_t>;
    EXPECT_EQ(eois, (std::vector<E>{{0xA0, 0x20}, {0x20, 0x20}, {0xA0, 0x20}, {0x20, 0x20}}));
    EXPECT_EQ(m().pic().isr(0), 0);
    EXPECT_EQ(m().pic().isr(1), 0);
}

TEST_F(Engine, AZeroLengthPlaybackProgramsNothing) {
    start();
    // Tapping starts after the set-up, so an empty log means the refused calls touched none of
    // these ports.
    PortTap tap = tap_all();
    EXPECT_EQ(zeb::sb_play_voice(at(0x30000), 0, kFast), zeb::SB_NO_VOICE);
    EXPECT_EQ(zeb::sb_play_voice(nullptr, 10, kFast), zeb::SB_NO_VOICE);
    EXPECT_EQ(zeb::sb_device_status(), 0u);
    EXPECT_TRUE(tap.log.empty());
}

// ---------------------------------------------------------------- pause, resume

TEST_F(Engine, PauseThenResumeContinuesTheSameBlock) {
    const std::string out = rig::temp_path("out.raw");
    start(5, out);
    const auto voice = pattern(0x4000);
    std::copy(voice.begin(), voice.end(), at(0x30000));
    {
        PortTap tap = tap_all();
        zeb::sb_set_mode(1);
        zeb::enable_voice_io(1);
        // Code 83h stands for 256 - 131 = 125 us a sample, so 4000h samples last 2.048 s and a
        // pause after 500 ms falls well inside the block.
        ASSERT_EQ(zeb::sb_play_voice(at(0x30000), 0x4000, 0x83), zeb::SB_STARTED);  // 2 s
        zeb::delay(500);
        zeb::sb_DMA_pause();
        EXPECT_EQ(zeb::sb_device_status(), 2u);
        EXPECT_TRUE(m().sound_blaster()->halted());
        const std::uint16_t count = m().dma()->current_count(1);
        // The count starts at 3FFFh and falls, so a lower value shows that the block was under way
        // when it was halted.
        EXPECT_LT(count, 0x3FFF);
        // Longer than the 1.5 s or so still to play, so a block that was not really halted would
        // end within this wait.
        zeb::delay(3000);
        EXPECT_EQ(m().dma()->current_count(1), count) << "nothing moves while halted";
        EXPECT_EQ(zeb::sb_device_status(), 2u) << "no interrupt while halted";
        zeb::sb_DMA_resume();
        EXPECT_EQ(zeb::sb_device_status(), 1u);
        EXPECT_FALSE(m().sound_blaster()->halted());
        ASSERT_TRUE(rig::wait_idle());
        zeb::disable_voice_io();
        EXPECT_EQ(rig::dma_blocks(tap).size(), 1u) << "the block was not started again";
        const auto dsp = tap.writes_to(0x22C);
        // D0h halts the DSP's DMA and D4h continues it. The count also runs over parameter bytes,
        // but this block's 83h, FFh and 3Fh cannot be mistaken for either.
        EXPECT_EQ(std::count(dsp.begin(), dsp.end(), 0xD0), 1);
        EXPECT_EQ(std::count(dsp.begin(), dsp.end(), 0xD4), 1);
    }
    machine_.reset();
    EXPECT_EQ(rig::read_file(out), voice) << "nothing lost or repeated across the pause";
}

// A pause that comes after the last block ended must not leave the command
// waiting for an interrupt that will never come.
TEST_F(Engine, PauseAndResumeOfAnEndedTransferChangeNothing) {
    start();
    PortTap tap = tap_all();
    zeb::sb_DMA_pause();
    EXPECT_EQ(zeb::sb_device_status(), 0u);
    zeb::sb_DMA_resume();
    EXPECT_EQ(zeb::sb_device_status(), 0u);
    EXPECT_TRUE(tap.writes_to(0x22C).empty());
}

// The waits of pause and resume end after 1000 reads even when the DSP never
// shows ready (here: nothing answers at the card's ports at all, which reads
// busy): pause sees the busy phase at its first read, then waits 1000 reads
// for ready; resume waits 1000 reads.
TEST_F(Engine, PauseAndResumeWaitsAreBounded) {
    start();
    zeb::sb_set_ibm_port(4);  // 240h: no card there
    PortTap tap(m(), {{0x240, 0x24F}});
    // Set by hand so that pause takes a transfer to be running although none was started.
    zeb::br.sb_device_status = 1;
    zeb::sb_DMA_pause();
    EXPECT_EQ(zeb::sb_device_status(), 2u);
    EXPECT_EQ(tap.reads_of(0x24C), 1001);
    zeb::sb_DMA_resume();
    EXPECT_EQ(zeb::sb_device_status(), 1u);
    // The log still holds the reads of the pause: 1001 + 1000 = 2001.
    EXPECT_EQ(tap.reads_of(0x24C), 2001);
    EXPECT_TRUE(tap.writes_to(0x24C).empty()) << "a byte the DSP cannot take is not written";
}

// ---------------------------------------------------------------- recording

// Leaves exactly `area` bytes above the recording reserve of 32 KB.
void leave_free(std::uint32_t area) {
    const std::uint32_t free_bytes = zeb::farcoreleft();
    // Without this check the unsigned subtraction below could wrap round to a huge request.
    ASSERT_GT(free_bytes, 32768u + area);
    ASSERT_NE(zeb::farmalloc(free_bytes - 32768u - area), nullptr);
    ASSERT_EQ(zeb::farcoreleft(), 32768u + area);
}

TEST_F(Engine, ARecordingFillsItsAreaWithExactlyTheInputAndEndsByItself) {
    // Traced: 4000h bytes reach 80000h, 10000h fill the next page, and the last 8000h end at
    // 98000h, below the reserve.
    const std::uint32_t area = 0x1C000;  // from 7C000h: three blocks, one a whole page
    const std::string in = rig::temp_path("in.raw");
    // The input is 100 bytes longer than the area, so the recording must end because the area is
    // full and not because the input ran out.
    const auto input = pattern(area + 100, 3);
    rig::write_file(in, input);
    start(7, "", in);
    leave_free(area);
    PortTap tap = tap_all();
    zeb::sb_set_mode(2);
    zeb::enable_voice_io(2);
    ASSERT_EQ(zeb::sb_record_voice(), zeb::SB_STARTED);
    ASSERT_NE(zeb::vr[1].far_ptr, nullptr);
    // The length stays 0 while the recording runs; the full value is expected only after it has
    // ended.
    EXPECT_EQ(zeb::vr[1].voice_length, 0u);
    ASSERT_TRUE(rig::wait_idle());
    zeb::disable_voice_io();

    EXPECT_EQ(zeb::vr[1].voice_length, area);
    EXPECT_EQ(rig::value(zeb::br.tc_huge_ptr), zeb::vr[1].far_ptr);
    const std::vector<std::uint8_t> stored(zeb::vr[1].far_ptr, zeb::vr[1].far_ptr + area);
    EXPECT_EQ(stored, std::vector<std::uint8_t>(input.begin(), input.begin() + area));

    const auto blocks = rig::dma_blocks(tap);
    ASSERT_EQ(blocks.size(), 3u);
    std::uint32_t total = 0;
    for (const DmaBlock& b : blocks) {
        EXPECT_EQ(b.mode, kRecord);
        total += b.count + 1u;
    }
    EXPECT_EQ(total, area);
    // The 16-bit fields are widened before adding, so C000h + 3FFFh + 1 gives 10000h and does not
    // wrap to 0.
    EXPECT_EQ(blocks.front().offset + blocks.front().count + 1u, 0x10000u) << "the first block ends at its page";
    for (const DspBlock& d : rig::dsp_blocks(tap.writes_to(0x22C))) {
        EXPECT_EQ(d.command, 0x24);
        EXPECT_EQ(d.time_constant, kFast);
    }
    EXPECT_EQ(tap.reads_of(0x22E), static_cast<int>(blocks.size()));
}

struct ReserveCase {
    const char* name;
    std::uint32_t area;  // bytes free above the 32 KB reserve
    int result;
};
void PrintTo(const ReserveCase& c, std::ostream* os) { *os << c.name; }

class RecordReserve : public Engine, public ::testing::WithParamInterface<ReserveCase> {};

// The two cases sit on either side of the limit: exactly 32768 free bytes are refused, and 16 more
// are enough for a recording of 16 bytes.
INSTANTIATE_TEST_SUITE_P(Free, RecordReserve,
                         ::testing::Values(ReserveCase{"OnlyTheReserve", 0, zeb::SB_NO_MEMORY},
                                           ReserveCase{"OneParagraphMore", 16, zeb::SB_STARTED}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RecordReserve, RecordingNeedsMoreThan32KBFree) {
    start();
    if (GetParam().area == 0) {
        const std::uint32_t free_bytes = zeb::farcoreleft();
        ASSERT_NE(zeb::farmalloc(free_bytes - 32768u), nullptr);
    } else {
        leave_free(GetParam().area);
    }
    PortTap tap = tap_all();
    zeb::sb_set_mode(2);
    zeb::enable_voice_io(2);
    EXPECT_EQ(zeb::sb_record_voice(), GetParam().result);
    ASSERT_TRUE(rig::wait_idle());
    zeb::disable_voice_io();
    if (GetParam().result == zeb::SB_STARTED) {
        EXPECT_EQ(zeb::vr[1].voice_length, GetParam().area);
    } else {
        EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
        EXPECT_EQ(zeb::vr[1].voice_length, 0u);
        EXPECT_TRUE(rig::dma_blocks(tap).empty());
        // A refused recording must not keep any of the memory it looked at.
        EXPECT_EQ(zeb::farcoreleft(), 32768u);
    }
}

// ---------------------------------------------------------------- rates, buffers

TEST_F(Engine, RateAndTimeConstantConvertBothWays) {
    start();
    struct Row {
        std::uint16_t rate;
        std::uint8_t code;
        std::int16_t back;
    };
    // The code is 256 less the whole part of 1000000 / rate, so the way back is not always exact:
    // 11025 gives 90 us and code 166, then 1000000 / 90 = 11111. A rate of 3906 gives 256 us, the
    // longest period, as code 0.
    for (const Row& r : {Row{8000, 131, 8000}, Row{32258, 225, 32258}, Row{3921, 1, 3921}, Row{11025, 166, 11111},
                         Row{22050, 211, 22222}, Row{3906, 0, 3906}}) {
        zeb::sb_set_sampling_rate(r.rate, 1);
        EXPECT_EQ(zeb::sb_get_sampling_code(1), r.code) << r.rate;
        EXPECT_EQ(zeb::sb_get_sampling_rate(1), r.back) << r.rate;
    }
}

TEST_F(Engine, ResetVoicePrimesTheTransferFromTheBuffer) {
    start();
    zeb::vr[1].far_ptr = at(0x30000);
    // Placed 10h past the start so that the reset can be seen to bring it back.
    zeb::vr[1].huge_ptr = at(0x30010);
    zeb::vr[1].voice_length = 1234;
    zeb::sb_reset_voice(1);
    EXPECT_EQ(rig::value(zeb::br.tc_register), 1234u);
    EXPECT_EQ(zeb::vr[1].huge_ptr, zeb::vr[1].far_ptr);
    // A new start moves the running pointer as well but leaves the length at 1234.
    zeb::sb_set_voice_start(at(0x40000), 1);
    EXPECT_EQ(zeb::sb_get_voice_start(1), at(0x40000));
    EXPECT_EQ(zeb::vr[1].huge_ptr, at(0x40000));
    EXPECT_EQ(zeb::sb_get_voice_length(1), 1234u);
}

}  // namespace
