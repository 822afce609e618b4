// The mixer of the PC's sound outputs.  Each source is a channel that
// reports its changes with the machine time they happen at; the mixer
// renders every channel into frames at the output's rate and adds them.
//
//   DacChannel   the DSP's DAC: read once a sample period of the card (so
//                each byte played is read exactly once), through the card's
//                output stage, and converted to the output's rate with the
//                band-limited sinc converter.  It sets the mixer's pace: its
//                converted frames are the frames made.
//                The output stage is AC coupled (a high-pass of a few
//                hertz: a level the DAC holds settles to silence, only its
//                changes are heard), then gated: the gate opens while the
//                DAC takes samples with the DSP's speaker on and closes when
//                the samples stop (a block ended, the DSP halted) or the
//                speaker goes off, gliding each time over kGlideSeconds, so
//                that no start, pause, continue or end of a sound is a step.
//                While the gate is closed the coupling keeps its charge, so a
//                voice continued after a pause goes on where it stopped.  The
//                DAC is at the zero line (code 128) at power-up and after
//                every reset of the DSP, which also discharges the coupling,
//                so a voice starts from silence.
//   ToneChannel  the PC speaker's square wave, added at the output's rate.
//
// The mixer knows nothing of where its frames go (audio_out.h hands them to
// the device feed) nor of the --card-out file (a tap on the DAC channel).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "host.h"
#include "sinc_converter.h"

namespace pc {

class Mixer;
class CardOutFile;

// What every channel shares: it tells the mixer when it changes.
class MixerChannel {
public:
    explicit MixerChannel(Mixer& mixer) : mixer_(mixer) {}
    MixerChannel(const MixerChannel&) = delete;
    MixerChannel& operator=(const MixerChannel&) = delete;

protected:
    ~MixerChannel() = default;
    // A change at `when`; `sounds` when it makes a sound (the mixer may then
    // be started).  True when the mixer runs and the change is to be queued.
    bool change(nanoseconds when, bool sounds);
    Mixer& mixer_;
};

// The DSP's DAC and its output stage.
class DacChannel final : public MixerChannel {
public:
    static constexpr double kCouplingHz = 5.0;  // the output coupling's high-pass corner
    static constexpr float kGain = 0.8f;
    // How long the gate takes to open or close.  Short enough that a level
    // the DAC is left holding is gone within a few milliseconds, long
    // enough that the glide itself is no click.
    static constexpr double kGlideSeconds = 0.002;

    explicit DacChannel(Mixer& mixer) : MixerChannel(mixer) {}

    // A byte the DAC takes at machine time `when`; `period` is the card's
    // sample period then.
    void sample(nanoseconds when, std::uint8_t value, nanoseconds period);
    // The output stage's switch (the DSP's speaker) goes on or off.
    void set_switch(nanoseconds when, bool on);
    // The DSP is reset: the DAC goes back to the zero line (no byte played:
    // the tap does not see it).
    void reset(nanoseconds when);
    // A run of samples has ended: the tap is brought up to date.
    void flush();
    // Every byte the DAC takes also goes to `tap` (null: none).
    void set_tap(CardOutFile* tap) { tap_ = tap; }

    // ---- the mixer's side
    bool idle() const { return changes_.empty(); }
    void start(double from);
    double time() const { return card_time_; }
    void rewind(double to);
    // Reads the DAC up to machine time `target` and converts to `rate`
    // (trimmed by `trim`) into `out`; returns the frames made.
    std::size_t render(double target, int rate, double trim, std::vector<float>& out);

private:
    struct Change {
        enum Kind { Sample, Switch, Reset } kind;
        nanoseconds when;
        float level;         // sample: -1..1
        nanoseconds period;  // sample: the card's period
        bool on;             // switch
    };
    CardOutFile* tap_ = nullptr;
    std::deque<Change> changes_;
    double card_time_ = 0;         // machine time of the next reading of the DAC
    nanoseconds card_period_ = 0;  // the card's sample period the readings follow
    bool switch_on_ = false;
    // The DAC's level now, -1..1; at the zero line (code 128) at power-up
    // and after a reset, the level every voice starts from.
    float level_ = 0.0f;
    double last_sample_ = -1e300;                // machine time of the last sample taken
    double gate_ = 0;                            // the gate's opening, 0..1
    double coupling_in_ = 0, coupling_out_ = 0;  // the high-pass's last input and output
    SincConverter converter_;
    std::vector<float> card_samples_;  // read from the DAC, not yet converted
};

// The PC speaker's square wave.
class ToneChannel final : public MixerChannel {
public:
    static constexpr float kGain = 0.25f;

    explicit ToneChannel(Mixer& mixer) : MixerChannel(mixer) {}

    // A square wave of `hz` (0 = silent) from `when` on.
    void tone(nanoseconds when, double hz);

    // ---- the mixer's side
    bool idle() const { return hz_ <= 0; }
    // Adds the wave to `n` frames at `rate`, the first at machine time
    // `from`, each `step` after the one before.
    void add(float* frames, std::size_t n, int rate, double from, double step);

private:
    struct Change {
        nanoseconds when;
        double hz;
    };
    std::deque<Change> changes_;
    double hz_ = 0;
    double phase_ = 0;
};

class Mixer {
public:
    // `wake` is called whenever a channel makes a sound, with its machine
    // time (the output may start the mixer then).
    explicit Mixer(std::function<void(nanoseconds when)> wake) : wake_(std::move(wake)) {}
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    DacChannel& dac() { return dac_; }
    ToneChannel& tone() { return tone_; }

    // Starts at `rate` frames a second, from machine time `from`.
    void start(int rate, double from);
    void stop() { rate_ = 0; }
    bool running() const { return rate_ > 0; }
    int rate() const { return rate_; }
    // The first frame goes back to machine time `to` if that is earlier (a
    // change that started the output lies a little behind).
    void rewind(double to);
    // Machine time rendered up to (the DAC's next reading) and that of the
    // next frame out.
    double rendered_to() const { return dac_.time(); }
    double out_time() const { return out_time_; }
    // Every channel renders up to `target`; the frames, clamped to -1..1,
    // are in frames() (the count returned).
    std::size_t render(double target, double trim);
    const float* frames() const { return frames_.data(); }
    // Nothing sounds and nothing has changed for `quiet` up to `now`.
    bool quiet(nanoseconds now, nanoseconds quiet) const {
        return dac_.idle() && tone_.idle() && now - last_change_ >= quiet;
    }

    // ---- the channels' side
    void wake(nanoseconds when) { wake_(when); }
    void changed(nanoseconds when) { last_change_ = when; }

private:
    std::function<void(nanoseconds)> wake_;
    DacChannel dac_{*this};
    ToneChannel tone_{*this};
    int rate_ = 0;
    double out_time_ = 0;          // machine time of the next frame out
    nanoseconds last_change_ = 0;  // machine time of the last change queued
    std::vector<float> frames_;
};

}  // namespace pc
