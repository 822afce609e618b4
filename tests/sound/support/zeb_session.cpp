/*
 * Builds the inputs of a windowed ZEB run and carries the run out. Voices and VOC bytes come from
 * the helpers at the top, and the script pieces are strings of click, type and key lines that
 * callers join into one script. Session::start brings up the sound server and then the X display;
 * run depends on both, records the server's output around the child process, and returns the exit
 * status, the text and the sound together. All files live in the session's one folder, so runs of
 * a session follow one another and reuse the same names.
 */
#include "zeb_session.h"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include "voc_fixture.h"

namespace sound_rig {

std::vector<std::uint8_t> sine_voice(double hz, double seconds, double rate, double amplitude) {
    const auto n = static_cast<std::size_t>(std::lround(seconds * rate));
    std::vector<std::uint8_t> v(n);
    // Samples are unsigned with silence at 128: amplitude 100 gives 28 to 228. An amplitude of 128
    // would reach 256 at the crest, which the cast wraps to 0.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(
            128 + std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate)));
    return v;
}

std::string voc(const std::vector<std::uint8_t>& samples, std::uint8_t code) {
    return voc_fixture::saved_voc(samples, code);
}

std::vector<std::uint8_t> voc_samples(const std::string& file) {
    const std::string f = read_file(file);
    // 33 bytes is a file with no samples: 26 of header, 4 of block type and length, 2 of time
    // constant and pack, and 1 terminator. The samples therefore run from byte 32 to the last byte
    // but one.
    if (f.size() < 33 || f.compare(0, 19, "Creative Voice File") != 0) return {};
    return {f.begin() + 32, f.end() - 1};
}

std::string menu(int title_x, int row) {
    // Rows count from 1 and are 13 pixels apart: row 1 is at y 24, row 2 at y 37.
    const int y = 24 + 13 * (row - 1);
    return "click " + std::to_string(title_x) + " 5\nclick " + std::to_string(title_x + 6) + " " + std::to_string(y) +
           "\nclick " + std::to_string(title_x + 6) + " " + std::to_string(y) + "\n";
}
std::string welcome() { return "click 10 400\n"; }
std::string load_only_file() { return menu(64, 1) + "click 280 207\n"; }
std::string play_full_voice() { return menu(320, 1); }
std::string record_voice() { return menu(440, 2); }
std::string save_as(const std::string& name) { return menu(60, 2) + "type " + name + "\nkey ENTER\n"; }

bool Session::start(SoundServer::Kind kind, std::string& why) {
    if (!have("Xvfb")) {
        why = "Xvfb is not installed";
        return false;
    }
    std::filesystem::create_directories(work());
    // The server makes or uses a folder beside work(), so its files do not appear on drive C:.
    if (!server_.start(kind, folder_.file("server"), why)) return false;
    display_ = start_xvfb(xvfb_);
    if (display_.empty()) {
        why = "Xvfb did not start";
        return false;
    }
    return true;
}

Session::Result Session::run(const std::string& zeb, const std::string& script, const std::vector<std::string>& args,
                             int limit_seconds) {
    Result result;
    const std::string script_file = folder_.file("script.txt");
    write_file(script_file, script);
    const std::string heard = folder_.file("heard.raw");
    if (!server_.start_recording(heard)) {
        result.output = "parec did not start";
        return result;
    }
    std::vector<std::string> argv{zeb, "--script", script_file, "--window", "--mount", "C=" + work()};
    // The caller's arguments come after the fixed ones.
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = server_.client_env();
    env["DISPLAY"] = display_;
    env["SDL_VIDEODRIVER"] = "x11";
    env["WAYLAND_DISPLAY"] = "";
    // A sanitizer build checks every access; the leak report at exit is
    // left out, as the X and sound libraries keep allocations to the end.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
    Child child;
    const std::string out = folder_.file("zeb.out");
    // Every run writes to the same name; with the old file gone, text from an earlier run cannot
    // be taken for this one's.
    std::filesystem::remove(out);
    child.start(argv, env, out, out, work());
    result.status = child.wait_for(std::chrono::seconds(limit_seconds));
    // -2 means the limit passed with the child still running, so it is ended here before the
    // recording is closed.
    if (result.status == -2) child.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the end of the sound through the server
    server_.stop_recording();
    result.output = read_file(out);
    result.heard = read_s16(heard);
    // Each run overwrites the kept copy, so the last run's recording is what remains.
    if (const char* keep = std::getenv("ZEB_SOUND_KEEP"))
        std::filesystem::copy_file(heard, keep, std::filesystem::copy_options::overwrite_existing);
    return result;
}

}  // namespace sound_rig
