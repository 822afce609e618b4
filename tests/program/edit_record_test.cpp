// Record Voice: what the card hears goes into buffer 1 until a key or the end
// of the recording area, and the buffer's length is exactly what was stored.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "edit_rig.h"
#include "scratch_dir.h"
#include "audio_in.h"
#include "dma8237.h"
#include "sound_blaster.h"
#include "zeb/record_command.h"

namespace {

using edit_rig::Rig;

// The card's input: a raw file of bytes 1 to 255 (never 0, so that memory
// the card did not write, still 0, tells itself apart).
class CardInput {
public:
    explicit CardInput(std::size_t n) {
        bytes_.resize(n);
        std::uint32_t x = 12345;
        for (auto& b : bytes_) {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(1 + (x >> 16) % 255);
        }
        path_ = scratch::path_for("record", "card_in.raw");
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    }
    ~CardInput() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::string path_;
    std::vector<std::uint8_t> bytes_;
};

pc::Config with_input(const CardInput& in, unsigned memory_kb = 640) {
    pc::Config config;
    config.card_in = in.path();
    config.memory_kb = memory_kb;
    return config;
}

// The buffer holds exactly the bytes the card stored: the input from its
// first byte on, and the byte after its end was never written.
void expect_exact_recording(const CardInput& in) {
    const zeb::VOICEREC& v = zeb::vr[1];
    ASSERT_NE(v.far_ptr, nullptr);
    ASSERT_LE(v.voice_length, in.bytes().size());
    std::vector<std::uint8_t> got(v.far_ptr, v.far_ptr + v.voice_length);
    std::vector<std::uint8_t> want(in.bytes().begin(), in.bytes().begin() + v.voice_length);
    EXPECT_TRUE(got == want) << "recording differs from the input";
    EXPECT_EQ(v.far_ptr[v.voice_length], 0) << "the card stored more than " << v.voice_length << " bytes";
    EXPECT_EQ(v.huge_ptr, v.far_ptr);
    EXPECT_EQ(v.pack_cont, 0x14);
}

// The card after a transfer: idle, speaker off, its line masked, the vector
// as before.
void expect_card_at_rest(pc::Machine& m, std::uint32_t vector_before) {
    EXPECT_EQ(zeb::sb_device_status(), 0u);
    EXPECT_FALSE(m.sound_blaster()->transfer_active());
    EXPECT_FALSE(m.sound_blaster()->speaker_on());
    EXPECT_TRUE(m.pic().imr(0) & 0x80);
    EXPECT_EQ(m.vector(0x0F), vector_before);
}

// Pixels of the waveform's colour (light cyan) in the scope.
int waveform_pixels(Rig& rig) {
    int n = 0;
    for (int y = 65; y <= 345; y++)
        for (int x = 0; x < 640; x++) n += rig.machine().graphics()->pixel(x, y) == 11;
    return n;
}

struct StopCase {
    const char* name;
    std::uint8_t code;  // sampling code
    int wait_ms;        // before the key
    std::uint32_t min_length, max_length;
};

class StopByKey : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopByKey, LengthIsWhatWasStored) {
    const StopCase& c = GetParam();
    CardInput in(400000);
    Rig rig("wait " + std::to_string(c.wait_ms) + "\nkey SPACE\n", with_input(in));
    zeb::vr[1].sampling_code = c.code;
    std::uint32_t vector_before = rig.machine().vector(0x0F);
    zeb::record_voice_command();
    EXPECT_TRUE(rig.script_done());
    expect_exact_recording(in);
    EXPECT_GE(zeb::vr[1].voice_length, c.min_length);
    EXPECT_LE(zeb::vr[1].voice_length, c.max_length);
    expect_card_at_rest(rig.machine(), vector_before);
    // Shown at once: the panel gives the new size.
    const std::string size_line = "Voice size    : " + std::to_string(zeb::vr[1].voice_length) + " ";
    EXPECT_EQ(rig.text(1, 405, 15, static_cast<int>(size_line.size())), size_line);
    // The prompt is gone: its row is black again.
    EXPECT_EQ(rig.text(10, 35, 12, 12), std::string(12, ' '));
    EXPECT_EQ(rig.text(10, 35, 14, 44), std::string(44, ' '));
    int lit = 0;
    for (int y = 35; y < 43; y++)
        for (int x = 10; x < 10 + 8 * 42; x++) lit += rig.machine().graphics()->pixel(x, y) != 0;
    EXPECT_EQ(lit, 0);
    // The waveform is drawn (light cyan) over the scope.
    EXPECT_GT(waveform_pixels(rig), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, StopByKey,
                         ::testing::Values(
                             // 8000 a second: two seconds give about 16,000 bytes.
                             StopCase{"TwoSecondsAt8000", 131, 2000, 15900, 16100},
                             // Well inside the first block.
                             StopCase{"InTheFirstBlock", 131, 50, 350, 450},
                             // 32258 a second: five seconds cross two 64 KB pages.
                             StopCase{"AfterSeveralBlocks", 225, 5000, 160000, 162000}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// A key already waiting when the recording starts: nothing is stored, the
// recording area is given back whole and the buffer stays empty; the empty
// scope is drawn and the panel says 0.
TEST(StopByKey, AKeyBeforeTheFirstByteRecordsNothing) {
    CardInput in(1000);
    Rig rig("", with_input(in));
    const std::uint32_t free_before = zeb::farcoreleft();
    rig.machine().keyboard().push(' ', 0x39);
    zeb::record_voice_command();
    EXPECT_EQ(zeb::vr[1].voice_length, 0u);
    EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
    EXPECT_EQ(zeb::farcoreleft(), free_before);
    EXPECT_FALSE(rig.machine().keyboard().char_ready()) << "the key was taken";
    EXPECT_EQ(rig.text(1, 405, 15, 18), "Voice size    : 0 ");
    EXPECT_EQ(waveform_pixels(rig), 0);
}

// The key may come just as a block ends: its last byte gone and its
// interrupt not yet handled, or the count read as the block runs out.
// Stopping at every moment around the end of a short first block, at rates
// whose periods put the end at every phase of the stop, the length is always
// the bytes stored.
TEST(StopByKey, AroundTheEndOfABlock) {
    CardInput in(20000);
    for (int code = 1; code <= 225; code += 32) {
        for (int late_us = -1000; late_us <= 1000; late_us += 250) {
            Rig rig("wait 10000\n", with_input(in));
            // Place the recording area 256 bytes before the end of a 64 KB
            // page: the first block is 256 bytes long.
            void* probe = zeb::farmalloc(16);
            std::uint32_t at = zeb::physical_address(probe);
            zeb::farfree(probe);
            std::uint32_t page_end = (at | 0xFFFFu) + 1;
            if (page_end - at < 256 + 16) page_end += 0x10000;
            ASSERT_NE(zeb::farmalloc(page_end - 256 - at), nullptr);

            zeb::vr[1].sampling_code = static_cast<std::uint8_t>(code);
            pc::Machine& m = rig.machine();
            // From the moment the card starts recording, the key comes when
            // the block's 256 bytes should be in, give or take late_us.
            const pc::nanoseconds step = 100 * pc::kMicrosecond;
            const pc::nanoseconds key_after = 256 * (256 - code) * pc::kMicrosecond + late_us * pc::kMicrosecond;
            pc::nanoseconds t = m.now();
            std::function<void()> watch = [&] {
                if (m.sound_blaster()->recording()) {
                    m.scheduler().at(t + key_after, [&m] { m.keyboard().push(' ', 0x39); });
                } else {
                    t += step;
                    m.scheduler().at(t, watch);
                }
            };
            m.scheduler().at(t, watch);

            std::uint32_t vector_before = m.vector(0x0F);
            zeb::record_voice_command();
            SCOPED_TRACE("code " + std::to_string(code) + ", key " + std::to_string(late_us) + " us after the block");
            ASSERT_EQ(zeb::physical_address(zeb::vr[1].far_ptr), page_end - 256);
            expect_exact_recording(in);
            expect_card_at_rest(m, vector_before);
        }
    }
}

// The stop itself at the moments a key cannot be timed to: the block's last
// byte gone and its interrupt still waiting (interrupts were off), and the
// block ending while the stop runs.  Either way the block counts once, and
// no new block is started.
TEST(StopRecording, BlockEndedButNotYetHandled) {
    struct Case {
        const char* name;
        pc::nanoseconds after_end;  // how long past the block's end interrupts stay off
    };
    for (const Case& c : {Case{"JustEnded", 0}, Case{"EndedLongAgo", 5 * pc::kMillisecond}}) {
        SCOPED_TRACE(c.name);
        CardInput in(5000);
        Rig rig("", with_input(in));
        pc::Machine& m = rig.machine();
        void* probe = zeb::farmalloc(16);
        std::uint32_t at = zeb::physical_address(probe);
        zeb::farfree(probe);
        std::uint32_t page_end = (at | 0xFFFFu) + 1;
        if (page_end - at < 256 + 16) page_end += 0x10000;
        ASSERT_NE(zeb::farmalloc(page_end - 256 - at), nullptr);

        zeb::vr[1].sampling_code = 131;
        zeb::vr[1].pack_init = zeb::vr[1].pack_cont = 0x14;
        zeb::sb_set_mode(2);
        zeb::enable_voice_io(2);
        zeb::disable();
        ASSERT_EQ(zeb::sb_record_voice(), zeb::SB_STARTED);
        // Let the 256-byte block run out with interrupts off.
        while (m.sound_blaster()->transfer_active() && !m.sound_blaster()->line_high()) m.advance(pc::kMicrosecond);
        m.advance(c.after_end);
        ASSERT_EQ(zeb::vr[1].voice_length, 0u);  // its handler has not run
        zeb::stop_recording();
        EXPECT_TRUE(m.interrupts_enabled());
        EXPECT_EQ(zeb::vr[1].voice_length, 256u);
        EXPECT_EQ(zeb::sb_device_status(), 0u);
        m.advance(10 * pc::kMillisecond);
        zeb::inportb(0x21);
        EXPECT_EQ(zeb::vr[1].voice_length, 256u);  // and nothing more came
        EXPECT_EQ(zeb::vr[1].far_ptr[256], 0);
        EXPECT_TRUE(std::equal(in.bytes().begin(), in.bytes().begin() + 256, zeb::vr[1].far_ptr));
        zeb::disable_voice_io();
        zeb::reset_blaster();
    }
}

TEST(RecordFillsMemory, StopsByItselfWithTheWholeArea) {
    CardInput in(300000);
    Rig rig("wait 60000\n", with_input(in, 256));
    zeb::vr[1].sampling_code = 225;
    std::uint32_t area = zeb::farcoreleft() - 32768;
    std::uint32_t vector_before = rig.machine().vector(0x0F);
    zeb::record_voice_command();  // no key comes
    EXPECT_EQ(zeb::vr[1].voice_length, area);
    expect_exact_recording(in);
    expect_card_at_rest(rig.machine(), vector_before);
    EXPECT_EQ(rig.text(10, 35, 12, 12), std::string(12, ' '));
    EXPECT_EQ(rig.text(1, 450, 15, 21), "Free memory   : 32768");
}

// The run ending (the window closed) while recording: the card is stopped
// and what was recorded is kept, trimmed, before the request goes on.
TEST(RecordQuit, EndOfTheRunStopsTheCardFirst) {
    CardInput in(100000);
    Rig rig("wait 300\n", with_input(in));
    std::uint32_t vector_before = rig.machine().vector(0x0F);
    std::uint32_t free_before = zeb::farcoreleft();
    EXPECT_THROW(zeb::record_voice_command(), zeb::QuitRequest);
    expect_exact_recording(in);
    EXPECT_GT(zeb::vr[1].voice_length, 2000u);
    EXPECT_EQ(zeb::farcoreleft(), free_before - ((zeb::vr[1].voice_length + 15) & ~15u));
    expect_card_at_rest(rig.machine(), vector_before);
}

// Refusals leave the card exactly as it was: no handler, line, speaker or
// transfer touched, and nothing allocated.
TEST(RecordRefused, FullBufferOrShortMemory) {
    struct Case {
        const char* name;
        bool loaded;
        std::uint32_t leave_free;  // far memory left before the command (0: all)
        std::string message;
    };
    const Case cases[] = {
        {"Loaded", true, 0, "ERROR: RECORD buffer not empty, use the NEW command to clear buffer"},
        {"NoRoomForReserve", false, 32768, "ERROR: Not enough free memory to record"},
        {"NoRoomAtAll", false, 16, "ERROR: Not enough free memory to record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(edit_rig::read_message(c.message) + edit_rig::kOk);
        pc::Machine& m = rig.machine();
        if (c.loaded) rig.load({1, 2, 3});
        if (c.leave_free != 0) {
            ASSERT_NE(zeb::farmalloc(zeb::farcoreleft() - c.leave_free), nullptr);
        }
        std::vector<std::uint8_t> before = rig.samples();
        std::uint32_t free_before = zeb::farcoreleft();
        std::uint32_t vector_before = m.vector(0x0F);
        std::uint8_t imr_before = m.pic().imr(0);
        bool speaker_before = m.sound_blaster()->speaker_on();

        testing::internal::CaptureStdout();
        zeb::record_voice_command();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), edit_rig::shown(c.message));

        EXPECT_EQ(rig.samples(), before);
        EXPECT_EQ(zeb::vr[1].far_ptr == nullptr, !c.loaded);
        EXPECT_EQ(zeb::farcoreleft(), free_before);
        EXPECT_EQ(m.vector(0x0F), vector_before);
        EXPECT_EQ(m.pic().imr(0), imr_before);
        EXPECT_EQ(m.sound_blaster()->speaker_on(), speaker_before);
        EXPECT_FALSE(m.sound_blaster()->transfer_active());
        EXPECT_EQ(static_cast<int>(zeb::br.sb_mode), 0);
    }
}

}  // namespace
