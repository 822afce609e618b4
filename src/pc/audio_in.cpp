// The card's input: a file given with --card-in, the host's capture device,
// or silence.
#include "audio_in.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc {

AudioIn::AudioIn(MachineClock& clock, const std::string& path) : clock_(clock) {
    if (path.empty()) {
        source_ = Source::Capture;  // in a window; headless it turns to silence
        return;
    }
    std::string why;
    file_ = CardInFile::open(path, why);
    if (!file_) {
        std::fprintf(stderr, "zeb: --card-in %s: %s; the card's input is silent\n", path.c_str(), why.c_str());
        noticed_ = true;
        source_ = Source::Silence;
        return;
    }
    source_ = file_->kind() == CardInFile::Kind::Wav ? Source::WavFile : Source::RawFile;
}

AudioIn::~AudioIn() { close_capture(); }

void AudioIn::notice_silence(const std::string& why) {
    if (noticed_) return;
    noticed_ = true;
    std::fprintf(stderr, "zeb: the card's input has %s; it records silence\n", why.c_str());
}

void AudioIn::set_source(CaptureSource* source) {
    if (source == capture_) return;
    close_capture();
    capture_ = source;
}

void AudioIn::start(double rate) {
    if (source_ == Source::Capture) {
        if (!clock_.realtime()) {
            notice_silence("no --card-in file, and no capture device without a window");
            source_ = Source::Silence;
        } else if (!capture_open_ || rate != rate_) {
            close_capture();
            if (!open_capture()) source_ = Source::Silence;
        }
    }
    rate_ = rate;
}

// A capture device that did not open is asked again at the next recording
// (the user may have plugged one in, or allowed the page the microphone).
void AudioIn::stop() {
    close_capture();
    if (retry_capture_) {
        retry_capture_ = false;
        source_ = Source::Capture;
    }
}

std::uint8_t AudioIn::next_sample() {
    switch (source_) {
    case Source::RawFile:
    case Source::WavFile: {
        // A stream's kind shows with its first bytes.
        const std::uint8_t b = file_->next(rate_ > 0 ? static_cast<int>(rate_) : 8000);
        if (file_->kind() == CardInFile::Kind::Wav) source_ = Source::WavFile;
        return b;
    }
    case Source::Capture: {
        if (card_pos_ == card_.size() && capture_open_) {
            // Nothing converted is left: take what the device has; if it has
            // nothing yet, wait for it.  The machine's clock is held for the
            // wait, so machine time follows the source.
            const auto asked = std::chrono::steady_clock::now();
            bool waited = false;
            while (!convert_captured() && !capture_stalled_) {
                waited = true;
                // Until the device pushes again (or has been silent too long).
                std::unique_lock<std::mutex> lock(mutex_);
                const bool pushed = captured_.wait_until(lock, asked + std::chrono::nanoseconds(kGiveUp),
                                                         [this] { return !ring_.empty(); });
                if (!pushed) {
                    capture_stalled_ = true;
                    std::fprintf(stderr, "zeb: the capture device has stopped delivering sound; recording silence\n");
                    break;
                }
            }
            if (waited) {
                const auto held =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - asked);
                clock_.hold(held.count());
                std::lock_guard<std::mutex> lock(mutex_);
                ++capture_stats_.waits;
                capture_stats_.waited_ms += held.count() / 1e6;
            }
        }
        if (card_pos_ < card_.size()) return card_[card_pos_++];
        std::lock_guard<std::mutex> lock(mutex_);
        ++capture_stats_.made_up;
        return 128;
    }
    case Source::Silence: break;
    }
    return 128;
}

void AudioIn::capture_push(const float* frames, std::size_t n) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        capture_stats_.frames_in += n;
        // Seconds ahead of the DSP: the oldest go (counted).
        for (std::size_t i = 0; i < n; ++i)
            if (!ring_.push(frames[i])) ++capture_stats_.frames_dropped;
    }
    captured_.notify_all();
}

AudioIn::CaptureStats AudioIn::capture_stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return capture_stats_;
}

bool AudioIn::convert_captured() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        take_.resize(ring_.size());
        ring_.pop(take_.data(), take_.size());
    }
    if (take_.empty() || device_rate_ <= 0) return false;
    capture_stalled_ = false;
    card_.erase(card_.begin(), card_.begin() + static_cast<long>(card_pos_));
    card_pos_ = 0;
    converter_->set_ratio(rate_ / device_rate_);
    converted_.resize(static_cast<std::size_t>(static_cast<double>(take_.size()) * converter_->ratio()) + 64);
    std::size_t used = 0;
    while (used < take_.size()) {
        const auto r =
            converter_->process(take_.data() + used, take_.size() - used, converted_.data(), converted_.size());
        if (r.frames_used == 0 && r.frames_written == 0) break;
        used += r.frames_used;
        for (std::size_t i = 0; i < r.frames_written; ++i) {
            const long v = std::lround(converted_[i] * 128.0f) + 128;
            card_.push_back(static_cast<std::uint8_t>(std::clamp(v, 0L, 255L)));
        }
    }
    return card_pos_ < card_.size();
}

// The device runs at its own rate (the card's, rate_, is converted to).
bool AudioIn::open_capture() {
    if (capture_failed_) return false;
    if (!capture_) {
        notice_silence("no capture device");
        capture_failed_ = true;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ring_.reset(static_cast<std::size_t>(kRingSeconds * 192000));
    }
    if (!converter_) converter_ = std::make_unique<Resampler>(1, Resampler::Quality::medium);
    converter_->reset();
    card_.clear();
    card_pos_ = 0;
    capture_stalled_ = false;
    // The device's own rate where it has one: the conversion is ours.
    const CaptureSource::Opened opened = capture_->open(48000, *this);
    device_rate_ = opened.rate;
    if (device_rate_ <= 0) {
        notice_silence(opened.why.empty() ? "no capture device" : "no capture device (" + opened.why + ")");
        retry_capture_ = true;
        return false;
    }
    capture_open_ = true;
    return true;
}

void AudioIn::close_capture() {
    if (capture_open_) {
        capture_->close();  // waits for a running push
        capture_open_ = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ring_.clear();
    card_.clear();
    card_pos_ = 0;
}

}  // namespace pc
