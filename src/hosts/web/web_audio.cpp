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
    if (rate <= 0) return {0, 0, "this browser gives the page no Web Audio"};
    shared_.out_open.store(1);
    running_ = true;
    page_audio_use(+1);
    feeder_ = std::thread([this, &source] { feed(source); });
    return {rate, static_cast<int>(kOutTarget), {}};
}

void WebAudioSink::close() {
    if (!feeder_.joinable()) return;
    running_ = false;
    signal_word(stop_);  // a waiting feeder looks again at once
    feeder_.join();
    stop_.store(0);
    shared_.out_open.store(0);
    page_audio_use(-1);
}

// Pulls kOutChunk frames at the steady pace of the machine's clock (every
// 11.6 ms at 44100), not as the worklet happens to play them: the browser
// renders its audio a device buffer at a time (several render quanta at
// once), and pulls that followed those bursts would be larger than the
// mixer's own buffer and find it short.  The ring takes up the bursts.
// After each pull the machine is woken to render the next frames (it keeps
// no pace of its own meanwhile).  The pace leans towards the ring's target
// by at most 0.05% (within what the mixer's clock trim follows), so that
// the page's audio clock and the machine's may differ a little without the
// ring running dry or full.
void WebAudioSink::feed(AudioSource& source) {
    using Clock = std::chrono::steady_clock;
    float chunk[kOutChunk];
    const int rate = static_cast<int>(shared_.audio_rate.load());
    const double chunk_ns = 1e9 * kOutChunk / rate;
    auto pull = [&] {
        const std::size_t got = source.pull(chunk, kOutChunk);
        shared_.out.push(chunk, got);
        signal_word(shared_.wake);
    };
    // At once: the ring to its target (the mixer is not playing yet).
    while (running_ && shared_.out.size() + kOutChunk <= kOutTarget) pull();
    auto next = Clock::now();
    while (running_) {
        const auto now = Clock::now();
        if (now < next) {
            wait_word(stop_, 0, std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count());
            continue;
        }
        // A stall of the feeder itself: what is missed is caught up below,
        // but never more than the ring holds.
        if (now - next > std::chrono::nanoseconds(static_cast<std::int64_t>(chunk_ns * 64))) next = now;
        const double held = shared_.out.size();
        const double lean = std::clamp((held - kOutTarget) / kOutTarget, -1.0, 1.0) * 0.0005;
        if (shared_.out.space() >= kOutChunk) pull();
        next += std::chrono::nanoseconds(static_cast<std::int64_t>(chunk_ns * (1.0 + lean)));
    }
}

CaptureSource::Opened WebCaptureSource::open(int, CaptureSink& sink) {
    close();
    const int rate = static_cast<int>(shared_.audio_rate.load());
    if (rate <= 0) return {0, 0, "this browser gives the page no Web Audio"};
    // Asked at each recording until the page has the microphone: a user who
    // refused it may have allowed it since (the browser remembers a refusal
    // and answers again at once without asking).
    const std::uint32_t before = shared_.mic_state.load();
    if (before == kMicNotAsked || before == kMicNone) {
        shared_.mic_state.store(kMicAsking);
        page_ask_microphone();
    }
    // The browser may ask the user first.  Unanswered for long, the
    // recording goes on without it; the page lets go of a late answer.
    const auto asked = std::chrono::steady_clock::now();
    const std::int64_t ask_wait = std::int64_t{shared_.mic_wait_ms.load()} * kMillisecond;
    for (;;) {
        const std::uint32_t state = shared_.mic_state.load();
        if (state == kMicOn || state == kMicNone) break;
        const auto left =
            ask_wait -
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - asked).count();
        if (left <= 0) {
            page_release_microphone();
            char line[128];
            std::snprintf(line, sizeof line,
                          "Recording hears silence: the browser's question about the microphone was not answered "
                          "within %u s.",
                          static_cast<unsigned>((shared_.mic_wait_ms.load() + 999) / 1000));
            page_say(line);
            return {0, 0, "the browser's question about the microphone was not answered"};
        }
        wait_word(shared_.mic_state, state, left);
    }
    if (shared_.mic_state.load() != kMicOn) return {0, 0, "the browser gave the page no microphone"};
    shared_.in.drop_all();
    shared_.in_open.store(1);
    running_ = true;
    page_audio_use(+1);
    feeder_ = std::thread([this, &sink] { feed(sink); });
    return {rate, 0, {}};
}

void WebCaptureSource::close() {
    if (!feeder_.joinable()) return;
    shared_.in_open.store(0);
    running_ = false;
    wake_word(shared_.in.write);  // the worklet's counter: woken, not moved
    feeder_.join();
    // The browser's recording light goes off between recordings; the next
    // one asks for the microphone again (the browser remembers the answer).
    page_release_microphone();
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
