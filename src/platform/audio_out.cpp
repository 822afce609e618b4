// The sound output: the --card-out file, the mixer and the host's sink.
#include "audio_out.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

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
    ensure_mixing();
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
    if (on) ensure_mixing();
    if (mixing()) {
        Change c{};
        c.kind = Change::DspSpeaker;
        c.when = when;
        c.on = on;
        queue(c);
    }
}

void AudioOut::speaker_tone(nanoseconds when, double hz) {
    if (hz > 0) ensure_mixing();
    if (mixing()) {
        Change c{};
        c.kind = Change::Tone;
        c.when = when;
        c.hz = hz;
        queue(c);
    }
}

void AudioOut::ensure_mixing() {
    if (!device_open_ && !device_failed_ && sink_ && machine_.realtime()) open_device();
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
    start_mixer(kRate);
    const AudioSink::Opened opened = sink_->open(kRate, feed_);
    if (opened.rate <= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        rate_ = 0;
        device_failed_ = true;
        return false;
    }
    if (opened.rate != kRate) start_mixer(opened.rate);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stats_.device_buffer_frames = opened.buffer_frames;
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
}

// ------------------------------------------------------------------ mixer
void AudioOut::start_mixer(int rate) {
    if (rate <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = rate;
    step_ = 1e9 / rate;
    frame_time_ = static_cast<double>(machine_.now() - kRenderLag);
    fill_average_ = kPrebufferSeconds * rate;
    ring_.reset(static_cast<std::size_t>(rate), 0.0f);  // one second
    primed_ = false;
}

void AudioOut::apply(const Change& c) {
    switch (c.kind) {
    case Change::Dac:
        dac_level_ = c.level;
        dac_time_ = c.when;
        dac_period_ = c.period;
        break;
    case Change::DspSpeaker:
        dsp_speaker_ = c.on;
        break;
    case Change::Tone:
        tone_hz_ = c.hz;
        break;
    }
}

float AudioOut::dsp_level(double t) const {
    // The DAC moves from its level towards the next sample if that sample
    // follows within a couple of periods; otherwise (a halt, the end of a
    // block) it holds.
    for (const Change& c : changes_) {
        if (c.kind != Change::Dac) continue;
        nanoseconds span = c.when - dac_time_;
        if (dac_period_ > 0 && span > 0 && span <= 2 * dac_period_) {
            double f = (t - static_cast<double>(dac_time_)) / static_cast<double>(span);
            f = std::clamp(f, 0.0, 1.0);
            return static_cast<float>(dac_level_ + (c.level - dac_level_) * f);
        }
        break;
    }
    return dac_level_;
}

void AudioOut::render_until(nanoseconds t) {
    if (!mixing()) return;
    const double target = static_cast<double>(t - kRenderLag);
    if (frame_time_ >= target) return;

    // Follow the device's clock: trim the production rate by the ring's
    // distance from its mark (proportional and integral terms, so that a
    // device whose clock runs a little slow or fast settles on the mark).
    if (device_open_) {
        double fill = static_cast<double>(buffered_frames());
        fill_average_ += (fill - fill_average_) * 0.1;
        double error_s = (kPrebufferSeconds * rate_ - fill_average_) / rate_;
        trim_integral_ = std::clamp(trim_integral_ + kTrimIntegral * error_s * (kPumpInterval / 1e9), -0.05, 0.05);
        double ratio = 1.0 + std::clamp(kTrimProportional * error_s + trim_integral_, -0.06, 0.06);
        step_ = 1e9 / (rate_ * ratio);
    }

    std::vector<float> frames;
    frames.reserve(static_cast<std::size_t>((target - frame_time_) / step_) + 2);
    while (frame_time_ < target) {
        while (!changes_.empty() && static_cast<double>(changes_.front().when) <= frame_time_) {
            apply(changes_.front());
            changes_.pop_front();
        }
        float v = dsp_speaker_ ? dsp_level(frame_time_) * kDspGain : 0.0f;
        if (tone_hz_ > 0) {
            v += (tone_phase_ < 0.5 ? kSpeakerGain : -kSpeakerGain);
            tone_phase_ += tone_hz_ / rate_;
            tone_phase_ -= std::floor(tone_phase_);
        }
        frames.push_back(std::clamp(v, -1.0f, 1.0f));
        frame_time_ += step_;
    }

    std::lock_guard<std::mutex> lock(mutex_);
    for (float f : frames) {
        if (!ring_.push(f)) {  // a second ahead: the oldest went
            ++read_total_;
            ++stats_.frames_dropped;
        }
    }
    written_total_ += frames.size();
    if (device_open_) {
        auto overfull = static_cast<std::size_t>(kOverfullSeconds * rate_);
        auto mark = static_cast<std::size_t>(kPrebufferSeconds * rate_);
        if (ring_.size() > overfull) {
            std::size_t cut = ring_.size() - mark;
            ring_.drop(cut);
            read_total_ += cut;
            stats_.frames_dropped += cut;
        }
    }
    markers_.push_back({written_total_, std::chrono::steady_clock::now(),
                        static_cast<double>(machine_.now()) - frame_time_});
    while (markers_.size() > 4096) markers_.pop_front();
}

std::size_t AudioOut::pull(float* out, std::size_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t taken = 0;
    if (!primed_ && ring_.capacity() > 0 && ring_.size() >= static_cast<std::size_t>(kPrebufferSeconds * rate_))
        primed_ = true;
    if (primed_) {
        taken = ring_.pop(out, frames);
        read_total_ += taken;
        stats_.frames_played += taken;
        if (taken) last_out_ = out[taken - 1];
        if (taken < frames) {
            ++stats_.gaps;
            stats_.frames_missing += frames - taken;
            primed_ = false;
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
