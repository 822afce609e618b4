// Pieces the benchmarks share: a host that only lets the machine's time run
// on, running a command in a folder, and the scripted edit of the end-to-end
// benchmarks.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "graphics.h"
#include "host.h"
#include "machine.h"

namespace bench {

// No window, no sound: each wait of the program advances the machine by a
// millisecond.
class QuietHost final : public pc::Host {
public:
    explicit QuietHost(pc::Machine& machine) : machine_(machine) {}
    bool realtime() const override { return false; }
    void idle() override { machine_.advance(pc::kMillisecond); }
    bool open_display() override { return true; }

private:
    pc::Machine& machine_;
};

// The graphics library started as the program starts it (VGA, detected);
// false, with a line on standard error, when it did not start.
inline bool start_graphics() {
    int driver = zeb::DETECT, mode = 0;
    zeb::registerbgidriver(zeb::EGAVGA_driver);
    zeb::initgraph(&driver, &mode, "");
    if (zeb::graphresult() != zeb::grOk) {
        std::fprintf(stderr, "graphics did not start\n");
        return false;
    }
    return true;
}

// Runs argv in dir with its output discarded; false unless it exits with 0.
inline bool run_in(const std::vector<std::string>& argv, const std::filesystem::path& dir) {
    test_process::Spec spec;
    spec.argv = argv;
    spec.cwd = dir.string();
    test_process::Child child;
    if (!child.start(spec)) return false;
    const int status = child.wait();
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The script lines that open a menu and choose its entry `row`.
inline std::string menu(int title_x, int row) {
    std::string entry = "click " + std::to_string(title_x + 6) + " " + std::to_string(24 + 13 * (row - 1)) + "\n";
    return "click " + std::to_string(title_x) + " 5\n" + entry + entry;
}

// Loads the first file of the list (IN.VOC, with "..\" the list's only
// entries: one click), raises the volume by 50 % and saves it as OUT.VOC.
inline std::string raise_and_save_script() {
    return "click 5 5\n" + menu(60, 1) + "click 319 217\n" + menu(560, 2) + "type 50\nkey ENTER\n" + menu(60, 2) +
           "type OUT.VOC\nkey ENTER\n";
}

// Pseudo-random samples from 64 to 191, the same for every run.
inline std::vector<std::uint8_t> mid_noise(std::size_t n) {
    std::vector<std::uint8_t> samples(n);
    std::uint32_t x = 1;
    for (auto& s : samples) {
        x = x * 1103515245u + 12345u;
        s = static_cast<std::uint8_t>(64 + (x >> 16) % 128);
    }
    return samples;
}

}  // namespace bench
