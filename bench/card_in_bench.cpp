// THD+N of the card's input conversion: a 1 kHz sine from a 16-bit WAV
// (44.1 and 22.05 kHz) at -1 and -20 dB of full scale, taken through
// --card-in at the card's rates, against the 8-bit floor for its level
// (quantisation noise of 1/128 steps against the sine).  Goal: within 3 dB
// of the floor at every rate.
//
//   bench_card_in
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/audio_in.h"
#include "platform/machine.h"

namespace {

void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, unsigned v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

std::string tone_wav(unsigned rate, double amplitude, double seconds) {
    std::string data;
    const auto n = static_cast<std::size_t>(rate * seconds);
    for (std::size_t i = 0; i < n; ++i)
        put16(data, static_cast<unsigned>(static_cast<std::uint16_t>(static_cast<std::int16_t>(
                        std::lround(32767 * amplitude * std::sin(2 * std::numbers::pi * 1000.0 * i / rate))))));
    std::string w = "RIFF";
    put32(w, static_cast<unsigned>(36 + data.size()));
    w += "WAVEfmt ";
    put32(w, 16);
    put16(w, 1);
    put16(w, 1);
    put32(w, rate);
    put32(w, rate * 2);
    put16(w, 2);
    put16(w, 16);
    w += "data";
    put32(w, static_cast<unsigned>(data.size()));
    return w + data;
}

// Residual over tone, in dB, of the best sine (frequency searched near
// `cycles` per sample) and DC fitted to x.
double thd_n_db(const std::vector<double>& x, double cycles) {
    double best = 1e9;
    const double n = static_cast<double>(x.size());
    for (int g = -50; g <= 50; ++g) {
        const double w = 2 * std::numbers::pi * cycles * (1 + g * 2e-6);
        double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, xs = 0, xc = 0, x1 = 0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double sk = std::sin(w * k), ck = std::cos(w * k);
            ss += sk * sk, sc += sk * ck, cc += ck * ck, s1 += sk, c1 += ck;
            xs += x[k] * sk, xc += x[k] * ck, x1 += x[k];
        }
        const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n}};
        const double r[3] = {xs, xc, x1};
        auto det = [](const double a[3][3]) {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        };
        double p[3];
        for (int j = 0; j < 3; ++j) {
            double mj[3][3];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) mj[a][b] = b == j ? r[a] : m[a][b];
            p[j] = det(mj) / det(m);
        }
        double rest = 0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double e = x[k] - p[0] * std::sin(w * k) - p[1] * std::cos(w * k) - p[2];
            rest += e * e;
        }
        best = std::min(best, 10 * std::log10(rest / n / ((p[0] * p[0] + p[1] * p[1]) / 2)));
    }
    return best;
}

}  // namespace

int main() {
    const std::string file =
        (std::filesystem::temp_directory_path() / ("bench_card_in." + std::to_string(getpid()) + ".wav")).string();
    std::printf("%-8s %-7s %-7s %9s %9s\n", "file Hz", "level", "card Hz", "THD+N dB", "floor dB");
    for (unsigned source : {44100u, 22050u}) {
        for (double level_db : {-1.0, -20.0}) {
            const double amplitude = std::pow(10.0, level_db / 20);
            std::ofstream(file, std::ios::binary) << tone_wav(source, amplitude, 1.0);
            const double floor_db = 10 * std::log10((1.0 / (128.0 * 128.0) / 12) / (amplitude * amplitude / 2));
            for (int rate : {8000, 11111, 22222, 32258}) {
                pc::Config config;
                config.card_in = file;
                config.mouse = false;
                auto machine = pc::build_pc(config);
                machine->audio_in()->start(rate);
                std::vector<double> x;
                for (int i = 0; i < 4096; ++i) {
                    const int b = machine->audio_in()->next_sample();
                    if (i >= 512) x.push_back((b - 128) / 128.0);
                }
                std::printf("%-8u %-7.0f %-7d %9.1f %9.1f\n", source, level_db, rate, thd_n_db(x, 1000.0 / rate),
                            floor_db);
            }
        }
    }
    std::filesystem::remove(file);
    return 0;
}
