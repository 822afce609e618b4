// The VOC writer of the Save command, on its own so that it can be used on
// any stream.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zeb {

// Samples go to the file in pieces of this many bytes.
constexpr std::uint32_t SAVE_PIECE = 32767;

// Write a whole VOC file to fp: the 26-byte header, one sound data block
// holding the length samples from address with the given sampling code, and
// the terminator.  Every output call is checked; 0 when all succeeded, -1 at
// the first that failed (the rest is then not written).  fp stays open.
int save_write_voc(std::FILE* fp, const unsigned char* address, std::uint32_t length, std::uint8_t sampling_code);

}  // namespace zeb
