// WAV files for the card's input: a RIFF WAVE file of PCM samples (8, 16, 24
// or 32-bit integer, or 32-bit float; any number of channels; any rate),
// mixed down to mono and read out at the card's rate as unsigned 8-bit
// samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct WavSound {
    int rate = 0;              // frames per second
    int channels = 0;          // as stored (the samples below are mono)
    int bits = 0;              // as stored
    std::vector<float> mono;   // -1..1, the channels averaged
};

// True when the bytes start like a RIFF WAVE file.
bool looks_like_wav(const std::vector<std::uint8_t>& bytes);

// Parses a WAV file.  False, with the reason in `why`, when it is not one
// this machine can read (not RIFF WAVE, no fmt or data chunk, a format that
// is not PCM or float, a sample size it does not know).
bool parse_wav(const std::vector<std::uint8_t>& bytes, WavSound& sound, std::string& why);

// A level -1..1 as the card's unsigned 8-bit sample (128 the zero line).
std::uint8_t level_to_u8(float level);

// Reads a WavSound out at any rate: the k-th call with rate R gives the
// sound at time k/R (interpolated linearly between frames when R is above
// the file's rate, averaged over the frames of the period when it is
// below), then 128 once the sound has ended.  The position carries on from
// call to call, so a later recording continues where the last one stopped.
class WavCursor {
public:
    explicit WavCursor(WavSound sound) : sound_(std::move(sound)) {}
    std::uint8_t next(int rate);
    bool ended() const { return position_ >= static_cast<double>(sound_.mono.size()); }
    const WavSound& sound() const { return sound_; }

private:
    WavSound sound_;
    double position_ = 0;  // in frames of the file
};

}  // namespace pc
