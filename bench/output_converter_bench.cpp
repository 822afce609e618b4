// The card's output conversion to a 48 kHz device: the time a frame out
// takes, and what it does to a tone, for the output's own converter and
// for libsamplerate's fastest sinc converter beside it.  A minute of a
// 1 kHz tone at each card rate, fed 20 ms at a time with a trim of 0.02%
// (as while playing); the image is the strongest line between the card's
// Nyquist frequency and 24 kHz, the tone's level that at 1 kHz.
//
//   bench_output_converter
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "resampler.h"
#include "sinc_converter.h"

#include "tone_fit.h"

namespace {

constexpr double kOut = 48000;

template <class Convert>
void measure(const char* name, double card, Convert&& convert) {
    std::vector<float> in(static_cast<std::size_t>(card * 60));
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(0.7 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / card));
    std::vector<float> out(static_cast<std::size_t>(kOut * 61));
    const auto chunk = static_cast<std::size_t>(card / 50);
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t used = 0, made = 0;
    while (used < in.size()) {
        const std::size_t n = std::min(chunk, in.size() - used);
        const auto [u, w] = convert(in.data() + used, n, out.data() + made, out.size() - made);
        used += u;
        made += w;
        if (u == 0 && w == 0) break;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    const std::size_t from = made / 2, len = 48000;
    const double tone = tone_fit::amplitude_at(out.data() + from, len, 1000, kOut);
    double image = 0;
    for (double hz = card - 1000; hz < 24000; hz += card)
        image = std::max(image, tone_fit::amplitude_at(out.data() + from, len, hz, kOut));
    for (double hz = card + 1000; hz < 24000; hz += card)
        image = std::max(image, tone_fit::amplitude_at(out.data() + from, len, hz, kOut));
    std::printf("  %-14s %8.0f Hz  %6.1f ns a frame (%.2f%% of a core at 48 kHz)  tone %.4f  image %7.1f dB\n", name,
                card, ns / static_cast<double>(made), ns / static_cast<double>(made) * kOut / 1e7, tone,
                image > 0 ? 20 * std::log10(image / tone) : -200.0);
}

}  // namespace

int main() {
    std::printf("output conversion to 48 kHz, a minute of a 1 kHz tone:\n");
    for (double card : {8000.0, 1e6 / 90, 22222.22, 44100.0}) {
        const double ratio = kOut / card * 1.0002;
        pc::SincConverter own;
        own.set_ratio(ratio);
        measure("own sinc", card, [&](const float* in, std::size_t n, float* out, std::size_t m) {
            const auto r = own.process(in, n, out, m);
            return std::pair{r.frames_used, r.frames_written};
        });
        pc::Resampler src(1, pc::Resampler::Quality::fastest);
        src.set_ratio(ratio);
        measure("libsamplerate", card, [&](const float* in, std::size_t n, float* out, std::size_t m) {
            const auto r = src.process(in, n, out, m);
            return std::pair{r.frames_used, r.frames_written};
        });
    }
}
