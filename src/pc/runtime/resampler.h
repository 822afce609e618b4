// Band-limited sample-rate conversion (libsamplerate's sinc converters) for
// the places that change a sound's rate besides the card's output (which has
// a converter of its own, sinc_converter.h): recorded input to the card's
// rate, loaded voices to a rate the card can play.  Mono or interleaved multi-channel float frames, -1..1.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct SRC_STATE_tag;

namespace pc {

class Resampler {
public:
    enum class Quality { best, medium, fastest };

    // A converter of `channels` interleaved channels.  The ratio is output
    // rate over input rate and may change between calls (it glides to the
    // new value over the next call's output, so a clock trim never clicks).
    explicit Resampler(int channels = 1, Quality quality = Quality::medium);
    ~Resampler();
    Resampler(Resampler&&) noexcept;
    Resampler& operator=(Resampler&&) noexcept;
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    void set_ratio(double ratio) { ratio_ = ratio; }
    double ratio() const { return ratio_; }
    int channels() const { return channels_; }

    struct Result {
        std::size_t frames_used = 0;     // input frames consumed
        std::size_t frames_written = 0;  // output frames produced
    };
    // Converts as much of `in` as fits into `out`.  `end` says no input
    // follows `in`, so the converter's delay line is flushed.  The converter
    // holds back a few input frames of its own (its filter's delay), so in
    // a stream the output lags the input by that much.
    Result process(const float* in, std::size_t in_frames, float* out, std::size_t out_frames, bool end = false);

    // Forgets the stream (delay line and position), keeping channels and ratio.
    void reset();

private:
    SRC_STATE_tag* state_ = nullptr;
    int channels_ = 1;
    double ratio_ = 1.0;
};

// Converts a whole sound at once (input rate `from`, output rate `to`),
// `channels` interleaved; the output holds round(frames * to / from) frames.
std::vector<float> resample_all(const std::vector<float>& in, int channels, double from, double to,
                                Resampler::Quality quality = Resampler::Quality::best);

}  // namespace pc
