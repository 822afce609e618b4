// ZEB in a real window (a private Xvfb) with its sound going to a private
// sound server, driven by a script, the server's output recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "servers.h"

namespace sound_rig {

// Time constants and their rates: 1e6 / (256 - code).
struct CardRate {
    std::uint8_t code;
    double hz;
};
inline constexpr CardRate kRate8000{131, 8000.0};
inline constexpr CardRate kRate11111{166, 1e6 / 90};
inline constexpr CardRate kRate22222{211, 1e6 / 45};
inline constexpr CardRate kRate32258{225, 1e6 / 31};

// A sine voice: 128 + round(amplitude * sin), `seconds` long at `rate`.
std::vector<std::uint8_t> sine_voice(double hz, double seconds, double rate, double amplitude = 100);
// The voice in ZEB's saved VOC layout.
std::string voc(const std::vector<std::uint8_t>& samples, std::uint8_t code);
// The samples of a VOC file as ZEB saves it (empty if it is not one).
std::vector<std::uint8_t> voc_samples(const std::string& file);

// Script pieces for the program's screens.
std::string menu(int title_x, int row);
std::string welcome();         // closes the welcome window
std::string load_only_file();  // File/Load of the only VOC file in the folder
std::string play_full_voice();
std::string record_voice();
std::string save_as(const std::string& name);

class Session {
public:
    // Starts Xvfb and the server; false with `why` (the caller skips).
    bool start(SoundServer::Kind kind, std::string& why);
    SoundServer& server() { return server_; }
    const Folder& folder() const { return folder_; }
    // The folder ZEB runs in (drive C:).
    std::string work() const { return folder_.file("work"); }

    struct Result {
        int status = -3;           // zeb's exit status (-2: killed at the limit)
        std::string output;        // its standard output and error
        std::vector<float> heard;  // the output sink's monitor, 48000 a second
    };
    // Runs `zeb` on `script` in the window, recording from just before it
    // starts to just after it ends.
    Result run(const std::string& zeb, const std::string& script, const std::vector<std::string>& args = {},
               int limit_seconds = 60);

private:
    Folder folder_{"sound"};
    SoundServer server_;
    Child xvfb_;
    std::string display_;
};

}  // namespace sound_rig
