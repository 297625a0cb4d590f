// The picture the display shows, as 0xRRGGBB pixels at the adapter's own
// resolution: text mode as 640 x 400 (80 x 25 cells of 8 x 16 pixels) in
// the 16 text colours, a graphics mode as its framebuffer through the
// current palette. Front ends scale it; screenshots write it as it is.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace zq::pc {

struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top to bottom
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

struct RenderOptions {
  bool blink_on = true;   // phase of blinking characters: true shows them, false hides them
  bool cursor_on = true;  // phase of the text cursor: true draws it where the display shows one
  bool pointer = true;    // draw the mouse pointer when the driver shows it
};

inline uint32_t rgb_value(Rgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// The size the display renders at.
void render_size(const Display& d, int* width, int* height);
// The whole picture; the image is resized to render_size.
void render(const Display& d, const RenderOptions& options, Image* out);
// Pixel rows y0..y1 only (clipped), into an image already of render_size.
void render_rows(const Display& d, const RenderOptions& options, Image* out, int y0, int y1);

// Graphics modes: the character the BIOS drew in text cell (row, col) of
// the mode's character grid, while the cell's pixels still show its glyph in
// one colour over another; -1 when they show no character (nothing written
// there, or drawn over since). `fg` and `bg` get the colours.
int cell_char(const Display& d, int row, int col, uint8_t* fg = nullptr, uint8_t* bg = nullptr);

}  // namespace zq::pc
