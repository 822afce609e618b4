// The window's sound devices: the default output and capture devices of
// SDL audio, behind the sink and source of host.h.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace pc {

// Mono float frames at the rate asked for; SDL converts to what the device
// takes.  A sink that cannot open says why on standard error once per open.
class SdlAudioSink final : public AudioSink {
public:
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

// Unsigned 8-bit mono samples at the rate asked for.
class SdlCaptureSource final : public CaptureSource {
public:
    SdlCaptureSource() = default;
    ~SdlCaptureSource() override { close(); }
    SdlCaptureSource(const SdlCaptureSource&) = delete;
    SdlCaptureSource& operator=(const SdlCaptureSource&) = delete;

    bool open(int rate, CaptureSink& sink, std::string& why) override;
    void close() override;

private:
    static void callback(void* self, std::uint8_t* stream, int len);
    CaptureSink* sink_ = nullptr;
    std::uint32_t device_ = 0;
    bool inited_ = false;
};

}  // namespace pc
