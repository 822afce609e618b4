// The card's input: a file given with --card-in, the host's capture device,
// or silence.
#include "audio_in.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc {

// Chooses where the card's input comes from and gives it out one unsigned 8-bit sample at a time.
// A file is opened at once, but a capture device only in start(), when the rate is known. The
// device fills ring_ through capture_push() and next_sample() empties it, both under mutex_. A
// capture that cannot be opened turns source_ to Silence, so set_source() has to come before
// start().
AudioIn::AudioIn(Machine& machine) : machine_(machine) {
    const std::string& path = machine.config().card_in;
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

AudioIn::~AudioIn() {
    close_capture();
}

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

void AudioIn::start(int rate) {
    if (rate <= 0) return;
    if (source_ == Source::Capture) {
        if (!machine_.realtime()) {
            notice_silence("no --card-in file, and no capture device without a window");
            source_ = Source::Silence;
        } else if (!capture_open_ || rate != rate_) {
            // Only a new rate or a closed capture gets here; starting again at the same rate keeps
            // the device running and its buffered samples.
            close_capture();
            if (!open_capture(rate)) source_ = Source::Silence;
        }
    }
    rate_ = rate;
}

void AudioIn::stop() {
    close_capture();
}

std::uint8_t AudioIn::next_sample() {
    switch (source_) {
    case Source::RawFile:
    case Source::WavFile: {
        // A stream's kind shows with its first bytes.
        const std::uint8_t b = file_->next(rate_ > 0 ? rate_ : 8000);
        if (file_->kind() == CardInFile::Kind::Wav) source_ = Source::WavFile;
        return b;
    }
    case Source::Capture: {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!primed_ && ring_.size() >= static_cast<std::size_t>(kPrebufferSeconds * rate_)) primed_ = true;
        if (!primed_ || ring_.empty()) {
            // After running dry it waits for the full prebuffer again, giving one longer silence
            // instead of a gap at every late push.
            primed_ = false;
            return 128;
        }
        return ring_.pop();
    }
    case Source::Silence:
        break;
    }
    return 128;
}

void AudioIn::capture_push(const std::uint8_t* bytes, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    // When the DSP falls behind the newest are kept.
    for (std::size_t i = 0; i < n; ++i) ring_.push(bytes[i]);
}

bool AudioIn::open_capture(int rate) {
    if (capture_failed_) return false;
    if (!capture_) {
        notice_silence("no capture device");
        capture_failed_ = true;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Done before the device opens, as it may push from then on.
        ring_.reset(static_cast<std::size_t>(kRingSeconds * rate) + 1, 128);
        primed_ = false;
    }
    std::string why;
    if (!capture_->open(rate, *this, why)) {
        notice_silence("no capture device (" + why + ")");
        capture_failed_ = true;
        return false;
    }
    capture_open_ = true;
    return true;
}

void AudioIn::close_capture() {
    if (capture_open_) {
        // Must run without mutex_ held: the push it waits for needs that lock, and both would wait
        // forever. The ring is cleared afterwards, when no push can refill it.
        capture_->close();  // waits for a running push
        capture_open_ = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ring_.clear();
    primed_ = false;
}

}  // namespace pc
