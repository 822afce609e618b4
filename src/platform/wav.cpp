// Reading WAV files for the card's input.
#include "wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pc {

namespace {

// Builds the value from single bytes, lowest first, so neither the host's byte order nor the
// alignment of p matters. The caller must have checked that four bytes are there.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// One stored sample as a level -1..1.
float sample_level(const std::uint8_t* p, int bits, bool is_float) {
    // Integer samples are divided by half their range, so the lowest code gives exactly -1 and the
    // highest falls just short of 1. Stored 8-bit samples are unsigned around 128: 0 gives -1.0
    // and 255 gives 127/128.
    switch (bits) {
    case 8:
        return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
        return static_cast<std::int16_t>(le16(p)) / 32768.0f;
    case 24: {
        // The three bytes fill the top of a 32-bit word so that the shift back down carries the
        // sign along. Bytes 00 00 80 become 80000000h, then -8388608, which is level -1.0.
        std::int32_t s = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                   static_cast<std::uint32_t>(p[1]) << 16 |
                                                   static_cast<std::uint32_t>(p[2]) << 24) >> 8;
        return s / 8388608.0f;
    }
    case 32:
        if (is_float) {
            std::uint32_t bitsv = le32(p);
            float f;
            std::memcpy(&f, &bitsv, sizeof f);
            // A NaN would spread through the channel average and the cursor's interpolation, so it
            // and the infinities become silence.
            if (!std::isfinite(f)) return 0.0f;
            return std::clamp(f, -1.0f, 1.0f);
        }
        return static_cast<float>(static_cast<std::int32_t>(le32(p)) / 2147483648.0);
    default:
        return 0.0f;
    }
}

}  // namespace

bool looks_like_wav(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

// Nothing is written to sound until every check has passed, so a failed parse leaves it unchanged.
bool parse_wav(const std::vector<std::uint8_t>& bytes, WavSound& sound, std::string& why) {
    if (!looks_like_wav(bytes)) {
        why = "not a RIFF WAVE file";
        return false;
    }
    const std::size_t size = bytes.size();
    std::size_t pos = 12;
    bool have_fmt = false;
    std::uint16_t format = 0, channels = 0, block_align = 0, bits = 0;
    std::uint32_t rate = 0;
    const std::uint8_t* data = nullptr;
    std::size_t data_size = 0;
    while (pos + 8 <= size) {
        const std::uint8_t* chunk = bytes.data() + pos;
        std::uint32_t chunk_size = le32(chunk + 4);
        std::size_t body = pos + 8;
        std::size_t avail = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunk_size < 16 || avail < 16) {
                why = "its format chunk is short";
                return false;
            }
            const std::uint8_t* f = bytes.data() + body;
            format = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            block_align = le16(f + 12);
            bits = le16(f + 14);
            if (format == kFormatExtensible) {
                if (chunk_size < 40 || avail < 40) {
                    why = "its extensible format chunk is short";
                    return false;
                }
                format = le16(f + 24);  // the sub-format GUID starts with the format tag
            }
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The walk ends at the sample data, so the format chunk has to come before it.
            data = bytes.data() + body;
            data_size = std::min<std::size_t>(chunk_size, avail);  // a writer may leave the size open
            break;
        }
        if (chunk_size > avail) break;
        // A chunk of odd length is followed by a pad byte that its size does not count: a body at
        // 20 with size 5 puts the next chunk at 26.
        pos = body + chunk_size + (chunk_size & 1);
    }
    if (!have_fmt) {
        why = "it has no format chunk";
        return false;
    }
    if (!data) {
        why = "it has no data chunk";
        return false;
    }
    bool is_float = format == kFormatFloat;
    if (format != kFormatPcm && !(is_float && bits == 32)) {
        why = "its samples are not PCM (format " + std::to_string(format) + ")";
        return false;
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        why = "it has " + std::to_string(bits) + "-bit samples";
        return false;
    }
    if (channels == 0 || rate == 0 || rate > 1000000) {
        why = "its channel count or rate is out of range";
        return false;
    }
    std::size_t sample_bytes = bits / 8u;
    // The larger of the two sizes keeps every channel's read inside its frame even when the stored
    // block size is too small or 0. The checks above make the divisor nonzero, and an incomplete
    // last frame is dropped.
    std::size_t frame_bytes = std::max<std::size_t>(block_align, sample_bytes * channels);
    std::size_t frames = data_size / frame_bytes;
    sound.rate = static_cast<int>(rate);
    sound.channels = channels;
    sound.bits = bits;
    sound.mono.assign(frames, 0.0f);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint8_t* frame = data + i * frame_bytes;
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += sample_level(frame + c * sample_bytes, bits, is_float);
        sound.mono[i] = sum / channels;
    }
    return true;
}

std::uint8_t level_to_u8(float level) {
    // Level 0 gives 128 and -1 gives 0. Level 1 would give 256, which the clamp holds at 255
    // instead of letting it wrap to 0.
    long v = std::lround(static_cast<double>(level) * 128.0) + 128;
    return static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
}

std::uint8_t WavCursor::next(int rate) {
    const std::vector<float>& x = sound_.mono;
    const double n = static_cast<double>(x.size());
    if (rate <= 0 || position_ >= n) {
        // The position keeps moving after the end, while a rate of 0 or less gives the zero line
        // without moving it.
        if (rate > 0) position_ += static_cast<double>(sound_.rate) / rate;
        return 128;
    }
    const double step = static_cast<double>(sound_.rate) / rate;
    const auto i = static_cast<std::size_t>(position_);
    float level;
    if (step <= 1.0) {
        // A file at 11025 read at 22050 has step 0.5, so the second call lands halfway between
        // frames 0 and 1. The last frame has no successor and is blended with itself.
        double f = position_ - static_cast<double>(i);
        float a = x[i];
        float b = i + 1 < x.size() ? x[i + 1] : a;
        level = static_cast<float>(a + (b - a) * f);
    } else {
        auto end = static_cast<std::size_t>(std::min(position_ + step, n));
        // At least one frame is averaged, so the division below is never by zero. With step 2 the
        // first call averages frames 0 and 1, the next one frames 2 and 3.
        end = std::max(end, i + 1);
        double sum = 0;
        for (std::size_t k = i; k < end; ++k) sum += x[k];
        level = static_cast<float>(sum / static_cast<double>(end - i));
    }
    position_ += step;
    return level_to_u8(level);
}

}  // namespace pc
