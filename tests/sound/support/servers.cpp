/*
 * Runs a private PulseAudio or PipeWire for a test, with one null sink to record the output from
 * and another whose monitor serves as a microphone playing a sine. Sockets, settings and logs live
 * in the folder given to start(), and client_env() points daemons, pactl, parec and the program
 * under test at it instead of the desktop's server. start() has to succeed before anything is
 * recorded. Readiness is found by polling sockets, files and pactl's answers, each with a limit.
 * stop() ends the clients before the daemons, and both start() and the destructor call it.
 */
#include "servers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace sound_rig {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------------ Folder
Folder::Folder(const std::string& tag) {
    // The pid separates test programs running at the same time, the serial number the folders
    // within one program.
    static int serial = 0;
    path_ =
        (fs::temp_directory_path() / ("zeb_" + tag + "." + std::to_string(getpid()) + "." + std::to_string(++serial)))
            .string();
    std::error_code ec;
    // An earlier process with the same pid may have left a folder of this name, and its files must
    // not mix with the new ones. A failure here is ignored, whereas create_directories below
    // throws.
    fs::remove_all(path_, ec);
    fs::create_directories(path_);
    chmod(path_.c_str(), 0700);  // a runtime folder is the user's alone
}

Folder::~Folder() {
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// ------------------------------------------------------------------ files
std::string read_file(const std::string& file) {
    // A file that cannot be opened reads as an empty string, so callers take a missing file and an
    // empty one alike.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::string& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::vector<float> read_s16(const std::string& file) {
    const std::string bytes = read_file(file);
    // An odd last byte, from a recording cut off in the middle of a sample, is dropped.
    std::vector<float> v(bytes.size() / 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        // Low byte first: 0x00 0x80 is 0x8000, which as a signed value is -32768 and becomes -1.0.
        // The bytes are taken as unsigned so that a low byte of 0x80 or more does not spread its
        // sign into the high one.
        v[i] = static_cast<std::int16_t>(lo | hi << 8) / 32768.0f;
    }
    return v;
}

// ------------------------------------------------------------------ servers
std::map<std::string, std::string> SoundServer::client_env() const {
    // Empty values are meant as well: pactl() turns them into "env -u", so that a setting
    // inherited from the desktop is removed and not merely left alone.
    std::map<std::string, std::string> env{
        {"XDG_RUNTIME_DIR", dir_},
        {"PULSE_RUNTIME_PATH", dir_ + "/pulse"},
        {"PULSE_SERVER", "unix:" + dir_ + "/pulse/native"},
        {"PULSE_COOKIE", dir_ + "/cookie"},
        {"HOME", dir_},
        {"XDG_CONFIG_HOME", dir_ + "/config"},
        {"XDG_STATE_HOME", dir_ + "/state"},
        {"DBUS_SESSION_BUS_ADDRESS", kind_ == Kind::PipeWire ? "unix:path=" + dir_ + "/bus" : ""},
        {"PIPEWIRE_RUNTIME_DIR", dir_},
        {"PIPEWIRE_REMOTE", ""},
        {"SDL_AUDIODRIVER", kind_ == Kind::PulseAudio ? "pulseaudio" : "pipewire"},
    };
    return env;
}

std::string SoundServer::pactl(const std::string& args) const {
    // env wants its options before the assignments, hence two strings. For PulseAudio the command
    // begins "env -u DBUS_SESSION_BUS_ADDRESS -u PIPEWIRE_REMOTE HOME=...".
    std::string unset, set;
    for (const auto& [key, value] : client_env()) {
        if (key == "SDL_AUDIODRIVER") continue;
        if (value.empty())
            unset += "-u " + key + " ";
        else
            set += key + "='" + value + "' ";
    }
    // Error text is mixed into the result and no exit status is returned, so callers have to look
    // for the words they expect. The timeout keeps a server that hangs from blocking the test for
    // more than 10 s a call.
    const std::string command = "env " + unset + set + "timeout 10 pactl " + args + " 2>&1";
    return test_process::capture(command);
}

bool SoundServer::wait_for_server(std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        // A daemon that has ended will not answer any more, so the wait is given up at once
        // instead of running to its limit.
        for (auto& d : daemons_)
            if (!d->running()) return false;
        // The socket check is cheap and spares a pactl process while there is nothing to connect
        // to. The socket alone is not enough, since it can exist before the server answers. The
        // limit is checked between rounds only, so a slow pactl can overrun it.
        if (fs::exists(dir_ + "/pulse/native") && pactl("info").find("Server Name") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Each return of false sets `why`, which the tests show as their reason for skipping. Daemons
// already started then keep running until stop() or the destructor.
bool SoundServer::start(Kind kind, const std::string& dir, std::string& why) {
    stop();
    kind_ = kind;
    dir_ = dir;
    fs::create_directories(dir_ + "/pulse");
    fs::create_directories(dir_ + "/config");
    fs::create_directories(dir_ + "/state");
    auto env = client_env();
    // The daemons share the clients' folders and bus address, but not the entries that tell a
    // client which driver or server to use.
    env.erase("SDL_AUDIODRIVER");
    env.erase("PULSE_SERVER");
    const std::string log = dir_ + "/server.log";
    auto daemon = [&](const std::vector<std::string>& argv) {
        // The child goes into the list before it is started, so wait_for_server() watches it and
        // stop() reaches it. The order of the list is the order of starting, which stop()
        // reverses.
        daemons_.push_back(std::make_unique<Child>());
        return daemons_.back()->start(argv, env, "", log, dir_);
    };

    if (kind == Kind::PulseAudio) {
        if (!have("pulseaudio") || !have("pactl") || !have("parec")) {
            why = "pulseaudio, pactl or parec is not installed";
            return false;
        }
        // The output, and the microphone: a sine into a second null sink
        // whose monitor is the default source.
        write_file(dir_ + "/zeb.pa",
                   "load-module module-native-protocol-unix\n"
                   "load-module module-null-sink sink_name=out rate=48000 channels=2\n"
                   "load-module module-null-sink sink_name=mic rate=48000 channels=1\n"
                   "load-module module-sine sink=mic frequency=" +
                       std::to_string(kMicHz) +
                       "\n"
                       "set-default-sink out\n"
                       "set-default-source mic.monitor\n"
                       // As a desktop's PulseAudio does: an output nobody
                       // plays to is suspended, and wakes for the next.
                       "load-module module-suspend-on-idle timeout=2\n");
        // -n: no default script; --system=false with root is allowed, it
        // only warns.  No idle exit, no autospawned twin.
        if (!daemon({"pulseaudio", "-n", "-F", dir_ + "/zeb.pa", "--daemonize=no", "--exit-idle-time=-1",
                     "--use-pid-file=false", "--disallow-module-loading=false", "--log-target=stderr"})) {
            why = "pulseaudio did not start";
            return false;
        }
        if (!wait_for_server(std::chrono::seconds(15))) {
            // All daemons write to this one log, so the reason given to the test includes what
            // they printed.
            why = "pulseaudio did not answer: " + read_file(log);
            return false;
        }
        // The microphone's reader: keeps the mic sink running in 10 ms periods.
        auto client = client_env();
        mic_reader_.start({"parec", "--device=mic.monitor", "--latency-msec=10", "--raw"}, client);
        return true;
    }

    if (!have("pipewire") || !have("wireplumber") || !have("pipewire-pulse") || !have("dbus-daemon") ||
        !have("pactl") || !have("parec")) {
        why = "pipewire, wireplumber, pipewire-pulse, dbus-daemon, pactl or parec is not installed";
        return false;
    }
    // The order matters: the bus comes first because the environment of the others names its
    // address, then pipewire, then the two that connect to it.
    if (!daemon({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + dir_ + "/bus"})) {
        why = "dbus-daemon did not start";
        return false;
    }
    // Waits up to 2 s (100 rounds of 20 ms) for the bus's socket. Running out of time is not
    // reported here; wait_for_server() below decides whether the whole set works.
    for (int i = 0; i < 100 && !fs::exists(dir_ + "/bus"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!daemon({"pipewire"})) {
        why = "pipewire did not start";
        return false;
    }
    // wireplumber and pipewire-pulse are clients of this socket, so they are started once it
    // exists.
    for (int i = 0; i < 100 && !fs::exists(dir_ + "/pipewire-0"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!daemon({"wireplumber"}) || !daemon({"pipewire-pulse"})) {
        why = "wireplumber or pipewire-pulse did not start";
        return false;
    }
    if (!wait_for_server(std::chrono::seconds(15))) {
        why = "pipewire-pulse did not answer: " + read_file(log);
        return false;
    }
    // The answer is not looked at: if the sink was not made, the loop below never sees it as the
    // default and start() fails there.
    pactl("load-module module-null-sink sink_name=out rate=48000 channels=2");
    // The microphone as on PulseAudio: a second null sink whose monitor is
    // the default source, with a sine played into it (this server has no
    // sine module: a client plays a long one).
    pactl("load-module module-null-sink sink_name=mic rate=48000 channels=1");
    // Wireplumber takes a moment to see the new sinks.
    bool found = false;
    for (int i = 0; i < 100 && !found; ++i) {
        pactl("set-default-sink out");
        pactl("set-default-source mic.monitor");
        // The answer must begin with the name, so an error message that only mentions it further
        // on does not pass. Both defaults are set again in each round, as an earlier request may
        // have come before the sinks were known.
        found = pactl("get-default-sink").find("out") == 0 && pactl("get-default-source").find("mic.monitor") == 0;
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!found) {
        why = "the null sinks did not become the defaults: " + pactl("list short sinks") + pactl("list short sources");
        return false;
    }
    {
        const int seconds = 150;  // longer than any session
        // 150 s of 16-bit mono at 48000 are 14,400,000 bytes, built in memory and then written out
        // once.
        std::string sine(static_cast<std::size_t>(seconds) * 48000 * 2, '\0');
        for (std::size_t i = 0; i < sine.size() / 2; ++i) {
            const auto v = static_cast<std::int16_t>(std::lround(
                0.5 * 32767 * std::sin(2 * 3.14159265358979323846 * kMicHz * static_cast<double>(i) / 48000)));
            // Low byte first, as the s16le given to pacat below: -2 is 0xFFFE and is stored as FE
            // FF.
            sine[2 * i] = static_cast<char>(v & 0xFF);
            sine[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
        }
        write_file(dir_ + "/mic.raw", sine);
    }
    auto client = client_env();
    // (Its own buffer long, so that a busy machine never leaves the sine
    // with a hole; the microphone's readers take it in 10 ms periods.)
    mic_player_.start({"pacat", "--playback", "--device=mic", "--rate=48000", "--channels=1", "--format=s16le",
                       "--latency-msec=200", "--raw", dir_ + "/mic.raw"},
                      client, "", dir_ + "/mic.log");
    mic_reader_.start({"parec", "--device=mic.monitor", "--latency-msec=10", "--raw"}, client);
    return true;
}

bool SoundServer::start_recording(const std::string& file) {
    auto env = client_env();
    // No file is named to parec, so it writes the samples to its standard output, which goes to
    // `file`; its messages go to the log.
    if (!recorder_.start({"parec", "--device=out.monitor", "--rate=48000", "--channels=1", "--format=s16le",
                          "--latency-msec=10", "--raw"},
                         env, file, dir_ + "/parec.log"))
        return false;
    // Until the stream runs the file stays empty.
    for (int i = 0; i < 200; ++i) {
        std::error_code ec;
        // file_size returns the largest possible value on an error, which is also above 0, so the
        // error code has to be checked too.
        if (fs::file_size(file, ec) > 0 && !ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After 2 s without a byte a recorder that is still running counts as started; only one that
    // has ended is a failure.
    return recorder_.running();
}

void SoundServer::stop_recording() { recorder_.interrupt_and_stop(); }

double SoundServer::client_leading_silence_ms(const std::string& file) {
    // A server just started may refuse its first client a moment (its
    // microphone's stream is still being linked): a few tries, 100 ms apart.
    std::vector<float> x;
    for (int attempt = 0; attempt < 10 && x.empty(); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Child parec;
        if (!parec.start({"parec", "--device=mic.monitor", "--rate=48000", "--channels=1", "--format=s16le",
                          "--latency-msec=10", "--raw"},
                         client_env(), file, dir_ + "/parec_mic.log"))
            return -1;
        // Ends at 19200 bytes (9600 samples of 2 bytes), when parec ends early because it was
        // refused, or after about 3 s.
        for (int i = 0; i < 300 && parec.running(); ++i) {  // 200 ms of sound
            std::error_code ec;
            if (fs::file_size(file, ec) >= 48000 / 5 * 2 && !ec) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        parec.interrupt_and_stop();
        x = read_s16(file);
    }
    // -1 means that no attempt gave a single sample. A recording that is silent throughout returns
    // its whole length instead, 200 ms for 9600 samples.
    if (x.empty()) return -1;
    // Sound starts at the first sample of at least 2.5 / 128, the limit the recording test also
    // applies to ZEB's own file, so the two figures can be compared. 480 quiet samples give 10 ms.
    std::size_t lead = 0;
    while (lead < x.size() && std::abs(x[lead]) < 2.5f / 128) ++lead;
    return 1000.0 * static_cast<double>(lead) / 48000;
}

void SoundServer::stop() {
    // Clients go first, while their server still runs; then the daemons, last started first, so
    // that on PipeWire the bus outlives those using it. Clearing the list lets a second call, or
    // one before any start, find no daemon to end.
    recorder_.stop();
    mic_reader_.stop();
    mic_player_.stop();
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) (*it)->stop();
    daemons_.clear();
}

// Ends the processes only; the folder given to start() belongs to the caller and has to outlast
// them.
SoundServer::~SoundServer() { stop(); }

// ------------------------------------------------------------------ Xvfb
std::string start_xvfb(Child& xvfb) { return test_process::start_xvfb(xvfb, "1280x1024x24"); }

}  // namespace sound_rig
