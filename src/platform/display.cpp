/*
 * Keeps the one shared screen state up to date for mode changes, palette changes and BIOS-style
 * text output. Text mode writes character cells, while graphics modes draw glyphs into the
 * framebuffer and record the characters in a parallel grid. Teletype output and scrolling work in
 * character rows in both modes and branch on the current mode. Screen changes bump the generation
 * counter and widen the dirty span, counted in text rows or pixel rows by mode, so a mode must be
 * set before drawing.
 */
#include "platform/display.h"

#include <algorithm>
#include <cstring>

#include "platform/font.h"

namespace zq::pc {

// Its palette starts all black; display_set_mode loads the default colours.
Display display;

const Rgb kTextColors[16] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

namespace {
inline int clip(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline void touchrows(int r0, int r1) { display.touch(r0, r1); }
// Counts a change but leaves the dirty rows alone, since moving or hiding the cursor alters no
// cell or pixel.
inline void touchcursor() { ++display.generation; }
}  // namespace

// The mode is stored first because touch_all picks its row unit from it. palette_regs and dac stay
// untouched, so a later display_apply_palette replaces the default colours loaded here.
void display_set_mode(const Mode& mode) {
  display.mode = mode;
  for (auto& row : display.cells)
    for (auto& cell : row) cell = Cell{};
  std::memset(display.gchars, 0, sizeof display.gchars);
  if (mode.graphics) display.pixels.assign(size_t(mode.width) * size_t(mode.height), 0);
  else display.pixels.clear();
  std::memcpy(display.palette, kTextColors, sizeof display.palette);
  display.row = display.col = 0;
  display.touch_all();
}

void display_apply_palette() {
  for (int i = 0; i < 16; ++i) {
    // Two lookups: colour number to register value, then to a 6-bit table entry. A component of 42
    // becomes 42 * 255 / 63 = 170.
    const Rgb& c = display.dac[display.palette_regs[i]];
    display.palette[i] = Rgb{dac_to_8bit(c.r), dac_to_8bit(c.g), dac_to_8bit(c.b)};
  }
  display.touch_all();
}

void display_reset() {
  display_set_mode(Mode{});
  display.cursor_visible = true;
  display.pointer = Pointer{};
}

// ---- BIOS video ---------------------------------------------------------------
void bios_set_cursor(int row, int col) {
  // Only eight bits are kept, so -1 becomes 255, a position off the screen that the writing
  // functions must handle.
  display.row = row & 0xFF;
  display.col = col & 0xFF;
  touchcursor();
}

void bios_read_cursor(int* row, int* col) {
  *row = display.row;
  *col = display.col;
}

void display_draw_glyph(int x, int y, uint8_t ch, int color, bool xor_mode) {
  const Mode& m = display.mode;
  if (!m.graphics) return;
  const uint8_t* g = glyph(m.cell_h, ch);
  // The mask works as a modulo because the colour count is a power of two: with 16 colours, 0x1F
  // becomes 15.
  uint8_t c = uint8_t(color & (m.colors - 1));
  // Both stay -1 when every glyph row falls above or below the screen, and then nothing is marked
  // dirty.
  int top = -1, bottom = -1;
  for (int r = 0; r < m.cell_h; ++r) {
    int py = y + r;
    if (py < 0 || py >= m.height) continue;
    if (top < 0) top = py;
    bottom = py;
    uint8_t* row = &display.pixel(0, py);
    for (int b = 0; b < 8; ++b) {
      int px = x + b;
      if (px < 0 || px >= m.width) continue;
      // Bit 7 is the leftmost pixel.
      bool on = g[r] & (0x80 >> b);
      if (xor_mode) {
        // Drawing the same glyph twice this way restores the picture.
        if (on) row[px] ^= c;
      } else {
        row[px] = on ? c : 0;
      }
    }
  }
  if (top >= 0) display.touch(top, bottom);
}

namespace {
// A graphics mode's text rows and columns as the BIOS counts them.
inline int textrows() { return display.mode.graphics ? display.mode.rows() : kRows; }
inline int textcols() { return display.mode.graphics ? display.mode.cols() : kCols; }

// Graphics modes: the cell rectangle scrolled by pixel rows, the uncovered
// rows filled with colour `attr`.
void scroll_pixels(int lines, int r0, int c0, int r1, int c1, uint8_t attr) {
  const Mode& m = display.mode;
  int ch = m.cell_h, x0 = c0 * m.cell_w, w = (c1 - c0 + 1) * m.cell_w;
  int y0 = r0 * ch, y1 = (r1 + 1) * ch - 1, shift = lines * ch;
  if (y1 >= m.height) y1 = m.height - 1;
  if (x0 + w > m.width) w = m.width - x0;
  // Runs top down so each source row is read before it is overwritten. With 16-pixel cells, one
  // line over pixel rows 0 to 479 copies 16..479 to 0..463, then fills 464..479.
  for (int y = y0; y + shift <= y1; ++y) std::memmove(&display.pixel(x0, y), &display.pixel(x0, y + shift), size_t(w));
  uint8_t fill = uint8_t(attr & (m.colors - 1));
  for (int y = std::max(y0, y1 - shift + 1); y <= y1; ++y) std::memset(&display.pixel(x0, y), fill, size_t(w));
  // The characters drawn there move along.
  int cols = std::min(c1, kCols - 1) - c0 + 1;
  // Lowered only after the pixels are done, to stay within the rows of gchars.
  r1 = std::min(r1, kMaxTextRows - 1);
  for (int r = r0; r <= r1; ++r) {
    if (r + lines <= r1) std::memcpy(&display.gchars[r][c0], &display.gchars[r + lines][c0], size_t(cols));
    else std::memset(&display.gchars[r][c0], 0, size_t(cols));
  }
  display.touch(y0, y1);
}
}  // namespace

void bios_scroll_up(int lines, int r0, int c0, int r1, int c1, uint8_t attr) {
  int rows = textrows(), cols = textcols();
  r0 = clip(r0 & 0xFF, 0, rows - 1);
  r1 = clip(r1 & 0xFF, 0, rows - 1);
  c0 = clip(c0 & 0xFF, 0, cols - 1);
  c1 = clip(c1 & 0xFF, 0, cols - 1);
  if (r0 > r1 || c0 > c1) return;
  int height = r1 - r0 + 1;
  // From here lines is between 1 and height, so the copies never overlap and a count too large
  // also blanks the window.
  if (lines <= 0 || lines >= height) lines = height;  // 0: blank the window
  if (display.mode.graphics) {
    scroll_pixels(lines, r0, c0, r1, c1, attr);
    return;
  }
  int width = c1 - c0 + 1;
  for (int r = r0; r + lines <= r1; ++r)
    std::memcpy(&display.cells[r][c0], &display.cells[r + lines][c0], sizeof(Cell) * width);
  for (int r = r1 - lines + 1; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) display.cells[r][c] = Cell{' ', attr};
  touchrows(r0, r1);
}

void bios_write_char_attr(uint8_t ch, uint8_t attr) {
  if (display.mode.graphics) {
    // Graphics modes: the glyph in the attribute's colour, exclusive-or
    // when bit 7 is set, its other pixels colour 0.
    if (display.row < textrows() && display.col < textcols() && display.row < kMaxTextRows && display.col < kCols) {
      display.gchars[display.row][display.col] = ch;
      display_draw_glyph(display.col * display.mode.cell_w, display.row * display.mode.cell_h, ch, attr & 0x7F,
                         attr & 0x80);
    }
    return;
  }
  if (display.row < kRows && display.col < kCols) {
    display.cells[display.row][display.col] = Cell{ch, attr};
    touchrows(display.row, display.row);
  }
}

void bios_set_cursor_visible(bool on) {
  display.cursor_visible = on;
  touchcursor();
}

void bios_teletype(uint8_t ch) {
  const int rows = textrows(), cols = textcols();
  // An off-screen cursor is pulled back to the last row or column before output.
  int r = display.row < rows ? display.row : rows - 1;
  int c = display.col < cols ? display.col : cols - 1;
  bool graphics = display.mode.graphics;
  switch (ch) {
    // Returns before the cursor is stored, so even an off-screen position is kept.
    case 7: ++display.bells; return;  // the bell makes a sound, nothing moves
    // Moves left without erasing, and stops at column 0.
    case 8: if (c > 0) --c; break;
    case 10: ++r; break;
    case 13: c = 0; break;
    default:
      if (graphics) {
        // Graphics modes: in the usual text colour.
        display_draw_glyph(c * display.mode.cell_w, r * display.mode.cell_h, ch, 7, false);
        if (r < kMaxTextRows && c < kCols) display.gchars[r][c] = ch;
      } else {
        display.cells[r][c].ch = ch;
        touchrows(r, r);
      }
      // Wraps at once: a character in the last column leaves the cursor at the start of the next
      // row.
      if (++c == cols) { c = 0; ++r; }
  }
  // One character adds at most one row, so a single-line scroll is enough.
  if (r == rows) {
    // Read before scrolling: the new blank line takes the attribute of the bottom row at the
    // cursor's new column.
    uint8_t attr = graphics ? 0 : display.cells[kRows - 1][c].attr;
    bios_scroll_up(1, 0, 0, rows - 1, cols - 1, attr);
    r = rows - 1;
  }
  display.row = r;
  display.col = c;
  touchcursor();
}

}  // namespace zq::pc
