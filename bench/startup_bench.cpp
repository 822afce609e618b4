// Process start: ZEB run headless should start like a small command-line
// tool.  Paired runs, zeb then sox, of
//   --version                      goal: zeb's median within 1.5x of sox's
//   load, raise by 50 %, save a    goal: zeb's median at most sox's
//   64 KB VOC file (scripted)
// Reports the medians of the pairs and their ratios.
//
//   bench_startup [--zeb PATH] [--runs N]     (default: this build's zeb, 20 pairs)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "voc_fixture.h"
#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSamples = 65536;

// Runs argv in dir with its output discarded; the wall-clock time in ms,
// negative unless it exits with 0.
double run_ms(const std::vector<std::string>& argv, const fs::path& dir) {
    std::fflush(stdout);  // outside the time: the child's freopen would write it again
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = bench::run_in(argv, dir);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return ok ? ms : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Pairs of runs, a then b; false when either ever failed.
bool pairs(const std::vector<std::string>& a, const std::vector<std::string>& b, const fs::path& dir, int runs,
           std::vector<double>& a_ms, std::vector<double>& b_ms, const fs::path& must_exist = {}) {
    for (int i = 0; i < runs; ++i) {
        if (!must_exist.empty()) fs::remove(must_exist);
        const double x = run_ms(a, dir);
        if (x < 0 || (!must_exist.empty() && !fs::exists(must_exist))) return false;
        const double y = run_ms(b, dir);
        if (y < 0) return false;
        a_ms.push_back(x);
        b_ms.push_back(y);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string zeb = ZEB_BINARY;
    int runs = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--zeb") == 0 && i + 1 < argc) {
            zeb = argv[++i];
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--zeb PATH] [--runs N]\n", argv[0]);
            return 2;
        }
    }
    const fs::path dir = fs::temp_directory_path() / ("zeb-bench-startup-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<std::uint8_t> samples = bench::mid_noise(kSamples);
    std::ofstream(dir / "IN.VOC", std::ios::binary) << voc_fixture::saved_voc(samples, 131);
    std::ofstream(dir / "script.txt") << bench::raise_and_save_script();

    std::printf("%s, %d pairs each (medians)\n", zeb.c_str(), runs);
    int status = 0;
    std::vector<double> zv, sv;
    if (pairs({zeb, "--version"}, {"sox", "--version"}, dir, runs, zv, sv)) {
        const double r = median(zv) / median(sv);
        std::printf("--version     zeb %7.2f ms   sox %7.2f ms   zeb/sox %.2f  (goal <= 1.5: %s)\n", median(zv),
                    median(sv), r, r <= 1.5 ? "met" : "not met");
    } else {
        std::printf("--version     zeb or sox failed\n");
        status = 1;
    }
    std::vector<double> ze, se;
    if (pairs({zeb, "--script", (dir / "script.txt").string(), "/IRQ=7"}, {"sox", "IN.VOC", "SOX.VOC", "vol", "1.5"},
              dir, runs, ze, se, dir / "OUT.VOC")) {
        const double r = median(ze) / median(se);
        std::printf("64 KB edit    zeb %7.2f ms   sox %7.2f ms   zeb/sox %.2f  (goal <= 1.0: %s)\n", median(ze),
                    median(se), r, r <= 1.0 ? "met" : "not met");
    } else {
        std::printf("64 KB edit    zeb or sox failed\n");
        status = 1;
    }
    fs::remove_all(dir);
    return status;
}
