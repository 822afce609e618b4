// Card detection, DSP access and the voice path switches, against the
// emulated card and interrupt controllers.
#include <array>

#include "support/card_rig.h"
#include "sound_blaster.h"

namespace {

using rig::CardTest;
using rig::PortTap;

// The lines of the first interrupt controller that the probe tries. Line n has vector 8 + n there,
// so these are vectors 0Ah, 0Bh, 0Dh and 0Fh.
constexpr std::array<int, 4> kProbeLines{2, 3, 5, 7};

// A snapshot to compare before and after a probe: a handler left behind on one of the four lines
// shows up as a difference.
std::array<std::uint32_t, 4> probe_vectors(pc::Machine& m) {
    std::array<std::uint32_t, 4> v{};
    for (std::size_t i = 0; i < kProbeLines.size(); ++i) v[i] = m.vector(8 + kProbeLines[i]);
    return v;
}

// ---------------------------------------------------------------- detection

struct Placement {
    unsigned base;
    int line;
};
// GoogleTest finds this by argument lookup and uses it in failure messages in place of a dump of
// the bytes. The stream is set back to decimal for the line number.
void PrintTo(const Placement& c, std::ostream* os) { *os << std::hex << c.base << "h line " << std::dec << c.line; }

// The parameter comes through WithParamInterface because CardTest is already a test fixture;
// TestWithParam would bring in a second Test base.
class DetectCard : public CardTest, public ::testing::WithParamInterface<Placement> {};

// Every base and every probe line appears at least once.
INSTANTIATE_TEST_SUITE_P(Placements, DetectCard,
                         ::testing::Values(Placement{0x210, 7}, Placement{0x220, 2}, Placement{0x230, 3},
                                           Placement{0x240, 5}, Placement{0x250, 7}, Placement{0x260, 5}),
                         [](const auto& info) {
                             char name[32];
                             std::snprintf(name, sizeof name, "base%X_line%d", info.param.base, info.param.line);
                             return std::string(name);
                         });

TEST_P(DetectCard, FindsBaseAndLineAndLeavesTheControllerAsItWas) {
    pc::Config c;
    c.card_port = GetParam().base;
    c.card_irq = GetParam().line;
    c.mouse = false;
    build(c);
    // Both snapshots are taken before the first search, so the comparisons below cover the port
    // search as well as the line probe.
    const auto vectors_before = probe_vectors(m());
    const std::uint8_t mask_before = zeb::inportb(0x21);

    zeb::sb_autodetect_port();
    // The port setting is a code, not an address: 220h gives (220h - 200h) / 16 = 2.
    EXPECT_EQ(zeb::sb_get_ibm_port(), static_cast<int>((GetParam().base - 0x200) / 16));
    EXPECT_EQ(rig::value(zeb::br.sb_reset_port), GetParam().base + 0x06);
    EXPECT_EQ(rig::value(zeb::br.sb_data_available_port), GetParam().base + 0x0E);

    zeb::sb_autodetect_IRQ();
    EXPECT_EQ(zeb::sb_get_irq_setting(), GetParam().line);
    EXPECT_EQ(probe_vectors(m()), vectors_before);
    EXPECT_EQ(zeb::inportb(0x21), mask_before);
    EXPECT_EQ(m().pic().isr(0), 0) << "the probe's interrupt was ended";
    EXPECT_EQ(zeb::sb_voice_io_ready(), 1);
}

// The probe's one byte is the zero line, so the card's output is left at
// the level every voice starts from (a byte of 0 would make the first voice
// step up by half the DAC's range).
TEST_F(CardTest, TheProbePlaysOneByteOfTheZeroLine) {
    pc::Config c;
    c.card_port = 0x220;
    c.card_irq = 5;
    c.mouse = false;
    c.card_out = rig::temp_path("probe_out.raw");
    build(c);
    zeb::sb_autodetect_port();
    {
        // Port 3 is the count register of DMA channel 1, written as a low and then a high byte,
        // and the controller moves one byte more than the count. The tap watches m(), so this
        // block ends it before build() replaces that machine.
        PortTap tap(m(), {{0x03, 0x03}});
        const pc::nanoseconds began = m().now();
        zeb::sb_autodetect_IRQ();
        const pc::nanoseconds took = m().now() - began;
        ASSERT_EQ(zeb::sb_get_irq_setting(), 5);
        EXPECT_EQ(tap.writes_to(0x03), (std::vector<std::uint8_t>{0, 0})) << "a count of 0: one byte";
        // The waits: 100 ms for each of the four lines, 1 s for the byte,
        // 100 ms each after the mask and the end of interrupt.
        EXPECT_GE(took, 1600 * pc::kMillisecond);
        // The waits add up to 4 x 100 + 1000 + 2 x 100 = 1600 ms of the machine's own clock, so
        // the bounds do not depend on how fast the host is. Less than 1 ms is left for everything
        // else.
        EXPECT_LT(took, 1601 * pc::kMillisecond);
    }
    build(pc::Config{});  // the first machine's output file is closed
    // 80h is the middle of the unsigned 8-bit range. Comparing the whole file also shows that
    // nothing else was played.
    EXPECT_EQ(rig::read_file(c.card_out), std::vector<std::uint8_t>{0x80});
}

TEST_F(CardTest, CardAt210IsFoundAfterAResetPulseTo226) {
    pc::Config c;
    c.card_port = 0x210;
    c.mouse = false;
    build(c);
    // Only the two reset ports are watched, so the first entry in the log tells which base was
    // tried first.
    PortTap tap(m(), {{0x226, 0x226}, {0x216, 0x216}});
    zeb::sb_autodetect_port();
    EXPECT_EQ(zeb::sb_get_ibm_port(), 1);
    EXPECT_EQ(tap.writes_to(0x226), (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(tap.writes_to(0x216), (std::vector<std::uint8_t>{1, 0}));
    ASSERT_FALSE(tap.log.empty());
    EXPECT_EQ(tap.log.front().port, 0x226) << "220h is tried before 210h";
    EXPECT_TRUE(m().sound_blaster()->speaker_on()) << "the detecting D1h reached the card";
}

TEST_F(CardTest, NoCardPrintsTheMessageAndExitsWithStatus1AfterSixTries) {
    pc::Config c;
    c.card = false;
    c.mouse = false;
    build(c);
    // The range spans the reset ports of all codes from 0 (206h) to 6 (266h), so a try at 200h
    // would be seen too.
    PortTap tap(m(), {{0x206, 0x266}});
    ::testing::internal::CaptureStdout();
    // Stays -1 if the search returns normally, so the check for 1 also proves that the program
    // exit was raised.
    int status = -1;
    try {
        zeb::sb_autodetect_port();
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error initializing soundblaster, check documentation\n");
    EXPECT_EQ(status, 1);
    // A reset pulse is a 1 followed by a 0; picking out the 1s gives one entry for each try, in
    // order.
    std::vector<std::uint16_t> pulsed;
    for (const rig::PortAccess& a : tap.log)
        if (a.write && a.value == 1) pulsed.push_back(a.port);
    EXPECT_EQ(pulsed, (std::vector<std::uint16_t>{0x226, 0x216, 0x236, 0x246, 0x256, 0x266}));
}

TEST_F(CardTest, ProbeOfACardOnTheSecondControllerFindsNoLineAndRestoresEverything) {
    pc::Config c;
    c.card_irq = 10;
    c.mouse = false;
    build(c);
    zeb::sb_autodetect_port();
    const auto vectors_before = probe_vectors(m());
    const std::uint8_t mask_before = zeb::inportb(0x21);
    zeb::sb_autodetect_IRQ();
    EXPECT_EQ(zeb::sb_get_irq_setting(), 0);
    EXPECT_EQ(zeb::sb_voice_io_ready(), 0);
    EXPECT_EQ(probe_vectors(m()), vectors_before);
    EXPECT_EQ(zeb::inportb(0x21), mask_before);
}

// ---------------------------------------------------------------- DSP access

// A write-status port that reads busy a set number of times, then ready.
class StatusScript : public pc::PortDevice {
public:
    // A negative count means never ready. Otherwise that many reads return busy and later ones
    // ready: with 998, read 999 is the first ready one.
    explicit StatusScript(int busy_reads) : busy_left_(busy_reads) {}
    std::uint8_t port_read(std::uint16_t) override {
        ++reads;
        if (busy_left_ < 0) return 0xFF;  // never ready
        if (busy_left_ > 0) {
            --busy_left_;
            return 0x80;
        }
        // Bit 7 alone is the busy flag. All other bits are set here, so a wait that tested the
        // whole byte for zero would never end well.
        return 0x7F;
    }
    void port_write(std::uint16_t, std::uint8_t value) override { written.push_back(value); }
    int reads = 0;
    std::vector<std::uint8_t> written;

private:
    int busy_left_;
};

struct SendCase {
    const char* name;
    // The busy reads that StatusScript gives before it turns ready.
    int busy_reads;  // -1: never ready
    int result;
    int reads;
};
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class SendBlaster : public CardTest, public ::testing::WithParamInterface<SendCase> {};

// The middle cases pin the limit from both sides. After 998 busy reads, read 999 is ready and the
// byte goes out; after 999, read 1000 is ready but already counts as a timeout, so the result is
// -1 and nothing is written.
INSTANTIATE_TEST_SUITE_P(Waits, SendBlaster,
                         ::testing::Values(SendCase{"ReadyAtOnce", 0, 0xA5, 1},
                                           SendCase{"ReadyAtRead999", 998, 0xA5, 999},
                                           SendCase{"ReadyOnlyAtRead1000", 999, -1, 1000},
                                           SendCase{"NeverReady", -1, -1, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SendBlaster, WaitsAtMost1000StatusReads) {
    pc::Config c;
    // Without a card, port 22Ch is free for the scripted device.
    c.card = false;
    c.mouse = false;
    build(c);
    // Code 2 puts the write port at 22Ch, where the script is attached next.
    zeb::sb_set_ibm_port(2);
    StatusScript status(GetParam().busy_reads);
    m().ports().attach(0x22C, 0x22C, &status);
    EXPECT_EQ(zeb::send_blaster(0x1A5), GetParam().result) << "only the low byte is sent";
    EXPECT_EQ(status.reads, GetParam().reads);
    if (GetParam().result == -1)
        EXPECT_TRUE(status.written.empty());
    else
        EXPECT_EQ(status.written, std::vector<std::uint8_t>{0xA5});
    // The machine was given a pointer to a local object, so it has to let go before the test body
    // ends.
    m().ports().detach(&status);
}

// Start-up's init_blaster: the ports of the configured card derived, then
// its DSP reset (1 then 0 to the reset port, the data port read once).
TEST_F(CardTest, InitBlasterResetsTheDspAtTheConfiguredPorts) {
    build_with_card();
    zeb::sb_set_ibm_port(2);
    rig::PortTap tap(m(), {{0x220, 0x22F}});
    EXPECT_EQ(zeb::init_blaster(), 0);
    EXPECT_EQ(tap.writes_to(0x226), (std::vector<std::uint8_t>{1, 0}));
    // One read of the data port takes the DSP's answer to the reset; a second would show as a
    // count of 2.
    EXPECT_EQ(tap.reads_of(0x22A), 1);
    EXPECT_EQ(rig::value(zeb::br.sb_write_data_port), 0x22C);
}

TEST_F(CardTest, PortCodesDeriveTheFourPorts) {
    build_with_card();
    struct Row {
        int code;
        std::uint16_t reset, read, write, avail;
    };
    // Each port is 200h + 16 x code plus a fixed offset: 6 for reset, 0Ah for read, 0Ch for write
    // and 0Eh for data available. Code 6 thus gives 266h, 26Ah, 26Ch and 26Eh.
    for (const Row& r :
         {Row{0, 0x206, 0x20A, 0x20C, 0x20E}, Row{1, 0x216, 0x21A, 0x21C, 0x21E}, Row{6, 0x266, 0x26A, 0x26C, 0x26E}}) {
        zeb::sb_set_ibm_port(r.code);
        EXPECT_EQ(zeb::sb_get_ibm_port(), r.code);
        EXPECT_EQ(rig::value(zeb::br.sb_reset_port), r.reset);
        EXPECT_EQ(rig::value(zeb::br.sb_read_data_port), r.read);
        EXPECT_EQ(rig::value(zeb::br.sb_write_data_port), r.write);
        EXPECT_EQ(rig::value(zeb::br.sb_data_available_port), r.avail);
    }
    // The buffer setting does not keep a 3: both the setter and the getter give 1. The DMA channel
    // below does keep its 3.
    EXPECT_EQ(zeb::sb_set_buffer(3), 1);
    EXPECT_EQ(zeb::sb_get_buffer(), 1);
    EXPECT_EQ(zeb::sb_set_dma_channel(3), 3);
    EXPECT_EQ(zeb::sb_get_dma_channel(), 3);
}

TEST_F(CardTest, ResetMakesTheDspAnswerAA) {
    // AAh is the byte a Sound Blaster's DSP returns after a reset. A base other than 220h shows
    // that the configured ports are the ones used.
    build_with_card(0x240, 5);
    EXPECT_EQ(zeb::reset_blaster(), 0xAA);
}

// ---------------------------------------------------------------- voice path

struct MaskCase {
    int line;
    // The first controller's mask before the switch; a set bit closes its line.
    std::uint8_t master_before;
};
// The mask is cast to int because a uint8_t would print as a character.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << "line " << c.line << " mask " << int(c.master_before); }

class VoicePath : public CardTest, public ::testing::WithParamInterface<MaskCase> {};

INSTANTIATE_TEST_SUITE_P(Lines, VoicePath,
                         ::testing::Values(MaskCase{2, 0xA0}, MaskCase{3, 0x5A}, MaskCase{5, 0xF8}, MaskCase{7, 0x00},
                                           MaskCase{10, 0xF8}, MaskCase{10, 0xFC}),
                         [](const auto& info) {
                             return "line" + std::to_string(info.param.line) + "_mask" +
                                    std::to_string(info.param.master_before);
                         });

// On: the card's line open, its vector on play_routine, the speaker on.
// Off: the line closed, the vector and every other mask bit as before.
TEST_P(VoicePath, EnableThenDisableChangesOnlyTheCardsLine) {
    const int line = GetParam().line;
    build_with_card(0x220, line);
    zeb::outportb(0x21, GetParam().master_before);
    const std::uint8_t slave_before = zeb::inportb(0xA1);
    const unsigned vector = line < 8 ? 8 + line : 0x70 + line - 8;
    const std::uint32_t vector_before = m().vector(vector);

    zeb::enable_voice_io(1);
    EXPECT_EQ(m().vector(vector), zeb::far_address(zeb::play_routine));
    EXPECT_TRUE(m().sound_blaster()->speaker_on());
    if (line < 8) {
        EXPECT_EQ(zeb::inportb(0x21), GetParam().master_before & ~(1u << line));
        EXPECT_EQ(zeb::inportb(0xA1), slave_before);
    } else {
        EXPECT_EQ(zeb::inportb(0xA1), slave_before & ~(1u << (line - 8)));
        EXPECT_EQ(zeb::inportb(0x21), GetParam().master_before & ~0x04u) << "the cascade is open";
    }

    zeb::disable_voice_io();
    EXPECT_EQ(m().vector(vector), vector_before);
    EXPECT_FALSE(m().sound_blaster()->speaker_on());
    if (line < 8) {
        EXPECT_EQ(zeb::inportb(0x21), GetParam().master_before | (1u << line));
        EXPECT_EQ(zeb::inportb(0xA1), slave_before);
    } else {
        EXPECT_EQ(zeb::inportb(0xA1), slave_before | (1u << (line - 8)));
        // Here the first controller returns to its exact earlier value, so a cascade that was
        // closed before is closed again.
        EXPECT_EQ(zeb::inportb(0x21), GetParam().master_before);
    }
    EXPECT_EQ(rig::value(zeb::br.sb_mode), 0);
}

TEST_F(CardTest, SwitchingHandlersKeepsTheVectorSavedFirst) {
    build_with_card(0x220, 5);
    const std::uint32_t original = m().vector(0x0D);
    zeb::sb_set_mode(1);
    EXPECT_EQ(m().vector(0x0D), zeb::far_address(zeb::play_routine));
    // Setting the same mode again, and then going straight to another, must not save the vector
    // anew: that would store play_routine as the original, and mode 0 would put it back instead of
    // the real handler.
    zeb::sb_set_mode(1);
    zeb::sb_set_mode(2);
    EXPECT_EQ(m().vector(0x0D), zeb::far_address(zeb::record_routine));
    EXPECT_EQ(rig::value(zeb::br.sb_mode), 2);
    zeb::sb_set_mode(7);  // not a mode: nothing changes
    EXPECT_EQ(rig::value(zeb::br.sb_mode), 2);
    zeb::sb_set_mode(0);
    EXPECT_EQ(m().vector(0x0D), original);
    // The saved vector is kept as two halves, the segment in the upper 16 bits and the offset in
    // the lower.
    EXPECT_EQ((std::uint32_t{zeb::original_IRQ_segment} << 16) | zeb::original_IRQ_offset, original);
}

TEST_F(CardTest, WithoutALineNothingIsHookedAndTransfersRefuse) {
    build_with_card(0x220, 7);
    zeb::sb_set_irq_interrupt(0);
    const std::uint32_t timer = m().vector(8);
    const std::uint8_t mask = zeb::inportb(0x21);
    // The ranges are the first DMA controller, the page register of DMA channel 1 and the card's
    // own ports. The tap starts after the set-up, so its log holds only what the refused calls do.
    PortTap tap(m(), {{0x00, 0x0F}, {0x83, 0x83}, {0x220, 0x22F}});

    zeb::sb_set_mode(1);
    zeb::enable_voice_io(1);
    EXPECT_EQ(m().vector(8), timer);
    EXPECT_EQ(zeb::inportb(0x21), mask);
    EXPECT_EQ(rig::value(zeb::br.sb_mode), 0);

    unsigned char* voice = static_cast<unsigned char*>(zeb::farmalloc(100));
    EXPECT_EQ(zeb::sb_play_voice(voice, 100, 0x83), zeb::SB_NO_IRQ);
    // Measured after the voice's own allocation, so any difference would be a buffer that the
    // refused recording took and kept.
    const std::uint32_t free_before = zeb::farcoreleft();
    EXPECT_EQ(zeb::sb_record_voice(), zeb::SB_NO_IRQ);
    EXPECT_EQ(zeb::farcoreleft(), free_before);
    EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
    EXPECT_EQ(zeb::sb_device_status(), 0u);
    zeb::disable_voice_io();
    EXPECT_EQ(m().vector(8), timer);
    // Reads are allowed; a single write would mean that a transfer or a card command had been
    // started.
    for (const rig::PortAccess& a : tap.log) EXPECT_FALSE(a.write) << "port " << a.port;
}

}  // namespace
