// Creative Voice (VOC) file loader: reads 8-bit unpacked voice data of a VOC
// file into a voice buffer, block by block.
#include <cstring>

#include "blaster.h"
#include "../zeb/zeb.h"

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

// Reads n bytes to dest in pieces of at most READ_PIECE bytes.  `got` counts
// what arrived; Got::end when the file ended first.
Got read_bytes(int handle, void* dest, std::uint32_t n, std::uint32_t& got) {
    got = 0;
    while (got < n) {
        const std::uint32_t ask = n - got < READ_PIECE ? n - got : READ_PIECE;
        int_result = read(handle, static_cast<unsigned char*>(dest) + got, ask);
        if (int_result == -1) return Got::error;
        if (int_result == 0) return Got::end;
        got += static_cast<std::uint32_t>(int_result);
    }
    return Got::all;
}

Got read_byte(int handle, std::uint8_t& value) {
    std::uint32_t got = 0;
    return read_bytes(handle, &value, 1, got);
}

// A 3-byte block length, least significant byte first.
Got read_length(int handle, std::uint32_t& length) {
    std::uint8_t b[3];
    std::uint32_t got = 0;
    const Got r = read_bytes(handle, b, 3, got);
    length = b[0] + 256u * b[1] + 65536u * b[2];
    return r;
}

// Reads n bytes and throws them away.
Got skip_bytes(int handle, std::uint32_t n) {
    unsigned char scratch[256];
    while (n > 0) {
        const std::uint32_t piece = n < sizeof scratch ? n : sizeof scratch;
        std::uint32_t got = 0;
        const Got r = read_bytes(handle, scratch, piece, got);
        if (r != Got::all) return r;
        n -= piece;
    }
    return Got::all;
}

void empty_buffer(VOICEREC& v) {
    if (v.far_ptr != nullptr) farfree(v.far_ptr);
    v.far_ptr = nullptr;
    v.huge_ptr = nullptr;
    v.voice_length = 0;
    v.zoom_ptr = nullptr;
    v.zoom_length = 0;
}

// Makes room for `extra` more bytes after the buffer's samples.
bool grow(VOICEREC& v, std::uint32_t extra) {
    if (extra == 0) return true;
    void* p = v.far_ptr == nullptr ? farmalloc(extra) : farrealloc(v.far_ptr, v.voice_length + extra);
    if (p == nullptr) return false;
    v.far_ptr = static_cast<unsigned char*>(p);
    return true;
}

// Appends n samples from the file at the end of the buffer, which has room
// for them.
Got append_samples(int handle, VOICEREC& v, std::uint32_t n) {
    br.tc_huge_ptr = v.far_ptr + v.voice_length;
    std::uint32_t read_in = n;
    while (read_in > 0) {
        const std::uint32_t piece = read_in < READ_PIECE ? read_in : READ_PIECE;
        std::uint32_t got = 0;
        const Got r = read_bytes(handle, br.tc_huge_ptr, piece, got);
        v.voice_length += got;
        br.tc_huge_ptr += got;
        if (r != Got::all) return r;
        read_in -= piece;
    }
    return Got::all;
}

}  // namespace

int sb_load_voice_file(const char* filename, int buffer) {
    zeb_assert(buffer >= 1 && buffer <= 8);
    VOICEREC& v = vr[buffer];
    VOCHDR& h = hr[buffer];
    int ret_code = SB_LOAD_OK;

    empty_buffer(v);
    void* dummy_space = farmalloc(LOAD_RESERVE);
    h.scode = 0;

    // Every way out: the file closed, the reserve given back, and for a
    // failure the buffer empty.
    int handle = -1;
    auto finish = [&](int result) {
        if (handle != -1) {
            int_result = close(handle);
            if (int_result == -1 && result != SB_LOAD_READ_ERROR) {
                result = SB_LOAD_READ_ERROR;
            }
        }
        const bool keeps_samples =
            result == SB_LOAD_OK || result == SB_LOAD_MIXED_RATES || result == SB_LOAD_TRUNCATED;
        if (!keeps_samples) {
            empty_buffer(v);
            br.tc_huge_ptr = nullptr;
            br.tc_register = 0;
        }
        if (dummy_space != nullptr) farfree(dummy_space);
        return result;
    };

    handle = open(filename, O_RDONLY | O_BINARY);
    if (handle == -1) return finish(SB_LOAD_OPEN_ERROR);

    std::uint32_t got = 0;
    const Got header = read_bytes(handle, &h, HEADER_LENGTH, got);
    if (header == Got::error) return finish(SB_LOAD_READ_ERROR);
    if (got < HEADER_TEXT_LENGTH || std::memcmp(h.header_string, VOC_HEADER_TEXT, HEADER_TEXT_LENGTH) != 0) {
        return finish(SB_LOAD_NO_HEADER);
    }

    bool truncated = header == Got::end;
    bool file_loaded = false;
    while (!file_loaded && !truncated) {
        std::uint8_t blocktype = 0;
        Got r = read_byte(handle, blocktype);
        if (r == Got::error) return finish(SB_LOAD_READ_ERROR);
        if (r == Got::end) break;  // no terminator, but no block cut short either

        std::uint32_t length = 0;
        if (blocktype != 0) {
            r = read_length(handle, length);
        }
        if (r == Got::all) {
            switch (blocktype) {
            case 0:
                file_loaded = true;
                break;
            case 1: {
                if (length < 2) {  // no room for its time constant and pack byte
                    r = skip_bytes(handle, length);
                    break;
                }
                const std::uint32_t blocksize = length - 2;
                std::uint8_t time_constant = 0, pack = 0;
                r = read_byte(handle, time_constant);
                if (r == Got::all) r = read_byte(handle, pack);
                if (r != Got::all) break;
                if (h.scode == 0) {
                    h.scode = time_constant;
                } else if (time_constant != h.scode) {
                    ret_code = SB_LOAD_MIXED_RATES;
                }
                if (pack != 0) return finish(SB_LOAD_COMPRESSED);
                h.pack = 0;
                if (!grow(v, blocksize)) return finish(SB_LOAD_NO_MEMORY);
                r = append_samples(handle, v, blocksize);
                break;
            }
            case 2:
                if (!grow(v, length)) return finish(SB_LOAD_NO_MEMORY);
                r = append_samples(handle, v, length);
                break;
            case 3: {
                std::uint8_t lo = 0, hi = 0, time_constant = 0;
                r = read_byte(handle, lo);
                if (r == Got::all) r = read_byte(handle, hi);
                if (r == Got::all) r = read_byte(handle, time_constant);
                if (r != Got::all) break;
                const std::uint32_t silence_period = lo + 256u * hi;
                if (!grow(v, silence_period)) return finish(SB_LOAD_NO_MEMORY);
                if (silence_period > 0) setmem(v.far_ptr + v.voice_length, silence_period, SILENCE_VALUE);
                v.voice_length += silence_period;
                break;
            }
            case 4:  // marker
            case 6:  // repeat start: nothing is repeated
                r = skip_bytes(handle, 2);
                break;
            case 7:  // repeat end
                break;
            default:  // text, and the types this loader does not know
                r = skip_bytes(handle, length);
                break;
            }
        }
        if (r == Got::error) return finish(SB_LOAD_READ_ERROR);
        if (r == Got::end) truncated = true;
    }

    if (v.voice_length == 0) return finish(SB_LOAD_NO_SAMPLES);
    if (truncated) {
        // Give back the room of the samples that never came.
        void* p = farrealloc(v.far_ptr, v.voice_length);
        if (p != nullptr) v.far_ptr = static_cast<unsigned char*>(p);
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
