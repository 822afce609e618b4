// The sound output: the --card-out file, the mixer and the host's sink.
#include "audio_out.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

namespace pc {

AudioOut::AudioOut(Machine& machine) : machine_(machine) {
    const std::string& path = machine.config().card_out;
    if (!path.empty()) {
        card_out_ = std::fopen(path.c_str(), "wb");
        if (!card_out_)
            std::fprintf(stderr, "zeb: --card-out %s: %s; the card's output is not written\n",
                         path.c_str(), std::strerror(errno));
    }
}

AudioOut::~AudioOut() {
    // The machine is going away with its scheduler: only the host side is
    // shut down here.
    release_device();
    if (card_out_) std::fclose(card_out_);
}

// ------------------------------------------------------------------ sources
void AudioOut::dsp_byte(nanoseconds when, std::uint8_t value, nanoseconds period) {
    if (card_out_) std::fputc(value, card_out_);
    ensure_mixing(when);
    if (mixing()) {
        Change c{};
        c.kind = Change::Dac;
        c.when = when;
        c.level = (static_cast<int>(value) - 128) / 128.0f;
        c.period = period;
        queue(c);
    }
}

void AudioOut::dsp_block_end() {
    if (card_out_) std::fflush(card_out_);
}

void AudioOut::dsp_speaker(nanoseconds when, bool on) {
    if (on) ensure_mixing(when);
    if (mixing()) {
        Change c{};
        c.kind = Change::DspSpeaker;
        c.when = when;
        c.on = on;
        queue(c);
    }
}

void AudioOut::speaker_tone(nanoseconds when, double hz) {
    if (hz > 0) ensure_mixing(when);
    if (mixing()) {
        Change c{};
        c.kind = Change::Tone;
        c.when = when;
        c.hz = hz;
        tones_.push_back(c);
        last_change_ = when;
    }
}

void AudioOut::ensure_mixing(nanoseconds when) {
    if (device_open_ || device_failed_ || !sink_ || !machine_.realtime()) return;
    if (!open_device()) return;
    // The change that opened the device may lie a little behind machine
    // time (the machine catching up): the mixer starts from it.
    std::lock_guard<std::mutex> lock(mutex_);
    card_time_ = std::min(card_time_, static_cast<double>(when));
    out_time_ = card_time_;
}

void AudioOut::queue(const Change& change) {
    changes_.push_back(change);
    last_change_ = change.when;
}

// ------------------------------------------------------------------ device
void AudioOut::set_sink(AudioSink* sink) {
    if (sink == sink_) return;
    close_device();
    sink_ = sink;
    device_failed_ = false;
}

bool AudioOut::open_device() {
    if (device_open_) return true;
    if (device_failed_ || !sink_) return false;
    // The mixer is ready before the sink's thread first pulls.
    constexpr int kRate = 48000;
    const auto asked = std::chrono::steady_clock::now();
    start_mixer(kRate);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pulls_since_open_ = 0;
    }
    const AudioSink::Opened opened = sink_->open(kRate, feed_);
    if (opened.rate <= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        rate_ = 0;
        device_failed_ = true;
        return false;
    }
    // A fresh device takes a while to start (a sound server sets up its
    // stream, wakes its output).  Machine time waits for it, so that nothing
    // the card plays meanwhile has to be thrown away or heard late.
    while (std::chrono::steady_clock::now() - asked < std::chrono::nanoseconds(kStartWait)) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pulls_since_open_ >= kStartPulls) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - asked);
    machine_.hold_clock(waited.count());
    start_mixer(opened.rate);  // from the held machine time on
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stats_.device_buffer_frames = opened.buffer_frames;
        stats_.start_wait_ms += static_cast<double>(waited.count()) / 1e6;
    }
    device_open_ = true;
    schedule_pump(machine_.now() + kPumpInterval);
    return true;
}

void AudioOut::close_device() {
    if (pump_event_) machine_.scheduler().cancel(pump_event_);
    pump_event_ = 0;
    release_device();
}

void AudioOut::release_device() {
    if (device_open_) {
        sink_->close();  // waits for a running pull
        device_open_ = false;
    }
}

void AudioOut::schedule_pump(nanoseconds when) {
    pump_event_ = machine_.scheduler().at(when, [this, when] {
        pump_event_ = 0;
        render_until(when);
        if (!device_open_) return;
        // A device left open while nothing sounds keeps the host's audio
        // thread (and this pump) busy for nothing: after a quiet second it is
        // closed, and the next sound opens it again.
        // (The DAC holding one level is as quiet as the DSP's speaker off.)
        const bool quiet = changes_.empty() && tone_hz_ <= 0 && when - last_change_ >= kQuietClose;
        if (quiet) {
            close_device();
            return;
        }
        schedule_pump(when + kPumpInterval);
    });
}

void AudioOut::callback(float* out, std::size_t frames) {
    pull(out, frames);
    std::lock_guard<std::mutex> lock(mutex_);
    ++stats_.callbacks;
    ++pulls_since_open_;
}

// ------------------------------------------------------------------ mixer
void AudioOut::start_mixer(int rate) {
    if (rate <= 0) return;
    // The fastest of the sinc converters: its image of a 1 kHz tone at 8000
    // samples a second lies 78 dB down (measured), and playing costs 3.6% of
    // a core against 5.6% with the medium one.
    if (!resampler_) resampler_ = std::make_unique<Resampler>(1, Resampler::Quality::fastest);
    resampler_->reset();
    card_samples_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = rate;
    card_time_ = static_cast<double>(machine_.now() - kRenderLag);
    out_time_ = card_time_;
    if (card_period_ <= 0) card_period_ = 125 * kMicrosecond;
    // The coupling settles on the level the DAC holds: a held level is silent.
    coupling_in_ = dac_level_;
    coupling_out_ = 0;
    mark_seconds_ = kPrebufferSeconds;
    fill_average_ = mark_seconds_ * rate;
    trim_integral_ = 0;
    trim_ = 0;
    ring_.reset(static_cast<std::size_t>(rate), 0.0f);  // one second
    primed_ = false;
    last_out_ = 0;
}

void AudioOut::apply(const Change& c) {
    switch (c.kind) {
    case Change::Dac:
        dac_level_ = c.level;
        break;
    case Change::DspSpeaker:
        dsp_speaker_ = c.on;
        break;
    case Change::Tone:
        tone_hz_ = c.hz;
        break;
    }
}

void AudioOut::render_until(nanoseconds t) {
    if (!mixing()) return;
    const double target = static_cast<double>(t - kRenderLag);
    if (card_time_ >= target) return;

    // Follow the device's clock gently: the ring's fill, averaged over half
    // a second (the device takes its frames in bursts), steers the
    // conversion ratio by at most kTrimLimit.
    if (device_open_) {
        double fill = 0, mark = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fill = static_cast<double>(ring_.size());
            mark = mark_seconds_;
        }
        const double dt = std::max(0.0, target - card_time_) / 1e9;
        const double k = std::min(1.0, dt / kFillSmoothingSeconds);
        fill_average_ += (fill - fill_average_) * k;
        const double error_s = (mark * rate_ - fill_average_) / rate_;
        trim_integral_ = std::clamp(trim_integral_ + kTrimIntegral * error_s * dt, -kTrimLimit, kTrimLimit);
        trim_ = std::clamp(kTrimProportional * error_s + trim_integral_, -kTrimLimit, kTrimLimit);
    }

    // The DAC, read once a sample period of the card, through the output
    // stage: the coupling's high-pass, then the DSP's speaker switch.
    card_samples_.clear();
    while (card_time_ < target) {
        // A new sample rate starts on its first byte: the readings follow
        // that byte's clock from then on.
        if (!changes_.empty() && changes_.front().kind == Change::Dac && changes_.front().period > 0 &&
            changes_.front().period != card_period_ && static_cast<double>(changes_.front().when) <= card_time_ + card_period_) {
            card_period_ = changes_.front().period;
            card_time_ = static_cast<double>(changes_.front().when);
        }
        while (!changes_.empty() && static_cast<double>(changes_.front().when) <= card_time_) {
            apply(changes_.front());
            changes_.pop_front();
        }
        const double dt = static_cast<double>(card_period_) / 1e9;
        const double rc = 1.0 / (2 * std::numbers::pi * kCouplingHz);
        coupling_out_ = rc / (rc + dt) * (coupling_out_ + dac_level_ - coupling_in_);
        coupling_in_ = dac_level_;
        card_samples_.push_back(dsp_speaker_ ? static_cast<float>(coupling_out_) * kDspGain : 0.0f);
        card_time_ += static_cast<double>(card_period_);
    }

    // To the device's rate.
    const double card_rate = 1e9 / static_cast<double>(card_period_);
    resampler_->set_ratio(rate_ / card_rate * (1.0 + trim_));
    converted_.resize(static_cast<std::size_t>(card_samples_.size() * resampler_->ratio()) + 64);
    std::size_t used = 0, made = 0;
    while (used < card_samples_.size()) {
        if (made == converted_.size()) converted_.resize(converted_.size() * 2);
        const auto r = resampler_->process(card_samples_.data() + used, card_samples_.size() - used,
                                           converted_.data() + made, converted_.size() - made);
        if (r.frames_used == 0 && r.frames_written == 0) break;
        used += r.frames_used;
        made += r.frames_written;
    }

    // The PC speaker's square wave, at the device's rate.
    const double step = 1e9 / (rate_ * (1.0 + trim_));
    for (std::size_t i = 0; i < made; ++i) {
        while (!tones_.empty() && static_cast<double>(tones_.front().when) <= out_time_) {
            apply(tones_.front());
            tones_.pop_front();
        }
        float v = converted_[i];
        if (tone_hz_ > 0) {
            v += (tone_phase_ < 0.5 ? kSpeakerGain : -kSpeakerGain);
            tone_phase_ += tone_hz_ / rate_;
            tone_phase_ -= std::floor(tone_phase_);
        }
        converted_[i] = std::clamp(v, -1.0f, 1.0f);
        out_time_ += step;
    }
    // The speaker's changes due by now even when no frame came out.
    while (!tones_.empty() && static_cast<double>(tones_.front().when) <= out_time_) {
        apply(tones_.front());
        tones_.pop_front();
    }

    std::lock_guard<std::mutex> lock(mutex_);
    stats_.trim = trim_;
    for (std::size_t i = 0; i < made; ++i) {
        if (!ring_.push(converted_[i])) {  // a second ahead (the device stalled): the oldest went
            ++read_total_;
            ++stats_.frames_dropped;
        }
    }
    written_total_ += made;
    markers_.push_back({written_total_, std::chrono::steady_clock::now(),
                        static_cast<double>(machine_.now()) - out_time_});
    while (markers_.size() > 4096) markers_.pop_front();
}

std::size_t AudioOut::pull(float* out, std::size_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t taken = 0;
    if (!primed_ && ring_.capacity() > 0 && ring_.size() >= static_cast<std::size_t>(mark_seconds_ * rate_))
        primed_ = true;
    if (primed_) {
        taken = ring_.pop(out, frames);
        read_total_ += taken;
        stats_.frames_played += taken;
        if (taken) last_out_ = out[taken - 1];
        if (taken < frames) {
            // Short (the machine's thread did not get to render in time):
            // what is missing is held, counted as a gap, and the ring fills
            // to its mark again before the sound goes on, so that one stall
            // makes one gap and not a run of them.  A host that stalls
            // once may stall again: the mark grows a little each time.
            ++stats_.gaps;
            stats_.frames_missing += frames - taken;
            primed_ = false;
            mark_seconds_ = std::min(mark_seconds_ + kMarkGrowth, kMarkLimit);
            stats_.mark_ms = mark_seconds_ * 1000;
        }
    }
    for (std::size_t i = taken; i < frames; ++i) out[i] = last_out_;

    // Delay of the frames just handed over: how far behind machine time they
    // were rendered, how long they waited in the ring, and the device's own
    // buffer still ahead of them.
    auto now = std::chrono::steady_clock::now();
    double device_ms = rate_ > 0 ? 1000.0 * stats_.device_buffer_frames / rate_ : 0.0;
    while (!markers_.empty() && markers_.front().frame_end <= read_total_) {
        const Marker& m = markers_.front();
        double waited_ms = std::chrono::duration<double, std::milli>(now - m.rendered).count();
        double delay = m.age_ns / 1e6 + waited_ms + device_ms;
        stats_.max_delay_ms = std::max(stats_.max_delay_ms, delay);
        delay_sum_ms_ += delay;
        auto bin = static_cast<std::size_t>(std::max(0.0, delay) * 2);
        ++delay_histogram_[std::min(bin, delay_histogram_.size() - 1)];
        ++delay_samples_;
        markers_.pop_front();
    }
    return taken;
}

std::size_t AudioOut::buffered_frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ring_.size();
}

AudioOut::Stats AudioOut::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Stats s = stats_;
    s.mean_delay_ms = delay_samples_ ? delay_sum_ms_ / static_cast<double>(delay_samples_) : 0.0;
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < delay_histogram_.size(); ++bin) {
        seen += delay_histogram_[bin];
        if (delay_samples_ && seen * 100 >= delay_samples_ * 99) {
            s.p99_delay_ms = (bin + 1) / 2.0;
            break;
        }
    }
    return s;
}

}  // namespace pc
