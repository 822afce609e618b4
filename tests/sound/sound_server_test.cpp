// ZEB's sound as a user hears it: the program in a real window (a private
// Xvfb), its output going to a private PulseAudio or PipeWire, whose output
// is recorded from the null sink's monitor; its recordings made from a live
// microphone (a sine, handed out in 10 ms periods).  Skipped where a server
// or Xvfb is not installed; every process started is ended by its pid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sound/support/analysis.h"
#include "sound/support/zeb_session.h"

namespace {

using namespace sound_rig;
constexpr double kRate = 48000;  // the recording's

std::vector<std::uint8_t> three_steps() {
    std::vector<std::uint8_t> v;
    for (double hz : {500.0, 1000.0, 1500.0}) {
        auto step = sine_voice(hz, 1.0, 8000);
        v.insert(v.end(), step.begin(), step.end());
    }
    return v;
}

struct Heard {
    std::vector<double> crossings;
    std::vector<Tone> tones;
};
// The tones (below 200 Hz left out: the output stage's slow settling after
// the step at the start of a sound is no part of the tone).
Heard listen(const std::vector<float>& x, const std::vector<double>& hz) {
    Heard h;
    h.crossings = rising_crossings(high_pass(x, kRate, 200), 0.05f);
    h.tones = tones(tone_runs(h.crossings, kRate, hz), kRate, 0.05);
    return h;
}

// Silence: nothing louder than -50 dB of full scale.
constexpr float kQuiet = 0.0032f;

class Playback : public ::testing::TestWithParam<SoundServer::Kind> {
protected:
    void SetUp() override {
        std::string why;
        if (!session_.start(GetParam(), why)) GTEST_SKIP() << why;
    }
    Session session_;
};

// Two full playbacks of the three-step voice and a third paused with Esc
// and aborted: every step of the full ones is heard whole and at its pitch,
// and outside the tones (start-up, the probe, between playbacks, the pause)
// the output is silent.
TEST_P(Playback, EveryStepIsHeardWholeAndTheRestIsSilent) {
    write_file(session_.work() + "/STEPS.VOC", voc(three_steps(), kRate8000.code));
    const std::string script = "wait 1500\n" + welcome() + load_only_file() + "wait 500\n" + play_full_voice() +
                               "wait 4000\n" + play_full_voice() + "wait 4000\n" + play_full_voice() +
                               "wait 500\nkey ESC\nwait 1500\nkey ESC\nwait 1000\n";
    Session::Result r = session_.run(ZEB_BINARY, script);
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_GT(r.heard.size(), 10 * kRate) << "the recording of the server's output is short";
    Heard h = listen(r.heard, {500, 1000, 1500});

    // Two whole playbacks and the start of the third.
    std::vector<Tone> steps = h.tones;
    std::string seen;
    for (const Tone& t : steps)
        seen += std::to_string(static_cast<int>(t.hz)) + " Hz from " + std::to_string(t.start / kRate) + " s for " +
                std::to_string(t.seconds(kRate)) + " s in " + std::to_string(t.breaks) + " break(s)\n";
    SCOPED_TRACE("heard:\n" + seen);
    ASSERT_GE(steps.size(), 7u) << r.output;
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE("playback " + std::to_string(play + 1));
        for (int s = 0; s < 3; ++s) {
            const Tone& t = steps[3 * play + s];
            const double hz = 500.0 * (s + 1);
            EXPECT_EQ(t.hz, hz);
            EXPECT_NEAR(t.seconds(kRate), 1.0, 0.020) << hz << " Hz";
            // Its pitch: that of its 100 ms blocks, the middle one of them (a
            // host stalled for a moment, which the benchmark counts as a gap,
            // shows in one block and not as the tone's pitch).
            auto errors = block_pitch_errors(h.crossings, t.start, t.end, 0.1 * kRate, kRate, hz);
            ASSERT_GE(errors.size(), 9u);
            std::sort(errors.begin(), errors.end());
            EXPECT_LT(std::abs(errors[errors.size() / 2]), 0.005) << hz << " Hz";
        }
        // The three steps follow each other without a break.
        EXPECT_NEAR(steps[3 * play + 2].end - steps[3 * play].start, 3.0 * kRate, 0.020 * kRate);
    }
    EXPECT_EQ(steps[6].hz, 500);  // the third playback, paused within its first second

    // Outside the tones nothing is heard.  (Kept clear: 40 ms before a tone,
    // for the resampler's lead-in, and 300 ms after one, while the output
    // stage settles from the level the sound stopped at.)
    std::size_t from = 0;
    for (std::size_t i = 0; i <= steps.size(); ++i) {
        const std::size_t to = i < steps.size() ? static_cast<std::size_t>(std::max(0.0, steps[i].start - 0.040 * kRate))
                                                : r.heard.size();
        if (to > from) {
            EXPECT_LT(max_abs(r.heard, from, to), kQuiet)
                << "between " << from / kRate << " s and " << to / kRate << " s of the recording";
        }
        if (i < steps.size()) from = static_cast<std::size_t>(steps[i].end + 0.300 * kRate);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, Playback,
                         ::testing::Values(SoundServer::Kind::PulseAudio, SoundServer::Kind::PipeWire),
                         [](const auto& info) {
                             return std::string(info.param == SoundServer::Kind::PulseAudio ? "PulseAudio"
                                                                                            : "PipeWire");
                         });

}  // namespace

namespace {

using namespace sound_rig;

// Two seconds recorded in the window from the live microphone (a 989 Hz
// sine handed out in 10 ms periods; 8.09 samples a cycle at 8000, so a
// piece lost or doubled anywhere shows as a jump of phase).
TEST(Recording, TwoSecondsFromALiveSourceHoldEverySampleOnce) {
    Session session;
    std::string why;
    if (!session.start(SoundServer::Kind::PulseAudio, why)) GTEST_SKIP() << why;
    const std::string script = "wait 1500\n" + welcome() + record_voice() + "wait 2000\nkey ESC\n" +
                               save_as("REC.VOC") + "wait 300\n";
    Session::Result r = session.run(ZEB_BINARY, script);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<float> x = from_u8(voc_samples(session.work() + "/REC.VOC"));
    ASSERT_GT(x.size(), 15000u) << r.output;
    ASSERT_LT(x.size(), 17000u);
    const double rate = 8000, hz = SoundServer::kMicHz, period = rate / hz;

    // It starts with the tone: its first cycle within 10 ms.
    const std::vector<double> c = rising_crossings(x, 0.04f);
    ASSERT_GT(c.size(), 1900u);
    EXPECT_LT(c[0], 0.010 * rate + period) << "leading samples before the tone";
    std::size_t first_sound = 0;
    while (first_sound < x.size() && std::abs(x[first_sound]) < 2.5f / 128) ++first_sound;
    EXPECT_LT(first_sound, 0.010 * rate) << "leading silence";

    // Every 100 ms at the tone's pitch.
    const auto errors = block_pitch_errors(c, c.front(), c.back(), 0.1 * rate, rate, hz);
    ASSERT_GE(errors.size(), 18u);
    for (std::size_t b = 0; b < errors.size(); ++b) EXPECT_LT(std::abs(errors[b]), 0.005) << "block " << b;

    // No sample made up, repeated or lost: every cycle has the tone's
    // period, nothing holds mid-level, and the crossings keep one phase
    // from the first to the last (a straight line through them).
    EXPECT_EQ(odd_cycles(c, c.front(), c.back(), rate, hz, 0.05), 0u);
    // (The tone crosses mid-level in one step of about 10: two samples in a
    // row at 127..129 were made up.)
    std::size_t mid_runs = 0;
    for (std::size_t i = first_sound + 1; i < x.size(); ++i)
        mid_runs += std::abs(x[i]) <= 1.0f / 128 && std::abs(x[i - 1]) <= 1.0f / 128;
    EXPECT_EQ(mid_runs, 0u) << "mid-level samples inserted";
    const double n = static_cast<double>(c.size());
    double sk = 0, st = 0, skk = 0, skt = 0;
    for (std::size_t k = 0; k < c.size(); ++k) {
        sk += k;
        st += c[k];
        skk += static_cast<double>(k) * k;
        skt += k * c[k];
    }
    const double slope = (n * skt - sk * st) / (n * skk - sk * sk), offset = (st - slope * sk) / n;
    EXPECT_NEAR(slope, period, period * 0.001);
    double worst = 0;
    for (std::size_t k = 0; k < c.size(); ++k) worst = std::max(worst, std::abs(c[k] - (offset + slope * k)));
    EXPECT_LT(worst, 0.3) << "samples of phase jump";
}

}  // namespace
