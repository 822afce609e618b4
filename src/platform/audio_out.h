// What the PC's sound outputs give the host: every byte the DSP plays goes,
// in order, to the --card-out file (raw unsigned 8-bit), and, in a window,
// to the host's audio device, resampled from the DSP's rate and mixed with
// the PC speaker's square wave.
//
// The mixer works in machine time.  The DSP and the speaker report their
// changes with the machine time they happen at (the DAC takes a new sample,
// the DSP's speaker goes on or off, a tone starts or stops); the mixer
// renders host-rate frames up to a little behind machine time, interpolating
// linearly between the DSP's samples, and puts them into a ring buffer that
// the host's audio sink drains on its own thread.  A pump event renders every
// couple of milliseconds while the device is open, so the stream never stops
// while machine time moves.  The ring is kept at about 20 ms: the
// production rate is trimmed by a fraction of a percent to follow the
// device's clock, an underrun (the device found too little) is counted as a
// gap and followed by a new prebuffer, and a ring that has grown far beyond
// its mark (the device stalled) is cut back to it.
//
// Headless there is no sink; the mixer is idle unless a test starts it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host.h"
#include "machine.h"
#include "port_bus.h"
#include "ring_buffer.h"
#include "scheduler.h"

namespace pc {

class AudioOut : public Device {
public:
    static constexpr nanoseconds kPumpInterval = 2 * kMillisecond;
    // The device is closed after this long with nothing to sound.
    static constexpr nanoseconds kQuietClose = 1000 * kMillisecond;
    // Rendering stays this far behind machine time, so that the DSP's next
    // sample (at most 256 us away) is known when a frame between two samples
    // is made.
    static constexpr nanoseconds kRenderLag = 300 * kMicrosecond;
    static constexpr double kPrebufferSeconds = 0.020;
    static constexpr double kOverfullSeconds = 0.040;
    // Production trim: per second of distance from the mark (proportional),
    // and per second of that distance held for a second (integral).
    static constexpr double kTrimProportional = 2.0;
    static constexpr double kTrimIntegral = 2.0;
    static constexpr float kDspGain = 0.8f;
    static constexpr float kSpeakerGain = 0.25f;

    explicit AudioOut(Machine& machine);
    ~AudioOut() override;
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // ---- the sound sources
    // A byte the DMA delivered to the DSP for output, at machine time `when`;
    // `period` is the DSP's sample period then.
    void dsp_byte(nanoseconds when, std::uint8_t value, nanoseconds period);
    // A block has ended: the --card-out file is brought up to date.
    void dsp_block_end();
    void dsp_speaker(nanoseconds when, bool on);
    // The PC speaker: a square wave of `hz` (0 = silent) from `when` on.
    void speaker_tone(nanoseconds when, double hz);

    // ---- the host side
    // Where the sound goes in real time (the host's sink; null: nowhere).
    // A device left open on the old sink is closed first.
    void set_sink(AudioSink* sink);
    // Opens the sink (once; false when it cannot be opened, and the sink has
    // said why).  Called by the sources themselves as soon as they make a
    // sound in real time.
    bool open_device();
    void close_device();
    bool device_open() const { return device_open_; }

    // Starts the mixer without a device (tests and benchmarks drive pull()
    // themselves).  `rate` frames per second.
    void start_mixer(int rate);
    bool mixing() const { return rate_ > 0; }
    int rate() const { return rate_; }
    // Renders frames up to machine time `t` (less the render lag).
    void render_until(nanoseconds t);
    // What the sink's thread does: takes `frames` frames from the ring
    // (float, mono, -1..1).  Returns the frames that came from the ring;
    // the rest of `out` is filled by holding the last level.
    std::size_t pull(float* out, std::size_t frames);
    std::size_t buffered_frames() const;

    struct Stats {
        std::uint64_t callbacks = 0;
        std::uint64_t frames_played = 0;   // frames taken from the ring
        std::uint64_t gaps = 0;            // pulls that found the ring short after the prebuffer
        std::uint64_t frames_missing = 0;  // frames those pulls had to make up
        std::uint64_t frames_dropped = 0;  // frames cut from an overfull ring
        double max_delay_ms = 0;           // render of a DMA byte to the device, worst
        double mean_delay_ms = 0;
        double p99_delay_ms = 0;           // 99 in 100 frames reached the device sooner
        int device_buffer_frames = 0;
    };
    Stats stats() const;

private:
    struct Change {
        enum Kind { Dac, DspSpeaker, Tone } kind;
        nanoseconds when;
        float level;         // Dac: -1..1
        nanoseconds period;  // Dac: the DSP's period
        double hz;           // Tone
        bool on;             // DspSpeaker
    };
    struct Marker {
        std::uint64_t frame_end;    // frames written to the ring after this render
        std::chrono::steady_clock::time_point rendered;
        double age_ns;              // machine time of the render less that of its last frame
    };

    void ensure_mixing();
    void queue(const Change& change);
    void apply(const Change& change);
    float dsp_level(double t) const;
    void schedule_pump(nanoseconds when);
    void release_device();
    void callback(float* out, std::size_t frames);
    // What the sink pulls from: each pull is one device callback.
    struct Feed final : AudioSource {
        explicit Feed(AudioOut& out) : out_(out) {}
        std::size_t pull(float* out, std::size_t frames) override {
            out_.callback(out, frames);
            return frames;
        }
        AudioOut& out_;
    };

    Machine& machine_;
    std::FILE* card_out_ = nullptr;

    // mixer state (machine thread)
    int rate_ = 0;
    double frame_time_ = 0;           // machine time of the next frame to render
    double step_ = 0;                 // machine ns between frames, trimmed
    double fill_average_ = 0;
    double trim_integral_ = 0;
    std::deque<Change> changes_;
    bool dsp_speaker_ = false;
    float dac_level_ = 0;             // DAC level since dac_time_
    nanoseconds dac_time_ = 0;
    nanoseconds dac_period_ = 0;
    double tone_hz_ = 0;
    double tone_phase_ = 0;
    Scheduler::EventId pump_event_ = 0;
    nanoseconds last_change_ = 0;     // machine time of the last change queued

    // the ring (shared with the device thread)
    mutable std::mutex mutex_;
    RingBuffer<float> ring_;
    std::uint64_t written_total_ = 0, read_total_ = 0;
    bool primed_ = false;
    float last_out_ = 0;
    std::deque<Marker> markers_;
    Stats stats_;
    double delay_sum_ms_ = 0;
    std::vector<std::uint64_t> delay_histogram_ = std::vector<std::uint64_t>(1000, 0);  // 0.5 ms bins
    std::uint64_t delay_samples_ = 0;

    AudioSink* sink_ = nullptr;
    Feed feed_{*this};
    bool device_open_ = false;
    bool device_failed_ = false;
};

}  // namespace pc
