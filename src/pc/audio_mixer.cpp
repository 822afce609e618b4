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
    changes_.push_back({true, when, (static_cast<int>(value) - 128) / 128.0f, period, false});
    mixer_.changed(when);
}

void DacChannel::set_switch(nanoseconds when, bool on) {
    if (!change(when, on)) return;
    changes_.push_back({false, when, 0.0f, 0, on});
    mixer_.changed(when);
}

void DacChannel::flush() {
    if (tap_) tap_->flush();
}

void DacChannel::start(double from) {
    // The fastest of the sinc converters: its image of a 1 kHz tone at 8000
    // samples a second lies 78 dB down (measured), and playing costs 3.6% of
    // a core against 5.6% with the medium one.
    if (!resampler_) resampler_ = std::make_unique<Resampler>(1, Resampler::Quality::fastest);
    resampler_->reset();
    card_samples_.clear();
    card_time_ = from;
    if (card_period_ <= 0) card_period_ = 125 * kMicrosecond;
    // The coupling settles on the level the DAC holds: a held level is silent.
    coupling_in_ = level_;
    coupling_out_ = 0;
}

void DacChannel::rewind(double to) { card_time_ = std::min(card_time_, to); }

std::size_t DacChannel::render(double target, int rate, double trim, std::vector<float>& out) {
    // The DAC, read once a sample period of the card, through the output
    // stage: the coupling's high-pass, then the DSP's speaker switch.
    card_samples_.clear();
    while (card_time_ < target) {
        // A new sample rate starts on its first byte: the readings follow
        // that byte's clock from then on.
        if (!changes_.empty() && changes_.front().dac && changes_.front().period > 0 &&
            changes_.front().period != card_period_ &&
            static_cast<double>(changes_.front().when) <= card_time_ + card_period_) {
            card_period_ = changes_.front().period;
            card_time_ = static_cast<double>(changes_.front().when);
        }
        while (!changes_.empty() && static_cast<double>(changes_.front().when) <= card_time_) {
            const Change& c = changes_.front();
            if (c.dac)
                level_ = c.level;
            else
                switch_on_ = c.on;
            changes_.pop_front();
        }
        const double dt = static_cast<double>(card_period_) / 1e9;
        const double rc = 1.0 / (2 * std::numbers::pi * kCouplingHz);
        coupling_out_ = rc / (rc + dt) * (coupling_out_ + level_ - coupling_in_);
        coupling_in_ = level_;
        card_samples_.push_back(switch_on_ ? static_cast<float>(coupling_out_) * kGain : 0.0f);
        card_time_ += static_cast<double>(card_period_);
    }

    // To the output's rate.
    const double card_rate = 1e9 / static_cast<double>(card_period_);
    resampler_->set_ratio(rate / card_rate * (1.0 + trim));
    out.resize(static_cast<std::size_t>(card_samples_.size() * resampler_->ratio()) + 64);
    std::size_t used = 0, made = 0;
    while (used < card_samples_.size()) {
        if (made == out.size()) out.resize(out.size() * 2);
        const auto r = resampler_->process(card_samples_.data() + used, card_samples_.size() - used,
                                           out.data() + made, out.size() - made);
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
