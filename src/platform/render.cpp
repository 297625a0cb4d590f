/*
 * Paints a display's state into 0xRRGGBB pixels, and recognises characters in a graphics
 * framebuffer. render sizes and clears the image, then passes its full height to render_rows,
 * which checks the size, clips the range and picks the text or graphics painter. The painters
 * rebuild each requested row from the display alone, so a band can be redrawn by itself. They rely
 * on render_rows for valid rows and a matching image.
 */
#include "platform/render.h"

#include <algorithm>

#include "platform/font.h"
#include "platform/mouse.h"

namespace zq::pc {

namespace {

constexpr int kTextCellH = 16;
// The underline cursor: scan lines 13 and 14 of a 16-line cell.
constexpr int kCursorTop = 13, kCursorBottom = 14;
// The graphics pointer: an arrow 11 rows high, outlined.
constexpr int kArrowRows = 11;
// In row r of the arrow, columns 0..arrow_width(r)-1 are covered.
inline int arrow_width(int r) { return r < 8 ? r + 1 : 11 - r; }

void text_rows(const Display& d, const RenderOptions& o, Image* out, int y0, int y1) {
  int pr = -1, pc = -1;
  if (o.pointer && d.pointer.shown) pr = d.pointer.y / 8, pc = d.pointer.x / 8;
  for (int y = y0; y <= y1; ++y) {
    int row = y / kTextCellH, line = y % kTextCellH;
    uint32_t* dst = &out->pixels[size_t(y) * size_t(out->width)];
    bool cursor_line = o.cursor_on && d.cursor_visible && row == d.row && line >= kCursorTop &&
                       line <= kCursorBottom;
    for (int col = 0; col < kCols; ++col) {
      // The pointer's cell as the driver's masks make it.
      Cell cell = row == pr && col == pc ? pointer_cell(d.pointer, d.cells[row][col]) : d.cells[row][col];
      uint8_t attr = cell.attr;
      uint32_t fg = rgb_value(kTextColors[attr & 15]);
      // Three bits only, because bit 7 is the blink flag: 0x9E is colour 14 on colour 1, blinking.
      uint32_t bg = rgb_value(kTextColors[(attr >> 4) & 7]);
      uint8_t bits = glyph(kTextCellH, cell.ch)[line];
      if ((attr & 0x80) && !o.blink_on) bits = 0;
      // Set after the blink test, so the cursor stays solid over a hidden character.
      if (cursor_line && col == d.col) bits = 0xFF;
      for (int b = 0; b < 8; ++b) dst[col * 8 + b] = bits & (0x80 >> b) ? fg : bg;
    }
  }
}

void graphics_rows(const Display& d, const RenderOptions& o, Image* out, int y0, int y1) {
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = rgb_value(d.palette[i]);
  int w = d.mode.width;
  for (int y = y0; y <= y1; ++y) {
    const uint8_t* src = &d.pixels[size_t(y) * size_t(w)];
    uint32_t* dst = &out->pixels[size_t(y) * size_t(out->width)];
    for (int x = 0; x < w; ++x) dst[x] = colours[src[x] & 15];
  }
  // Drawn last, over the finished rows. Moving the pointer means redrawing its old rows too.
  if (!(o.pointer && d.pointer.shown)) return;
  // The arrow: white inside, black outline, its tip at the pointer position.
  for (int r = 0; r < kArrowRows; ++r) {
    int y = d.pointer.y + r;
    if (y < y0 || y > y1 || y < 0 || y >= d.mode.height) continue;
    int n = arrow_width(r);
    for (int c = 0; c < n; ++c) {
      int x = d.pointer.x + c;
      if (x < 0 || x >= w) continue;
      // Row 5 is 6 wide: columns 0 and 5 are black, 1 to 4 white.
      bool edge = c == 0 || c == n - 1 || r == kArrowRows - 1;
      out->pixels[size_t(y) * size_t(out->width) + size_t(x)] = edge ? 0x000000 : 0xFFFFFF;
    }
  }
}

}  // namespace

int cell_char(const Display& d, int row, int col, uint8_t* fg, uint8_t* bg) {
  const Mode& m = d.mode;
  if (!m.graphics || m.cell_w != 8 || row < 0 || col < 0 || row >= m.rows() || col >= m.cols()) return -1;
  if (row >= kMaxTextRows || col >= kCols || d.pixels.size() < size_t(m.width) * size_t(m.height)) return -1;
  uint8_t ch = d.gchars[row][col];
  if (ch == 0) return -1;
  // The pixels must still show the glyph: its set bits in one colour, the
  // others in one other colour.
  const uint8_t* g = glyph(m.cell_h, ch);
  int f = -1, b = -1;
  for (int r = 0; r < m.cell_h; ++r) {
    const uint8_t* p = &d.pixels[size_t(row * m.cell_h + r) * size_t(m.width) + size_t(col * 8)];
    for (int x = 0; x < 8; ++x) {
      // The glyph bit picks the slot; its first pixel sets the colour, and later ones must match.
      int& want = g[r] & (0x80 >> x) ? f : b;
      if (want < 0) want = p[x];
      else if (want != p[x]) return -1;
    }
  }
  // Both kinds of bit occur but share one colour, so no shape is visible.
  if (f >= 0 && f == b) return -1;
  // A glyph with no set bits leaves f at -1, so both outputs get the one colour found.
  if (fg) *fg = uint8_t(f < 0 ? b : f);
  if (bg) *bg = uint8_t(b < 0 ? f : b);
  return ch;
}

void render_size(const Display& d, int* width, int* height) {
  if (d.mode.graphics) *width = d.mode.width, *height = d.mode.height;
  else *width = kCols * 8, *height = kRows * kTextCellH;
}

void render_rows(const Display& d, const RenderOptions& options, Image* out, int y0, int y1) {
  int w, h;
  render_size(d, &w, &h);
  if (out->width != w || out->height != h || out->pixels.size() != size_t(w) * size_t(h)) return;
  y0 = std::max(y0, 0);
  y1 = std::min(y1, h - 1);
  if (y0 > y1) return;
  // With too short a framebuffer nothing is painted, and render's image stays black.
  if (d.mode.graphics && d.pixels.size() >= size_t(w) * size_t(h)) graphics_rows(d, options, out, y0, y1);
  else if (!d.mode.graphics) text_rows(d, options, out, y0, y1);
}

void render(const Display& d, const RenderOptions& options, Image* out) {
  render_size(d, &out->width, &out->height);
  out->pixels.assign(size_t(out->width) * size_t(out->height), 0);
  render_rows(d, options, out, 0, out->height - 1);
}

}  // namespace zq::pc
