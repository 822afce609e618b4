// SDL audio output and capture for the window host.
#include "sdl/sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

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

}  // namespace

SdlAudioSink::SdlAudioSink() : pulled_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SdlAudioSink::~SdlAudioSink() {
    close();
    if (pulled_fd_ >= 0) ::close(pulled_fd_);
}

AudioSink::Opened SdlAudioSink::open(int rate, AudioSource& source) {
    close();
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {0, 0, SDL_GetError()};
    inited_ = true;
    source_ = &source;
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kBufferFrames;
    want.callback = &SdlAudioSink::callback;
    want.userdata = this;
    // No changes allowed: SDL converts to what the device takes, and the
    // callback always sees this format and buffer size.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        Opened failed{0, 0, SDL_GetError()};
        close();
        return failed;
    }
    device_ = id;
    SDL_PauseAudioDevice(id, 0);
    return {have.freq, have.samples, {}};
}

void SdlAudioSink::close() {
    if (device_) {
        SDL_CloseAudioDevice(device_);  // waits for a running callback
        device_ = 0;
    }
    if (inited_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        inited_ = false;
    }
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
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {0, 0, SDL_GetError()};
    inited_ = true;
    sink_ = &sink;
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kBufferFrames;
    want.callback = &SdlCaptureSource::callback;
    want.userdata = this;
    // The device's own rate is taken as it is: no conversion by SDL.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 1, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id == 0) {
        Opened failed{0, 0, SDL_GetError()};
        close();
        return failed;
    }
    device_ = id;
    fill_.restart(static_cast<std::size_t>(kStartFillSeconds * have.freq));
    SDL_PauseAudioDevice(id, 0);
    return {have.freq, have.samples, {}};
}

void SdlCaptureSource::close() {
    if (device_) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (inited_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        inited_ = false;
    }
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
