// Plays a minute of voice at 32258 samples per second through the real sound
// path: DMA channel 1 and the DSP, block after block under the card's
// interrupt, the mixer and the host's audio device, on a machine running in
// real time.  Reports the gaps the device met (goal 0) and the delay from
// the DMA to the device (goal under 50 ms).
//
//   bench_audio_path [--seconds N]
//
// The host's default device is used when SDL can open one; otherwise SDL's
// dummy driver stands in (set SDL_AUDIODRIVER to choose, e.g. disk).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <thread>

#include <SDL.h>

#include "sdl/sdl_audio.h"
#include "audio_out.h"
#include "keyboard.h"
#include "memory.h"
#include "pic8259.h"
#include "port_bus.h"
#include "scheduler.h"
#include "dma8237.h"
#include "machine.h"
#include "sound_blaster.h"

namespace {

constexpr std::uint16_t kBase = 0x220;
constexpr int kLine = 7;
constexpr std::uint8_t kTimeConstant = 225;  // 32258 samples per second
constexpr std::uint32_t kVoiceStart = 0x10000;

struct Player {
    pc::Machine* machine = nullptr;
    std::uint32_t next = 0;  // physical address of the next block
    std::uint32_t left = 0;  // bytes not yet started
    int blocks = 0;
    bool done = false;

    void send(std::uint8_t value) {
        for (int i = 0; i < 1000 && machine->ports().read(kBase + 0xC) >= 0x80; ++i) {}
        machine->ports().write(kBase + 0xC, value);
    }
    // One block up to the end of the page or of the voice.
    void start_block() {
        const std::uint32_t room = 0x10000 - (next & 0xFFFF);
        const std::uint32_t n = left < room ? left : room;
        auto& ports = machine->ports();
        ports.write(0x0A, 0x05);
        ports.write(0x0C, 0x00);
        ports.write(0x0B, 0x49);
        ports.write(0x02, next & 0xFF);
        ports.write(0x02, (next >> 8) & 0xFF);
        ports.write(0x83, (next >> 16) & 0xFF);
        ports.write(0x03, (n - 1) & 0xFF);
        ports.write(0x03, ((n - 1) >> 8) & 0xFF);
        ports.write(0x0A, 0x01);
        send(0x40);
        send(kTimeConstant);
        send(0x14);
        send((n - 1) & 0xFF);
        send(((n - 1) >> 8) & 0xFF);
        next += n;
        left -= n;
        ++blocks;
    }
    // The card's interrupt: acknowledge, start the next block or finish.
    void interrupt() {
        machine->ports().read(kBase + 0xE);
        if (left)
            start_block();
        else
            done = true;
        machine->ports().write(0x20, 0x20);
    }
};

// The window's sound output, as the window host gives it to the machine.
pc::SdlAudioSink g_sink;

std::unique_ptr<pc::Machine> make_machine(std::uint32_t bytes) {
    pc::Config config;
    config.mouse = false;
    config.memory_kb = (kVoiceStart + bytes) / 1024 + 64;
    auto machine = pc::build_pc(config);
    // The voice: a 440 Hz tone.
    const int rate = 1000000 / (256 - kTimeConstant);
    for (std::uint32_t i = 0; i < bytes; ++i) {
        double v = std::sin(2 * std::numbers::pi * 440.0 * i / rate);
        machine->memory().write(kVoiceStart + i, static_cast<std::uint8_t>(128 + std::lround(100 * v)));
    }
    // Reset the DSP and switch its speaker on while time is still virtual.
    machine->ports().write(kBase + 6, 1);
    machine->advance(pc::kMillisecond);
    machine->ports().write(kBase + 6, 0);
    machine->advance(pc::kMillisecond);
    machine->ports().read(kBase + 0xA);
    machine->set_realtime(true);
    machine->audio_out()->set_sink(&g_sink);
    return machine;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
            return 2;
        }
    }
    const int rate = 1000000 / (256 - kTimeConstant);
    const auto bytes = static_cast<std::uint32_t>(seconds * rate);
    if (bytes == 0) return 2;

    auto machine = make_machine(bytes);
    machine->sound_blaster()->port_write(kBase + 0xC, 0xD1);  // opens the device
    if (!machine->audio_out()->device_open() && !std::getenv("SDL_AUDIODRIVER")) {
        std::fprintf(stderr, "bench: no sound device here; using SDL's dummy driver\n");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        machine.reset();
        machine = make_machine(bytes);
        machine->sound_blaster()->port_write(kBase + 0xC, 0xD1);
    }
    if (!machine->audio_out()->device_open()) {
        std::fprintf(stderr, "bench: SDL could not open an audio device\n");
        return 1;
    }

    Player player;
    player.machine = machine.get();
    player.next = kVoiceStart;
    player.left = bytes;
    machine->set_vector(8 + kLine, machine->register_builtin([&player] { player.interrupt(); }));
    machine->ports().write(0x21, machine->ports().read(0x21) & ~(1 << kLine));

    const auto wall_start = std::chrono::steady_clock::now();
    const pc::nanoseconds machine_start = machine->now();
    player.start_block();
    while (!player.done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the program's idle
        machine->sync();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double played = static_cast<double>(machine->now() - machine_start) / 1e9;
    // Let the last of it reach the device.
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        machine->sync();
    }

    const pc::AudioOut::Stats s = machine->audio_out()->stats();
    const char* driver = SDL_GetCurrentAudioDriver();
    std::printf("audio path: %.1f s of voice at %d samples/s in %d DMA blocks, %.2f s wall\n", bytes / double(rate),
                rate, player.blocks, wall);
    std::printf("  device: driver %s, %d Hz, %d-frame buffer; %llu callbacks, %llu frames played\n",
                driver ? driver : "?", machine->audio_out()->rate(), s.device_buffer_frames,
                static_cast<unsigned long long>(s.callbacks), static_cast<unsigned long long>(s.frames_played));
    std::printf("  gaps: %llu (%llu frames made up)  goal 0: %s\n", static_cast<unsigned long long>(s.gaps),
                static_cast<unsigned long long>(s.frames_missing), s.gaps == 0 ? "met" : "MISSED");
    std::printf("  frames lost to a full ring (a stalled device): %llu\n",
                static_cast<unsigned long long>(s.frames_dropped));
    std::printf("  machine time held while the device started: %.1f ms; clock trim at the end %.3f%%\n",
                s.start_wait_ms, 100 * s.trim);
    std::printf("  delay DMA to device: mean %.1f ms, 99%% under %.1f ms, max %.1f ms  goal under 50 ms: %s\n",
                s.mean_delay_ms, s.p99_delay_ms, s.max_delay_ms, s.max_delay_ms < 50 ? "met" : "MISSED");
    std::printf("  (a loaded host delays the device thread and the idle loop; run it on a quiet machine)\n");
    std::printf("  machine time for the voice: %.3f s (expected %.3f s)\n", played, bytes / double(rate));
    return 0;
}
