// The card's output converter: level, images, exact length, a stream's
// pieces, rate changes, held levels, bad ratios.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "sinc_converter.h"

#include "tone_fit.h"

namespace {

// Converts `in` in pieces of `piece` input frames into an output of at
// most `room` frames a call; returns every frame made.
std::vector<float> convert(pc::SincConverter& c, const std::vector<float>& in, std::size_t piece, std::size_t room) {
    std::vector<float> out, buffer(room);
    std::size_t used = 0;
    while (used < in.size()) {
        const std::size_t n = std::min(piece, in.size() - used);
        std::size_t taken = 0;
        do {
            const auto r = c.process(in.data() + used + taken, n - taken, buffer.data(), buffer.size());
            taken += r.frames_used;
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(r.frames_written));
            if (r.frames_used == 0 && r.frames_written == 0) break;
        } while (taken < n);
        used += taken;
    }
    // What the input taken still gives.
    for (;;) {
        const auto r = c.process(nullptr, 0, buffer.data(), buffer.size());
        if (r.frames_written == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(r.frames_written));
    }
    return out;
}

std::vector<float> sine(double hz, double rate, std::size_t n, double amplitude = 0.5) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return v;
}

}  // namespace

// A 1 kHz tone of 0.5 converted up and down: its level kept, its images
// (converting up) and aliases (converting down) far below it, and the
// frames made those of the time at the output's rate.
TEST(SincConverter, ATonePassesAtItsLevelWithoutImagesOrAliases) {
    struct Case {
        double from, to, hz;
    };
    for (const Case c :
         {Case{8000, 48000, 1000}, Case{8000, 48000, 3000}, Case{1e6 / 90, 48000, 1000}, Case{22222.22, 44100, 1000},
          Case{44100, 48000, 1000}, Case{96000, 48000, 1000}, Case{250000, 48000, 1000}}) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.from << " to " << c.to);
        const bool down = c.to < c.from;
        pc::SincConverter conv;
        conv.set_ratio(c.to / c.from);
        const auto n = static_cast<std::size_t>(c.from * 2);
        std::vector<float> in = sine(c.hz, c.from, n);
        if (down) {
            // And a tone above the output's Nyquist frequency, which must go.
            const std::vector<float> high = sine(c.to * 0.6, c.from, n, 0.25);
            for (std::size_t i = 0; i < n; ++i) in[i] += high[i];
        }
        const std::vector<float> out = convert(conv, in, static_cast<std::size_t>(c.from / 50), 4096);
        // Two seconds in, less the filter's reach, come out.
        const double expected = 2 * c.to - 24 * std::max(1.0, c.to / c.from);
        EXPECT_NEAR(static_cast<double>(out.size()), expected, 2.0 * std::max(1.0, c.to / c.from) + 1);
        const std::size_t from = out.size() / 2, len = static_cast<std::size_t>(c.to / 2);
        EXPECT_NEAR(tone_fit::amplitude_at(out.data() + from, len, c.hz, c.to), 0.5, 0.0025);
        if (down) {
            // 0.6 of the output's rate folds to 0.4 of it.
            EXPECT_LT(tone_fit::amplitude_at(out.data() + from, len, c.to * 0.4, c.to), 0.25 * 1e-3) << "aliased";
        } else {
            // Each frame out is the tone at its own time: frame k lies at
            // input frame k / ratio.
            double worst = 0;
            for (std::size_t k = from; k < from + len; ++k)
                worst = std::max(worst, std::abs(out[k] - 0.5 * std::sin(2 * std::numbers::pi * c.hz *
                                                                         static_cast<double>(k) / c.to)));
            EXPECT_LT(worst, 1e-4) << "the tone's shape";
        }
        if (!down && c.from - c.hz < c.to / 2) {
            // The tone's first image, as far below the input's rate.
            EXPECT_LT(tone_fit::amplitude_at(out.data() + from, len, c.from - c.hz, c.to), 0.5 * 1e-4) << "an image";
        }
    }
}

// The ratio's length to the frame over ten seconds at the card's exact
// rates: every tenth of a second's worth counted, none lost to rounding.
TEST(SincConverter, TheFramesMadeFollowTheExactRatio) {
    for (double from : {1e6 / 90, 1e6 / 45}) {
        SCOPED_TRACE(from);
        pc::SincConverter conv;
        conv.set_ratio(48000 / from);
        const std::vector<float> in(static_cast<std::size_t>(std::llround(from * 10)), 0.25f);
        const std::vector<float> out = convert(conv, in, 997, 8192);
        // 111,111 or 222,222 input frames, less the filter's 24 held back.
        const double expected = (static_cast<double>(in.size()) - 24) * 48000 / from;
        EXPECT_NEAR(static_cast<double>(out.size()), expected, 1.0);
    }
}

// A stream's output is the same (but for the order of a sum's rounding) whatever pieces its input comes in and
// however little room each call has (past the point where the converter
// compacts what it keeps), and a held level comes out as it is.
TEST(SincConverter, PiecesAndRoomDoNotChangeTheStream) {
    for (double ratio : {6.0, 48000 / 44100.0, 0.5, 48000 / 250000.0, 0.024}) {
        SCOPED_TRACE(ratio);
        std::vector<float> in = sine(300, 8000, 40000);
        pc::SincConverter a, b;
        a.set_ratio(ratio);
        b.set_ratio(ratio);
        const std::vector<float> whole = convert(a, in, in.size(), 1 << 20);
        const std::vector<float> pieces = convert(b, in, 7, 5);
        ASSERT_EQ(whole.size(), pieces.size());
        for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(whole[i], pieces[i], 1e-6f) << i;

        pc::SincConverter held;
        held.set_ratio(ratio);
        const std::vector<float> out = convert(held, std::vector<float>(20000, 0.375f), 160, 1024);
        ASSERT_GT(out.size(), 100u);
        for (std::size_t i = out.size() / 2; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.375f, 1e-5f) << i;
    }
}

// Input is taken only as far as the frames made need it: an output with no
// room takes nothing; one frame of room takes what that frame needs.
TEST(SincConverter, InputIsTakenOnlyAsTheOutputNeedsIt) {
    pc::SincConverter conv;
    conv.set_ratio(2.0);
    const std::vector<float> in(1000, 0.1f);
    float out[4] = {};
    auto r = conv.process(in.data(), in.size(), out, 0);
    EXPECT_EQ(r.frames_used, 0u);
    EXPECT_EQ(r.frames_written, 0u);
    // The first frame out needs the filter's reach ahead of it: 25 frames.
    r = conv.process(in.data(), in.size(), out, 1);
    EXPECT_EQ(r.frames_used, 25u);
    EXPECT_EQ(r.frames_written, 1u);
    // The next, half a frame on, needs none more; the one after it one more.
    r = conv.process(in.data() + 25, in.size() - 25, out, 1);
    EXPECT_EQ(r.frames_used, 0u);
    r = conv.process(in.data() + 25, in.size() - 25, out, 1);
    EXPECT_EQ(r.frames_used, 1u);
    // Too little input: everything taken, the frames it allows made.
    pc::SincConverter fresh;
    fresh.set_ratio(2.0);
    r = fresh.process(in.data(), 24, out, 4);
    EXPECT_EQ(r.frames_used, 24u);
    EXPECT_EQ(r.frames_written, 0u);
}

// A change of ratio applies from the next frame out, without a step; a
// reset starts from silence; ratios that are no ratio are refused.
TEST(SincConverter, RatioChangesResetsAndBadRatios) {
    pc::SincConverter conv;
    conv.set_ratio(6.0);
    const std::vector<float> in = sine(100, 8000, 16000);
    std::vector<float> out = convert(conv, std::vector<float>(in.begin(), in.begin() + 8000), 160, 4096);
    conv.set_ratio(48000 / 11111.11);
    const std::vector<float> more = convert(conv, std::vector<float>(in.begin() + 8000, in.end()), 160, 4096);
    EXPECT_NEAR(static_cast<double>(more.size()), 8000 * 48000 / 11111.11, 2.0);
    out.insert(out.end(), more.begin(), more.end());
    for (std::size_t i = 1; i < out.size(); ++i) ASSERT_LT(std::abs(out[i] - out[i - 1]), 0.01f) << i;

    for (double bad : {0.0, -2.0, std::nan(""), HUGE_VAL}) {
        conv.set_ratio(bad);
        EXPECT_EQ(conv.ratio(), 48000 / 11111.11) << bad;
    }

    // A stream that ends at 0.9, then a reset and silence: silence only.
    conv.set_ratio(1.0);
    convert(conv, std::vector<float>(200, 0.9f), 200, 4096);
    conv.reset();
    const std::vector<float> after = convert(conv, std::vector<float>(100, 0.0f), 100, 4096);
    ASSERT_EQ(after.size(), 76u) << "100 frames in, less the filter's reach";
    for (std::size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], 0.0f) << i;
}
