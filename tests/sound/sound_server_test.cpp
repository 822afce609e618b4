// ZEB's sound as a user hears it: the program in a real window (a private
// Xvfb), its output going to a private PulseAudio or PipeWire, whose output
// is recorded from the null sink's monitor; its recordings made from a live
// microphone (a sine, handed out in 10 ms periods).  Skipped where a server
// or Xvfb is not installed; every process started is ended by its pid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
        const std::size_t to =
            i < steps.size() ? static_cast<std::size_t>(std::max(0.0, steps[i].start - 0.040 * kRate)) : r.heard.size();
        if (to > from) {
            EXPECT_LT(max_abs(r.heard, from, to), kQuiet)
                << "between " << from / kRate << " s and " << to / kRate << " s of the recording";
        }
        if (i < steps.size()) from = static_cast<std::size_t>(steps[i].end + 0.300 * kRate);
    }
}

// The loudest stretch of [from, to): the largest mean level (of |x|) of a
// 50 ms window inside it, windows 5 ms apart; 0 when none fits.
double loudest_window(const std::vector<float>& x, double from, double to) {
    const auto w = static_cast<std::size_t>(0.050 * kRate), step = static_cast<std::size_t>(0.005 * kRate);
    double worst = 0;
    for (auto a = static_cast<std::size_t>(std::max(0.0, from)); a + w <= std::min(to, static_cast<double>(x.size()));
         a += step) {
        double sum = 0;
        for (std::size_t i = a; i < a + w; ++i) sum += std::abs(x[i]);
        worst = std::max(worst, sum / static_cast<double>(w));
    }
    return worst;
}

// No click: outside a voice's own samples no 50 ms holds a mean level above
// 0.02 of full scale, and none of the first 20 ms of a voice is held at full
// scale (the voices here peak at 0.62).  (A voice's own samples: from 10 ms
// before its tone is first heard to 10 ms after it was last, for the tone's
// first and last cycles that the listening misses and the converter's
// delay.)
constexpr double kVoiceMargin = 0.010, kClickLevel = 0.02;

// ZEB starting up, probing the card's line with one byte, and waiting at
// its menu: not a sound.
TEST_P(Playback, StartUpIsSilent) {
    Session::Result r = session_.run(ZEB_BINARY, "wait 1500\n" + welcome() + "wait 1500\n");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_GT(r.heard.size(), 2 * kRate) << "the recording of the server's output is short";
    const double loudest = loudest_window(r.heard, 0, static_cast<double>(r.heard.size()));
    std::printf("start-up: loudest 50 ms %.4f of full scale, peak %.4f\n", loudest,
                max_abs(r.heard, 0, r.heard.size()));
    EXPECT_LT(loudest, kClickLevel);
    EXPECT_LT(max_abs(r.heard, 0, r.heard.size()), kQuiet);
}

// The first playback after start-up, paused and continued, and the next
// playback: every start, pause, continue and end is silent but for the
// voice (1.5 s of 500 Hz that ends at its top, 228: the level the card is
// left holding).
TEST_P(Playback, NoStartPauseContinueOrEndClicks) {
    write_file(session_.work() + "/TONE.VOC", voc(sine_voice(500, 12004 / 8000.0, 8000), kRate8000.code));
    const std::string script = "wait 1500\n" + welcome() + load_only_file() + "wait 500\n" + play_full_voice() +
                               "wait 700\nkey ESC\nwait 1000\nkey SPACE\nwait 2500\n" + play_full_voice() +
                               "wait 2500\n";
    Session::Result r = session_.run(ZEB_BINARY, script);
    ASSERT_EQ(r.status, 0) << r.output;
    Heard h = listen(r.heard, {500});
    std::string seen;
    for (const Tone& t : h.tones)
        seen += std::to_string(t.start / kRate) + " s to " + std::to_string(t.end / kRate) + " s\n";
    SCOPED_TRACE("heard:\n" + seen);
    // Up to the pause, from the continue to the end, the next playback.
    ASSERT_EQ(h.tones.size(), 3u) << r.output;
    EXPECT_NEAR(h.tones[0].seconds(kRate) + h.tones[1].seconds(kRate), 1.5, 0.030);
    EXPECT_NEAR(h.tones[2].seconds(kRate), 1.5, 0.020);

    double from = 0;
    for (std::size_t i = 0; i <= h.tones.size(); ++i) {
        const double to =
            i < h.tones.size() ? h.tones[i].start - kVoiceMargin * kRate : static_cast<double>(r.heard.size());
        const double loudest = loudest_window(r.heard, from, to);
        std::printf("from %.3f s to %.3f s: loudest 50 ms %.4f of full scale\n", from / kRate, to / kRate, loudest);
        EXPECT_LT(loudest, kClickLevel) << "between " << from / kRate << " s and " << to / kRate << " s";
        if (i == h.tones.size()) break;
        const Tone& t = h.tones[i];
        std::size_t full = 0;
        for (auto k = static_cast<std::size_t>(t.start - kVoiceMargin * kRate);
             k < static_cast<std::size_t>(t.start + 0.020 * kRate); ++k)
            full += std::abs(r.heard[k]) >= 0.999f;
        EXPECT_EQ(full, 0u) << "samples at full scale in the first 20 ms of the tone at " << t.start / kRate << " s";
        from = t.end + kVoiceMargin * kRate;
    }
}

// The card's rate reaches the device exactly: a 10 s voice at 11111.11
// samples a second (111,111 samples, two blocks of the card) lasts 10 s.
// (The clock following may trim the pace by 0.05% at most, 5 ms in 10 s.  A
// busy host may leave the device short now and then: the output's level is
// held for a moment (those samples are counted and left out), and a server
// whose own stream ran short skips what came late, up to a few ms a break
// (measured under a load of 15 on 15 cores: 2.5 ms a break at most): each
// break seen allows 5 ms more; and the tone's edges are found to within
// half a cycle of its 1000 Hz at each end, 1 ms in all.  The conversions
// themselves are pinned to the frame by the platform tests.)
TEST_P(Playback, TenSecondsAt11111PlayInTenSeconds) {
    write_file(session_.work() + "/TONE.VOC", voc(sine_voice(1000, 10.0, kRate11111.hz), kRate11111.code));
    const std::string script =
        "wait 1500\n" + welcome() + load_only_file() + "wait 500\n" + play_full_voice() + "wait 11000\n";
    Session::Result r = session_.run(ZEB_BINARY, script);
    ASSERT_EQ(r.status, 0) << r.output;
    Heard h = listen(r.heard, {1000});
    ASSERT_EQ(h.tones.size(), 1u) << r.output;
    const Tone& t = h.tones[0];
    std::size_t held = 0;
    for (std::size_t n :
         held_stretches(r.heard, static_cast<std::size_t>(t.start), static_cast<std::size_t>(t.end), 4, 2.0f / 32768))
        held += n;
    const double seconds = (t.end - t.start - static_cast<double>(held)) / kRate;
    std::printf("10 s at 11111.11: heard %.4f s besides %.1f ms held in %zu break(s)\n", seconds,
                1000.0 * static_cast<double>(held) / kRate, t.breaks);
    EXPECT_NEAR(seconds, 10.0, 0.006 + 0.005 * static_cast<double>(t.breaks)) << t.breaks << " break(s)";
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

class Recording : public ::testing::TestWithParam<SoundServer::Kind> {};

// Two seconds recorded in the window from the live microphone (a 989 Hz
// sine handed out in 10 ms periods; 8.09 samples a cycle at 8000, so a
// piece lost or doubled anywhere shows as a jump of phase).
TEST_P(Recording, TwoSecondsFromALiveSourceHoldEverySampleOnce) {
    Session session;
    std::string why;
    if (!session.start(GetParam(), why)) GTEST_SKIP() << why;
    // What the server's own client gets from the same source: the most
    // leading silence of three recordings.
    double client_lead_ms = 0;
    for (int i = 0; i < 3; ++i) {
        const double ms = session.server().client_leading_silence_ms(session.folder().file("parec_mic.raw"));
        ASSERT_GE(ms, 0) << "parec recorded nothing from the microphone";
        client_lead_ms = std::max(client_lead_ms, ms);
    }
    const std::string script =
        "wait 1500\n" + welcome() + record_voice() + "wait 2000\nkey ESC\n" + save_as("REC.VOC") + "wait 300\n";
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
    // No more of it than the server's own client gets.
    std::printf("leading silence: ZEB %.1f ms, the server's own client %.1f ms\n", first_sound / 8.0, client_lead_ms);
    EXPECT_LE(first_sound / 8.0, client_lead_ms + 1.0) << "leading silence against the server's own client";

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

INSTANTIATE_TEST_SUITE_P(Servers, Recording,
                         ::testing::Values(SoundServer::Kind::PulseAudio, SoundServer::Kind::PipeWire),
                         [](const auto& info) {
                             return std::string(info.param == SoundServer::Kind::PulseAudio ? "PulseAudio"
                                                                                            : "PipeWire");
                         });

}  // namespace
