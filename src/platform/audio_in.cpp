// The card's input: a file given with --card-in, the host's capture device,
// or silence.
#include "audio_in.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc {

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

void AudioIn::start(int rate) {
    if (rate <= 0) return;
    if (source_ == Source::Capture) {
        if (!machine_.realtime()) {
            notice_silence("no --card-in file, and no capture device without a window");
            source_ = Source::Silence;
        } else if (!device_ || rate != rate_) {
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
        if (!primed_ && ring_count_ >= static_cast<std::size_t>(kPrebufferSeconds * rate_)) primed_ = true;
        if (!primed_ || ring_count_ == 0) {
            primed_ = false;
            return 128;
        }
        std::uint8_t b = ring_[ring_read_];
        ring_read_ = (ring_read_ + 1) % ring_.size();
        --ring_count_;
        return b;
    }
    case Source::Silence:
        break;
    }
    return 128;
}

void AudioIn::capture_push(const std::uint8_t* bytes, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t cap = ring_.size();
    if (cap == 0) return;
    for (std::size_t i = 0; i < n; ++i) {
        if (ring_count_ == cap) {  // the DSP fell behind: keep the newest
            ring_read_ = (ring_read_ + 1) % cap;
            --ring_count_;
        }
        ring_[(ring_read_ + ring_count_) % cap] = bytes[i];
        ++ring_count_;
    }
}

void AudioIn::sdl_callback(void* self, std::uint8_t* stream, int len) {
    static_cast<AudioIn*>(self)->capture_push(stream, static_cast<std::size_t>(len));
}

bool AudioIn::open_capture(int rate) {
    if (capture_failed_) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        notice_silence(std::string("no capture device (") + SDL_GetError() + ")");
        capture_failed_ = true;
        return false;
    }
    sdl_audio_inited_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ring_.assign(static_cast<std::size_t>(kRingSeconds * rate) + 1, 128);
        ring_read_ = ring_count_ = 0;
        primed_ = false;
    }
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = rate;  // SDL converts from what the device gives
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = 256;
    want.callback = &AudioIn::sdl_callback;
    want.userdata = this;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (id == 0) {
        notice_silence(std::string("no capture device (") + SDL_GetError() + ")");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio_inited_ = false;
        capture_failed_ = true;
        return false;
    }
    device_ = id;
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void AudioIn::close_capture() {
    if (device_) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (sdl_audio_inited_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio_inited_ = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ring_read_ = ring_count_ = 0;
    primed_ = false;
}

}  // namespace pc
