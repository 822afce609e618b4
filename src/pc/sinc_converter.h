// The card's output converter: its DAC's readings, mono, to the device's
// rate, band-limited, at a cost proportional to the frames made.
//
// A Kaiser-windowed sinc, 24 zero crossings of the filter's own time a side,
// its cut-off at 0.45 of the lower of the two rates and about 80 dB down
// from 0.5 on: an image of anything the card can play that lies below 0.498
// of its rate is 80 dB down.  While it converts up (the usual case: a card
// at 4 to 44 kHz, a device at 44.1 or 48 kHz) the filter's taps fall on the
// input's samples at one fraction of a sample for all of them, so each frame
// out is read from a precomputed row of 48 coefficients (rows for 256
// fractions, linearly in between): two short dot products.  Converting
// down, the filter widens to the output's rate and each tap is looked up
// on its own.
//
// The ratio (output rate over input rate) may change between calls and
// applies from the next frame out; the position in the input is kept
// exactly, so the frames made over any time are that time at the output
// rate to within one frame.
#pragma once

#include <cstddef>
#include <vector>

namespace pc {

class SincConverter {
public:
    SincConverter();

    void set_ratio(double ratio);
    double ratio() const { return ratio_; }

    struct Result {
        std::size_t frames_used = 0;     // input frames consumed
        std::size_t frames_written = 0;  // output frames produced
    };
    // Converts as much of `in` as fits into `out`: input is taken only as far
    // as the frames made need it.  The output lags the input by the filter's
    // half-width (24 input frames converting up), which a stream keeps.
    Result process(const float* in, std::size_t in_frames, float* out, std::size_t out_frames);

    // Forgets the stream: silence before the next input, position at its start.
    void reset();

    static constexpr int kCrossings = 24;  // a side
    static constexpr int kPhases = 256;    // rows a sample, converting up

private:
    float convert_up(std::size_t at, double fraction) const;
    float convert_down(std::size_t at, double fraction) const;

    double ratio_ = 1.0;
    double step_ = 1.0;       // input frames a frame out
    double scale_ = 1.0;      // min(1, ratio): the filter's time over the input's
    int reach_ = kCrossings;  // input frames the filter reaches a side

    // The input kept, the oldest first, silence before the stream's start;
    // the next frame out lies at history_[whole_] and `fraction_` of a frame.
    std::vector<float> history_;
    std::size_t whole_ = 0;
    double fraction_ = 0;

    // kernel_[k]: the filter at k / kPhases of its time from its centre.
    std::vector<float> kernel_;
    // rows_[p * 2K + t]: tap t's coefficient at fraction p / kPhases,
    // converting up; p runs to kPhases inclusive.
    std::vector<float> rows_;
};

}  // namespace pc
