// SDL audio output and capture for the window host.
#include "sdl/sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>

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

AudioSink::Opened SdlAudioSink::open(int rate, AudioSource& source) {
    close();
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "zeb: no sound output (%s); going on silently\n", SDL_GetError());
        return {};
    }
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
        std::fprintf(stderr, "zeb: no sound output (%s); going on silently\n", SDL_GetError());
        close();
        return {};
    }
    device_ = id;
    SDL_PauseAudioDevice(id, 0);
    return {have.freq, have.samples};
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
}

int SdlCaptureSource::open(int rate, CaptureSink& sink, std::string& why) {
    close();
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return 0;
    }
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
        why = SDL_GetError();
        close();
        return 0;
    }
    device_ = id;
    SDL_PauseAudioDevice(id, 0);
    return have.freq;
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
    static_cast<SdlCaptureSource*>(self)->sink_->push(reinterpret_cast<const float*>(stream),
                                                      static_cast<std::size_t>(len) / sizeof(float));
}

}  // namespace pc
