/*
 * Converts interleaved float audio from one sample rate to another through libsamplerate. A
 * Resampler owns one converter state, which carries the filter's history from one process() call
 * to the next, so a stream can be fed in pieces until reset() clears it. resample_all() converts a
 * whole buffer with a converter of its own, looping over process() until the computed output
 * length is reached.
 */
#include "resampler.h"

#include <samplerate.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace pc {

namespace {

int converter_type(Resampler::Quality quality) {
    switch (quality) {
    case Resampler::Quality::best: return SRC_SINC_BEST_QUALITY;
    case Resampler::Quality::medium: return SRC_SINC_MEDIUM_QUALITY;
    case Resampler::Quality::fastest: return SRC_SINC_FASTEST;
    }
    return SRC_SINC_MEDIUM_QUALITY;
}

}  // namespace

Resampler::Resampler(int channels, Quality quality) : channels_(channels) {
    int error = 0;
    state_ = src_new(converter_type(quality), channels, &error);
    if (!state_) throw std::runtime_error(std::string("resampler: ") + src_strerror(error));
}

Resampler::~Resampler() {
    if (state_) src_delete(state_);
}

// The source is left with a null state, so its destructor frees nothing and the converter has one
// owner.
Resampler::Resampler(Resampler&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), channels_(other.channels_), ratio_(other.ratio_) {}

Resampler& Resampler::operator=(Resampler&& other) noexcept {
    if (this != &other) {
        if (state_) src_delete(state_);
        state_ = std::exchange(other.state_, nullptr);
        channels_ = other.channels_;
        ratio_ = other.ratio_;
    }
    return *this;
}

Resampler::Result Resampler::process(const float* in, std::size_t in_frames, float* out, std::size_t out_frames,
                                     bool end) {
    SRC_DATA data{};
    data.data_in = in;
    data.input_frames = static_cast<long>(in_frames);
    data.data_out = out;
    data.output_frames = static_cast<long>(out_frames);
    data.end_of_input = end ? 1 : 0;
    data.src_ratio = ratio_;
    Result result;
    // An error does not throw: the caller gets the Result with its initial values.
    if (src_process(state_, &data) != 0) return result;
    result.frames_used = static_cast<std::size_t>(data.input_frames_used);
    result.frames_written = static_cast<std::size_t>(data.output_frames_gen);
    return result;
}

void Resampler::reset() { src_reset(state_); }

std::vector<float> resample_all(const std::vector<float>& in, int channels, double from, double to,
                                Resampler::Quality quality) {
    const std::size_t frames = in.size() / static_cast<std::size_t>(channels);
    // The ratio is output over input: 100 frames from 44100 to 48000 give 108.84, rounded to 109.
    const auto wanted = static_cast<std::size_t>(std::llround(static_cast<double>(frames) * to / from));
    // Zero-filled at full length, so if the converter stops short the tail is silence and the size
    // still holds.
    std::vector<float> out(wanted * static_cast<std::size_t>(channels));
    if (frames == 0 || wanted == 0) return out;
    Resampler converter(channels, quality);
    converter.set_ratio(to / from);
    std::size_t used = 0, written = 0;
    // Feed everything, then flush the delay line with end-of-input until the
    // wanted number of frames is out (or the converter has nothing more).
    while (written < wanted) {
        const bool end = used >= frames;
        const auto r = converter.process(in.data() + used * channels, frames - used, out.data() + written * channels,
                                         wanted - written, end);
        used += r.frames_used;
        written += r.frames_written;
        // Writing nothing ends the loop only once the input is used up; before that, the filter
        // may just be taking in frames without giving any out yet.
        if (end && r.frames_written == 0) break;
    }
    return out;
}

}  // namespace pc
