// The window's sound devices: the default output and capture devices of
// SDL audio, behind the sink and source of host.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host.h"

namespace pc {

// Mono float frames at the rate asked for; SDL converts to what the device
// takes.  One that cannot open returns SDL's reason.
class SdlAudioSink final : public AudioSink {
public:
    // The device's buffer: 20 ms at 48 kHz.  (Measured against PulseAudio
    // and PipeWire with bench_sound_server: 5 ms left the server short now
    // and then.  Each pull wakes the device's thread and then the machine's
    // to render: 20 ms halves what 10 ms cost in wake-ups, for some 15 ms
    // more delay from the card to the device, as the feed's mark is then
    // 25 ms.)
    static constexpr int kBufferFrames = 960;
    SdlAudioSink();
    ~SdlAudioSink() override;
    SdlAudioSink(const SdlAudioSink&) = delete;
    SdlAudioSink& operator=(const SdlAudioSink&) = delete;

    Opened open(int rate, AudioSource& source) override;
    void close() override;

    // Becomes readable each time the device has pulled (a counter of
    // pulls, eventfd): the window waits on it while sound plays, so the
    // machine renders right after the device has taken its frames, and
    // only then.  -1 where it could not be made.
    int pulled_fd() const { return pulled_fd_; }
    bool running() const { return device_ != 0; }

private:
    static void callback(void* self, std::uint8_t* stream, int len);
    int pulled_fd_ = -1;
    AudioSource* source_ = nullptr;
    std::uint32_t device_ = 0;  // SDL_AudioDeviceID
};

// A fresh capture stream's start-up fill.  A sound server may hand a new
// capture stream digital silence (exact zeros) for its first period or so,
// before its source's sound reaches it (PipeWire: some 10 ms through SDL's
// driver); no microphone gives exact zeros while it hears anything.  The
// leading exact zeros of a stream, at most `limit` frames of them, are no
// part of the recording; every frame after the first that is not zero is.
class StartFill {
public:
    void restart(std::size_t limit) { left_ = limit; }
    // How many of the `n` frames that came next are the fill (they are at
    // the front).
    std::size_t skip(const float* frames, std::size_t n);

private:
    std::size_t left_ = 0;
};

// Mono float frames at the device's own rate (asked for: 48 kHz), 10 ms a
// callback, as a live microphone delivers them, without the stream's
// start-up fill (at most kStartFillSeconds).
class SdlCaptureSource final : public CaptureSource {
public:
    static constexpr int kBufferFrames = 480;
    static constexpr double kStartFillSeconds = 0.05;
    SdlCaptureSource() = default;
    ~SdlCaptureSource() override { close(); }
    SdlCaptureSource(const SdlCaptureSource&) = delete;
    SdlCaptureSource& operator=(const SdlCaptureSource&) = delete;

    Opened open(int rate, CaptureSink& sink) override;
    void close() override;

private:
    static void callback(void* self, std::uint8_t* stream, int len);
    CaptureSink* sink_ = nullptr;
    StartFill fill_;  // (the device's thread, once the device runs)
    std::uint32_t device_ = 0;
};

}  // namespace pc
