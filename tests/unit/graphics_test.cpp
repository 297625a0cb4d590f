// The graphics statements and functions, run as programs, checked on the
// pixels and the screen state they leave.
#include <cmath>
#include <string>
#include <gtest/gtest.h>

#include "console/console.h"
#include "graphics/graphics.h"
#include "harness.h"
#include "platform/gfx.h"
#include "platform/pc.h"
#include "storage/storage.h"

namespace zq {
namespace {

using zqtest::run_source;
namespace gfx = pc::gfx;

int px(int x, int y) { return pc::display.pixel(x, y); }
float r(unsigned n) { return runtimedvars[n]; }

class Graphics : public ::testing::Test {
 protected:
  void TearDown() override { pc::set_adapter(pc::Adapter::VGA); }
};

TEST_F(Graphics, ScreenModesByAdapter) {
  struct Case {
    pc::Adapter adapter;
    int mode;
    unsigned status;
    int width, height, cell, rows, topf;
  } cases[] = {
      {pc::Adapter::VGA, 12, 0, 640, 480, 16, 30, 16},   {pc::Adapter::VGA, 9, 0, 640, 350, 14, 25, 15},
      {pc::Adapter::VGA, 8, 0, 640, 200, 8, 25, 15},     {pc::Adapter::VGA, 2, 0, 640, 200, 8, 25, 15},
      {pc::Adapter::EGA, 12, 1023, 0, 0, 0, 0, 0},       {pc::Adapter::EGA, 9, 0, 640, 350, 14, 25, 15},
      {pc::Adapter::EGA, 2, 0, 640, 200, 8, 25, 15},     {pc::Adapter::CGA, 8, 1023, 0, 0, 0, 0, 0},
      {pc::Adapter::CGA, 2, 0, 640, 200, 8, 25, 15},     {pc::Adapter::VGA, 7, 1023, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    pc::set_adapter(c.adapter);
    zqtest::Result res = run_source("SCREEN " + std::to_string(c.mode) + ", 0, 0, 0\nEND\n");
    EXPECT_EQ(unsigned(res.status), c.status);
    if (c.status) continue;
    EXPECT_EQ(pc::display.mode.width, c.width);
    EXPECT_EQ(pc::display.mode.height, c.height);
    EXPECT_EQ(imybitx, c.width);
    EXPECT_EQ(imybity, c.height);
    EXPECT_EQ(charysize, c.cell);
    EXPECT_EQ(charxsize, 8);
    EXPECT_EQ(imaxrow, c.rows);
    EXPECT_EQ(imaxcol, 80);
    EXPECT_EQ(topcolorf, c.topf);
  }
}

TEST_F(Graphics, ScreenFailureTrappedLeavesTheStateAndScreen1000) {
  pc::set_adapter(pc::Adapter::EGA);
  run_source("SCREEN 9, 0, 0, 0\nPSET 0, 5, 5, 3\nTRAP 5\nSCREEN 12, 0, 0, 0\nEND\n");
  EXPECT_EQ(r(0), 1023.0f);
  EXPECT_EQ(screenmode, 0);  // the end of the run left graphics; the picture stays
  EXPECT_EQ(pc::display.mode.height, 350);
  EXPECT_EQ(px(5, 5), 3);
  pc::set_adapter(pc::Adapter::VGA);
  // SCREEN 1000: the best mode, positions in pixels; the system query.
  run_source(
      "SCREEN 1000, 0, 0, 0\nLET @SYSTEM(7), r1\nLET @SYSTEM(5), r2\nLET @SYSTEM(1), r3\nLET @SYSTEM(2), r4\n"
      "LET @FONTQ(1), r5\nLET @LENPIX(\"abcde\"), r6\nEND\n");
  EXPECT_EQ(fakemode, 12);
  EXPECT_EQ(r(1), 12.0f);
  EXPECT_EQ(r(2), 15.0f);
  EXPECT_EQ(r(3), 640.0f);
  EXPECT_EQ(r(4), 480.0f);
  EXPECT_EQ(r(5), 16.0f);
  EXPECT_EQ(r(6), 40.0f);
  EXPECT_EQ(imincol, 0);
  EXPECT_EQ(imaxcol, 640);
  EXPECT_EQ(imaxrow, 480);
  EXPECT_EQ(topcolorb, 0x1FFFFFF);
  EXPECT_FLOAT_EQ(faspect, 1.0f);
}

TEST_F(Graphics, TextInGraphicsModes) {
  // Mode 9: 14-row glyphs in the attribute's colour; a full window scrolls
  // with colour 0; in mode 1000 the window in pixels still holds the text.
  run_source("SCREEN 9, 0, 0, 0\nCOLOR 14\nLOCATE 2, 3, 1\nPRINT \"\\xDB\"\nEND\n");
  EXPECT_EQ(px(16, 14), 14);
  EXPECT_EQ(px(23, 27), 14);
  EXPECT_EQ(px(24, 14), 0);
  run_source("SCREEN 12, 0, 0, 0\nLOCATE 30, 1, 1\nPRINT \"\\xDB\"\nPRINTLN \"\"\nEND\n");
  EXPECT_EQ(px(0, 28 * 16), 7);  // moved up a row by the scroll
  EXPECT_EQ(px(0, 29 * 16), 0);
  run_source("SCREEN 1000, 0, 0, 0\nLOCATE 32, 16, 1\nPRINT \"\\xDB\"\nEND\n");
  EXPECT_EQ(px(16, 32), 7);
  EXPECT_EQ(px(16, 31), 0);
}

TEST_F(Graphics, InputDrawsItsCursorAndTakesItAway) {
  run_source("SCREEN 12, 0, 0, 0\nINPUT s0\nEND\n", "AB{Left}{Right}C{Enter}");
  EXPECT_EQ(zqtest::strvar(0), "ABC");
  int ink = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) ink += px(x, y) != 0;
  EXPECT_GT(ink, 20);  // the echo
  // The cell after the entry, where the cursor stood last, shows nothing.
  for (int y = 0; y <= 16; ++y)
    for (int x = 24; x <= 32; ++x) EXPECT_EQ(px(x, y), 0) << x << "," << y;
}

TEST_F(Graphics, PaletteKeepsPixelNumbers) {
  run_source("SCREEN 12, 0, 0, 0\nPSET 0, 1, 1, 1\nPALETTE 1, 4129285&\nEND\n");  // 63*65536 + 2*256 + 5
  EXPECT_EQ(px(1, 1), 1);
  EXPECT_EQ(pc::display.dac[1], (pc::Rgb{1, 0, 15}));  // the upper six bits of 5, 2, 63
  run_source("SCREEN 9, 0, 0, 0\nPALETTE 1, 62\nEND\n");
  EXPECT_EQ(pc::display.palette[1], (pc::Rgb{255, 255, 85}));
  run_source("PALETTE 1, 62\nEND\n");  // text mode: nothing
  EXPECT_EQ(pc::display.palette[1], pc::kTextColors[1]);
}

TEST_F(Graphics, ClsLinesAndBoxes) {
  run_source("SCREEN 12, 0, 0, 0\nPSET 0, 9, 9, 5\nCLS\nEND\n");
  EXPECT_EQ(px(9, 9), 0);
  // The first point omitted: from the graphics position (here the PSET).
  run_source("SCREEN 12, 0, 0, 0\nPSET 0, 10, 10, 1\nLINE 0, 32001, 32001, 0, 14, 10, 2, 0, 32001\nEND\n");
  for (int x = 10; x <= 14; ++x) EXPECT_EQ(px(x, 10), 2);
  EXPECT_EQ(gfx::getx(), 14);
  // A box with the first point omitted is a plain line.
  run_source("SCREEN 12, 0, 0, 0\nPSET 0, 10, 10, 1\nLINE 0, 32001, 32001, 0, 10, 14, 2, 1, 32001\nEND\n");
  EXPECT_EQ(px(10, 14), 2);
  EXPECT_EQ(px(11, 14), 0);
  // STEP on both corners of a filled box; the position ends at the second.
  run_source("SCREEN 12, 0, 0, 0\nPSET 0, 10, 10, 1\nLINE 1, 2, 2, 1, 3, 1, 4, 2, 32001\nEND\n");
  EXPECT_EQ(px(12, 12), 4);
  EXPECT_EQ(px(15, 13), 4);
  EXPECT_EQ(px(16, 13), 0);
  EXPECT_EQ(gfx::getx(), 15);
  EXPECT_EQ(gfx::gety(), 13);
  // Colour save and restore: the drawing colour comes back, the fill stays.
  run_source("SCREEN 12, 0, 0, 0\nCOLOR 3\nLINE 0, 0, 0, 0, 5, 5, 9, 1, 32001\nEND\n");
  int pattern, fill;
  gfx::getfillsettings(&pattern, &fill);
  EXPECT_EQ(gfx::getcolor(), 3);
  EXPECT_EQ(fill, 9);
}

TEST_F(Graphics, CircleArcsAnglesAndAspect) {
  struct Case {
    const char* end;
    int degrees;
  } cases[] = {{"1.0", 57}, {"1.01", 58}, {"0.99", 57}};
  for (const Case& c : cases) {
    run_source(std::string("SCREEN 12, 0, 0, 0\nCIRCLE 0, 100, 100, 50.0, 15, 0.0, ") + c.end + ", 32001.0\nEND\n");
    gfx::ArcCoords a;
    gfx::getarccoords(&a);
    double rad = c.degrees * M_PI / 180;
    EXPECT_EQ(a.xend, 100 + int(std::lround(50 * std::cos(rad)))) << c.end;
    EXPECT_EQ(a.yend, 100 - int(std::lround(50 * std::sin(rad)))) << c.end;
  }
  // Start -pi/2: the arc from 90 degrees and a line from its start to the centre.
  run_source("SCREEN 12, 0, 0, 0\nCIRCLE 0, 100, 100, 20.0, 15, -1.5708, 3.1416, 32001.0\nEND\n");
  EXPECT_EQ(px(100, 80), 15);
  EXPECT_EQ(px(100, 90), 15);   // the line to the centre
  EXPECT_EQ(px(80, 100), 15);   // the arc's end at 180 degrees
  EXPECT_EQ(px(120, 100), 0);   // 0 degrees is not on it
  EXPECT_EQ(px(100, 120), 0);
  // Aspect 2: the x radius halves.
  run_source("SCREEN 12, 0, 0, 0\nCIRCLE 0, 100, 100, 20.0, 15, 32001.0, 32001.0, 2.0\nEND\n");
  EXPECT_EQ(px(110, 100), 15);
  EXPECT_EQ(px(120, 100), 0);
  EXPECT_EQ(px(100, 80), 15);
  // The default aspect of mode 9 flattens: y radius 20 x 0.72917 = 14.
  run_source("SCREEN 9, 0, 0, 0\nCIRCLE 0, 100, 100, 20.0, 15, 32001.0, 32001.0, 32001.0\nEND\n");
  EXPECT_EQ(px(100, 86), 15);
  EXPECT_EQ(px(120, 100), 15);
}

TEST_F(Graphics, PsetPresetAndPaint) {
  run_source("COLOR2 14, 1\nSCREEN 12, 0, 0, 0\nPSET 0, 3, 3, 32001\nPSET 0, 4, 4, 7\nPRESET 0, 4, 4, 32001\n"
             "LET @POINT(3, 3), r1\nLET @POINT1(0), r2\nEND\n");
  // The text-mode COLOR keeps the colours as the attribute has them: 14
  // is intensity and 6.
  EXPECT_EQ(px(3, 3), 6);
  EXPECT_EQ(px(4, 4), 1);
  EXPECT_EQ(r(1), 6.0f);
  EXPECT_EQ(r(2), 4.0f);
  // PAINT with a string: the fill settings in force, bounded by the foreground.
  run_source("SCREEN 12, 0, 0, 0\nCOLOR 6\nLINE 0, 0, 0, 0, 20, 20, 4, 2, 32001\n"
             "LINE 0, 5, 5, 0, 15, 15, 6, 1, 32001\nPAINT 0, 10, 10, \"x\", 32001, 32001\nEND\n");
  EXPECT_EQ(px(10, 10), 6);   // inside the box of colour 6: the fill colour 6 of COLOR
  EXPECT_EQ(px(2, 2), 4);     // outside it untouched
  // PAINT with a colour and a border.
  run_source("SCREEN 12, 0, 0, 0\nLINE 0, 5, 5, 0, 15, 15, 2, 1, 32001\nPAINT 0, 10, 10, 9, 2, 32001\nEND\n");
  EXPECT_EQ(px(10, 10), 9);
  EXPECT_EQ(px(5, 10), 2);
  EXPECT_EQ(px(20, 20), 0);
}

TEST_F(Graphics, BlocksGetPutAndActions) {
  const std::string setup =
      "SCREEN 12, 0, 0, 0\nDIM int 1, (200)\n"
      "LINE 0, 0, 0, 0, 9, 9, 3, 2, 32001\nPSET 0, 0, 0, 12\n"
      "GETBLOCK 0, 0, 0, 0, 9, 9, ai1[0]\n";
  run_source(setup + "PUTBLOCK 0, 100, 100, ai1[0], 0\nEND\n");
  EXPECT_EQ(px(100, 100), 12);
  EXPECT_EQ(px(109, 109), 3);
  EXPECT_EQ(px(110, 110), 0);
  // Exclusive-or twice restores what was there.
  run_source(setup + "PSET 0, 105, 105, 5\nPUTBLOCK 0, 100, 100, ai1[0], 4\nPUTBLOCK 0, 100, 100, ai1[0], 4\nEND\n");
  EXPECT_EQ(px(105, 105), 5);
  EXPECT_EQ(px(100, 100), 0);
  // Every action byte on a screen pixel 6 with a stored 3.
  struct Case { int action, result; } cases[] = {{0, 3}, {1, 12}, {2, 2}, {3, 7}, {4, 5}, {7, 5}};
  for (const Case& c : cases) {
    run_source(setup + "PSET 0, 101, 101, 6\nPUTBLOCK 0, 100, 100, ai1[0], " + std::to_string(c.action) + "\nEND\n");
    EXPECT_EQ(px(101, 101), c.result) << "action " << c.action;
  }
  // STEP on the second corner: a block 16 wide and 8 high.
  run_source("SCREEN 12, 0, 0, 0\nDIM int 1, (200)\nGETBLOCK 0, 10, 10, 1, 15, 7, ai1[0]\nLET ai1[0], i0\n"
             "LET ai1[1], i1\nEND\n");
  EXPECT_EQ(runtimeintvars[0], 15);
  EXPECT_EQ(runtimeintvars[1], 7);
  // Errors: not an array element, a block larger than the array, text mode.
  struct Err { const char* code; float error; } errs[] = {
      {"SCREEN 12, 0, 0, 0\nDIM int 1, (10)\nTRAP 5\nGETBLOCK 0, 0, 0, 0, 9, 9, i3\nEND\n", 1025},
      {"SCREEN 12, 0, 0, 0\nDIM int 1, (10)\nTRAP 5\nPUTBLOCK 0, 0, 0, i3, 0\nEND\n", 1026},
      {"SCREEN 12, 0, 0, 0\nDIM int 1, (10)\nTRAP 5\nGETBLOCK 0, 0, 0, 0, 99, 99, ai1[0]\nEND\n", 1027},
      {"SCREEN 12, 0, 0, 0\nDIM int 1, (10)\nTRAP 5\nLET 30000, ai1[0]\nPUTBLOCK 0, 0, 0, ai1[0], 0\nEND\n", 1027},
      {"DIM int 1, (10)\nTRAP 5\nGETBLOCK 0, 0, 0, 0, 9, 9, ai1[0]\nEND\n", 1028},
  };
  for (const Err& e : errs) {
    run_source(e.code);
    EXPECT_EQ(r(0), e.error) << e.code;
  }
}

TEST_F(Graphics, TextModeRefusalsAndFonts) {
  const char* statements[] = {
      "LINE 0, 0, 0, 0, 5, 5, 1, 0, 32001", "CIRCLE 0, 5, 5, 3.0, 1, 32001.0, 32001.0, 32001.0",
      "PAINT 0, 1, 1, 2, 3, 32001",         "PSET 0, 1, 1, 2",
      "PRESET 0, 1, 1, 2",                  "PUTBLOCK 0, 0, 0, ai1[0], 0",
      "LET @POINT(1, 1), r2",               "MKFONT 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, \"Arial\""};
  for (const char* s : statements) {
    // Trapped, the statement's operands are all read: the next one runs.
    run_source(std::string("DIM int 1, (10)\nTRAP 5\n") + s + "\nLET 7, r1\nEND\n");
    EXPECT_EQ(r(0), 1028.0f) << s;
    EXPECT_EQ(r(1), 7.0f) << s;
  }
  EXPECT_EQ(run_source("PSET 0, 1, 1, 2\nEND\n").status, 1028);
  run_source("SCREEN 12, 0, 0, 0\nTRAP 5\nMKFONT 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, \"Arial\"\nEND\n");
  EXPECT_EQ(r(0), 1028.0f);
  run_source("SCREEN 1000, 0, 0, 0\nTRAP 5\nMKFONT 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, \"Arial\"\n"
             "FONT 3\nPOSITION 1, 2, 3, 4, 5\nEND\n");
  EXPECT_EQ(r(0), 0.0f);
  run_source("LET @FONTQ(1), r1\nLET @FONTQ(6), r2\nLET @FONTQ(2), r3\nLET @FONTD(0), s0\n"
             "SCREEN 9, 0, 0, 0\nLET @FONTQ(1), r4\nLET @FONTD(1), s1\nEND\n");
  EXPECT_EQ(r(1), 8.0f);
  EXPECT_EQ(r(2), 8.0f);
  EXPECT_EQ(r(3), 0.0f);
  EXPECT_EQ(r(4), 14.0f);
  EXPECT_EQ(zqtest::strvar(0), "SYSTEM");
  EXPECT_EQ(zqtest::strvar(1), "SYSTEM");
}

TEST_F(Graphics, ColorInGraphicsModes) {
  EXPECT_EQ(run_source("SCREEN 9, 0, 0, 0\nCOLOR 16\nEND\n").status, 1029);
  EXPECT_EQ(run_source("SCREEN 2, 0, 0, 0\nCOLOR 1\nEND\n").status, 265);
  run_source("SCREEN 9, 0, 0, 0\nCOLOR2 5, 4\nEND\n");
  EXPECT_EQ(gfx::getcolor(), 5);
  EXPECT_EQ(pc::display.palette[0], pc::kTextColors[4]);  // the background
  EXPECT_EQ(forergb, 5);
  EXPECT_EQ(backrgb, 4);
}

}  // namespace
}  // namespace zq
