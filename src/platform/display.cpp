#include "platform/display.h"

#include <cstring>

namespace zq::pc {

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
inline void touchcursor() { ++display.generation; }
}  // namespace

void display_set_mode(const Mode& mode) {
  display.mode = mode;
  for (auto& row : display.cells)
    for (auto& cell : row) cell = Cell{};
  if (mode.graphics) display.pixels.assign(size_t(mode.width) * size_t(mode.height), 0);
  else display.pixels.clear();
  std::memcpy(display.palette, kTextColors, sizeof display.palette);
  display.row = display.col = 0;
  display.touch_all();
}

void display_reset() {
  display_set_mode(Mode{});
  display.cursor_visible = true;
  display.pointer = Pointer{};
}

// ---- BIOS video ---------------------------------------------------------------
void bios_set_cursor(int row, int col) {
  display.row = row & 0xFF;
  display.col = col & 0xFF;
  touchcursor();
}

void bios_read_cursor(int* row, int* col) {
  *row = display.row;
  *col = display.col;
}

void bios_scroll_up(int lines, int r0, int c0, int r1, int c1, uint8_t attr) {
  r0 = clip(r0 & 0xFF, 0, kRows - 1);
  r1 = clip(r1 & 0xFF, 0, kRows - 1);
  c0 = clip(c0 & 0xFF, 0, kCols - 1);
  c1 = clip(c1 & 0xFF, 0, kCols - 1);
  if (r0 > r1 || c0 > c1) return;
  int height = r1 - r0 + 1;
  if (lines <= 0 || lines >= height) lines = height;  // 0: blank the window
  int width = c1 - c0 + 1;
  for (int r = r0; r + lines <= r1; ++r)
    std::memcpy(&display.cells[r][c0], &display.cells[r + lines][c0], sizeof(Cell) * width);
  for (int r = r1 - lines + 1; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) display.cells[r][c] = Cell{' ', attr};
  touchrows(r0, r1);
}

void bios_write_char_attr(uint8_t ch, uint8_t attr) {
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
  int r = display.row < kRows ? display.row : kRows - 1;
  int c = display.col < kCols ? display.col : kCols - 1;
  switch (ch) {
    case 7: return;  // the bell makes a sound, nothing moves
    case 8: if (c > 0) --c; break;
    case 10: ++r; break;
    case 13: c = 0; break;
    default:
      display.cells[r][c].ch = ch;
      touchrows(r, r);
      if (++c == kCols) { c = 0; ++r; }
  }
  if (r == kRows) {
    uint8_t attr = display.cells[kRows - 1][c].attr;
    bios_scroll_up(1, 0, 0, kRows - 1, kCols - 1, attr);
    r = kRows - 1;
  }
  display.row = r;
  display.col = c;
  touchcursor();
}

}  // namespace zq::pc
