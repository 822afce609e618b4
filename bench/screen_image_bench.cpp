// Screen images: the bytes imagesize asks for the program's usual save-unders,
// and the time of one getimage and putimage of each (save and restore), best
// of several runs.
//
//   bench_screen_image [--repeat N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics.h"
#include "host.h"
#include "machine.h"

#include "bench_support.h"

namespace {

using bench::QuietHost;

// Both corners are inclusive, as imagesize and getimage take them: left 157 to right 481 is 325
// pixels wide.
struct Rect {
    const char* what;
    int left, top, right, bottom;
};

}  // namespace

int main(int argc, char** argv) {
    int repeat = 5;
    // Stops one short of the last argument so that argv[i + 1] exists; a value that is not a
    // number reads as 0 and becomes 1.
    for (int i = 1; i + 1 < argc; i++)
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));

    pc::Config config;
    std::unique_ptr<pc::Machine> machine = pc::build_pc(config);
    QuietHost host(*machine);
    machine->set_host(&host);
    if (!bench::start_graphics()) return 1;
    // Diagonal bands through all 16 colours, so the saved blocks hold varied pixels.
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) zeb::putpixel(x, y, (x + y) / 3 % 16);

    const Rect rects[] = {
        {"message window (325 x 65)", 157, 207, 481, 271},
        {"2 by 18 list area (257 x 233)", 191, 129, 447, 361},
        {"3 by 24 list area (335 x 305)", 152, 93, 486, 397},
        {"full-width strip (640 x 100)", 0, 0, 639, 99},
    };
    constexpr int kRounds = 200;
    std::printf("best of %d runs of %d saves and restores\n", repeat, kRounds);
    for (const Rect& r : rects) {
        unsigned size = zeb::imagesize(r.left, r.top, r.right, r.bottom);
        if (zeb::graphresult() != zeb::grOk) {
            std::printf("%-32s  refused (over 64 KB)\n", r.what);
            continue;
        }
        std::vector<unsigned char> block(size);
        // In seconds, far above a real run, so the first run replaces it.
        double best = 1e9;
        for (int n = 0; n < repeat; n++) {
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kRounds; i++) {
                zeb::getimage(r.left, r.top, r.right, r.bottom, block.data());
                // Puts the block back where it came from, so the picture stays the same and every
                // round does equal work.
                zeb::putimage(r.left, r.top, block.data(), zeb::COPY_PUT);
            }
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        // best covers all kRounds rounds: 0.02 s / 200 * 1e6 gives 100 us.
        std::printf("%-32s  %6u bytes  %8.1f us per save and restore\n", r.what, size, best / kRounds * 1e6);
    }
    // host is declared after machine and so destroyed first; detaching it leaves the machine no
    // dangling pointer.
    machine->set_host(nullptr);
    return 0;
}
