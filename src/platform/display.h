// The emulated display adapter: the one truth of what the screen shows.
// Front ends present it, dumps and screenshots read it, the BIOS video
// services and the graphics kit write it. Nothing here knows about the
// interpreter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq::pc {

// Text mode page 0.
inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
// The largest graphics mode (640 x 480) bounds the framebuffer.
inline constexpr int kMaxWidth = 640;
inline constexpr int kMaxHeight = 480;
// Text rows of the tallest graphics mode (640 x 480 in 16-row cells).
inline constexpr int kMaxTextRows = 30;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The current video mode. Text mode is 80 x 25 cells of 8 x 16 pixels; a
// graphics mode has its pixels in the framebuffer and draws characters in
// cells of cell_w x cell_h pixels.
struct Mode {
  bool graphics = false;
  int bios = 3;             // BIOS mode number (3: colour text 80 x 25)
  int width = 640, height = 400;
  int colors = 16;
  int cell_w = 8, cell_h = 16;
  int cols() const { return width / cell_w; }
  int rows() const { return height / cell_h; }
};

// The mouse pointer as the driver draws it: over the picture, never in the
// cells or the framebuffer (platform/mouse.h). Changes of the pointer do not
// bump `generation`: a front end compares it with the pointer it drew.
struct Pointer {
  bool shown = false;
  int x = 0, y = 0;  // driver coordinates (text mode: 640 x 200, 8 x 8 per cell)
  // Text mode: the cell under the pointer shows (cell AND screen_mask) XOR
  // pointer_mask, character in the low byte, attribute in the high byte
  // (pointer_cell in platform/mouse.h). These are the driver's defaults.
  uint16_t screen_mask = 0x77FF, pointer_mask = 0x7700;
  bool operator==(const Pointer& o) const {
    return shown == o.shown && x == o.x && y == o.y && screen_mask == o.screen_mask &&
           pointer_mask == o.pointer_mask;
  }
  bool operator!=(const Pointer& o) const { return !(*this == o); }
};

struct Display {
  Mode mode;
  Cell cells[kRows][kCols];       // text mode
  int row = 0, col = 0;           // cursor, 0-based; the BIOS keeps 8-bit values
  bool cursor_visible = true;     // cursor shape: normal underline, or hidden
  std::vector<uint8_t> pixels;    // graphics modes: width x height colour numbers
  Rgb palette[16];                // what each colour number shows now
  // Graphics modes: the adapter's colour hardware behind `palette`. Colour
  // number i shows entry palette_regs[i] of the colour table `dac` (6 bits a
  // component: the VGA's table; on an EGA the fixed colours its monitor
  // shows for each register value). display_apply_palette recomputes
  // `palette` from them.
  uint8_t palette_regs[16] = {};
  Rgb dac[256];
  // Graphics modes: the character the BIOS last drew in each text cell (0
  // for none), so that text can be read back where the pixels still show it.
  uint8_t gchars[kMaxTextRows][kCols] = {};
  Pointer pointer;
  // Bumped on every change. Rows changed since a front end last took them:
  // text rows in text mode, pixel rows in a graphics mode (inclusive span,
  // empty when dirty_top > dirty_bottom).
  uint32_t generation = 0;
  int dirty_top = 0, dirty_bottom = -1;
  // BEL characters written to the console: a front end with a speaker beeps
  // once for each it has not heard yet.
  uint32_t bells = 0;

  // Something in rows y0..y1 (of the current mode's unit) changed.
  void touch(int y0, int y1) {
    ++generation;
    if (y0 < dirty_top || dirty_top > dirty_bottom) dirty_top = y0;
    if (y1 > dirty_bottom) dirty_bottom = y1;
  }
  void touch_all() { touch(0, (mode.graphics ? mode.height : kRows) - 1); }
  // The changed span since the last call, for the one front end presenting it.
  bool take_dirty(int* y0, int* y1) {
    if (dirty_top > dirty_bottom) return false;
    *y0 = dirty_top, *y1 = dirty_bottom;
    dirty_top = 0, dirty_bottom = -1;
    return true;
  }
  uint8_t& pixel(int x, int y) { return pixels[size_t(y) * size_t(mode.width) + size_t(x)]; }
};
extern Display display;

// The 16 colours of the text attributes (and of the default graphics palette).
extern const Rgb kTextColors[16];

// Text mode 3 at power-on: blank cells, cursor home, default palette.
void display_reset();
// Set a mode as the BIOS does: the screen of the new mode is cleared (the
// framebuffer to colour 0, or the cells to blanks in attribute 7), the cursor
// goes home, the palette is the default one.
void display_set_mode(const Mode& mode);

// `palette` from `palette_regs` and `dac` (graphics modes).
void display_apply_palette();
// A 6-bit colour component shown at 8 bits.
inline uint8_t dac_to_8bit(uint8_t v) { return uint8_t((v & 63) * 255 / 63); }

// Graphics modes: character `ch` of the mode's glyph set at pixel (x, y),
// its set pixels in `color` (exclusive-or when `xor_mode`), its other pixels
// colour 0 unless `xor_mode`; clipped to the screen.
void display_draw_glyph(int x, int y, uint8_t ch, int color, bool xor_mode);

// ---- BIOS video, page 0 (interrupt 10h) -------------------------------------
void bios_set_cursor(int row, int col);                       // function 02h
void bios_read_cursor(int* row, int* col);                    // function 03h
// Function 06h: scroll the rectangle up by `lines` (0 blanks it), filling
// with `attr` (in a graphics mode: pixels of that colour). Coordinates are
// clipped to the screen's rows and columns (in a graphics mode those of its
// character cells).
void bios_scroll_up(int lines, int r0, int c0, int r1, int c1, uint8_t attr);
// Function 09h, once, the cursor stays; in a graphics mode the glyph is drawn
// (display_draw_glyph) in colour attr & 7Fh, exclusive-or when bit 7 is set.
void bios_write_char_attr(uint8_t ch, uint8_t attr);
void bios_set_cursor_visible(bool on);                        // function 01h
// Teletype output as DOS does it for the console: CR, LF, BS, BEL, scrolling
// the whole screen at the bottom; the cell keeps its attribute.
void bios_teletype(uint8_t ch);

}  // namespace zq::pc
