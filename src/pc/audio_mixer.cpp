// The mixer and its two channels, the DSP's DAC and the PC speaker.
#include "audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "card_out.h"

namespace pc {

bool MixerChannel::change(nanoseconds when, bool sounds) {
    if (sounds) mixer_.wake(when);
    return mixer_.running();
}

// ------------------------------------------------------------------ the DAC
void DacChannel::sample(nanoseconds when, std::uint8_t value, nanoseconds period) {
    if (tap_) tap_->byte(value);
    if (!change(when, true)) return;
    changes_.push_back({Change::Sample, when, (static_cast<int>(value) - 128) / 128.0f, period, false});
    mixer_.changed(when);
}

void DacChannel::set_switch(nanoseconds when, bool on) {
    if (!change(when, on)) return;
    changes_.push_back({Change::Switch, when, 0.0f, 0, on});
    mixer_.changed(when);
}

void DacChannel::reset(nanoseconds when) {
    if (!change(when, false)) {
        level_ = 0.0f;  // no output running: the level it will start from
        return;
    }
    changes_.push_back({Change::Reset, when, 0.0f, 0, false});
    mixer_.changed(when);
}

void DacChannel::flush() {
    if (tap_) tap_->flush();
}

void DacChannel::start(double from) {
    converter_.reset();
    card_samples_.clear();
    card_time_ = from;
    if (card_period_ <= 0) card_period_ = 125 * kMicrosecond;
    // Nothing sounds when the output starts: the gate is closed.  The
    // coupling keeps its charge (the device may have been given back during
    // a pause: the voice continues where it stopped).
    gate_ = 0;
}

void DacChannel::rewind(double to) { card_time_ = std::min(card_time_, to); }

std::size_t DacChannel::render(double target, int rate, double trim, std::vector<float>& out) {
    // The DAC, read once a sample period of the card, through the output
    // stage: the coupling's high-pass, then the gate.
    card_samples_.clear();
    const double rc = 1.0 / (2 * std::numbers::pi * kCouplingHz);
    while (card_time_ < target) {
        // A new sample rate starts on its first byte: the readings follow
        // that byte's clock from then on.
        if (!changes_.empty() && changes_.front().kind == Change::Sample && changes_.front().period > 0 &&
            changes_.front().period != card_period_ &&
            static_cast<double>(changes_.front().when) <= card_time_ + card_period_) {
            card_period_ = changes_.front().period;
            card_time_ = static_cast<double>(changes_.front().when);
        }
        while (!changes_.empty() && static_cast<double>(changes_.front().when) <= card_time_) {
            const Change& c = changes_.front();
            switch (c.kind) {
            case Change::Sample:
                level_ = c.level;
                last_sample_ = static_cast<double>(c.when);
                break;
            case Change::Switch: switch_on_ = c.on; break;
            case Change::Reset:
                level_ = 0.0f;
                coupling_in_ = 0;
                coupling_out_ = 0;
                break;
            }
            changes_.pop_front();
        }
        // The DAC is fed while its last sample is no older than one period
        // and a bit (the next block of a playback follows within microseconds).
        const double period = static_cast<double>(card_period_);
        const bool fed = switch_on_ && card_time_ - last_sample_ < 2 * period;
        const double dt = period / 1e9;
        gate_ = std::clamp(gate_ + (fed ? dt : -dt) / kGlideSeconds, 0.0, 1.0);
        const double opening = gate_ * gate_ * (3 - 2 * gate_);  // smooth at both ends
        // Behind a closed gate the coupling keeps its charge: a voice that
        // continues after a pause goes on from the level it stopped at, as
        // if it had never stopped (settling on the level held meanwhile, it
        // would continue with a step the size of that level).  A reset of
        // the DSP discharges it.
        if (gate_ > 0) coupling_out_ = rc / (rc + dt) * (coupling_out_ + level_ - coupling_in_);
        coupling_in_ = level_;
        card_samples_.push_back(static_cast<float>(coupling_out_ * opening) * kGain);
        card_time_ += period;
    }

    // To the output's rate.
    const double card_rate = 1e9 / static_cast<double>(card_period_);
    converter_.set_ratio(rate / card_rate * (1.0 + trim));
    out.resize(static_cast<std::size_t>(card_samples_.size() * converter_.ratio()) + 64);
    std::size_t used = 0, made = 0;
    while (used < card_samples_.size()) {
        if (made == out.size()) out.resize(out.size() * 2);
        const auto r = converter_.process(card_samples_.data() + used, card_samples_.size() - used, out.data() + made,
                                          out.size() - made);
        if (r.frames_used == 0 && r.frames_written == 0) break;
        used += r.frames_used;
        made += r.frames_written;
    }
    return made;
}

// ------------------------------------------------------------------ the speaker
void ToneChannel::tone(nanoseconds when, double hz) {
    if (!change(when, hz > 0)) return;
    changes_.push_back({when, hz});
    mixer_.changed(when);
}

void ToneChannel::add(float* frames, std::size_t n, int rate, double from, double step) {
    double t = from;
    for (std::size_t i = 0; i < n; ++i) {
        while (!changes_.empty() && static_cast<double>(changes_.front().when) <= t) {
            hz_ = changes_.front().hz;
            changes_.pop_front();
        }
        if (hz_ > 0) {
            frames[i] += (phase_ < 0.5 ? kGain : -kGain);
            phase_ += hz_ / rate;
            phase_ -= std::floor(phase_);
        }
        t += step;
    }
    // The changes due by now even when no frame came out.
    while (!changes_.empty() && static_cast<double>(changes_.front().when) <= t) {
        hz_ = changes_.front().hz;
        changes_.pop_front();
    }
}

// ------------------------------------------------------------------ the mixer
void Mixer::start(int rate, double from) {
    if (rate <= 0) return;
    rate_ = rate;
    dac_.start(from);
    out_time_ = from;
}

void Mixer::rewind(double to) {
    dac_.rewind(to);
    out_time_ = dac_.time();
}

std::size_t Mixer::render(double target, double trim) {
    const std::size_t made = dac_.render(target, rate_, trim, frames_);
    const double step = 1e9 / (rate_ * (1.0 + trim));
    tone_.add(frames_.data(), made, rate_, out_time_, step);
    for (std::size_t i = 0; i < made; ++i) {
        frames_[i] = std::clamp(frames_[i], -1.0f, 1.0f);
        out_time_ += step;
    }
    return made;
}

}  // namespace pc
