// The adapter's 8 by 8 text font: one byte per row, top row first, the most
// significant bit being the leftmost pixel.  Printable ASCII (32 to 126) has
// a glyph each; every other code is drawn blank.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

using Glyph = std::array<std::uint8_t, 8>;

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 8;
constexpr int kFirstGlyph = 32;
constexpr int kLastGlyph = 126;

// The glyph of character code c (0 to 255); blank where the font has none.
const Glyph& font_glyph(unsigned char c);

// The character whose glyph is exactly `rows`, or -1 when no printable
// character's glyph matches.  The blank cell gives ' '.
int font_lookup(const Glyph& rows);

// The glyph as a 64-bit key: row 0 in the most significant byte.
std::uint64_t glyph_key(const Glyph& rows);

}  // namespace pc
