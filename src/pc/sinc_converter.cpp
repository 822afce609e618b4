#include "sinc_converter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pc {

namespace {

constexpr int kZ = SincConverter::kCrossings;
constexpr int kP = SincConverter::kPhases;
constexpr int kTaps = 2 * kZ;
constexpr double kCutoff = 0.45;  // cycles a sample of the filter's time
constexpr double kBeta = 7.86;    // the Kaiser window's: about 80 dB
// Input frames kept behind the position: the widest filter's reach
// (converting down to 1/42 of the rate; below that the filter stays at
// that width and lets some alias through).
constexpr std::size_t kKeep = 1024;
constexpr std::size_t kCompactAt = 8192;

// The dot products in wider vectors where the processor has them (chosen
// once, when the program loads).
#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ZEB_WIDE_VECTORS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZEB_WIDE_VECTORS
#endif

// The modified Bessel function of the first kind, order 0 (its series).
double bessel_i0(double x) {
    double sum = 1, term = 1;
    const double q = x * x / 4;
    for (int k = 1; k < 60 && term > 1e-17 * sum; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// The filter at `u` of its time from its centre (0 at and beyond kZ).
double kernel_at(double u) {
    u = std::abs(u);
    if (u >= kZ) return 0;
    const double x = 2 * kCutoff * u;
    const double sinc = x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double r = u / kZ;
    return 2 * kCutoff * sinc * bessel_i0(kBeta * std::sqrt(1 - r * r)) / bessel_i0(kBeta);
}

// The frame out from the kTaps input frames at `s`: their dot products with
// two neighbouring rows of coefficients, `a` of the way from the first to
// the second.
ZEB_WIDE_VECTORS float interpolated_dot(const float* s, const float* r0, const float* r1, float a) {
    // Eight lanes, so that the compiler may keep them in one vector register.
    float lo[8] = {}, hi[8] = {};
    for (int t = 0; t < kTaps; t += 8)
        for (int l = 0; l < 8; ++l) {
            lo[l] += s[t + l] * r0[t + l];
            hi[l] += s[t + l] * r1[t + l];
        }
    float y0 = 0, y1 = 0;
    for (int l = 0; l < 8; ++l) {
        y0 += lo[l];
        y1 += hi[l];
    }
    return y0 + a * (y1 - y0);
}

}  // namespace

SincConverter::SincConverter() {
    kernel_.resize(static_cast<std::size_t>(kZ) * kP + 2);
    for (std::size_t k = 0; k < kernel_.size(); ++k)
        kernel_[k] = static_cast<float>(kernel_at(static_cast<double>(k) / kP));
    rows_.resize(static_cast<std::size_t>(kP + 1) * kTaps);
    for (int p = 0; p <= kP; ++p) {
        // Tap t reads input frame whole - kZ + 1 + t; the frame out lies at
        // whole + p / kP.  Each row sums to one: a held level passes as it is.
        double row[kTaps], sum = 0;
        for (int t = 0; t < kTaps; ++t) {
            row[t] = kernel_at(t - kZ + 1 - static_cast<double>(p) / kP);
            sum += row[t];
        }
        for (int t = 0; t < kTaps; ++t)
            rows_[static_cast<std::size_t>(p) * kTaps + static_cast<std::size_t>(t)] = static_cast<float>(row[t] / sum);
    }
    reset();
}

void SincConverter::set_ratio(double ratio) {
    if (!(ratio > 0) || !std::isfinite(ratio)) return;
    ratio_ = ratio;
    step_ = 1 / ratio;
    scale_ = std::min(1.0, std::max(ratio, kZ / static_cast<double>(kKeep - 1)));
    reach_ = scale_ >= 1 ? kZ : static_cast<int>(std::ceil(kZ / scale_)) + 1;
}

void SincConverter::reset() {
    history_.assign(kKeep, 0.0f);
    whole_ = kKeep;
    fraction_ = 0;
}

SincConverter::Result SincConverter::process(const float* in, std::size_t in_frames, float* out,
                                             std::size_t out_frames) {
    Result r;
    while (r.frames_written < out_frames) {
        const std::size_t need = whole_ + static_cast<std::size_t>(reach_) + 1;
        if (history_.size() < need) {
            const std::size_t take = std::min(need - history_.size(), in_frames - r.frames_used);
            history_.insert(history_.end(), in + r.frames_used, in + r.frames_used + take);
            r.frames_used += take;
            if (history_.size() < need) break;
        }
        out[r.frames_written++] = scale_ >= 1 ? convert_up(whole_, fraction_) : convert_down(whole_, fraction_);
        fraction_ += step_;
        const double w = std::floor(fraction_);
        whole_ += static_cast<std::size_t>(w);
        fraction_ -= w;
    }
    if (whole_ > kKeep + kCompactAt) {
        const std::size_t drop = whole_ - kKeep;
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
        whole_ -= drop;
    }
    return r;
}

float SincConverter::convert_up(std::size_t at, double fraction) const {
    const double x = fraction * kP;
    const auto p = std::min(static_cast<std::size_t>(x), static_cast<std::size_t>(kP - 1));
    const float* r0 = rows_.data() + p * kTaps;
    return interpolated_dot(history_.data() + (at - kZ + 1), r0, r0 + kTaps,
                            static_cast<float>(x - static_cast<double>(p)));
}

float SincConverter::convert_down(std::size_t at, double fraction) const {
    const double pos = static_cast<double>(at) + fraction;
    double sum = 0, weight = 0;
    const std::size_t first = at + 1 - static_cast<std::size_t>(reach_), last = at + static_cast<std::size_t>(reach_);
    for (std::size_t j = first; j <= last; ++j) {
        const double u = std::abs((static_cast<double>(j) - pos) * scale_) * kP;
        if (u >= static_cast<double>(kZ) * kP) continue;
        const auto k = static_cast<std::size_t>(u);
        const double c = kernel_[k] + (u - static_cast<double>(k)) * (kernel_[k + 1] - kernel_[k]);
        sum += history_[j] * c;
        weight += c;
    }
    return weight > 0 ? static_cast<float>(sum / weight) : 0.0f;
}

}  // namespace pc
