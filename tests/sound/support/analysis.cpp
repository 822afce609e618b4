/*
 * Turns a recording into figures a test can compare. Timing rests on interpolated rising zero
 * crossings: rising_crossings finds them, tone_runs groups neighbours spaced like a wanted tone,
 * and tones joins those groups into soundings and counts the breaks. block_pitch_errors and
 * odd_cycles read the same list of crossings, while levels and held stretches come straight from
 * the samples. Amplitude and THD+N share one least-squares fit. No state is kept between calls.
 */
#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sound_rig {

std::vector<double> rising_crossings(const std::vector<float>& x, float threshold) {
    std::vector<double> out;
    bool armed = false;
    for (std::size_t i = 1; i < x.size(); ++i) {
        // A crossing counts only after a real swing below zero, so noise wobbling around zero
        // between tones adds none.
        if (x[i] < -threshold) armed = true;
        if (armed && x[i - 1] <= 0 && x[i] > 0) {
            // Straight line between the two samples: -0.1 then 0.3 gives f = 0.25, a quarter of a
            // sample after i - 1. The divisor is above zero because x[i] > 0 >= x[i - 1].
            const double f = -x[i - 1] / static_cast<double>(x[i] - x[i - 1]);
            out.push_back(static_cast<double>(i - 1) + f);
            armed = false;
        }
    }
    return out;
}

std::vector<Run> tone_runs(const std::vector<double>& crossings, double rate, const std::vector<double>& tones,
                           double tolerance) {
    std::vector<Run> runs;
    for (std::size_t i = 1; i < crossings.size(); ++i) {
        const double period = crossings[i] - crossings[i - 1];
        // 0 stands for no match. If the tolerances of two tones overlap, the later one in the list
        // wins.
        double match = 0;
        for (double hz : tones)
            if (std::abs(period * hz / rate - 1.0) <= tolerance) match = hz;
        if (match == 0) continue;
        // The exact comparison of doubles works because end was copied from this same list. An
        // unmatched cycle leaves end behind, so the next match opens a new run.
        if (!runs.empty() && runs.back().hz == match && runs.back().end == crossings[i - 1]) {
            runs.back().end = crossings[i];
            ++runs.back().cycles;
        } else {
            runs.push_back({match, crossings[i - 1], crossings[i], 1});
        }
    }
    return runs;
}

std::vector<Tone> tones(const std::vector<Run>& runs, double rate, double join_seconds, double gap_seconds) {
    std::vector<Tone> out;
    for (const Run& r : runs) {
        if (r.cycles < 3) continue;  // a stray match in noise or a transition
        const double period = rate / r.hz;
        // The earlier end already lies one period past its last crossing, so an odd cycle shorter
        // than nominal makes the distance negative, and the runs still join.
        if (!out.empty() && out.back().hz == r.hz && r.start - out.back().end <= join_seconds * rate) {
            // The time the break took beyond whole cycles of the tone.
            double extra = r.start - out.back().end;
            // At 1000 Hz and 48000 a period is 48 samples: a hole of 100 is two periods and 4
            // extra samples. The 4 are under the default gap of 48, but the hole is over 96, so it
            // counts as a break.
            extra -= std::round(extra / period) * period;
            const double hole = r.start - out.back().end;
            if (std::abs(extra) > gap_seconds * rate || hole > 2 * gap_seconds * rate) ++out.back().breaks;
            out.back().end = r.end + period;
        } else {
            out.push_back({r.hz, r.start, r.end + period, 0});
        }
    }
    return out;
}

std::vector<double> block_pitch_errors(const std::vector<double>& crossings, double from, double to, double block,
                                       double rate, double hz) {
    std::vector<double> errors;
    // The small slack keeps rounding in the sums from dropping the last full block. A shorter
    // remainder at the end is not measured.
    for (double a = from; a + block <= to + 1e-9; a += block) {
        // The binary search needs the crossings in ascending order, as rising_crossings returns
        // them.
        const auto first = std::lower_bound(crossings.begin(), crossings.end(), a);
        const auto last = std::lower_bound(crossings.begin(), crossings.end(), a + block);
        if (last - first < 3) {
            errors.push_back(1.0);  // no tone in the block at all
            continue;
        }
        const double span = *(last - 1) - *first;
        const double cycles = static_cast<double>(last - first - 1);
        // 100 crossings at 1000 Hz and 48000 hold 99 cycles in 4752 samples: 99 * 48000 / 4752 is
        // 1000, an error of 0.
        errors.push_back(cycles * rate / span / hz - 1.0);
    }
    return errors;
}

std::vector<std::size_t> held_stretches(const std::vector<float>& x, std::size_t from, std::size_t to,
                                        std::size_t min_len, float step) {
    std::vector<std::size_t> out;
    to = std::min(to, x.size());
    // The run counts samples, not steps, so it starts at 1: three small steps in a row make a
    // stretch of 4.
    std::size_t run = 1;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (std::abs(x[i] - x[i - 1]) <= step) {
            ++run;
        } else {
            if (run >= min_len) out.push_back(run);
            run = 1;
        }
    }
    // A stretch that lasts up to the end of the range has no larger step to close it.
    if (run >= min_len) out.push_back(run);
    return out;
}

std::size_t odd_cycles(const std::vector<double>& crossings, double from, double to, double rate, double hz,
                       double tolerance) {
    std::size_t n = 0;
    for (std::size_t i = 1; i < crossings.size(); ++i) {
        // Both ends of a cycle must lie in the range. One ending exactly at `to` is included, so
        // passing the first and last crossing covers the whole list.
        if (crossings[i - 1] < from || crossings[i] > to) continue;
        if (std::abs((crossings[i] - crossings[i - 1]) * hz / rate - 1.0) > tolerance) ++n;
    }
    return n;
}

float max_abs(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float m = 0;
    // An end past the recording is cut to its size, and an empty range gives 0.
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) m = std::max(m, std::abs(x[i]));
    return m;
}

namespace {

// Least squares of x against mean, cos and sin of `hz`: the residual's power
// and the tone's amplitude.
void fit(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double rate, double& amplitude,
         double& residual_power) {
    to = std::min(to, x.size());
    const double w = 2 * std::numbers::pi * hz / rate;
    // Normal equations for [1, cos, sin].
    double a[3][3] = {}, b[3] = {};
    for (std::size_t i = from; i < to; ++i) {
        // Time may start at `from` whatever the tone's phase there, because the cosine and sine
        // parts together fit any phase.
        const double t = static_cast<double>(i - from);
        const double v[3] = {1.0, std::cos(w * t), std::sin(w * t)};
        for (int r = 0; r < 3; ++r) {
            b[r] += v[r] * x[i];
            for (int c = 0; c < 3; ++c) a[r][c] += v[r] * v[c];
        }
    }
    // Gauss-Jordan on 3x3.
    for (int p = 0; p < 3; ++p) {
        const double d = a[p][p];
        // On an empty range the whole matrix is zero; skipping the pivot avoids the division and
        // leaves the amplitude 0.
        if (d == 0) continue;
        for (int c = 0; c < 3; ++c) a[p][c] /= d;
        b[p] /= d;
        for (int r = 0; r < 3; ++r) {
            if (r == p) continue;
            const double f = a[r][p];
            for (int c = 0; c < 3; ++c) a[r][c] -= f * a[p][c];
            b[r] -= f * b[p];
        }
    }
    amplitude = std::hypot(b[1], b[2]);
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double t = static_cast<double>(i - from);
        const double e = x[i] - (b[0] + b[1] * std::cos(w * t) + b[2] * std::sin(w * t));
        sum += e * e;
    }
    residual_power = to > from ? sum / static_cast<double>(to - from) : 0.0;
}

}  // namespace

double amplitude_at(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double rate) {
    double amplitude = 0, residual = 0;
    fit(x, from, to, hz, rate, amplitude, residual);
    return amplitude;
}

double thd_n_db(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double rate) {
    double amplitude = 0, residual = 0;
    fit(x, from, to, hz, rate, amplitude, residual);
    // A sine of amplitude A has the mean power A * A / 2, the same measure as the residual's mean
    // square.
    const double tone = amplitude * amplitude / 2;
    if (tone <= 0) return 0;
    // Amplitude 0.5 is a power of 0.125; a residual of 0.00125 then gives -20 dB. The floor keeps
    // the logarithm finite when nothing is left over.
    return 10 * std::log10(std::max(residual, 1e-20) / tone);
}

std::vector<float> high_pass(const std::vector<float>& x, double rate, double hz) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1 + alpha, c = std::cos(w);
    // b0 + b1 + b2 is 0, so a constant level is removed entirely once the filter has settled.
    const double b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, b2 = b0, a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
    std::vector<float> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The history stays in double; only the stored output is rounded to float, so that
        // rounding is not fed back.
        const double v = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = v;
        y[i] = static_cast<float>(v);
    }
    return y;
}

std::vector<float> from_u8(const std::vector<std::uint8_t>& bytes) {
    std::vector<float> v(bytes.size());
    // 128 is the middle: 0 becomes -1, 128 becomes 0 and 255 becomes about 0.992.
    for (std::size_t i = 0; i < bytes.size(); ++i) v[i] = (static_cast<int>(bytes[i]) - 128) / 128.0f;
    return v;
}

}  // namespace sound_rig
