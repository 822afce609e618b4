// Private sound servers and a private X server for tests and benchmarks that
// hear ZEB as a user does: a PulseAudio or a PipeWire (with wireplumber,
// pipewire-pulse and a session bus of its own) in a runtime folder of its
// own, a null sink "out" whose monitor is recorded, and for PulseAudio a
// microphone (a second null sink "mic" with a sine playing into it, its
// monitor the default source, read in 10 ms periods as a live microphone
// is), and the same microphone for PipeWire.  Every process is started here and ended here, by its pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace sound_rig {

using test_process::Child;
using test_process::have;

// A private folder under the temporary folder, removed at the end.
class Folder {
public:
    explicit Folder(const std::string& tag);
    ~Folder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class SoundServer {
public:
    enum class Kind { PulseAudio, PipeWire };
    static constexpr int kMicHz = 989;  // 8.09 samples a cycle at 8000: no whole number

    // Starts the server in `dir`; false with `why` when it could not.
    bool start(Kind kind, const std::string& dir, std::string& why);
    ~SoundServer();
    void stop();
    Kind kind() const { return kind_; }
    const char* name() const { return kind_ == Kind::PulseAudio ? "PulseAudio" : "PipeWire"; }
    // What a client of this server needs in its environment (SDL's driver included).
    std::map<std::string, std::string> client_env() const;
    // Runs pactl against this server; its output.
    std::string pactl(const std::string& args) const;
    bool has_mic() const { return true; }

    // The server's own client recording from the microphone as ZEB does
    // (parec, 10 ms periods): the silence before the sound starts, in ms
    // (below 2.5 of 128 levels, as in an 8-bit recording); -1 when parec
    // delivered nothing.
    double client_leading_silence_ms(const std::string& file);

    // Records the output sink's monitor to `file` (48000 frames a second,
    // mono, signed 16-bit) until stop_recording().
    bool start_recording(const std::string& file);
    void stop_recording();

private:
    bool wait_for_server(std::chrono::seconds limit);

    Kind kind_ = Kind::PulseAudio;
    std::string dir_;
    std::vector<std::unique_ptr<Child>> daemons_;  // in start order
    Child mic_reader_, mic_player_, recorder_;
};

// Xvfb on a display number it picks itself; "" when it did not start.
std::string start_xvfb(Child& xvfb);  // a 1280x1024 screen

// Reads a raw signed 16-bit mono file as -1..1.
std::vector<float> read_s16(const std::string& file);
std::string read_file(const std::string& file);
void write_file(const std::string& file, const std::string& bytes);

}  // namespace sound_rig
