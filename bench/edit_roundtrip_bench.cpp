// End to end: load a 600 KB VOC file, raise its volume by 50% and save it,
// as a scripted headless run of zeb, against sox doing the same to the same
// file.  Reports the wall-clock time of each (best and median of several
// runs); the goal is that zeb is the faster.
//
//   bench_edit_roundtrip [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "voc_fixture.h"
#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSamples = 600000;

std::string voc(const std::vector<std::uint8_t>& samples, std::uint8_t code) {
    return voc_fixture::saved_voc(samples, code);
}

double time_ms(const std::vector<std::string>& argv, const fs::path& dir, bool& ok) {
    auto t0 = std::chrono::steady_clock::now();
    ok = bench::run_in(argv, dir);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-6s best %8.1f ms   median %8.1f ms   (%zu runs)\n", name, ms.front(), ms[ms.size() / 2], ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path dir = fs::temp_directory_path() / ("zeb-bench-roundtrip-" + std::to_string(getpid()));
    fs::create_directories(dir);

    const std::vector<std::uint8_t> samples = bench::mid_noise(kSamples);
    std::ofstream(dir / "IN.VOC", std::ios::binary) << voc(samples, 131);

    std::ofstream(dir / "script.txt") << bench::raise_and_save_script();

    // 600 KB and the loader's reserve need more than 640 KB of memory.
    const std::vector<std::string> zeb = {ZEB_BINARY, "--script", (dir / "script.txt").string(),
                                          "--memory", "1024",     "/IRQ=7"};
    const std::vector<std::string> sox = {"sox", "IN.VOC", "SOX.VOC", "vol", "1.5"};

    std::vector<double> zeb_ms, sox_ms;
    bool zeb_ok = true, sox_ok = true;
    for (int i = 0; i < runs; ++i) {
        fs::remove(dir / "OUT.VOC");
        bool ok = false;
        zeb_ms.push_back(time_ms(zeb, dir, ok));
        zeb_ok = zeb_ok && ok && fs::exists(dir / "OUT.VOC") && fs::file_size(dir / "OUT.VOC") == kSamples + 33;
        ok = false;
        sox_ms.push_back(time_ms(sox, dir, ok));
        sox_ok = sox_ok && ok;
    }

    std::printf("load, raise by 50%% and save a %zu-byte VOC file\n", kSamples + 33);
    if (zeb_ok)
        report("zeb", zeb_ms);
    else
        std::printf("zeb    failed (no %zu-byte OUT.VOC)\n", kSamples + 33);
    if (sox_ok)
        report("sox", sox_ms);
    else
        std::printf("sox    not available or failed\n");
    if (zeb_ok && sox_ok) {
        std::sort(zeb_ms.begin(), zeb_ms.end());
        std::sort(sox_ms.begin(), sox_ms.end());
        std::printf("zeb/sox (median) %.2f\n", zeb_ms[zeb_ms.size() / 2] / sox_ms[sox_ms.size() / 2]);
    }
    fs::remove_all(dir);
    return zeb_ok ? 0 : 1;
}
