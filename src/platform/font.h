// The character glyphs of the emulated display adapter: code page 437 in
// cells 8 pixels wide and 8, 14 or 16 rows high (the CGA, EGA and VGA sets).
#pragma once
#include <cstdint>

namespace zq::pc {

// The glyph of character ch in the set of the given height (8, 14 or 16;
// any other height gets the 16-row set): `height` bytes, top row first,
// bit 7 the leftmost pixel.
const uint8_t* glyph(int height, uint8_t ch);

}  // namespace zq::pc
