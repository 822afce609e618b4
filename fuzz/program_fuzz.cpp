// libFuzzer target of the whole program: each input is a VOC file that the
// user chooses through File / Load and its list, on a machine of 64 KB,
// 256 KB, 640 KB or 16 MB, perhaps over a voice already loaded, perhaps with
// a read error or a short read at one byte of the file.  Every voice that
// loads is saved with File / Save and loaded again the same way, and must
// come back with the same samples and sampling code; a voice read with a
// short read must be the one read without.
//
// The input's first five bytes choose the run:
//   byte 0, bits 0-1   memory: 64 KB, 256 KB, 640 KB, 16 MB
//           bit 2      load a voice of 1000 samples first
//           bits 3-4   fault: none, a read error, a short read (3: none)
//   bytes 1-4          the file's byte the fault hits (little-endian, modulo
//                      the file's length plus one)
// the rest is the file.  Besides the sanitizers' findings the run stops on an
// assertion of the program, a loaded buffer that breaks its invariants, a
// save that wrote nothing, a voice that does not come back as it was saved,
// and a file left open.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "mouse/mouse.h"
#include "keyboard.h"
#include "dos.h"
#include "drives.h"
#include "common/keys.h"
#include "host.h"
#include "machine.h"
#include "mouse_driver.h"
#include "voicelib/blaster.h"
#include "zeb/zeb.h"

#include "open_descriptors.h"
#include "program_globals.h"
#include "voc_fixture.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "program_fuzz: %s\n", what.c_str());
    std::abort();
}

// PROGRAM_FUZZ_TRACE=1 says what each run did, on standard error.
void trace(const std::string& what) {
    static const bool on = std::getenv("PROGRAM_FUZZ_TRACE") != nullptr;
    if (on) std::fprintf(stderr, "program_fuzz: %s\n", what.c_str());
}

// C: of the runs: IN\T.VOC (the input), PRE\P.VOC (the voice loaded first)
// and OUT\ (where the voice is saved).
const fs::path& drive_c() {
    static const fs::path root = [] {
        const char* dir = std::getenv("TMPDIR");
        fs::path r = fs::path(dir && *dir ? dir : "/tmp") / ("zeb_program_fuzz_" + std::to_string(getpid()));
        fs::remove_all(r);
        for (const char* sub : {"IN", "PRE", "OUT"}) fs::create_directories(r / sub);
        // Removed with everything in it when the fuzzer ends.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(drive_c(), ec);
        });
        std::string pre = voc_fixture::header();
        pre += std::string("\x01\xEA\x03\x00\xA6\x00", 6);  // 1000 samples at code A6h
        for (int i = 0; i < 1000; ++i) pre += static_cast<char>(1 + i % 250);
        pre += '\0';
        std::ofstream(r / "PRE" / "P.VOC", std::ios::binary) << pre;
        return r;
    }();
    return root;
}

// Runs one step each time the program waits for input; a step may add the
// steps that follow it.  After the last one the wait ends the run as the end
// of a script does.
class Driver final : public pc::Host {
public:
    explicit Driver(pc::Machine& m) : m_(m) {}
    bool realtime() const override { return false; }
    bool open_display() override { return true; }
    void idle() override {
        m_.advance(pc::kMillisecond);
        if (++waits_ > kMaxWaits) fail("the program is still waiting after " + std::to_string(kMaxWaits) + " waits");
        if (!steps_.empty()) {
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
            return;
        }
        if (quit_sent_) return;
        quit_sent_ = true;
        throw zeb::QuitRequest{};
    }

    void then(std::function<void()> step) { steps_.push_back(std::move(step)); }
    void click(int x, int y) {
        then([this, x, y] {
            m_.port().mouse_move(x, y);
            m_.port().mouse_button(0, true);
            m_.port().mouse_button(0, false);
        });
    }
    void type(const std::string& text) {
        for (char c : text) {
            std::uint8_t ascii = 0, scan = 0;
            if (!pc::key_from_char(c, ascii, scan)) fail("no key for a character of a name");
            then([this, ascii, scan] { m_.port().key(ascii, scan); });
        }
        std::uint8_t ascii = 0, scan = 0;
        pc::key_from_name("ENTER", ascii, scan);
        then([this, ascii, scan] { m_.port().key(ascii, scan); });
    }
    // A File menu entry: the title, then the entry twice (the first click
    // highlights it, the second chooses it).
    void file_menu(int row) {
        const int y = 24 + 13 * (row - 1);
        click(64, 5);
        click(70, y);
        click(70, y);
    }
    void change_dir(const std::string& dir) {
        file_menu(4);
        type(dir);
    }
    // Load of the only file of the current directory: its list holds the
    // file and ..\ and the file, highlighted from the start, takes one
    // click.  Then a message, if one is up, is acknowledged, and the list,
    // if it opened again, is cancelled (clicks that do nothing otherwise).
    void load_only_file(std::function<void()> after_load) {
        file_menu(1);
        click(290, 222);
        then(std::move(after_load));
        click(10, 10);
        click(300, 278);
    }

private:
    static constexpr long kMaxWaits = 5'000'000;
    pc::Machine& m_;
    std::deque<std::function<void()>> steps_;
    long waits_ = 0;
    bool quit_sent_ = false;
};

struct Voice {
    std::vector<std::uint8_t> samples;
    std::uint8_t code = 0;
};

// The voice of buffer 1, after checking what a loaded buffer must hold.
bool loaded_voice(Voice& v) {
    const zeb::VOICEREC& r = zeb::vr[1];
    if (r.far_ptr == nullptr) {
        if (r.voice_length != 0 || r.huge_ptr != nullptr) fail("an empty buffer has a length or a pointer");
        return false;
    }
    if (r.voice_length == 0) fail("a buffer with samples has length 0");
    if (r.huge_ptr != r.far_ptr) fail("huge_ptr differs from far_ptr");
    if (r.zoom_ptr != nullptr || r.zoom_length != 0) fail("a zoom selection survived a load");
    v.samples.assign(r.far_ptr, r.far_ptr + r.voice_length);  // the sanitizers watch the block's end
    v.code = r.sampling_code;
    return true;
}

constexpr unsigned kMemoryKb[4] = {64, 256, 640, 16384};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t control[5] = {0, 0, 0, 0, 0};
    std::memcpy(control, data, size < 5 ? size : 5);
    const std::uint8_t* file = size > 5 ? data + 5 : data;
    const std::size_t file_size = size > 5 ? size - 5 : 0;

    const fs::path& c = drive_c();
    std::ofstream(c / "IN" / "T.VOC", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(file_size));

    const unsigned memory_kb = kMemoryKb[control[0] & 3];
    const bool preload = (control[0] & 4) != 0;
    pc::DosDrives::ReadFault fault;
    switch ((control[0] >> 3) & 3) {
    case 1: fault.kind = pc::DosDrives::ReadFault::Error; break;
    case 2: fault.kind = pc::DosDrives::ReadFault::ShortRead; break;
    default: break;
    }
    const std::uint32_t at =
        control[1] | control[2] << 8 | control[3] << 16 | static_cast<std::uint32_t>(control[4]) << 24;
    fault.at = static_cast<std::int64_t>(at % (file_size + 1));

    const int fds_before = open_descriptors();
    int status = 0;
    bool saved = false;
    {
        pc::Config config;
        config.memory_kb = memory_kb;
        config.mounts = {{'C', c.string()}};
        std::unique_ptr<pc::Machine> machine = pc::build_pc(config);
        Driver driver(*machine);
        machine->set_host(&driver);
        machine->set_realtime(false);

        Voice first, again;
        driver.click(10, 400);  // the welcome window
        if (preload) {
            driver.change_dir("\\PRE");
            driver.load_only_file([&] {
                Voice pre;
                // 64 KB may not hold the list and the voice: then there is none.
                if (loaded_voice(pre) && (pre.samples.size() != 1000 || pre.code != 0xA6))
                    fail("the first voice did not load as it is");
                trace(pre.samples.empty() ? "no first voice" : "first voice loaded");
            });
        }
        driver.change_dir("\\IN");
        driver.then([&] { machine->drives().set_read_fault(fault); });
        driver.load_only_file([&] {
            machine->drives().set_read_fault({});
            const bool loaded = loaded_voice(first);
            // A short read changes nothing: the same file loaded straight
            // into buffer 2 without one gives the same voice (or none).
            if (fault.kind == pc::DosDrives::ReadFault::ShortRead && memory_kb >= 640) {
                const int result = zeb::sb_load_voice_file("C:\\IN\\T.VOC", 2);
                zeb::VOICEREC& b2 = zeb::vr[2];
                if (result != zeb::SB_LOAD_NO_MEMORY) {
                    if ((b2.far_ptr != nullptr) != loaded) fail("a short read changed whether the voice loads");
                    if (loaded && (b2.voice_length != first.samples.size() ||
                                   std::memcmp(b2.far_ptr, first.samples.data(), first.samples.size()) != 0 ||
                                   b2.sampling_code != first.code))
                        fail("a short read changed the voice");
                }
                zeb::farfree(b2.far_ptr);
                b2 = zeb::VOICEREC{};
            }
            if (!loaded) {
                trace("no voice loaded");
                return;
            }
            trace("loaded " + std::to_string(first.samples.size()) + " samples at code " + std::to_string(first.code));
            // Saved, and loaded again from the saved file.
            driver.file_menu(2);
            driver.type("\\OUT\\R.VOC");
            driver.then([&] {
                saved = fs::exists(c / "OUT" / "R.VOC");
                if (!saved) {
                    // Below 640 KB the name's entry window may not find the
                    // memory to open; from 640 KB on the save must be there.
                    if (memory_kb >= 640) fail("Save wrote no file");
                    return;
                }
                driver.change_dir("\\OUT");
                driver.load_only_file([&] {
                    if (!loaded_voice(again)) {
                        // Memory as small as 256 KB may be too fragmented by
                        // now; from 640 KB on the voice must come back.
                        if (memory_kb >= 640) fail("the saved voice did not load again");
                        return;
                    }
                    if (again.code != first.code) fail("the saved voice came back with another sampling code");
                    if (again.samples != first.samples) fail("the saved voice came back with other samples");
                    trace("saved and loaded again: the same");
                });
            });
        });

        // The program runs once per process: each run starts from the
        // globals' values at process start, as the tests do.
        program_globals::reset();
        static char program[] = "ZEB.EXE";
        static char* argv[] = {program, nullptr};
        try {
            status = zeb::main(1, argv);
        } catch (const pc::ProgramExit& e) {
            status = e.status;
        } catch (const zeb::QuitRequest&) {
            status = 0;
        }
        machine->set_host(nullptr);
    }
    if (status == 3) fail("the program stopped on an assertion");
    if (memory_kb >= 640 && status != 0) fail("the program ended with status " + std::to_string(status));
    if (open_descriptors() != fds_before) fail("a file was left open");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(c / "OUT", ec)) fs::remove(e.path(), ec);
    return 0;
}
