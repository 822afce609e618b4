// ZEB's sound through real sound servers, as figures: a private PulseAudio
// and a private PipeWire (started and ended here), ZEB in a window under a
// private Xvfb, the null sink's monitor recorded.
//
//   bench_sound_server [--zeb PATH] [--audio-bench PATH] [--server pulseaudio|pipewire|both]
//
// For each server:
//   - clicks: start-up alone, and a first playback paused, continued and
//     followed by another: the loudest 50 ms outside the voice, and samples
//     at full scale in the first 20 ms of each sounding;
//   - lost time at the start: the three-step voice (1 s each of 500, 1000,
//     1500 Hz at 8000 samples/s) played on a device opened for it; how much
//     of its first step is missing;
//   - a 20 s tone of 1000 Hz at 8000: gaps (held stretches of 1 ms or more,
//     breaks of the tone), the worst pitch error of a half-second block
//     after the first 100 ms, the worst 50 ms block in the first second;
//   - image rejection: a 1 kHz tone at 8000, its image at 7 kHz against it;
//   - THD+N of a 1 kHz tone at 8000, 11111, 22222 and 32258 samples/s;
//   - latency: bench_audio_path's 99th percentile from DMA to the device;
//   - recording 2 s from the live microphone: the leading silence (and
//     what the server's own client, parec, gets from the same source) and
//     the samples made up (mid-level runs) in the saved voice.
// --zeb and --audio-bench take other builds' binaries, so that an older
// build's figures come from the same run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/support/analysis.h"
#include "sound/support/zeb_session.h"

namespace {

using namespace sound_rig;
constexpr double kRate = 48000;

std::string play_script() { return "wait 1500\n" + welcome() + load_only_file() + "wait 300\n" + play_full_voice(); }

// Plays `voice` at `code` in a fresh ZEB; the monitor.
std::vector<float> play(Session& s, const std::string& zeb, const std::vector<std::uint8_t>& voice, std::uint8_t code,
                        double seconds) {
    std::error_code ec;
    std::filesystem::remove_all(s.work(), ec);
    std::filesystem::create_directories(s.work());
    write_file(s.work() + "/STEPS.VOC", voc(voice, code));
    const int wait_ms = static_cast<int>(seconds * 1000) + 800;
    Session::Result r = s.run(zeb, play_script() + "wait " + std::to_string(wait_ms) + "\n", {}, 90);
    if (r.status != 0 || std::getenv("ZEB_BENCH_VERBOSE"))
        std::printf("    (zeb ended with %d: %s; heard %zu frames)\n", r.status, r.output.substr(0, 300).c_str(),
                    r.heard.size());
    return r.heard;
}

// The longest tone of `hz` heard.
Tone longest(const std::vector<Tone>& t, double hz) {
    Tone best;
    for (const Tone& x : t)
        if (x.hz == hz && x.end - x.start > best.end - best.start) best = x;
    return best;
}

void measure(SoundServer::Kind kind, const std::string& zeb, const std::string& audio_bench) {
    Session s;
    std::string why;
    if (!s.start(kind, why)) {
        std::printf("%s: not measured (%s)\n", kind == SoundServer::Kind::PulseAudio ? "PulseAudio" : "PipeWire",
                    why.c_str());
        return;
    }
    std::printf("%s\n", s.server().name());

    // Lost time at the start.
    {
        std::vector<std::uint8_t> v;
        for (double hz : {500.0, 1000.0, 1500.0}) {
            auto step = sine_voice(hz, 1.0, 8000);
            v.insert(v.end(), step.begin(), step.end());
        }
        const auto heard = play(s, zeb, v, kRate8000.code, 3.0);
        const auto c = rising_crossings(high_pass(heard, kRate, 200), 0.05f);
        const auto t = tones(tone_runs(c, kRate, {500, 1000, 1500}), kRate, 0.05);
        const Tone a = longest(t, 500), b = longest(t, 1000), d = longest(t, 1500);
        std::printf("  three steps: 500 Hz %.3f s, 1000 Hz %.3f s, 1500 Hz %.3f s; lost at the start %.0f ms\n",
                    a.seconds(kRate), b.seconds(kRate), d.seconds(kRate), 1000 * std::max(0.0, 1.0 - a.seconds(kRate)));
    }

    // Clicks: start-up alone; the first playback after start-up (1.5 s of
    // 500 Hz ending at its top) paused and continued, then the next one.
    // The loudest 50 ms (mean level) outside the voice's own samples (10 ms
    // either side of the tone heard), and the samples at full scale in the
    // first 20 ms of each sounding.
    {
        auto loudest = [](const std::vector<float>& x, double from, double to) {
            const auto w = static_cast<std::size_t>(0.050 * kRate), step = static_cast<std::size_t>(0.005 * kRate);
            double worst = 0;
            for (auto a = static_cast<std::size_t>(std::max(0.0, from));
                 a + w <= std::min(to, static_cast<double>(x.size())); a += step) {
                double sum = 0;
                for (std::size_t i = a; i < a + w; ++i) sum += std::abs(x[i]);
                worst = std::max(worst, sum / static_cast<double>(w));
            }
            return worst;
        };
        std::error_code ec;
        std::filesystem::remove_all(s.work(), ec);
        std::filesystem::create_directories(s.work());
        Session::Result r = s.run(zeb, "wait 1500\n" + welcome() + "wait 1500\n");
        std::printf("  start-up alone: loudest 50 ms %.4f of full scale, peak %.4f\n",
                    loudest(r.heard, 0, static_cast<double>(r.heard.size())), max_abs(r.heard, 0, r.heard.size()));
        std::filesystem::remove_all(s.work(), ec);
        std::filesystem::create_directories(s.work());
        write_file(s.work() + "/TONE.VOC", voc(sine_voice(500, 12004 / 8000.0, 8000), kRate8000.code));
        r = s.run(zeb, "wait 1500\n" + welcome() + load_only_file() + "wait 500\n" + play_full_voice() +
                           "wait 700\nkey ESC\nwait 1000\nkey SPACE\nwait 2500\n" + play_full_voice() + "wait 2500\n");
        const auto c = rising_crossings(high_pass(r.heard, kRate, 200), 0.05f);
        const auto t = tones(tone_runs(c, kRate, {500}), kRate, 0.05);
        std::printf("  clicks (first playback, pause, continue, next playback; %zu soundings heard):", t.size());
        double from = 0;
        for (std::size_t i = 0; i <= t.size(); ++i) {
            const double to = i < t.size() ? t[i].start - 0.010 * kRate : static_cast<double>(r.heard.size());
            std::printf(" quiet %.4f", loudest(r.heard, from, to));
            if (i == t.size()) break;
            std::size_t full = 0;
            for (auto k = static_cast<std::size_t>(std::max(0.0, t[i].start - 0.010 * kRate));
                 k < static_cast<std::size_t>(t[i].start + 0.020 * kRate) && k < r.heard.size(); ++k)
                full += std::abs(r.heard[k]) >= 0.999f;
            std::printf(", sound at %.2f s (%zu at full scale)", t[i].start / kRate, full);
            from = t[i].end + 0.010 * kRate;
        }
        std::printf("\n");
    }

    // 20 s tone.
    {
        const auto heard = play(s, zeb, sine_voice(1000, 20.0, 8000), kRate8000.code, 20.0);
        const auto hp = high_pass(heard, kRate, 200);
        const auto c = rising_crossings(hp, 0.05f);
        const auto t = tones(tone_runs(c, kRate, {1000}), kRate, 0.5);
        const Tone tone = longest(t, 1000);
        const auto held = held_stretches(heard, static_cast<std::size_t>(tone.start),
                                         static_cast<std::size_t>(tone.end), 48, 2.0f / 32768);
        const auto half = block_pitch_errors(c, tone.start + 0.1 * kRate, tone.end, 0.5 * kRate, kRate, 1000);
        const auto first = block_pitch_errors(c, tone.start, tone.start + kRate, 0.05 * kRate, kRate, 1000);
        double worst_half = 0, worst_first = 0;
        for (double e : half) worst_half = std::max(worst_half, std::abs(e));
        for (double e : first) worst_first = std::max(worst_first, std::abs(e));
        std::printf(
            "  20 s tone: heard %.3f s (lost at the start %.0f ms); gaps: %zu held >= 1 ms, %zu breaks; "
            "worst half-second pitch %.3f%%; worst 50 ms in the first second %.2f%%\n",
            tone.seconds(kRate), 1000 * std::max(0.0, 20.0 - tone.seconds(kRate)), held.size(), tone.breaks,
            100 * worst_half, 100 * worst_first);
    }

    // Image rejection and THD+N per rate.
    for (const CardRate& rate : {kRate8000, kRate11111, kRate22222, kRate32258}) {
        const auto heard = play(s, zeb, sine_voice(1000, 2.0, rate.hz), rate.code, 2.0);
        const auto c = rising_crossings(high_pass(heard, kRate, 200), 0.05f);
        const Tone tone = longest(tones(tone_runs(c, kRate, {1000}), kRate, 0.05), 1000);
        if (tone.end - tone.start < kRate) {
            std::printf("  %.0f samples/s: the tone was not heard\n", rate.hz);
            continue;
        }
        // 100 ms windows over the middle second, clear of the start, each
        // measured at the pitch it has (so that a wandering pitch is not
        // taken for distortion); the median window.
        std::vector<double> thd, image;
        for (int w = 0; w < 10; ++w) {
            const double from = tone.start + (0.5 + 0.1 * w) * kRate, to = from + 0.1 * kRate;
            const auto f = block_pitch_errors(c, from, to, to - from, kRate, 1000);
            const double hz = 1000 * (1 + f[0]);
            const auto a = static_cast<std::size_t>(from), b = static_cast<std::size_t>(to);
            thd.push_back(thd_n_db(heard, a, b, hz, kRate));
            const double main = amplitude_at(heard, a, b, hz, kRate);
            image.push_back(20 * std::log10(main / std::max(amplitude_at(heard, a, b, rate.hz - hz, kRate), 1e-9)));
        }
        std::sort(thd.begin(), thd.end());
        std::sort(image.begin(), image.end());
        std::printf("  %.0f samples/s: THD+N %.1f dB (median of 100 ms windows; worst %.1f dB)", rate.hz,
                    (thd[4] + thd[5]) / 2, thd.back());
        if (rate.code == kRate8000.code)
            std::printf("; image at 7 kHz %.1f dB below the tone (worst window %.1f dB)", (image[4] + image[5]) / 2,
                        image.front());
        std::printf("\n");
    }

    // Latency through the in-process bench against this server.
    if (!audio_bench.empty()) {
        std::string command = "env ";
        for (const auto& [key, value] : s.server().client_env())
            command += value.empty() ? "" : key + "='" + value + "' ";
        command += "timeout 60 '" + audio_bench + "' --seconds 10 2>&1";
        const std::string out = test_process::capture(command);
        for (const char* key : {"gaps:", "delay DMA"}) {
            const auto at = out.find(key);
            if (at != std::string::npos)
                std::printf("  audio path: %s\n", out.substr(at, out.find('\n', at) - at).c_str());
        }
    }

    // Recording from the live microphone.
    if (s.server().has_mic()) {
        std::error_code ec;
        std::filesystem::remove_all(s.work(), ec);
        std::filesystem::create_directories(s.work());
        Session::Result r = s.run(zeb, "wait 1500\n" + welcome() + record_voice() + "wait 2000\nkey ESC\n" +
                                           save_as("REC.VOC") + "wait 300\n");
        const auto x = from_u8(voc_samples(s.work() + "/REC.VOC"));
        std::size_t lead = 0;
        while (lead < x.size() && std::abs(x[lead]) < 2.5f / 128) ++lead;
        // Made up: runs of two or more mid-level samples (the tone crosses
        // mid-level in one step), after the leading silence.
        std::size_t made_up = 0, run = 0;
        for (std::size_t i = lead; i <= x.size(); ++i) {
            if (i < x.size() && std::abs(x[i]) <= 1.0f / 128) {
                ++run;
                continue;
            }
            if (run >= 2) made_up += run;
            run = 0;
        }
        const auto c = rising_crossings(x, 0.04f);
        const auto errors = c.size() > 10 ? block_pitch_errors(c, c.front(), c.back(), 800, 8000, SoundServer::kMicHz)
                                          : std::vector<double>{};
        double worst = 0;
        for (double e : errors) worst = std::max(worst, std::abs(e));
        std::string client;
        for (int i = 0; i < 4; ++i) {
            char ms[32];
            std::snprintf(ms, sizeof ms, "%s%.1f", i ? ", " : "",
                          s.server().client_leading_silence_ms(s.folder().file("parec_mic.raw")));
            client += ms;
        }
        std::printf(
            "  recording 2 s: %zu samples; leading silence %.1f ms (the server's own client: %s ms); "
            "made-up samples %zu; worst 100 ms pitch %.2f%%\n",
            x.size(), lead / 8.0, client.c_str(), made_up, 100 * worst);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string zeb = ZEB_BINARY, audio_bench, server = "both";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--zeb") == 0 && i + 1 < argc)
            zeb = argv[++i];
        else if (std::strcmp(argv[i], "--audio-bench") == 0 && i + 1 < argc)
            audio_bench = argv[++i];
        else if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc)
            server = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--zeb PATH] [--audio-bench PATH] [--server pulseaudio|pipewire|both]\n",
                         argv[0]);
            return 2;
        }
    }
    if (audio_bench.empty()) {
        // The in-process bench built next to this one.
        const std::string self = argv[0];
        const auto slash = self.rfind('/');
        audio_bench = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/bench_audio_path";
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures as they come, also into a file
    std::printf("sound through real servers: zeb %s\n", zeb.c_str());
    if (server != "pipewire") measure(SoundServer::Kind::PulseAudio, zeb, audio_bench);
    if (server != "pulseaudio") measure(SoundServer::Kind::PipeWire, zeb, audio_bench);
    return 0;
}
