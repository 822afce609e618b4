// Loading VOC files of every kind the loader converts, on a machine with the
// most conventional memory: 10 s of sound as a classic 8-bit mono file, as
// 8-bit stereo (type 8), 16-bit mono and stereo at 8000 per second (type 9,
// no resampling) and 16-bit stereo at 44100 (type 9, resampled to 32258).
// Reports the best and median wall-clock time of each load and the speed in
// seconds of sound per second; and the far memory the load kept besides the
// voice (must be none).
//
//   bench_voc_newer_load [--repeat N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dos.h"
#include "machine.h"
#include "voicelib/blaster.h"
#include "voc_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, lowest first, the byte order of the multi-byte fields in a VOC
// file: put(b, 80002, 3) adds 82h, 38h, 01h. Higher bytes are dropped without notice, and n must
// not exceed 4, the width of v.
void put(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes header() {
    const std::string h = voc_fixture::header();
    return Bytes(h.begin(), h.end());
}

// A sweep, as the samples of the given coding.
Bytes sweep(int rate, int channels, int bits, double seconds) {
    Bytes b;
    const long frames = std::lround(rate * seconds);
    for (long i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The phase is 200t + 300t² cycles, so the pitch at time t is 200 + 600t Hz: 200 Hz at the
        // start, 6200 Hz after 10 s.
        const double x = 0.7 * std::sin(2 * M_PI * (200 + 300 * t) * t);
        // Each channel of a frame gets the same value, interleaved. At the 0.7 amplitude 8-bit
        // samples stay within 39 to 217 around the midpoint 128, and 16-bit ones within ±22937, so
        // neither conversion overflows.
        for (int c = 0; c < channels; ++c) {
            if (bits == 8)
                b.push_back(static_cast<std::uint8_t>(std::lround(128 + 127 * x)));
            else
                put(b, static_cast<std::uint32_t>(static_cast<std::int16_t>(std::lround(32767 * x))), 2);
        }
    }
    return b;
}

Bytes classic(int rate, double seconds) {
    Bytes f = header(), s = sweep(rate, 1, 8, seconds);
    f.push_back(1);
    // The block length counts the rate code and the packing byte as well as the samples, hence the
    // 2.
    put(f, static_cast<std::uint32_t>(s.size() + 2), 3);
    // The one-byte rate code: 8000 per second gives 256 - 125 = 131.
    f.push_back(static_cast<std::uint8_t>(256 - 1000000 / rate));
    f.push_back(0);
    f.insert(f.end(), s.begin(), s.end());
    f.push_back(0);
    return f;
}

Bytes stereo8(int rate, double seconds) {
    Bytes f = header(), s = sweep(rate, 2, 8, seconds);
    // A type 8 block carries the rate and the stereo flag for the sound block after it, whose own
    // code and packing bytes are then ignored and stay 0.
    f.push_back(8);
    put(f, 4, 3);
    // The 16-bit code counts both channels: 8000 stereo gives 65536 - 16000 = 49536.
    put(f, static_cast<std::uint32_t>(65536 - 256000000 / (2 * rate)), 2);
    f.push_back(0);
    f.push_back(1);
    f.push_back(1);
    put(f, static_cast<std::uint32_t>(s.size() + 2), 3);
    f.push_back(0);
    f.push_back(0);
    f.insert(f.end(), s.begin(), s.end());
    f.push_back(0);
    return f;
}

Bytes type9(int rate, int channels, double seconds) {
    Bytes f = header(), s = sweep(rate, channels, 16, seconds);
    f.push_back(9);
    // The 12 bytes are rate (4), bits (1), channels (1), codec (2) and reserved (4).
    put(f, static_cast<std::uint32_t>(s.size() + 12), 3);
    put(f, static_cast<std::uint32_t>(rate), 4);
    f.push_back(16);
    f.push_back(static_cast<std::uint8_t>(channels));
    // Codec 4 is signed 16-bit PCM.
    put(f, 4, 2);
    put(f, 0, 4);
    f.insert(f.end(), s.begin(), s.end());
    f.push_back(0);
    return f;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 7;
    // A value below 1 or not a number becomes 1, so there is always a time to report.
    for (int i = 1; i + 1 < argc; i++)
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));

    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zeb-bench-voc-newer-" + std::to_string(getpid()));
    fs::create_directories(dir);

    pc::Config config;
    config.memory_kb = 16384;
    config.card = false;
    config.mouse = false;
    // No later line names the machine, but it has to live through all the loads.
    std::unique_ptr<pc::Machine> machine = pc::build_pc(config);

    const double seconds = 10;
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"classic 8-bit mono 8000", classic(8000, seconds)},
        {"type 8 8-bit stereo 8000", stereo8(8000, seconds)},
        {"type 9 16-bit mono 8000", type9(8000, 1, seconds)},
        {"type 9 16-bit stereo 8000", type9(8000, 2, seconds)},
        {"type 9 16-bit stereo 44100 (resampled)", type9(44100, 2, seconds)},
    };
    std::printf("%-40s %10s %10s %10s %12s %10s\n", "file (10 s of sound)", "file KB", "best ms", "median ms",
                "x real time", "far kept");
    for (const Case& c : cases) {
        const std::string path = (dir / "BENCH.VOC").string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the first load.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        std::vector<double> times;
        long kept = 0;
        for (int r = 0; r < repeat; ++r) {
            const std::uint32_t free_before = zeb::farcoreleft();
            const auto t0 = std::chrono::steady_clock::now();
            const int result = zeb::sb_load_voice_file(path.c_str(), 1);
            times.push_back(seconds_since(t0));
            if (result != zeb::SB_LOAD_OK) {
                std::fprintf(stderr, "%s: result %d\n", c.name, result);
                return 1;
            }
            // Freeing the voice and clearing its record empties buffer 1 for the next run, and
            // leaves in the difference below only what the load kept besides the voice.
            zeb::farfree(zeb::vr[1].far_ptr);
            zeb::vr[1] = zeb::VOICEREC{};
            kept = static_cast<long>(free_before) - static_cast<long>(zeb::farcoreleft());
        }
        // Sorted, the first time is the best and the one at size / 2 the median: the fourth of 7,
        // or the upper middle one of an even count.
        std::sort(times.begin(), times.end());
        std::printf("%-40s %10.0f %10.2f %10.2f %12.0f %10ld\n", c.name, c.file.size() / 1024.0, times.front() * 1e3,
                    times[times.size() / 2] * 1e3, seconds / times[times.size() / 2], kept);
    }
    fs::remove_all(dir);
    return 0;
}
