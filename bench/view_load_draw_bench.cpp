// Loads the largest voice that fits in memory from a VOC file and draws it
// (waveform and status panel), on a machine with the most conventional
// memory, against reading the same bytes with a plain read() of the host.
// Goal: load and draw within 2x of the plain read.
//
//   bench_view_load_draw [--repeat N]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "keyboard.h"
#include "memory.h"
#include "pic8259.h"
#include "port_bus.h"
#include "scheduler.h"
#include "dos.h"
#include "graphics.h"
#include "host.h"
#include "machine.h"

#include "bench_support.h"
#include "voicelib/blaster.h"
#include "zeb/zeb.h"
#include "voc_fixture.h"

namespace {

using bench::QuietHost;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 5;
    for (int i = 1; i + 1 < argc; i++)
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));

    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("zeb-bench-view-" + std::to_string(getpid()));
    fs::create_directories(dir);

    pc::Config config;
    config.memory_kb = 16384;
    config.mounts = {{'C', dir.string()}};
    std::unique_ptr<pc::Machine> machine = pc::build_pc(config);
    QuietHost host(*machine);
    machine->set_host(&host);

    if (!bench::start_graphics()) return 1;
    zeb::sb_set_buffer(1);
    zeb::sb_set_sampling_rate(8000, 1);
    std::strcpy(zeb::buffername, "BIG.VOC");

    // The largest voice: all of the far heap but the loader's reserve and a
    // little for the heap's own rounding.
    std::uint32_t samples = zeb::farcoreleft() - 32768 - 256;
    {
        std::ofstream out(dir / "BIG.VOC", std::ios::binary);
        out << voc_fixture::header();
        // Sound data blocks hold at most 16 MB - 3 samples; one is enough here.
        std::uint32_t length = samples + 2;
        out.put(1);
        out.put(static_cast<char>(length & 0xFF));
        out.put(static_cast<char>((length >> 8) & 0xFF));
        out.put(static_cast<char>((length >> 16) & 0xFF));
        out.put(static_cast<char>(131));
        out.put(0);
        std::vector<char> data(samples);
        std::uint32_t x = 12345;
        for (auto& c : data) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.put(0);
    }
    const fs::path file = dir / "BIG.VOC";
    const std::uintmax_t file_size = fs::file_size(file);

    double best_load = 1e9, best_draw = 1e9, best_read = 1e9;
    for (int r = 0; r < repeat; r++) {
        auto t0 = std::chrono::steady_clock::now();
        int status = zeb::sb_load_voice_file("BIG.VOC", 1);
        double load = seconds_since(t0);
        if (status != 0) {
            std::fprintf(stderr, "load failed with result %d\n", status);
            return 1;
        }
        t0 = std::chrono::steady_clock::now();
        zeb::display_voice(1);
        zeb::display_info(1);
        double draw = seconds_since(t0);
        best_load = std::min(best_load, load);
        best_draw = std::min(best_draw, draw);

        // The same bytes with the host's read, in the loader's piece size.
        std::vector<char> buffer(file_size);
        t0 = std::chrono::steady_clock::now();
        // 0 is the host's read-only mode; dos.h gives O_RDONLY DOS's value.
        int fd = ::open(file.c_str(), 0);
        std::size_t got = 0;
        for (;;) {
            ssize_t n = ::read(fd, buffer.data() + got, std::min<std::size_t>(65534, file_size - got));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        best_read = std::min(best_read, seconds_since(t0));
    }

    double both = best_load + best_draw;
    std::printf("voice: %u samples (%.1f MB file), best of %d\n", samples, file_size / 1e6, repeat);
    std::printf("load:             %8.3f ms\n", best_load * 1e3);
    std::printf("draw:             %8.3f ms\n", best_draw * 1e3);
    std::printf("load and draw:    %8.3f ms\n", both * 1e3);
    std::printf("plain read:       %8.3f ms\n", best_read * 1e3);
    std::printf("ratio:            %8.2f (goal: at most 2.00) %s\n", both / best_read,
                both <= 2 * best_read ? "met" : "NOT met");

    machine->set_host(nullptr);
    machine.reset();
    fs::remove_all(dir);
    return 0;
}
