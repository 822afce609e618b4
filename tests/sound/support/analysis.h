// Looking at recorded sound: the cycles of tones, how long each tone lasts,
// its pitch block by block, held stretches (gaps), and spectra at single
// frequencies.  Times are in samples of the recording.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sound_rig {

// Rising zero crossings (interpolated), each after the signal went below
// -`threshold`: one per cycle of a tone louder than the threshold.
std::vector<double> rising_crossings(const std::vector<float>& x, float threshold);

// A stretch of consecutive cycles of one tone.
struct Run {
    double hz = 0;     // the nominal tone it matched
    double start = 0;  // first crossing
    double end = 0;    // last crossing
    std::size_t cycles = 0;
};
// Consecutive cycles whose period lies within `tolerance` of one of `tones`.
std::vector<Run> tone_runs(const std::vector<double>& crossings, double rate, const std::vector<double>& tones,
                           double tolerance = 0.03);

// Runs of one tone joined across breaks shorter than `join_seconds`: one
// sounding of that tone.  A break that shifts the tone by more than
// `gap_seconds` (a held or silent stretch, a lost or doubled piece), or
// leaves a hole of more than twice that, counts.
struct Tone {
    double hz = 0;
    double start = 0, end = 0;  // first crossing, last crossing plus one nominal period
    std::size_t breaks = 0;     // breaks longer than gap_seconds
    double seconds(double rate) const { return (end - start) / rate; }
};
std::vector<Tone> tones(const std::vector<Run>& runs, double rate, double join_seconds, double gap_seconds = 0.001);

// The pitch of each `block` samples of [from, to): measured over the
// crossings inside the block, as a fraction off `hz` (0.01 = 1% sharp).
std::vector<double> block_pitch_errors(const std::vector<double>& crossings, double from, double to, double block,
                                       double rate, double hz);

// Stretches inside [from, to) where the signal holds (moves by at most
// `step` a sample) for at least `min_len` samples: their lengths.
std::vector<std::size_t> held_stretches(const std::vector<float>& x, std::size_t from, std::size_t to,
                                        std::size_t min_len, float step);

// Cycles inside [from, to) whose period is off the nominal by more than `tolerance`.
std::size_t odd_cycles(const std::vector<double>& crossings, double from, double to, double rate, double hz,
                       double tolerance);

float max_abs(const std::vector<float>& x, std::size_t from, std::size_t to);

// Amplitude of the component at `hz` over [from, to) (a least-squares fit
// of one sine), and the signal with that sine (and its mean) taken out.
double amplitude_at(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double rate);
// THD+N in dB: everything but the fitted tone at `hz` (and DC) against the tone.
double thd_n_db(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double rate);

// A second-order (Butterworth) high-pass at `hz`: the tones without the
// slow swing an AC-coupled output makes after a step of its input.
std::vector<float> high_pass(const std::vector<float>& x, double rate, double hz);

// Unsigned 8-bit samples as -1..1.
std::vector<float> from_u8(const std::vector<std::uint8_t>& bytes);

}  // namespace sound_rig
