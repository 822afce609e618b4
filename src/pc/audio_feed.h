// The feed to the host's audio device: a ring of frames between the
// machine's thread (which renders into it) and the device's thread (which
// pulls from it), the clock trim that keeps the ring near its mark by
// following the device's clock gently, and the figures of how the sound
// reached the device (gaps, delay, the trim).
//
// Nothing is dropped: after a gap the ring fills to its mark again before
// the sound goes on, and the mark grows a little (a busy host: a little
// more delay, no more gaps).  When the device is opened the machine waits
// until it has started pulling (wait_started()).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "host.h"
#include "ring_buffer.h"

namespace pc {

class AudioFeed final : public AudioSource {
public:
    struct Stats {
        std::uint64_t callbacks = 0;
        std::uint64_t frames_played = 0;   // frames taken from the ring
        std::uint64_t gaps = 0;            // pulls that found the ring short after the prebuffer
        std::uint64_t frames_missing = 0;  // frames those pulls had to make up
        std::uint64_t frames_dropped = 0;  // frames lost to a ring a second full (a stalled device)
        double max_delay_ms = 0;           // render of a DMA byte to the device, worst
        double mean_delay_ms = 0;
        double p99_delay_ms = 0;  // 99 in 100 frames reached the device sooner
        int device_buffer_frames = 0;
        double start_wait_ms = 0;  // machine time held while fresh devices started, in all
        double trim = 0;           // the clock trim now (0.001 = 0.1% faster)
        double mark_ms = 20;       // the ring's mark now
    };

    AudioFeed() = default;
    AudioFeed(const AudioFeed&) = delete;
    AudioFeed& operator=(const AudioFeed&) = delete;

    // ---- the machine's thread
    // Empties the ring (one second at `rate` frames a second) and starts the
    // mark and the trim afresh.
    void reset(int rate);
    // Opens `sink` to pull from this feed at `rate`.
    AudioSink::Opened open(AudioSink& sink, int rate);
    // Waits until a fresh device has started pulling (or has had long
    // enough since `asked`); returns how long it waited, which the machine's
    // clock is then held by.
    nanoseconds wait_started(std::chrono::steady_clock::time_point asked);
    void opened(int buffer_frames, nanoseconds waited);
    // Steers the trim from the ring's fill, `dt` seconds of machine time
    // after the last steering; returns the trim.
    double steer(double dt);
    double trim() const { return trim_; }
    // `n` frames into the ring; `age` is the machine time of the render
    // less that of the last frame.
    void push(const float* frames, std::size_t n, double age);

    // ---- either thread
    // Takes up to `frames` frames from the ring (what the device's pull
    // does); returns the frames that came from it, the rest of `out` holding
    // the last level.
    std::size_t take(float* out, std::size_t frames);
    std::size_t buffered_frames() const;
    Stats stats() const;

    // ---- the device's thread: one callback
    std::size_t pull(float* out, std::size_t frames) override;

private:
    struct Marker {
        std::uint64_t frame_end;  // frames written to the ring after this render
        std::chrono::steady_clock::time_point rendered;
        double age_ns;  // machine time of the render less that of its last frame
    };

    // machine thread only
    double fill_average_ = 0;
    double trim_integral_ = 0;
    double trim_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable pulled_;  // a callback has been made
    int rate_ = 0;
    RingBuffer<float> ring_;
    std::uint64_t written_total_ = 0, read_total_ = 0;
    bool primed_ = false;
    double mark_seconds_ = 0;
    int pulls_since_open_ = 0;  // the device's pulls since it was opened
    float last_out_ = 0;
    std::deque<Marker> markers_;
    Stats stats_;
    double delay_sum_ms_ = 0;
    std::vector<std::uint64_t> delay_histogram_ = std::vector<std::uint64_t>(1000, 0);  // 0.5 ms bins
    std::uint64_t delay_samples_ = 0;
};

}  // namespace pc
