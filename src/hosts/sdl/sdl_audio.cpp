// SDL audio output and capture for the window host.
#include "sdl/sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <string>

namespace pc {

namespace {

extern "C" void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

// Where there is no sound card, the ALSA library prints several lines of
// its configuration errors to the terminal when SDL tries it; SDL's own
// one-line reason is what the user needs.  The library SDL loads later is
// this same one, so its error handler stays quiet.
void quiet_alsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&alsa_quiet);
}

// SDL's default output device (or capture device, with `capture`) for mono
// float frames at `rate`, `frames` a callback, each handed to `callback`
// with `self`; `changes` are what SDL may change (0: nothing, it converts).
// The device is paused, with the audio subsystem held for it; 0 and SDL's
// reason in `why` when it cannot be opened (the subsystem let go again).
std::uint32_t open_device(bool capture, int rate, int frames, SDL_AudioCallback callback, void* self, int changes,
                          SDL_AudioSpec& have, std::string& why) {
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return 0;
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(frames);
    want.callback = callback;
    want.userdata = self;
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, changes);
    if (id == 0) {
        why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return id;
}

// The device closed (waiting for a running callback) and the subsystem let go.
void close_device(std::uint32_t& id) {
    if (id == 0) return;
    SDL_CloseAudioDevice(id);
    id = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

SdlAudioSink::SdlAudioSink() : pulled_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SdlAudioSink::~SdlAudioSink() {
    close();
    if (pulled_fd_ >= 0) ::close(pulled_fd_);
}

AudioSink::Opened SdlAudioSink::open(int rate, AudioSource& source) {
    close();
    source_ = &source;
    SDL_AudioSpec have{};
    std::string why;
    // No changes allowed: SDL converts to what the device takes, and the
    // callback always sees this format and buffer size.
    device_ = open_device(false, rate, kBufferFrames, &SdlAudioSink::callback, this, 0, have, why);
    if (device_ == 0) {
        source_ = nullptr;
        return {0, 0, why};
    }
    SDL_PauseAudioDevice(device_, 0);
    return {have.freq, have.samples, {}};
}

void SdlAudioSink::close() {
    close_device(device_);
    source_ = nullptr;
}

void SdlAudioSink::callback(void* self, std::uint8_t* stream, int len) {
    auto* sink = static_cast<SdlAudioSink*>(self);
    sink->source_->pull(reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / sizeof(float));
    if (sink->pulled_fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(sink->pulled_fd_, &one, sizeof one);
    }
}

CaptureSource::Opened SdlCaptureSource::open(int rate, CaptureSink& sink) {
    close();
    sink_ = &sink;
    SDL_AudioSpec have{};
    std::string why;
    // The device's own rate is taken as it is: no conversion by SDL.
    device_ = open_device(true, rate, kBufferFrames, &SdlCaptureSource::callback, this,
                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE, have, why);
    if (device_ == 0) {
        sink_ = nullptr;
        return {0, 0, why};
    }
    // (The device is still paused: the callback has not run.)
    fill_.restart(static_cast<std::size_t>(kStartFillSeconds * have.freq));
    SDL_PauseAudioDevice(device_, 0);
    return {have.freq, have.samples, {}};
}

void SdlCaptureSource::close() {
    close_device(device_);
    sink_ = nullptr;
}

void SdlCaptureSource::callback(void* self, std::uint8_t* stream, int len) {
    auto* source = static_cast<SdlCaptureSource*>(self);
    const auto* frames = reinterpret_cast<const float*>(stream);
    const std::size_t n = static_cast<std::size_t>(len) / sizeof(float);
    const std::size_t fill = source->fill_.skip(frames, n);
    if (fill < n) source->sink_->push(frames + fill, n - fill);
}

std::size_t StartFill::skip(const float* frames, std::size_t n) {
    std::size_t i = 0;
    while (left_ > 0 && i < n && frames[i] == 0.0f) {
        ++i;
        --left_;
    }
    if (i < n) left_ = 0;  // the sound has started (or the fill is over)
    return i;
}

}  // namespace pc
