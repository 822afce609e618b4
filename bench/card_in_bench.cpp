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

#include "audio_in.h"
#include "machine.h"

#include "tone_fit.h"
#include "wav_fixture.h"

int main() {
    const std::string file =
        (std::filesystem::temp_directory_path() / ("bench_card_in." + std::to_string(getpid()) + ".wav")).string();
    std::printf("%-8s %-7s %-7s %9s %9s\n", "file Hz", "level", "card Hz", "THD+N dB", "floor dB");
    for (unsigned source : {44100u, 22050u}) {
        for (double level_db : {-1.0, -20.0}) {
            const double amplitude = std::pow(10.0, level_db / 20);
            std::ofstream(file, std::ios::binary)
                << wav_fixture::wav(wav_fixture::Header{.rate = source},
                                    wav_fixture::pcm16(wav_fixture::sine(1000, source, 1.0, amplitude)));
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
                std::printf("%-8u %-7.0f %-7d %9.1f %9.1f\n", source, level_db, rate,
                            tone_fit::fit(x, 1000.0 / rate).thd_n_db, floor_db);
            }
        }
    }
    std::filesystem::remove(file);
    return 0;
}
