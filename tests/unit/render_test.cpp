// The glyph sets, the rendered picture and PNG files.
#include <cstdio>
#include <gtest/gtest.h>

#include "harness.h"
#include "platform/font.h"
#include "platform/pc.h"
#include "platform/pngfile.h"
#include "platform/render.h"

namespace pc = zq::pc;

namespace {

int lit(int height, uint8_t ch) {
  int n = 0;
  const uint8_t* g = pc::glyph(height, ch);
  for (int r = 0; r < height; ++r) n += __builtin_popcount(g[r]);
  return n;
}

TEST(Font, EverySetHasTheCodePageShapes) {
  for (int h : {8, 14, 16}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(lit(h, ' '), 0);
    EXPECT_EQ(lit(h, 0), 0);
    EXPECT_EQ(lit(h, 219), 8 * h);                   // full block
    const uint8_t* lower = pc::glyph(h, 220);        // lower half block
    EXPECT_EQ(lower[0], 0x00);
    EXPECT_EQ(lower[h - 1], 0xFF);
    // Letters, box drawing, and the symbols some console fonts lack
    // (peseta, reversed not, infinity, intersection, identical to, the
    // pointers 16 and 17) all have ink.
    for (int ch : {int('A'), int('g'), 1, 16, 17, 158, 169, 196, 236, 239, 240, 252})
      EXPECT_GT(lit(h, uint8_t(ch)), 3) << "character " << ch;
    // '_' sits low, '^' high.
    const uint8_t* u = pc::glyph(h, '_');
    int last = -1;
    for (int r = 0; r < h; ++r) if (u[r]) last = r;
    EXPECT_GE(last, h * 2 / 3);
  }
  // The horizontal line 196 goes through the whole cell width.
  const uint8_t* line = pc::glyph(16, 196);
  bool full = false;
  for (int r = 0; r < 16; ++r) full |= line[r] == 0xFF;
  EXPECT_TRUE(full);
}

TEST(Render, TextModeCellsColoursBlinkAndCursor) {
  pc::reset();
  pc::display.cells[0][0] = pc::Cell{219, 0x1E};   // yellow block on blue
  pc::display.cells[0][1] = pc::Cell{219, 0x9C};   // blinking light red on blue
  pc::display.cells[1][2] = pc::Cell{' ', 0x47};   // red background
  pc::display.row = 3, pc::display.col = 5;
  pc::Image img;
  pc::render(pc::display, pc::RenderOptions{}, &img);
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 400);
  EXPECT_EQ(img.at(0, 0), 0xFFFF55u);
  EXPECT_EQ(img.at(8 + 7, 15), 0xFF5555u);
  EXPECT_EQ(img.at(16, 16), 0xAA0000u);
  EXPECT_EQ(img.at(639, 399), 0x000000u);
  // The cursor: an underline in the cell's foreground colour.
  EXPECT_EQ(img.at(40, 3 * 16 + 13), 0xAAAAAAu);
  EXPECT_EQ(img.at(40, 3 * 16 + 12), 0x000000u);
  pc::RenderOptions off;
  off.blink_on = false;
  off.cursor_on = false;
  pc::render(pc::display, off, &img);
  EXPECT_EQ(img.at(8 + 7, 15), 0x0000AAu);         // blinking text hidden: background
  EXPECT_EQ(img.at(0, 0), 0xFFFF55u);
  EXPECT_EQ(img.at(40, 3 * 16 + 13), 0x000000u);
}

TEST(Render, GraphicsModeThroughThePalette) {
  pc::reset();
  pc::Mode m;
  m.graphics = true, m.bios = 18, m.width = 640, m.height = 480;
  pc::display_set_mode(m);
  pc::display.pixel(10, 20) = 4;
  pc::display.palette[4] = pc::Rgb{1, 2, 3};
  pc::Image img;
  pc::render(pc::display, pc::RenderOptions{}, &img);
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 480);
  EXPECT_EQ(img.at(10, 20), 0x010203u);
  EXPECT_EQ(img.at(11, 20), 0x000000u);
  pc::reset();
}

TEST(Png, WrittenPictureReadsBackTheSame) {
  zqtest::Scratch s;
  s.enter();
  pc::Image img;
  img.width = 3, img.height = 2;
  img.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0};
  std::string error;
  ASSERT_TRUE(pc::write_png("a.png", img, &error)) << error;
  pc::Image back;
  ASSERT_TRUE(pc::read_png("a.png", &back, &error)) << error;
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.pixels, img.pixels);
  // Not a PNG, and a folder that is not there: errors, no crash.
  FILE* f = fopen("b.png", "wb");
  fputs("hello", f);
  fclose(f);
  EXPECT_FALSE(pc::read_png("b.png", &back, &error));
  EXPECT_FALSE(pc::write_png("no/such/dir/c.png", img, &error));
  EXPECT_FALSE(error.empty());
  s.leave();
}

}  // namespace
