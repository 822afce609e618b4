// What the PC's sound outputs give the host: every byte the DSP plays goes,
// in order, to the --card-out file (raw unsigned 8-bit), and, in a window,
// to the host's audio device, mixed with the PC speaker's square wave.
//
// The mixer works in machine time.  The DSP and the speaker report their
// changes with the machine time they happen at (the DAC takes a new sample,
// the DSP's speaker goes on or off, a tone starts or stops).  The mixer
// reads the DAC once a sample period of the card (so each byte played is
// read exactly once), passes it through the card's output stage (AC
// coupled: a high-pass of a few hertz, so a DAC holding any level is
// silent and only its steps are heard; then the speaker switch), converts
// it to the device's rate with the band-limited resampler, adds the PC
// speaker's square wave and puts the frames into a ring buffer that the
// device callback drains on its own thread.  A pump event renders every
// couple of milliseconds while the device is open.
//
// Nothing is dropped: when the device is opened for a sound, machine time
// waits until it has started pulling (the wait is not machine time), and
// the ring is kept near its mark by following the device's clock gently (a
// trim of at most a tenth of a percent to the conversion ratio, from the
// ring's fill averaged over half a second).
//
// Headless there is no sink; the mixer is idle unless a test starts it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host.h"
#include "machine.h"
#include "resampler.h"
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
    // The ring's mark: what it holds when the sound starts, and what the
    // clock following keeps it at; after each gap it grows by kMarkGrowth,
    // up to kMarkLimit (a busy host: a little more delay, no more gaps).
    static constexpr double kPrebufferSeconds = 0.015;
    static constexpr double kMarkGrowth = 0.005;
    static constexpr double kMarkLimit = 0.050;
    // A fresh device has started once it has pulled this often: a sound
    // server may take one buffer at once and then nothing until its own
    // output starts (a PulseAudio sink waking up takes up to two seconds).
    static constexpr int kStartPulls = 2;
    // Waiting longer than this for a fresh device to start, the machine
    // goes on and the device catches up as it can.
    static constexpr nanoseconds kStartWait = 2500 * kMillisecond;
    // Clock following: trim per second of distance from the mark
    // (proportional), per second of it held for a second (integral), and the
    // largest trim: 0.05%, five times a sound device's usual clock error, and
    // with the rest of the output's wobble it keeps every half second within
    // 0.1% of its pitch (measured 0.075% on both servers; at 0.1% the worst
    // half second was 0.13%).
    static constexpr double kTrimProportional = 0.05;
    static constexpr double kTrimIntegral = 0.02;
    static constexpr double kTrimLimit = 0.0005;
    // The fill is averaged over this long before it steers.
    static constexpr double kFillSmoothingSeconds = 0.5;
    // The card's output coupling: a high-pass at this corner.
    static constexpr double kCouplingHz = 5.0;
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
        std::uint64_t frames_dropped = 0;  // frames lost to a ring a second full (a stalled device)
        double max_delay_ms = 0;           // render of a DMA byte to the device, worst
        double mean_delay_ms = 0;
        double p99_delay_ms = 0;           // 99 in 100 frames reached the device sooner
        int device_buffer_frames = 0;
        double start_wait_ms = 0;          // machine time held while fresh devices started, in all
        double trim = 0;                   // the clock trim now (0.001 = 0.1% faster)
        double mark_ms = 20;               // the ring's mark now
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

    void ensure_mixing(nanoseconds when);
    void queue(const Change& change);
    void apply(const Change& change);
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
    double card_time_ = 0;            // machine time of the next reading of the DAC
    nanoseconds card_period_ = 0;     // the card's sample period the readings follow
    double out_time_ = 0;             // machine time of the next frame out (for the speaker)
    double fill_average_ = 0;
    double trim_integral_ = 0;
    double trim_ = 0;
    std::deque<Change> changes_;      // DAC and DSP speaker changes, in order
    std::deque<Change> tones_;        // PC speaker changes, in order
    bool dsp_speaker_ = false;
    // The DAC's level now, -1..1; it powers up at code 0.
    float dac_level_ = -1.0f;
    double coupling_in_ = 0, coupling_out_ = 0;  // the high-pass's last input and output
    double tone_hz_ = 0;
    double tone_phase_ = 0;
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> card_samples_;  // read from the DAC, not yet converted
    std::vector<float> converted_;
    Scheduler::EventId pump_event_ = 0;
    nanoseconds last_change_ = 0;     // machine time of the last change queued

    // the ring (shared with the device thread)
    mutable std::mutex mutex_;
    RingBuffer<float> ring_;
    std::uint64_t written_total_ = 0, read_total_ = 0;
    bool primed_ = false;
    double mark_seconds_ = kPrebufferSeconds;  // (under mutex_)
    int pulls_since_open_ = 0;        // the device's pulls since it was opened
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
