// Reading WAV files for the card's input, as the card records.
#include "wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace pc {

namespace {

// Parses a RIFF WAVE header, then turns the sample bytes behind it into unsigned 8-bit mono at
// whatever rate the card asks for. Data is pulled, not pushed: next() takes finished samples,
// produce() asks each converter stage for them, the first stage takes decoded frames through
// take_input(), and decode_more() reads raw bytes only when those run out. The frame counters
// base_, fed_ and position_ all count from the first frame of the sound, so they stay comparable
// while old frames are dropped. The source must stand at the first sample, which is where a
// successful read_wav_header() leaves it.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint32_t kLengthLeftOpen = 0xFFFFFFFF;
constexpr std::uint32_t kMaxRate = 1000000;

// One stored sample as a level -1..1.
float sample_level(const std::uint8_t* p, int bits, bool is_float) {
    switch (bits) {
    case 8: return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16: return static_cast<std::int16_t>(le16(p)) / 32768.0f;
    case 24: {
        // The three bytes go into the top of the word and are shifted back down so that the sign
        // bit is carried along: FF FF FF becomes -1, not 16777215.
        std::int32_t s =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                      static_cast<std::uint32_t>(p[2]) << 24) >>
            8;
        return s / 8388608.0f;
    }
    case 32:
        if (is_float) {
            std::uint32_t bitsv = le32(p);
            float f;
            std::memcpy(&f, &bitsv, sizeof f);
            // A NaN or infinity would spoil the sum of its whole frame, so it counts as silence.
            if (!std::isfinite(f)) return 0.0f;
            return std::clamp(f, -1.0f, 1.0f);
        }
        // Divided as a double, because a float cannot hold all 32 bits of the sample.
        return static_cast<float>(static_cast<std::int32_t>(le32(p)) / 2147483648.0);
    default: return 0.0f;
    }
}

std::string chunk_name(const std::uint8_t* id) {
    std::string name;
    for (int i = 0; i < 4; ++i) name.push_back(id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?');
    return "'" + name + "'";
}

}  // namespace

bool looks_like_wav(const std::uint8_t* bytes, std::size_t n) {
    return n >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0;
}

// Walks the chunks until "data" and stops right behind that chunk's 8-byte head, so the next read
// gives the first sample. The format values are only collected on the way and judged after the
// loop; of `out`, data_bytes is set before those checks and the rest only when all have passed.
WavHeader read_wav_header(ByteSource& in, std::uint64_t file_size, WavFormat& out, std::string& why) {
    std::uint8_t head[12];
    if (in.read(head, sizeof head) < sizeof head || !looks_like_wav(head, sizeof head)) {
        why = "not a RIFF WAVE file";
        return WavHeader::Unsupported;
    }
    std::uint64_t pos = sizeof head;
    // What is left of the file after `pos` (a stream: no end known).
    auto left = [&] {
        // With no known end every length fits, so the checks against left() never fail for a
        // stream.
        if (file_size == 0) return std::numeric_limits<std::uint64_t>::max();
        return file_size > pos ? file_size - pos : 0;
    };
    bool have_fmt = false;
    std::uint16_t format = 0, channels = 0, block_align = 0, bits = 0;
    std::uint32_t rate = 0;
    for (;;) {
        std::uint8_t chunk[8];
        if (in.read(chunk, sizeof chunk) < sizeof chunk) {
            why = have_fmt ? "it has no data chunk" : "it has no format chunk";
            return WavHeader::Unsupported;
        }
        pos += sizeof chunk;
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_fmt) {
                why = "it has no format chunk before its data";
                return WavHeader::Unsupported;
            }
            if (file_size == 0)
                out.data_bytes = size == kLengthLeftOpen ? std::numeric_limits<std::uint64_t>::max() : size;
            else if (size == kLengthLeftOpen)
                out.data_bytes = left();
            else if (size > left()) {
                why = "its data chunk claims " + std::to_string(size) + " bytes where the file holds " +
                      std::to_string(left());
                return WavHeader::Broken;
            } else
                out.data_bytes = size;
            break;
        }
        if (size > left()) {
            why = "its " + chunk_name(chunk) + " chunk claims " + std::to_string(size) +
                  " bytes where the file holds " + std::to_string(left());
            return WavHeader::Broken;
        }
        std::uint32_t taken = 0;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) {
                why = "its format chunk is short (" + std::to_string(size) + " bytes)";
                return WavHeader::Broken;
            }
            std::uint8_t f[40];
            // At most 40 bytes are kept, enough to reach the sub-format at offset 24; `taken` lets
            // the skip below pass over just what was not read.
            taken = std::min<std::uint32_t>(size, sizeof f);
            if (in.read(f, taken) < taken) {
                why = "it ends in its format chunk";
                return WavHeader::Broken;
            }
            format = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            block_align = le16(f + 12);
            bits = le16(f + 14);
            if (format == kFormatExtensible) {
                if (size < 40) {
                    why = "its extensible format chunk is short (" + std::to_string(size) + " bytes)";
                    return WavHeader::Broken;
                }
                format = le16(f + 24);  // the sub-format GUID starts with the format tag
            }
            have_fmt = true;
        }
        // The rest of the chunk and its pad byte.
        const std::uint64_t rest = static_cast<std::uint64_t>(size - taken) + (size & 1);
        if (!in.skip(rest)) {
            why = have_fmt ? "it has no data chunk" : "it has no format chunk";
            return WavHeader::Unsupported;
        }
        pos += size + (size & 1);
    }
    if (channels == 0) {
        why = "its header gives 0 channels";
        return WavHeader::Broken;
    }
    if (rate == 0) {
        why = "its header gives a rate of 0";
        return WavHeader::Broken;
    }
    const bool is_float = format == kFormatFloat;
    if (format != kFormatPcm && !(is_float && bits == 32)) {
        why = "its samples are not PCM (format " + std::to_string(format) + ")";
        return WavHeader::Unsupported;
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        why = "it has " + std::to_string(bits) + "-bit samples";
        return WavHeader::Unsupported;
    }
    if (rate > kMaxRate) {
        why = "its rate of " + std::to_string(rate) + " is out of range";
        return WavHeader::Unsupported;
    }
    // The decoder steps through tightly packed samples and never looks at block_align, so a padded
    // frame must be refused here. Two channels of 16 bits need exactly 4.
    if (block_align != channels * (bits / 8)) {
        why = "its block align of " + std::to_string(block_align) + " does not fit " + std::to_string(channels) +
              " channel(s) of " + std::to_string(bits) + "-bit samples";
        return WavHeader::Broken;
    }
    out.rate = static_cast<int>(rate);
    out.channels = channels;
    out.bits = bits;
    out.is_float = is_float;
    out.block_align = block_align;
    return WavHeader::Ok;
}

// Level 0 gives 128 and -1 gives 0; +1 would give 256 and is clamped to 255. An 8-bit sample
// decoded by sample_level() comes back as the same byte.
std::uint8_t level_to_u8(float level) {
    long v = std::lround(static_cast<double>(level) * 128.0) + 128;
    return static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
}

// ------------------------------------------------------------------ reader

namespace {
constexpr std::size_t kRawBytes = 16384;      // bytes of samples taken from the source at once
constexpr std::size_t kStageFrames = 256;     // frames passed from stage to stage at once
constexpr std::size_t kOutFrames = 32;        // card samples made ahead
constexpr double kStageRatioLimit = 128.0;    // within the resampler's range (1/256..256)
constexpr std::uint64_t kStartChoices = 512;  // frames tried for a converter's start
}  // namespace

struct WavReader::Stage {
    explicit Stage(double ratio) : conv(1, Resampler::Quality::medium) { conv.set_ratio(ratio); }
    Resampler conv;
    std::vector<float> in;  // input not yet taken by the converter
    std::size_t in_pos = 0;
    bool in_ended = false;  // no input follows `in`
    bool done = false;      // the converter has given all it will
};

WavReader::WavReader(const WavFormat& format, ByteSource& in)
    : format_(format), in_(in), data_left_(format.data_bytes), raw_(kRawBytes) {}

WavReader::~WavReader() = default;

// Adds at least one mono frame to frames_, or returns false when the source has no whole frame
// left. Each frame is the average of its channels.
bool WavReader::decode_more() {
    const std::size_t sample_bytes = static_cast<std::size_t>(format_.bits / 8);
    const std::size_t before = frames_.size();
    while (frames_.size() == before && !source_ended_) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, raw_.size()));
        // Whole samples only, not whole frames: for 24-bit sound 16384 becomes 16383. A frame cut
        // by the end of the buffer is finished on the next read, since frame_sum_ and
        // frame_channel_ carry over.
        want -= want % sample_bytes;
        if (want == 0) {
            source_ended_ = true;
            break;
        }
        const std::size_t got = in_.read(raw_.data(), want);
        data_left_ -= got;
        if (got < want) source_ended_ = true;  // a partial sample at the end is dropped
        for (std::size_t at = 0; at + sample_bytes <= got; at += sample_bytes) {
            frame_sum_ += sample_level(raw_.data() + at, format_.bits, format_.is_float);
            if (++frame_channel_ == static_cast<std::size_t>(format_.channels)) {
                frames_.push_back(static_cast<float>(frame_sum_ / format_.channels));
                frame_sum_ = 0;
                frame_channel_ = 0;
            }
        }
    }
    return frames_.size() > before;
}

// Hands the first stage frames from fed_ onward, decoding when it has caught up. It may give fewer
// than `n`; only 0 means the end. fed_ must not fall below base_, or the subtraction below would
// wrap.
std::size_t WavReader::take_input(float* dst, std::size_t n) {
    while (fed_ >= base_ + frames_.size())
        if (!decode_more()) return 0;
    const std::size_t at = static_cast<std::size_t>(fed_ - base_);
    const std::size_t k = std::min(n, frames_.size() - at);
    std::copy_n(frames_.begin() + static_cast<std::ptrdiff_t>(at), k, dst);
    fed_ += k;
    return k;
}

// Fills `dst` from one stage, calling itself for the stage before whenever this one's input is
// used up. It returns fewer than `n` only when the stage is done. Once no input follows, the
// converter is still called with an empty input and the end flag, until it gives nothing more.
std::size_t WavReader::produce(std::size_t stage, float* dst, std::size_t n) {
    Stage& s = *stages_[stage];
    std::size_t written = 0;
    while (written < n && !s.done) {
        if (s.in_pos == s.in.size() && !s.in_ended) {
            s.in.resize(kStageFrames);
            s.in_pos = 0;
            const std::size_t got =
                stage == 0 ? take_input(s.in.data(), kStageFrames) : produce(stage - 1, s.in.data(), kStageFrames);
            s.in.resize(got);
            if (got == 0) s.in_ended = true;
        }
        const std::size_t pending = s.in.size() - s.in_pos;
        const auto r = s.conv.process(s.in.data() + s.in_pos, pending, dst + written, n - written, s.in_ended);
        s.in_pos += r.frames_used;
        written += r.frames_written;
        // Flushed, or a converter that neither takes nor gives (it failed).
        if (r.frames_written == 0 && (s.in_ended || (r.frames_used == 0 && pending > 0))) s.done = true;
    }
    return written;
}

// Forgets frames that neither the converter nor a later configure() can want: the latter may start
// kHistoryFrames + kStartChoices (4608) frames before the position. Frames go only when at least
// 2048 can go at once, so the vector is not shifted for every sample. At the file's own rate the
// first drop comes at position 6656 and sets base_ to 2048.
void WavReader::drop_old_frames() {
    std::uint64_t keep = static_cast<std::uint64_t>(position_);
    if (!stages_.empty()) keep = std::min(keep, fed_);
    keep = keep > kHistoryFrames + kStartChoices ? keep - kHistoryFrames - kStartChoices : 0;
    if (keep >= base_ + 2 * kBlockFrames && keep <= base_ + frames_.size()) {
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(keep - base_));
        base_ = keep;
    }
}

// Sets up conversion for a new card rate from the current position_. Samples made ahead at the old
// rate are thrown away; position_ counts only those handed out, so nothing is skipped.
void WavReader::configure(int rate) {
    rate_ = rate;
    step_ = static_cast<double>(format_.rate) / rate;
    stages_.clear();
    out_.clear();
    out_pos_ = 0;
    if (ended_) return;
    if (rate == format_.rate) {
        // Frames are handed out unconverted here, so a position left between two frames by another
        // rate moves to the nearer one.
        position_ = std::round(position_);
        return;
    }
    const double ratio = static_cast<double>(rate) / format_.rate;
    // The fewest equal stages that each stay within the limit. From 1000000 to 4000 the ratio is
    // 1/250, too much for one stage, so two of about 1/15.8 are used.
    int n = 1;
    while (std::abs(std::log(ratio)) / n > std::log(kStageRatioLimit)) ++n;
    for (int i = 0; i < n; ++i) stages_.push_back(std::make_unique<Stage>(std::pow(ratio, 1.0 / n)));

    // The converter starts a little before the position, from frames kept
    // for this, so that its filter has the sound that went before; the
    // samples it gives for that lead are passed over.
    const auto at = static_cast<std::uint64_t>(position_);
    while (at > base_ + frames_.size() && decode_more()) {}
    // The converter's samples fall at whole steps from the frame it starts
    // on: of the frames near the wanted start, the one from which a whole
    // number of steps lands closest to the position.
    const std::uint64_t first = std::max(base_, at > kHistoryFrames ? at - kHistoryFrames : 0);
    std::uint64_t start = first;
    double best = 1;
    // Searches backwards from `first`. With ratio 1/3 and position 9000, frames 4904 and 4903 lie
    // a third of a step off, while 4902 gives a lead of exactly 1366 samples and wins.
    for (std::uint64_t s = first, n = 0; n < kStartChoices; ++n, --s) {
        const double lead = (position_ - static_cast<double>(s)) * ratio;
        const double off = std::abs(lead - std::round(lead));
        if (off < best) {
            best = off;
            start = s;
        }
        // No frame before base_ is held any more, and at 0 the unsigned counter would wrap.
        if (s == base_) break;
    }
    fed_ = start;
    auto lead = static_cast<std::size_t>(std::llround((position_ - static_cast<double>(start)) * ratio));
    // Moves the position onto the sample the converter will really give after the lead, so that
    // the count and the sound agree from here on.
    position_ = static_cast<double>(start) + static_cast<double>(lead) / ratio;
    float scratch[kOutFrames];
    while (lead > 0) {
        const std::size_t got = produce(stages_.size() - 1, scratch, std::min(lead, kOutFrames));
        if (got == 0) {
            ended_ = true;
            break;
        }
        lead -= got;
    }
}

// Gives one sample and moves position_ on by one card sample. A new rate reconfigures first; an
// empty stages_ then means the frames can be used directly. ended_ is never cleared, so after the
// end each call gives 128, at any rate.
std::uint8_t WavReader::next(int rate) {
    if (rate != rate_) configure(rate);
    if (!ended_ && stages_.empty()) {  // the file's own rate: its frames as they are
        const auto at = static_cast<std::uint64_t>(position_);
        while (at >= base_ + frames_.size())
            if (!decode_more()) {
                ended_ = true;
                break;
            }
        if (!ended_) {
            const float level = frames_[static_cast<std::size_t>(at - base_)];
            position_ += 1;
            drop_old_frames();
            return level_to_u8(level);
        }
    }
    if (!ended_ && out_pos_ == out_.size()) {
        out_.resize(kOutFrames);
        // The second resize cuts the buffer to what was really produced; nothing at all means the
        // sound is over.
        out_.resize(produce(stages_.size() - 1, out_.data(), kOutFrames));
        out_pos_ = 0;
        if (out_.empty()) ended_ = true;
    }
    position_ += step_;
    if (ended_) return 128;
    const float level = out_[out_pos_++];
    drop_old_frames();
    return level_to_u8(level);
}

// ------------------------------------------------------------------ memory

std::size_t MemorySource::read(std::uint8_t* dst, std::size_t n) {
    const std::size_t k = std::min(n, bytes_.size() - pos_);
    std::memcpy(dst, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
}

bool MemorySource::skip(std::uint64_t n) {
    // Compared with what is left rather than by adding to pos_, so a huge `n` cannot overflow. A
    // skip that goes too far leaves the source at its end.
    if (n > bytes_.size() - pos_) {
        pos_ = bytes_.size();
        return false;
    }
    pos_ += static_cast<std::size_t>(n);
    return true;
}

}  // namespace pc
