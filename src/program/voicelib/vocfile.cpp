// Creative Voice (VOC) file loader: reads the voice data of a VOC file into
// a voice buffer, block by block.  Classic sound blocks (types 1 and 2) hold
// 8-bit unsigned mono samples that go into the buffer as they are; the newer
// blocks (type 8 before a type 1, and type 9) may hold stereo, 16-bit or
// companded samples at any rate, which are converted on the way in to the
// 8-bit unsigned mono samples at one of the card's time constants that the
// whole program works on.
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "blaster.h"
#include "resampler.h"
#include "zeb/zeb.h"

namespace zeb {

VOCHDR hr[10];

namespace {

constexpr char VOC_HEADER_TEXT[] = "Creative Voice File\x1A";
constexpr unsigned HEADER_TEXT_LENGTH = 20;
constexpr unsigned HEADER_LENGTH = 26;
constexpr std::uint32_t READ_PIECE = 65534;  // the largest piece read at once
constexpr std::uint32_t LOAD_RESERVE = 32767;
constexpr unsigned char SILENCE_VALUE = 0x7F;
constexpr std::uint16_t DSP_PLAY_8BIT = 0x14;

enum class Got { all, end, error };

// The open file, with room to give back a few bytes read ahead (after a type
// 9 block, to recognise the length some writers put in it).
struct Source {
    int handle = -1;
    unsigned char back[16] = {};
    unsigned back_length = 0;
    unsigned back_next = 0;
    long length = -1;             // the file's size (-1: not known)
    std::uint32_t from_file = 0;  // bytes the reads have delivered
};

// Of `claimed` bytes a block says it holds, those the file still has: a
// length that runs past the end of the file is never taken at its word.
std::uint32_t held_of(const Source& source, std::uint32_t claimed)
{
    if (source.length < 0)
        return claimed;
    const std::int64_t consumed = static_cast<std::int64_t>(source.from_file) - (source.back_length - source.back_next);
    const std::int64_t left = source.length - consumed;
    if (left <= 0)
        return 0;
    return left < claimed ? static_cast<std::uint32_t>(left) : claimed;
}

// Reads n bytes to dest in pieces of at most READ_PIECE bytes.  `got` counts
// what arrived; Got::end when the file ended first.
Got read_bytes(Source& source, void* dest, std::uint32_t n, std::uint32_t& got)
{
    got = 0;
    unsigned char* to = static_cast<unsigned char*>(dest);
    while (got < n && source.back_next < source.back_length)
        to[got++] = source.back[source.back_next++];
    while (got < n) {
        const std::uint32_t ask = n - got < READ_PIECE ? n - got : READ_PIECE;
        int_result = read(source.handle, to + got, ask);
        if (int_result == -1)
            return Got::error;
        if (int_result == 0)
            return Got::end;
        got += static_cast<std::uint32_t>(int_result);
        source.from_file += static_cast<std::uint32_t>(int_result);
    }
    return Got::all;
}

// Puts bytes just read back in front of the rest of the file.
void unread(Source& source, const unsigned char* bytes, unsigned n)
{
    zeb_assert(source.back_next == source.back_length && n <= sizeof source.back);
    std::memcpy(source.back, bytes, n);
    source.back_length = n;
    source.back_next = 0;
}

Got read_byte(Source& source, std::uint8_t& value)
{
    std::uint32_t got = 0;
    return read_bytes(source, &value, 1, got);
}

// A 3-byte block length, least significant byte first.
Got read_length(Source& source, std::uint32_t& length)
{
    std::uint8_t b[3];
    std::uint32_t got = 0;
    const Got r = read_bytes(source, b, 3, got);
    length = b[0] + 256u * b[1] + 65536u * b[2];
    return r;
}

// Reads n bytes and throws them away.
Got skip_bytes(Source& source, std::uint32_t n)
{
    unsigned char scratch[256];
    while (n > 0) {
        const std::uint32_t piece = n < sizeof scratch ? n : sizeof scratch;
        std::uint32_t got = 0;
        const Got r = read_bytes(source, scratch, piece, got);
        if (r != Got::all)
            return r;
        n -= piece;
    }
    return Got::all;
}

void empty_buffer(VOICEREC& v)
{
    if (v.far_ptr != nullptr)
        farfree(v.far_ptr);
    v.far_ptr = nullptr;
    v.huge_ptr = nullptr;
    v.voice_length = 0;
    v.zoom_ptr = nullptr;
    v.zoom_length = 0;
}

// Makes room for `extra` more bytes after the buffer's samples.
bool grow(VOICEREC& v, std::uint32_t extra)
{
    if (extra == 0)
        return true;
    void* p = v.far_ptr == nullptr ? farmalloc(extra) : farrealloc(v.far_ptr, v.voice_length + extra);
    if (p == nullptr)
        return false;
    v.far_ptr = static_cast<unsigned char*>(p);
    return true;
}

// Gives back the room after the buffer's samples.
void shrink_to_samples(VOICEREC& v)
{
    if (v.far_ptr == nullptr)
        return;
    if (v.voice_length == 0) {
        farfree(v.far_ptr);
        v.far_ptr = nullptr;
        return;
    }
    void* p = farrealloc(v.far_ptr, v.voice_length);
    if (p != nullptr)
        v.far_ptr = static_cast<unsigned char*>(p);
}

// Appends n samples from the file at the end of the buffer, which has room
// for them.
Got append_samples(Source& source, VOICEREC& v, std::uint32_t n)
{
    br.tc_huge_ptr = v.far_ptr + v.voice_length;
    std::uint32_t read_in = n;
    while (read_in > 0) {
        const std::uint32_t piece = read_in < READ_PIECE ? read_in : READ_PIECE;
        std::uint32_t got = 0;
        const Got r = read_bytes(source, br.tc_huge_ptr, piece, got);
        v.voice_length += got;
        br.tc_huge_ptr += got;
        if (r != Got::all)
            return r;
        read_in -= piece;
    }
    return Got::all;
}

// ---------------------------------------------------------------- newer blocks

// How the samples of a type 9 block (or of a type 1 block after a type 8)
// are coded.
enum class Codec { unsigned8, signed16, alaw, mulaw };

struct Format {
    Codec codec = Codec::unsigned8;
    unsigned channels = 1;
    double rate = 8000;  // frames per second
    unsigned frame_bytes() const
    {
        return (codec == Codec::signed16 ? 2u : 1u) * channels;
    }
};

// The codec numbers of a type 9 block.
constexpr std::uint16_t CODEC_PCM8 = 0x0000;
constexpr std::uint16_t CODEC_PCM16 = 0x0004;
constexpr std::uint16_t CODEC_ALAW = 0x0006;
constexpr std::uint16_t CODEC_MULAW = 0x0007;

// The card's time constants the program's Set Sampling Rate accepts: 1
// (3921 per second) to 225 (32258 per second).  A newer block's rate outside
// them is resampled to the nearest end.
constexpr int LOWEST_CODE = 1;
constexpr int HIGHEST_CODE = 225;
// Rates a block may state and still be taken for sound: beyond these the
// conversion to the card's range would need a ratio the resampler refuses
// (1/256 to 256), and no writer produces them.
constexpr double LOWEST_BLOCK_RATE = 16;
constexpr double HIGHEST_BLOCK_RATE = 8000000;

double code_rate(int code)
{
    return 1000000.0 / (256 - code);
}

bool rate_is_sound(double rate)
{
    return rate >= LOWEST_BLOCK_RATE && rate <= HIGHEST_BLOCK_RATE;
}

// What a newer block becomes in the voice: the time constant, and the rate to
// resample to when the block's own is beyond the card's range.
struct Target {
    std::uint8_t code = 0;
    bool resample = false;
    double rate = 0;
};

Target target_for(double rate)
{
    if (rate > code_rate(HIGHEST_CODE))
        return {HIGHEST_CODE, true, code_rate(HIGHEST_CODE)};
    if (rate < code_rate(LOWEST_CODE))
        return {LOWEST_CODE, true, code_rate(LOWEST_CODE)};
    int best = LOWEST_CODE;
    for (int c = LOWEST_CODE + 1; c <= HIGHEST_CODE; ++c) {
        if (std::fabs(code_rate(c) - rate) < std::fabs(code_rate(best) - rate))
            best = c;
    }
    return {static_cast<std::uint8_t>(best), false, code_rate(best)};
}

// G.711 expansion to the 16-bit scale.
int alaw_sample(std::uint8_t a)
{
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        t += 8;
    } else {
        t += 0x108;
        if (segment > 1)
            t <<= segment - 1;
    }
    return (a & 0x80) ? t : -t;
}

int mulaw_sample(std::uint8_t u)
{
    u = static_cast<std::uint8_t>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return (u & 0x80) ? (0x84 - t) : (t - 0x84);
}

std::uint8_t to_unsigned8(double value16)
{
    const double v = std::floor(value16 / 256.0 + 0.5) + 128.0;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Output samples a block of `frames` frames gives.
std::uint64_t output_frames(std::uint64_t frames, double from, const Target& target)
{
    if (!target.resample)
        return frames;
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) * target.rate / from));
}

// Converts the bytes of one block, fed in pieces, to the voice's samples and
// appends them to the buffer, which has room for `room` more.  Channels are
// averaged, 16-bit samples rounded to 8 bits and clipped; a rate beyond the
// card's range goes through the band-limited resampler.  A partial frame at
// the end of the block is dropped.
class BlockConverter {
public:
    BlockConverter(const Format& format, VOICEREC& v, std::uint32_t room)
        : format_(format), target_(target_for(format.rate)), v_(v), limit_(v.voice_length + room)
    {
        if (target_.resample) {
            resampler_.emplace(1, pc::Resampler::Quality::medium);
            resampler_->set_ratio(target_.rate / format_.rate);
            mono_.reserve(MONO_PIECE);
            out_.resize(OUT_PIECE);
        }
    }

    std::uint8_t code() const
    {
        return target_.code;
    }

    void feed(const unsigned char* bytes, std::size_t n)
    {
        const unsigned frame = format_.frame_bytes();
        while (n > 0) {
            if (partial_length_ == 0 && n >= frame) {
                frame_done(bytes);
                bytes += frame;
                n -= frame;
                continue;
            }
            partial_[partial_length_++] = *bytes++;
            --n;
            if (partial_length_ == frame) {
                frame_done(partial_);
                partial_length_ = 0;
            }
        }
    }

    // Flushes the resampler; the output is then the input's length at the
    // new rate, rounded (or as much as there is room for).
    void finish()
    {
        if (!resampler_)
            return;
        target_frames_ = output_frames(frames_in_, format_.rate, target_);
        run_resampler(true);
        // The converter may end a frame or two short of the rounded length:
        // the rest is the zero line.
        for (; written_ < target_frames_; ++written_)
            emit(128);
    }

private:
    static constexpr std::size_t MONO_PIECE = 8192;
    static constexpr std::size_t OUT_PIECE = 8192;

    int channel_value(const unsigned char* p) const
    {
        switch (format_.codec) {
        case Codec::unsigned8: return (p[0] - 128) * 256;
        case Codec::signed16: return static_cast<std::int16_t>(p[0] | (p[1] << 8));
        case Codec::alaw: return alaw_sample(p[0]);
        case Codec::mulaw: return mulaw_sample(p[0]);
        }
        return 0;
    }

    void frame_done(const unsigned char* frame)
    {
        const unsigned step = format_.codec == Codec::signed16 ? 2 : 1;
        long sum = 0;
        for (unsigned c = 0; c < format_.channels; ++c)
            sum += channel_value(frame + c * step);
        const double mean = static_cast<double>(sum) / format_.channels;  // 16-bit scale
        ++frames_in_;
        if (!resampler_) {
            emit(to_unsigned8(mean));
            return;
        }
        mono_.push_back(static_cast<float>(mean / 32768.0));
        if (mono_.size() >= MONO_PIECE)
            run_resampler(false);
    }

    void emit(std::uint8_t sample)
    {
        if (v_.voice_length >= limit_)
            return;
        v_.far_ptr[v_.voice_length++] = sample;
    }

    void run_resampler(bool end)
    {
        std::size_t used = 0;
        for (;;) {
            const pc::Resampler::Result r =
                resampler_->process(mono_.data() + used, mono_.size() - used, out_.data(), out_.size(), end);
            used += r.frames_used;
            for (std::size_t i = 0; i < r.frames_written; ++i) {
                if (end && written_ >= target_frames_)
                    break;
                emit(to_unsigned8(static_cast<double>(out_[i]) * 32768.0));
                ++written_;
            }
            if (r.frames_used == 0 && r.frames_written == 0)
                break;  // nothing more (or the converter failed)
            if (end ? written_ >= target_frames_ : used >= mono_.size())
                break;
        }
        mono_.clear();
    }

    Format format_;
    Target target_;
    VOICEREC& v_;
    std::uint32_t limit_;
    unsigned char partial_[2 * 255] = {};
    unsigned partial_length_ = 0;
    std::uint64_t frames_in_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t target_frames_ = 0;
    std::optional<pc::Resampler> resampler_;
    std::vector<float> mono_;
    std::vector<float> out_;
};

// Room a block of n data bytes needs in the buffer; `extra_bytes` more may
// follow (the 8 bytes after a type 9 block whose length counts 8 short).
std::uint64_t room_for(const Format& format, std::uint32_t n, std::uint32_t extra_bytes)
{
    const Target target = target_for(format.rate);
    const std::uint64_t frames = (static_cast<std::uint64_t>(n) + extra_bytes) / format.frame_bytes();
    return output_frames(frames, format.rate, target) + (target.resample ? 2 : 0);
}

// Reads n bytes of the file through the converter, in pieces.
Got convert_bytes(Source& source, BlockConverter& converter, std::uint32_t n)
{
    static constexpr std::uint32_t PIECE = 32768;
    std::vector<unsigned char> piece(n < PIECE ? n : PIECE);
    while (n > 0) {
        const std::uint32_t ask = n < PIECE ? n : PIECE;
        std::uint32_t got = 0;
        const Got r = read_bytes(source, piece.data(), ask, got);
        converter.feed(piece.data(), got);
        if (r != Got::all)
            return r;
        n -= ask;
    }
    return Got::all;
}

// The 12 bytes that open a type 9 block.
struct NewSoundHeader {
    std::uint32_t rate;
    std::uint8_t bits;
    std::uint8_t channels;
    std::uint16_t codec;
};

enum class Kind { sound, unsupported, not_sound };

// A header whose rate or channels cannot be sound is not taken for a sound
// block at all (it is passed over, as a block of an unknown type); a sound
// in a coding this loader does not convert (the ADPCM codecs, or bits that
// do not fit the codec) is refused as compressed.
Kind classify(const NewSoundHeader& h, Format& format)
{
    if (h.channels == 0 || !rate_is_sound(h.rate))
        return Kind::not_sound;
    format.channels = h.channels;
    format.rate = h.rate;
    if (h.codec == CODEC_PCM8 && h.bits == 8)
        format.codec = Codec::unsigned8;
    else if (h.codec == CODEC_PCM16 && h.bits == 16)
        format.codec = Codec::signed16;
    else if (h.codec == CODEC_ALAW && h.bits == 8)
        format.codec = Codec::alaw;
    else if (h.codec == CODEC_MULAW && h.bits == 8)
        format.codec = Codec::mulaw;
    else
        return Kind::unsupported;
    return Kind::sound;
}

// What a type 8 block says about the type 1 block after it.
struct Extended {
    Format format;
    std::uint8_t pack = 0;
};

// One load in progress: the file, the buffer and its header record, and
// what the blocks read so far say about the next ones.  Each block type has
// a function of its own that reads the block's body; a result that ends the
// load at once (the samples cannot be loaded) is left in `failed`, and the
// function then returns at once.
struct Load {
    Load(VOICEREC& voice, VOCHDR& header) : v(voice), h(header) {}

    Source source;
    VOICEREC& v;
    VOCHDR& h;
    int ret_code = SB_LOAD_OK;
    int failed = 0;  // a result that ends the load; 0 while it goes on
    bool file_loaded = false;
    // A type 8 block waiting for its type 1 block.
    std::optional<Extended> extended;
    // The coding continuation blocks carry on: none after a classic sound
    // block, that of the type 9 (or type 8 and 1) block before them.
    std::optional<Format> continued;

    Got fail(int result)
    {
        failed = result;
        return Got::error;
    }

    // The first sound block's time constant becomes the buffer's; a later
    // block with another one is still loaded, and the result says so.
    void take_code(std::uint8_t code)
    {
        if (h.scode == 0) {
            h.scode = code;
        } else if (code != h.scode) {
            ret_code = SB_LOAD_MIXED_RATES;
        }
    }

    // Appends n data bytes of the given coding: room first, then the bytes
    // converted in pieces.  `extra` bytes more may come (see type 9).
    std::optional<Got> convert_block(const Format& format, std::uint32_t n, std::uint32_t extra,
                                     std::optional<BlockConverter>& converter)
    {
        const std::uint32_t n_held = held_of(source, n);
        const std::uint32_t extra_held = held_of(source, n + extra) - n_held;
        const std::uint64_t room = room_for(format, n_held, extra_held);
        if (room > 0xFFFFFFFFu - v.voice_length || !grow(v, static_cast<std::uint32_t>(room)))
            return std::nullopt;
        converter.emplace(format, v, static_cast<std::uint32_t>(room));
        const Got r = convert_bytes(source, *converter, n_held);
        return r == Got::all && n_held < n ? Got::end : r;
    }

    // Appends n plain samples: room for what the file holds of them.
    std::optional<Got> append_block(std::uint32_t n)
    {
        const std::uint32_t held = held_of(source, n);
        if (!grow(v, held))
            return std::nullopt;
        const Got r = append_samples(source, v, held);
        return r == Got::all && held < n ? Got::end : r;
    }

    // A whole block of plain samples appended to the buffer.
    Got appended(std::uint32_t n)
    {
        const std::optional<Got> a = append_block(n);
        if (!a)
            return fail(SB_LOAD_NO_MEMORY);
        return *a;
    }

    // After a converted block: the room it did not fill given back.
    void end_block(BlockConverter& converter)
    {
        converter.finish();
        shrink_to_samples(v);
        br.tc_huge_ptr = v.far_ptr == nullptr ? nullptr : v.far_ptr + v.voice_length;
    }

    // A whole block of the given coding converted into the buffer.
    Got converted(const Format& format, std::uint32_t n)
    {
        std::optional<BlockConverter> converter;
        const std::optional<Got> c = convert_block(format, n, 0, converter);
        if (!c)
            return fail(SB_LOAD_NO_MEMORY);
        if (*c == Got::error)
            return fail(SB_LOAD_READ_ERROR);
        end_block(*converter);
        return *c;
    }

    Got sound_block(std::uint32_t length);
    Got continuation_block(std::uint32_t length);
    Got silence_block();
    Got extended_block(std::uint32_t length);
    Got new_sound_block(std::uint32_t length);
    Got tail_of_new_sound_block(BlockConverter& converter);
};

// Type 1: time constant, pack byte, samples.  A type 8 block before this
// one says how its samples are coded; its time constant and pack byte
// stand for this block's own.
Got Load::sound_block(std::uint32_t length)
{
    const std::optional<Extended> ext = extended;
    extended.reset();
    continued.reset();
    if (length < 2)
        return skip_bytes(source, length);  // no room for its time constant and pack byte
    const std::uint32_t blocksize = length - 2;
    std::uint8_t time_constant = 0, pack = 0;
    Got r = read_byte(source, time_constant);
    if (r == Got::all)
        r = read_byte(source, pack);
    if (r != Got::all)
        return r;
    if (ext) {
        if (ext->pack != 0)
            return fail(SB_LOAD_COMPRESSED);
        take_code(target_for(ext->format.rate).code);
        h.pack = 0;
        r = converted(ext->format, blocksize);
        if (failed != 0)
            return r;
        continued = ext->format;
        return r;
    }
    take_code(time_constant);
    if (pack != 0)
        return fail(SB_LOAD_COMPRESSED);
    h.pack = 0;
    return appended(blocksize);
}

// Type 2: more samples, coded as the sound block before them.
Got Load::continuation_block(std::uint32_t length)
{
    if (continued)
        return converted(*continued, length);
    return appended(length);
}

// Type 3: a period of silence (2 bytes) and its time constant.
Got Load::silence_block()
{
    std::uint8_t lo = 0, hi = 0, time_constant = 0;
    Got r = read_byte(source, lo);
    if (r == Got::all)
        r = read_byte(source, hi);
    if (r == Got::all)
        r = read_byte(source, time_constant);
    if (r != Got::all)
        return r;
    const std::uint32_t silence_period = lo + 256u * hi;
    if (!grow(v, silence_period))
        return fail(SB_LOAD_NO_MEMORY);
    if (silence_period > 0)
        setmem(v.far_ptr + v.voice_length, silence_period, SILENCE_VALUE);
    v.voice_length += silence_period;
    return r;
}

// Type 8: time constant (2 bytes, counting every channel), pack, mode (0
// mono, 1 stereo), for the type 1 block after it.  One that cannot be
// sound is passed over.
Got Load::extended_block(std::uint32_t length)
{
    extended.reset();
    if (length < 4)
        return skip_bytes(source, length);
    std::uint8_t b[4];
    std::uint32_t got = 0;
    Got r = read_bytes(source, b, 4, got);
    if (r == Got::all)
        r = skip_bytes(source, length - 4);
    if (r != Got::all)
        return r;
    const unsigned time_constant = b[0] + 256u * b[1];
    const unsigned channels = b[3] == 0 ? 1 : b[3] == 1 ? 2 : 0;
    const double rate = 256000000.0 / (65536 - time_constant) / (channels == 0 ? 1 : channels);
    if (channels == 0 || !rate_is_sound(rate))
        return r;
    Extended e;
    e.format.codec = Codec::unsigned8;
    e.format.channels = channels;
    e.format.rate = rate;
    e.pack = b[2];
    extended = e;
    return r;
}

// Type 9: rate (4 bytes), bits per sample, channels, codec (2), 4 reserved
// bytes, then the data.
Got Load::new_sound_block(std::uint32_t length)
{
    continued.reset();
    if (length < 12)
        return skip_bytes(source, length);
    std::uint8_t b[12];
    std::uint32_t got = 0;
    Got r = read_bytes(source, b, 12, got);
    if (r != Got::all)
        return r;
    const NewSoundHeader nh{
        b[0] + (b[1] << 8) + (static_cast<std::uint32_t>(b[2]) << 16) + (static_cast<std::uint32_t>(b[3]) << 24), b[4],
        b[5], static_cast<std::uint16_t>(b[6] | (b[7] << 8))};
    Format format;
    const Kind kind = classify(nh, format);
    if (kind == Kind::not_sound)
        return skip_bytes(source, length - 12);
    if (kind == Kind::unsupported)
        return fail(SB_LOAD_COMPRESSED);
    take_code(target_for(format.rate).code);
    h.pack = 0;
    std::optional<BlockConverter> converter;
    const std::optional<Got> c = convert_block(format, length - 12, 8, converter);
    if (!c)
        return fail(SB_LOAD_NO_MEMORY);
    r = *c;
    if (r == Got::error)
        return fail(SB_LOAD_READ_ERROR);
    if (r == Got::all && tail_of_new_sound_block(*converter) == Got::error)
        return fail(SB_LOAD_READ_ERROR);
    end_block(*converter);
    continued = format;
    return r;
}

// Some writers count 4 header bytes, not 12, in a type 9 block's length:
// the block's last 8 data bytes then follow it, and then the terminator
// ends the file.  Such a tail is read as data; anything else is read as
// blocks again.
Got Load::tail_of_new_sound_block(BlockConverter& converter)
{
    std::uint8_t look[10];
    std::uint32_t looked = 0;
    Got lr = read_bytes(source, look, 9, looked);
    if (lr == Got::error)
        return lr;
    const bool whole_block =  // the 8 bytes could be a block of their own
        look[0] >= 1 && look[0] <= 9 && look[1] == 4 && look[2] == 0 && look[3] == 0;
    bool tail = false;
    if (lr == Got::all && look[8] == 0 && !whole_block) {
        std::uint32_t one = 0;
        lr = read_bytes(source, look + 9, 1, one);
        if (lr == Got::error)
            return lr;
        tail = lr == Got::end;
        looked += one;
    }
    if (tail) {
        converter.feed(look, 8);
        file_loaded = true;
    } else {
        unread(source, look, looked);
    }
    return Got::all;
}

}  // namespace

int sb_load_voice_file(const char* filename, int buffer)
{
    zeb_assert(buffer >= 1 && buffer <= 8);
    Load load(vr[buffer], hr[buffer]);
    VOICEREC& v = load.v;
    VOCHDR& h = load.h;

    empty_buffer(v);
    void* dummy_space = farmalloc(LOAD_RESERVE);
    h.scode = 0;

    // Every way out: the file closed, the reserve given back, and for a
    // failure the buffer empty.
    Source& source = load.source;
    auto finish = [&](int result) {
        if (source.handle != -1) {
            int_result = close(source.handle);
            if (int_result == -1 && result != SB_LOAD_READ_ERROR) {
                result = SB_LOAD_READ_ERROR;
            }
        }
        const bool keeps_samples = result == SB_LOAD_OK || result == SB_LOAD_MIXED_RATES || result == SB_LOAD_TRUNCATED;
        if (!keeps_samples) {
            empty_buffer(v);
            br.tc_huge_ptr = nullptr;
            br.tc_register = 0;
        }
        if (dummy_space != nullptr)
            farfree(dummy_space);
        return result;
    };

    source.handle = open(filename, O_RDONLY | O_BINARY);
    if (source.handle == -1)
        return finish(SB_LOAD_OPEN_ERROR);
    source.length = filelength(source.handle);

    std::uint32_t got = 0;
    const Got header = read_bytes(source, &h, HEADER_LENGTH, got);
    if (header == Got::error)
        return finish(SB_LOAD_READ_ERROR);
    if (got < HEADER_TEXT_LENGTH || std::memcmp(h.header_string, VOC_HEADER_TEXT, HEADER_TEXT_LENGTH) != 0) {
        return finish(SB_LOAD_NO_HEADER);
    }

    bool truncated = header == Got::end;
    while (!load.file_loaded && !truncated) {
        std::uint8_t blocktype = 0;
        Got r = read_byte(source, blocktype);
        if (r == Got::error)
            return finish(SB_LOAD_READ_ERROR);
        if (r == Got::end)
            break;  // no terminator, but no block cut short either

        std::uint32_t length = 0;
        if (blocktype != 0) {
            r = read_length(source, length);
        }
        if (r == Got::all) {
            switch (blocktype) {
            case 0: load.file_loaded = true; break;
            case 1: r = load.sound_block(length); break;
            case 2: r = load.continuation_block(length); break;
            case 3: r = load.silence_block(); break;
            case 4:  // marker
            case 6:  // repeat start: nothing is repeated
                r = skip_bytes(source, 2);
                break;
            case 7:  // repeat end
                break;
            case 8: r = load.extended_block(length); break;
            case 9: r = load.new_sound_block(length); break;
            default:  // text, and the types this loader does not know
                r = skip_bytes(source, length);
                break;
            }
        }
        if (load.failed != 0)
            return finish(load.failed);
        if (r == Got::error)
            return finish(SB_LOAD_READ_ERROR);
        if (r == Got::end)
            truncated = true;
    }

    if (v.voice_length == 0)
        return finish(SB_LOAD_NO_SAMPLES);
    int ret_code = load.ret_code;
    if (truncated) {
        // Give back the room of the samples that never came.
        void* p = farrealloc(v.far_ptr, v.voice_length);
        if (p != nullptr)
            v.far_ptr = static_cast<unsigned char*>(p);
        ret_code = SB_LOAD_TRUNCATED;
    }
    v.huge_ptr = v.far_ptr;
    br.tc_register = v.voice_length;
    v.sampling_code = h.scode;
    v.pack_init = DSP_PLAY_8BIT;
    v.pack_cont = DSP_PLAY_8BIT;
    return finish(ret_code);
}

}  // namespace zeb
