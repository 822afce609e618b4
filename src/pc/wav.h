// WAV files for the card's input: a RIFF WAVE file of PCM samples (8, 16, 24
// or 32-bit integer, or 32-bit float; any number of channels; any rate),
// mixed down to mono and read out at the card's rate as unsigned 8-bit
// samples.  The file is read as the card records, never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resampler.h"

namespace pc {

// Where WAV bytes come from: a file read through a bounded buffer, or
// memory (tests).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `n` bytes into `dst`; fewer only at the end of the source.
    virtual std::size_t read(std::uint8_t* dst, std::size_t n) = 0;
    // Passes over `n` bytes; false when the source ended first.
    virtual bool skip(std::uint64_t n) = 0;
};

struct WavFormat {
    int rate = 0;  // frames per second
    int channels = 0;
    int bits = 0;  // bits of one stored sample
    bool is_float = false;
    int block_align = 0;  // bytes of one frame
    // Bytes of samples after the header: the data chunk's length, or up to
    // the end of the source when the writer left the length open
    // (FFFFFFFFh) or the source is a stream whose end is not known yet.
    std::uint64_t data_bytes = 0;
};

enum class WavHeader {
    Ok,
    Unsupported,  // a WAV file, but not one this machine reads (ADPCM, 12-bit, no data chunk...)
    Broken,       // the header contradicts itself or the file (a chunk past the end, odd block align...)
};

// True when the first bytes (at least 12) are those of a RIFF WAVE file.
bool looks_like_wav(const std::uint8_t* bytes, std::size_t n);

// Reads a WAV header from the start of `in` up to the first sample of the
// data chunk.  `file_size` is the size of a regular file, 0 for a stream
// (whose chunk lengths cannot be checked against its end).  On anything
// but Ok, `why` says what is wrong in a few words.
WavHeader read_wav_header(ByteSource& in, std::uint64_t file_size, WavFormat& format, std::string& why);

// A level -1..1 as the card's unsigned 8-bit sample (128 the zero line).
std::uint8_t level_to_u8(float level);

// Reads the samples of a WAV file out at any rate, the k-th call with rate R
// giving the sound at time k/R: the frames as they are when R is the file's
// rate, otherwise band-limited conversion (the shared resampler); 128 once
// the sound has ended.  The position carries on from call to call, so a
// later recording continues where the last one stopped, also at another
// rate.  Memory stays bounded whatever the length of the sound.
class WavReader {
public:
    // `in` stands at the first sample; it must outlive the reader.
    WavReader(const WavFormat& format, ByteSource& in);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // The next sample at `rate` samples a second (more than 0: the card's).
    std::uint8_t next(int rate);
    bool ended() const { return ended_; }
    const WavFormat& format() const { return format_; }

    // Mono frames kept from the past for a change of rate, and taken from
    // the source at once.
    static constexpr std::size_t kHistoryFrames = 4096;
    static constexpr std::size_t kBlockFrames = 1024;

private:
    struct Stage;

    void configure(int rate);
    bool decode_more();
    std::size_t take_input(float* dst, std::size_t n);
    std::size_t produce(std::size_t stage, float* dst, std::size_t n);
    void drop_old_frames();

    WavFormat format_;
    ByteSource& in_;
    std::uint64_t data_left_ = 0;
    bool source_ended_ = false;

    // Decoded mono frames [base_, base_ + frames_.size()) of the sound.
    std::vector<float> frames_;
    std::uint64_t base_ = 0;
    std::vector<std::uint8_t> raw_;  // bytes being decoded
    std::size_t frame_channel_ = 0;  // channels of the current frame summed so far
    double frame_sum_ = 0;

    int rate_ = 0;         // the card's rate now; 0 = none yet
    double position_ = 0;  // the time of the next sample, in frames of the file
    double step_ = 1;      // frames of the file per sample of the card
    bool ended_ = false;

    // Conversion (empty when the rates are equal): stages of the resampler,
    // each within its ratio range, fed from frames_ at fed_.
    std::vector<std::unique_ptr<Stage>> stages_;
    std::uint64_t fed_ = 0;
    std::vector<float> out_;  // converted samples not yet taken
    std::size_t out_pos_ = 0;
};

// A ByteSource over bytes in memory.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::size_t read(std::uint8_t* dst, std::size_t n) override;
    bool skip(std::uint64_t n) override;

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace pc
