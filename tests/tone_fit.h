// The best fit of A sin(wk) + B cos(wk) + C to a tone, w searched within
// 0.01% of 2 pi `cycles_per_sample`: the tone's amplitude (1 = full scale)
// and THD+N, what is left over against the tone, in dB.  And the amplitude
// of one frequency in a stretch of frames.  Shared by the audio tests and
// their benchmarks.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace tone_fit {

struct Fit {
    double amplitude = 0;
    double thd_n_db = 0;
};

// x: the samples as levels -1..1.
inline Fit fit(const std::vector<double>& x, double cycles_per_sample) {
    const double n = static_cast<double>(x.size());
    Fit best{0, 1e9};
    for (int g = -50; g <= 50; ++g) {
        const double w = 2 * std::numbers::pi * cycles_per_sample * (1 + g * 2e-6);
        // Normal equations of the least-squares fit, solved by Cramer's rule.
        double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, xs = 0, xc = 0, x1 = 0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double sk = std::sin(w * static_cast<double>(k)), ck = std::cos(w * static_cast<double>(k));
            ss += sk * sk, sc += sk * ck, cc += ck * ck, s1 += sk, c1 += ck;
            xs += x[k] * sk, xc += x[k] * ck, x1 += x[k];
        }
        const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n}};
        const double r[3] = {xs, xc, x1};
        auto det = [](const double a[3][3]) {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                   a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        };
        const double d = det(m);
        double p[3];
        for (int j = 0; j < 3; ++j) {
            double mj[3][3];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) mj[a][b] = b == j ? r[a] : m[a][b];
            p[j] = det(mj) / d;
        }
        double rest = 0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double e =
                x[k] - p[0] * std::sin(w * static_cast<double>(k)) - p[1] * std::cos(w * static_cast<double>(k)) - p[2];
            rest += e * e;
        }
        const double tone = (p[0] * p[0] + p[1] * p[1]) / 2;
        const double db = 10 * std::log10(rest / n / tone);
        if (db < best.thd_n_db) best = {std::sqrt(2 * tone), db};
    }
    return best;
}

// The amplitude of `hz` in `len` frames from `v` at `rate` frames a second.
inline double amplitude_at(const float* v, std::size_t len, double hz, double rate) {
    double c = 0, q = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        c += v[i] * std::cos(w);
        q += v[i] * std::sin(w);
    }
    return 2 * std::hypot(c, q) / static_cast<double>(len);
}

}  // namespace tone_fit
