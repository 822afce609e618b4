// The window's sound devices: the default output and capture devices of
// SDL audio, behind the sink and source of host.h.
#pragma once

#include <cstdint>

#include "host.h"

namespace pc {

// Mono float frames at the rate asked for; SDL converts to what the device
// takes.  A sink that cannot open says why on standard error once per open.
class SdlAudioSink final : public AudioSink {
public:
    // The device's buffer: 10 ms at 48 kHz.  (Measured against PulseAudio
    // and PipeWire with bench_sound_server: 5 ms left the server short now
    // and then; 10 ms keeps the delay from the card to the device well
    // under 40 ms.)
    static constexpr int kBufferFrames = 480;
    SdlAudioSink() = default;
    ~SdlAudioSink() override { close(); }
    SdlAudioSink(const SdlAudioSink&) = delete;
    SdlAudioSink& operator=(const SdlAudioSink&) = delete;

    Opened open(int rate, AudioSource& source) override;
    void close() override;

private:
    static void callback(void* self, std::uint8_t* stream, int len);
    AudioSource* source_ = nullptr;
    std::uint32_t device_ = 0;  // SDL_AudioDeviceID
    bool inited_ = false;
};

// Mono float frames at the device's own rate (asked for: 48 kHz), 10 ms a
// callback, as a live microphone delivers them.
class SdlCaptureSource final : public CaptureSource {
public:
    static constexpr int kBufferFrames = 480;
    SdlCaptureSource() = default;
    ~SdlCaptureSource() override { close(); }
    SdlCaptureSource(const SdlCaptureSource&) = delete;
    SdlCaptureSource& operator=(const SdlCaptureSource&) = delete;

    int open(int rate, CaptureSink& sink, std::string& why) override;
    void close() override;

private:
    static void callback(void* self, std::uint8_t* stream, int len);
    CaptureSink* sink_ = nullptr;
    std::uint32_t device_ = 0;
    bool inited_ = false;
};

}  // namespace pc
