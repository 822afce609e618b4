#include "web/web_audio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "web/page_calls.h"

namespace pc::web {

AudioSink::Opened WebAudioSink::open(int, AudioSource& source) {
    close();
    const int rate = static_cast<int>(shared_.audio_rate.load());
    if (rate <= 0) {
        if (!said_) std::fprintf(stderr, "zeb: this browser has no Web Audio; no sound\n");
        said_ = true;
        return {};
    }
    shared_.out_open.store(1);
    running_ = true;
    page_audio_use(+1);
    feeder_ = std::thread([this, &source] { feed(source); });
    return {rate, static_cast<int>(kOutTarget)};
}

void WebAudioSink::close() {
    if (!feeder_.joinable()) return;
    running_ = false;
    signal_word(shared_.out.read);  // a waiting feeder looks again at once
    feeder_.join();
    shared_.out_open.store(0);
    page_audio_use(-1);
}

// Keeps the ring at kOutTarget frames, a pull of kOutChunk each time the
// worklet has played that much (about every 6 ms at 44100).
void WebAudioSink::feed(AudioSource& source) {
    float chunk[kOutChunk];
    while (running_) {
        const std::uint32_t seen = shared_.out.read.load();
        const std::uint32_t held = shared_.out.size();
        if (held < kOutTarget) {
            const std::size_t want = std::min<std::size_t>(kOutTarget - held, kOutChunk);
            const std::size_t got = source.pull(chunk, want);
            shared_.out.push(chunk, got);
            if (got == want) continue;
        }
        wait_word(shared_.out.read, seen, 50 * kMillisecond);
    }
}

int WebCaptureSource::open(int, CaptureSink& sink, std::string& why) {
    close();
    const int rate = static_cast<int>(shared_.audio_rate.load());
    if (rate <= 0) {
        why = "this browser has no Web Audio";
        return 0;
    }
    if (shared_.mic_state.load() == kMicNotAsked) {
        shared_.mic_state.store(kMicAsking);
        page_ask_microphone();
    }
    // The browser may ask the user first.
    const auto asked = std::chrono::steady_clock::now();
    for (;;) {
        const std::uint32_t state = shared_.mic_state.load();
        if (state == kMicOn || state == kMicNone) break;
        const auto left = kAskTimeout - std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now() - asked).count();
        if (left <= 0) {
            why = "the browser's microphone question was not answered";
            return 0;
        }
        wait_word(shared_.mic_state, state, left);
    }
    if (shared_.mic_state.load() != kMicOn) {
        why = "the browser gave the page no microphone";
        return 0;
    }
    shared_.in.drop_all();
    shared_.in_open.store(1);
    running_ = true;
    page_audio_use(+1);
    feeder_ = std::thread([this, &sink] { feed(sink); });
    return rate;
}

void WebCaptureSource::close() {
    if (!feeder_.joinable()) return;
    shared_.in_open.store(0);
    running_ = false;
    signal_word(shared_.in.write);
    feeder_.join();
    page_audio_use(-1);
}

void WebCaptureSource::feed(CaptureSink& sink) {
    std::vector<float> buffer(4096);
    float* chunk = buffer.data();
    while (running_) {
        const std::uint32_t seen = shared_.in.write.load();
        const std::size_t got = shared_.in.pop(chunk, 4096);
        if (got > 0) {
            sink.push(chunk, got);
            continue;
        }
        wait_word(shared_.in.write, seen, 50 * kMillisecond);
    }
}

}  // namespace pc::web
