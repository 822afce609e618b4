// The Load list of a folder of look-alike long names: N files whose
// 130-character names differ only in the middle, so that every one shortens
// to the same text and needs a mark of its own.  Runs ZEB headless (16 MB of
// memory) on a script that opens File / Load and cancels it, and reports the
// time of that run less the same run on an empty folder: the time the list
// takes to open.  Goal: 5,000 names well under a second.
//
//   bench_list_marks [--zeb PATH] [--runs N] [COUNT...]   (default 1000 3000 5000, 3 runs, medians)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

// File / Load; the script then ends while the list waits for a click,
// which ends the run as Quit does, once the list has been built and drawn.
const char kScript[] =
    "click 10 400\n"
    "click 64 5\nclick 70 24\nclick 70 24\n"
    "wait 10\n";

double run_ms(const std::string& zeb, const fs::path& dir, const fs::path& script) {
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = bench::run_in(
        {zeb, "--script", script.string(), "--memory", "16384", "--mount", "C=" + dir.string(), "/IRQ=7"}, dir);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return ok ? ms : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string look_alike(int i) {
    char middle[16];
    std::snprintf(middle, sizeof middle, "%06d", i);
    return std::string(60, 'a') + middle + std::string(60, 'z') + ".VOC";  // 130 characters
}

}  // namespace

int main(int argc, char** argv) {
    std::string zeb = ZEB_BINARY;
    int runs = 3;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--zeb") == 0 && i + 1 < argc) {
            zeb = argv[++i];
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::atoi(argv[i]) > 0) {
            counts.push_back(std::atoi(argv[i]));
        } else {
            std::fprintf(stderr, "usage: %s [--zeb PATH] [--runs N] [COUNT...]\n", argv[0]);
            return 2;
        }
    }
    if (counts.empty()) counts = {1000, 3000, 5000};
    const fs::path top = fs::temp_directory_path() / ("zeb-bench-marks-" + std::to_string(getpid()));
    const fs::path script = top / "script.txt";
    fs::create_directories(top / "empty");
    std::ofstream(script) << kScript;

    std::vector<double> base;
    for (int r = 0; r < runs; ++r) base.push_back(run_ms(zeb, top / "empty", script));
    std::printf(
        "%s: Load list of N look-alike 130-character names, median of %d runs less an empty folder's (%.0f ms)\n",
        zeb.c_str(), runs, median(base));
    int status = 0;
    for (int n : counts) {
        const fs::path dir = top / ("n" + std::to_string(n));
        fs::create_directories(dir);
        for (int i = 0; i < n; ++i) {
            const int fd = ::open((dir / look_alike(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::close(fd);
        }
        std::vector<double> t;
        for (int r = 0; r < runs; ++r) t.push_back(run_ms(zeb, dir, script));
        if (*std::min_element(t.begin(), t.end()) < 0) {
            std::printf("%6d names   zeb failed\n", n);
            status = 1;
        } else {
            const double ms = median(t) - median(base);
            std::printf("%6d names   %9.1f ms%s\n", n, ms,
                        n == 5000 ? (ms < 1000 ? "   (goal < 1 s: met)" : "   (goal < 1 s: not met)") : "");
        }
        fs::remove_all(dir);
    }
    fs::remove_all(top);
    return status;
}
