// Full Voice and Zoomed Section in-process: the cursor against the clock,
// pause, continue and abort, what reached the card, and the refusals.
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "sound_blaster.h"
#include "scratch_dir.h"
#include "view_fixture.h"
#include "window/frame.h"

namespace {

using view_test::ViewTest;

constexpr int kLightRed = 12;

class Play : public ViewTest {
protected:
    void SetUp() override {
        card_out_ = scratch::path_for("view_play", "card_out.raw");
        std::remove(card_out_.c_str());
        config_.card_out = card_out_;
        ViewTest::SetUp();
    }
    void TearDown() override {
        ViewTest::TearDown();
        std::remove(card_out_.c_str());
    }
    // Everything the DSP played, once the machine is gone.
    std::vector<std::uint8_t> played() {
        machine_->set_host(nullptr);
        host_.reset();
        machine_.reset();
        std::ifstream in(card_out_, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // The column of the play cursor (-1 when none is drawn).
    int cursor() const {
        for (int x = 0; x < 640; x++)
            if (pixel(x, 100) == kLightRed && pixel(x, 300) == kLightRed) return x;
        return -1;
    }
    static long ticks(pc::nanoseconds t) {
        return static_cast<long>(static_cast<__int128>(t) * 182 / 10'000'000'000LL);
    }
    // A voice of n samples in a ramp, drawn as the command finds it.
    std::vector<std::uint8_t> show_voice(std::size_t n) {
        std::vector<std::uint8_t> v(n);
        for (std::size_t i = 0; i < n; i++) v[i] = static_cast<std::uint8_t>(i * 7);
        put_voice(v);
        zeb::display_voice(1);
        zeb::display_info(1);
        return v;
    }
    std::string prompt(int colour, int n) const { return text_at(10, 35, colour, n); }

    std::string card_out_;
};

TEST_F(Play, CursorFollowsTheClockAndTheWholeVoiceIsPlayed) {
    std::vector<std::uint8_t> voice = show_voice(16000);
    std::vector<std::uint8_t> before = screen();

    // The last column seen in each clock tick after the start.
    std::map<long, int> column_at;
    long start_tick = -1;
    int widest = -1;
    std::string playing_prompt;
    steps().on_idle = [&] {
        if (start_tick < 0) {
            start_tick = ticks(m().now());
            playing_prompt = prompt(kLightRed, 8) + prompt(14, 39).substr(8);
        }
        int c = cursor();
        column_at[ticks(m().now()) - start_tick] = c;
        widest = std::max(widest, c);
    };
    wait(5000);  // longer than the voice: the command returns before
    zeb::full_voice_command();

    EXPECT_EQ(playing_prompt, "PLAYING voice, press ESCAPE to pause...");
    EXPECT_EQ(column_at[0], 0);
    EXPECT_EQ(column_at[9], 158);
    EXPECT_GE(widest, 620);
    EXPECT_LE(widest, 639);  // the cursor stays on the screen
    EXPECT_EQ(cursor(), -1);
    EXPECT_TRUE(screen() == before) << "cursor and prompt are gone";
    EXPECT_EQ(zeb::sb_device_status(), 0u);
    EXPECT_EQ(played(), voice);
}

TEST_F(Play, PauseHoldsTheCursorAndAnyKeyContinues) {
    std::vector<std::uint8_t> voice = show_voice(16000);
    int at_pause = -1, after_wait = -1;
    std::string paused;
    wait(500);
    key("ESC");
    step([&] { at_pause = cursor(); }, 5000);
    step([&] {
        after_wait = cursor();
        paused = prompt(14, 54);
    });
    key("RIGHT");  // an extended key continues; both of its bytes are taken
    wait(10000);
    pc::nanoseconds t0 = m().now();
    zeb::full_voice_command();
    pc::nanoseconds took = m().now() - t0;

    EXPECT_GT(at_pause, 100);
    EXPECT_EQ(after_wait, at_pause);
    EXPECT_EQ(paused, "PAUSED... press any key to continue or ESCAPE to abort");
    EXPECT_TRUE(m().keyboard().empty());
    EXPECT_GE(took, 7000 * pc::kMillisecond);  // 2 s of voice and the pause
    EXPECT_LT(took, 7600 * pc::kMillisecond);
    EXPECT_EQ(prompt(14, 54), std::string(54, ' '));
    EXPECT_EQ(played(), voice);
}

TEST_F(Play, EscapeTwiceAbortsAndSilencesTheCard) {
    std::vector<std::uint8_t> voice = show_voice(16000);
    std::vector<std::uint8_t> before = screen();
    wait(500);
    key("ESC");
    step(nullptr, 200);
    key("ESC");
    wait(10000);
    pc::nanoseconds t0 = m().now();
    zeb::full_voice_command();
    // Well before the 2 s of the voice (the card's switching takes its
    // fixed waits on both ends).
    EXPECT_LT(m().now() - t0, 1500 * pc::kMillisecond);
    EXPECT_EQ(zeb::sb_device_status(), 0u);
    EXPECT_EQ(cursor(), -1);
    EXPECT_TRUE(screen() == before) << "cursor and both prompts are gone";
    // Half a second of the voice and no more.
    std::vector<std::uint8_t> out = played();
    EXPECT_GT(out.size(), 3000u);
    EXPECT_LT(out.size(), 6000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), voice.begin()));
}

// After Esc and a key the cursor goes on from the column where it stopped:
// the pause is no playing time. 2 s across 640 columns is about 17.6 columns
// a clock tick.
TEST_F(Play, ContinuingGoesOnFromTheColumnWhereThePauseStopped) {
    show_voice(16000);
    int at_pause = -1;
    bool continued = false;
    long continue_tick = -1;
    std::map<long, int> column_at;  // the last column seen in each tick after the key
    steps().on_idle = [&] {
        if (!continued || zeb::sb_device_status() == 0) return;
        if (continue_tick < 0) continue_tick = ticks(m().now());
        column_at[ticks(m().now()) - continue_tick] = cursor();
    };
    wait(500);
    key("ESC");
    step([&] { at_pause = cursor(); }, 5000);
    step([&] { continued = true; });
    key("A");
    wait(10000);
    zeb::full_voice_command();

    ASSERT_GT(at_pause, 100);
    ASSERT_LT(at_pause, 200);
    ASSERT_FALSE(column_at.empty());
    EXPECT_GE(column_at[0], at_pause);
    EXPECT_LE(column_at[0], at_pause + 18) << "no jump by the five seconds of the pause";
    EXPECT_GE(column_at[9], at_pause + 140);
    EXPECT_LE(column_at[9], at_pause + 176);
    int previous = at_pause;
    for (auto [tick, column] : column_at) {
        EXPECT_GE(column, previous) << tick;
        previous = column;
    }
}

TEST_F(Play, KeysOtherThanEscapeAreIgnoredWhilePlaying) {
    std::vector<std::uint8_t> voice = show_voice(8000);
    wait(200);
    key("UP");
    key("A");
    // An extended key whose second byte, its scan code, is the escape's
    // character code (Alt+]: 0, 1Bh) is one key, not an escape.
    step([this] { m().keyboard().push(0, 0x1B); });
    wait(10000);
    zeb::full_voice_command();
    EXPECT_TRUE(m().keyboard().empty());
    EXPECT_EQ(played(), voice);
}

// The clock's last tick while the card still plays can put the cursor past
// the right edge; it is held at column 639, drawn to the end. 15,700 samples
// end inside a tick that reaches column 644; 16,000 one that reaches 650;
// 15,900 end before the last column's time, so the cursor stops short of it.
TEST_F(Play, CursorHoldsAtTheLastColumnWhenTheVoiceEndsInsideATick) {
    struct Case {
        std::size_t samples;
        int last_column;
    };
    for (const Case c : {Case{15700, 639}, Case{16000, 639}, Case{15900, 636}}) {
        SCOPED_TRACE(c.samples);
        start();
        show_voice(c.samples);
        int last = -2, hidden = 0;
        steps().on_idle = [&] {
            if (zeb::sb_device_status() == 0) return;
            last = cursor();
            hidden += last < 0;
        };
        wait(4000);
        zeb::full_voice_command();
        EXPECT_EQ(last, c.last_column) << "the column while the last samples play";
        EXPECT_EQ(hidden, 0) << "the cursor was on the screen all along";
        played();
    }
}

TEST_F(Play, ZoomedSectionPlaysOnlyTheSectionAcrossTheWidth) {
    std::vector<std::uint8_t> voice(16000);
    for (std::size_t i = 0; i < voice.size(); i++) voice[i] = static_cast<std::uint8_t>(i % 251);
    unsigned char* start = put_voice(voice);
    zeb::vr[1].zoom_ptr = start + 4000;
    zeb::vr[1].zoom_length = 4000;
    zeb::display_voice(1);
    zeb::display_info(1);

    std::map<long, int> column_at;
    long start_tick = -1;
    steps().on_idle = [&] {
        if (start_tick < 0) start_tick = ticks(m().now());
        column_at[ticks(m().now()) - start_tick] = cursor();
    };
    wait(3000);
    zeb::zoomed_section_command();
    // 0.5 s across 640 columns: 9 ticks (0.4945 s) give column 632.
    EXPECT_EQ(column_at[9], 632);
    EXPECT_EQ(played(), std::vector<std::uint8_t>(voice.begin() + 4000, voice.begin() + 8000));
}

TEST_F(Play, RateBeyondSixteenBitsStillPacesTheCursor) {
    // Code 240 is 62,500 samples per second, more than the panel's 16-bit
    // rate holds: 31,250 samples last half a second.
    std::vector<std::uint8_t> voice(31250, 60);
    put_voice(voice, 240);
    zeb::display_voice(1);
    zeb::display_info(1);
    std::map<long, int> column_at;
    long start_tick = -1;
    steps().on_idle = [&] {
        if (start_tick < 0) start_tick = ticks(m().now());
        column_at[ticks(m().now()) - start_tick] = cursor();
    };
    wait(3000);
    zeb::full_voice_command();
    EXPECT_EQ(column_at[9], 632);
    for (auto [tick, column] : column_at) EXPECT_GE(column, 0) << tick;
    EXPECT_EQ(played().size(), voice.size());
}

TEST_F(Play, RefusalsLeaveTheCardUntouched) {
    enum Buffer { Empty, Voice, Zoomed, VoiceWithoutLine };
    struct Case {
        const char* what;
        bool zoomed_command;
        Buffer buffer;
        const char* message;
    };
    const Case cases[] = {
        {"empty, Full Voice", false, Empty, "ERROR: No voice data in buffer"},
        {"empty, Zoomed Section", true, Empty, "ERROR: No voice data in buffer"},
        {"zoomed, Full Voice", false, Zoomed, "ERROR: You must UNZOOM before playing whole buffer"},
        {"not zoomed, Zoomed Section", true, Voice, "ERROR: You are not ZOOMED in on an area"},
        {"no interrupt line", false, VoiceWithoutLine, SB_NO_IRQ_MESSAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        if (c.buffer != Empty) show_voice(8000);
        if (c.buffer == Zoomed) {
            zeb::vr[1].zoom_ptr = zeb::vr[1].far_ptr + 100;
            zeb::vr[1].zoom_length = 1000;
        }
        if (c.buffer == VoiceWithoutLine) zeb::sb_set_irq_interrupt(0);
        std::uint32_t vector = m().vector(0x0F);
        std::uint8_t mask = m().pic().imr(0);
        std::vector<std::uint8_t> before = screen();
        std::string shown;
        int n = static_cast<int>(std::strlen(c.message));
        int w = std::max(8 * n + 80, 144);
        int x = (639 - w) / 2 + w / 2 - (8 * n + 80) / 2 + 40;
        step([&] { shown = text_at(x, 221, 14, n); });
        click(10, 10);
        if (c.zoomed_command)
            zeb::zoomed_section_command();
        else
            zeb::full_voice_command();
        EXPECT_EQ(shown, c.message);
        EXPECT_EQ(m().vector(0x0F), vector);
        EXPECT_EQ(m().pic().imr(0), mask);
        EXPECT_TRUE(screen() == before);
        EXPECT_TRUE(played().empty());
    }
}

TEST_F(Play, NoRoomForTheSaveUnderIsNotAnAssertion) {
    show_voice(8000);
    // Far memory and the windows' reserve all taken.
    std::vector<void*> taken;
    for (std::uint32_t size = 65536; size >= 16;) {
        void* p = zeb::farmalloc(size);
        if (p)
            taken.push_back(p);
        else
            size /= 2;
    }
    void* slots[3] = {zeb::win_image_alloc(16 * 1024), zeb::win_image_alloc(16 * 1024),
                      zeb::win_image_alloc(48 * 1024)};
    ASSERT_NE(slots[2], nullptr);
    // The reserve is shared out by size: what those three leave is taken too.
    std::vector<void*> rest;
    for (unsigned size = 16 * 1024; size >= 16;) {
        void* p = zeb::win_image_alloc(size);
        if (p)
            rest.push_back(p);
        else
            size /= 2;
    }
    ASSERT_EQ(zeb::win_image_alloc(1500), nullptr);
    std::uint32_t vector = m().vector(0x0F);
    zeb::full_voice_command();  // no message can be shown either; it returns
    EXPECT_EQ(m().vector(0x0F), vector);
    for (void* s : slots) zeb::win_image_free(s);
    for (void* s : rest) zeb::win_image_free(s);
    EXPECT_TRUE(played().empty());
}

}  // namespace
