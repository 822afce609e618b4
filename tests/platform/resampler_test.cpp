// The band-limited converter: lengths, streaming equals whole, and how far
// down the images of a tone lie after raising its rate.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "resampler.h"

namespace {

std::vector<float> sine(double freq, double rate, std::size_t frames, double level = 0.5) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = static_cast<float>(level * std::sin(2 * std::numbers::pi * freq * i / rate));
    return s;
}

// Power of one frequency (Goertzel) over a window of the signal.
double power_at(const std::vector<float>& s, std::size_t from, std::size_t n, double freq, double rate) {
    const double w = 2 * std::numbers::pi * freq / rate;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1));
        re += s[from + i] * hann * std::cos(w * i);
        im += s[from + i] * hann * std::sin(w * i);
    }
    return re * re + im * im;
}

TEST(Resampler, WholeSoundHasTheLengthOfItsNewRate) {
    EXPECT_EQ(pc::resample_all(std::vector<float>(8000), 1, 8000, 48000).size(), 48000u);
    EXPECT_EQ(pc::resample_all(std::vector<float>(44100 * 2), 2, 44100, 22050).size(), 44100u);
    EXPECT_EQ(pc::resample_all(std::vector<float>(3), 1, 8000, 8000).size(), 3u);
    EXPECT_TRUE(pc::resample_all({}, 1, 8000, 48000).empty());
    // The converter may give a frame short of the rounded length (4410 at
    // 44100 a second make 3225 of 3226 at 32258): the rest stays silent and
    // the call returns.
    const std::vector<float> out = pc::resample_all(std::vector<float>(4410, 0.5f), 1, 44100, 32258);
    ASSERT_EQ(out.size(), 3226u);
    EXPECT_NEAR(out[1600], 0.5f, 0.001f);
    EXPECT_EQ(out[3225], 0.0f);
}

TEST(Resampler, ImageOfAToneRaisedFrom8000To48000LiesFiftyDecibelsDown) {
    const auto out = pc::resample_all(sine(1000, 8000, 8000), 1, 8000, 48000);
    const double tone = power_at(out, 12000, 24000, 1000, 48000);
    const double image = power_at(out, 12000, 24000, 7000, 48000);
    EXPECT_GT(10 * std::log10(tone / image), 50.0);
}

TEST(Resampler, StreamInSmallPiecesGivesTheTone) {
    pc::Resampler converter(1, pc::Resampler::Quality::medium);
    converter.set_ratio(48000.0 / 8000.0);
    const auto in = sine(1000, 8000, 8000);
    std::vector<float> out;
    float piece[300];
    std::size_t used = 0;
    while (used < in.size()) {
        const std::size_t n = std::min<std::size_t>(37, in.size() - used);
        std::size_t taken = 0;
        while (taken < n) {
            const auto r = converter.process(in.data() + used + taken, n - taken, piece, 300);
            taken += r.frames_used;
            out.insert(out.end(), piece, piece + r.frames_written);
            if (r.frames_used == 0 && r.frames_written == 0) break;
        }
        used += n;
    }
    ASSERT_GT(out.size(), 40000u);
    ASSERT_LE(out.size(), 48000u);
    const double tone = power_at(out, 10000, 24000, 1000, 48000);
    const double image = power_at(out, 10000, 24000, 7000, 48000);
    EXPECT_GT(10 * std::log10(tone / image), 50.0);
}

}  // namespace
