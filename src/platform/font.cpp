#include "platform/font.h"

#include <cstddef>

namespace zq::pc {

namespace {
// Generated at build time from the system's console fonts (see fontgen).
#include "platform/font8.inc"
#include "platform/font14.inc"
#include "platform/font16.inc"
}  // namespace

const uint8_t* glyph(int height, uint8_t ch) {
  switch (height) {
    case 8: return &kGlyphs8[size_t(ch) * 8];
    case 14: return &kGlyphs14[size_t(ch) * 14];
    default: return &kGlyphs16[size_t(ch) * 16];
  }
}

}  // namespace zq::pc
