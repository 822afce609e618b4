// The web host's sound devices: the page's AudioContext, through the rings
// of Shared.  Each open device has a feeder thread of its own that moves
// sound between the machine and its ring and sleeps on the ring's counter
// in between (the worklet wakes it), so the machine's thread never waits
// for the page.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "host.h"
#include "web/web_shared.h"

namespace pc::web {

class WebAudioSink final : public AudioSink {
public:
    explicit WebAudioSink(Shared& shared) : shared_(shared) {}
    ~WebAudioSink() override { close(); }
    WebAudioSink(const WebAudioSink&) = delete;
    WebAudioSink& operator=(const WebAudioSink&) = delete;

    Opened open(int rate, AudioSource& source) override;
    void close() override;

private:
    void feed(AudioSource& source);
    Shared& shared_;
    std::thread feeder_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint32_t> stop_{0};
};

class WebCaptureSource final : public CaptureSource {
public:
    explicit WebCaptureSource(Shared& shared) : shared_(shared) {}
    ~WebCaptureSource() override { close(); }
    WebCaptureSource(const WebCaptureSource&) = delete;
    WebCaptureSource& operator=(const WebCaptureSource&) = delete;

    Opened open(int rate, CaptureSink& sink) override;
    void close() override;

private:
    void feed(CaptureSink& sink);
    Shared& shared_;
    std::thread feeder_;
    std::atomic<bool> running_{false};
};

}  // namespace pc::web
