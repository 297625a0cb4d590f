// The graphics kit on small hand-computed cases.
#include <cstdlib>
#include <set>
#include <utility>
#include <gtest/gtest.h>

#include "platform/gfx.h"
#include "platform/pc.h"

namespace pc = zq::pc;
namespace gfx = zq::pc::gfx;

namespace {

using Points = std::set<std::pair<int, int>>;

// Every pixel of colour c in the rectangle (0, 0)-(w-1, h-1).
Points lit(int c, int w = 64, int h = 64) {
  Points p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (pc::display.pixel(x, y) == c) p.insert({x, y});
  return p;
}

class Gfx : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::reset();
    pc::set_adapter(pc::Adapter::VGA);
    ASSERT_TRUE(gfx::initgraph(gfx::kVGA, gfx::kVGAHI));
  }
  void TearDown() override {
    pc::set_adapter(pc::Adapter::VGA);
    pc::reset();
  }
};

TEST(GfxModes, AdaptersDetectAndRefuse) {
  struct Case { pc::Adapter a; int driver, mode; } cases[] = {
      {pc::Adapter::CGA, gfx::kCGA, gfx::kCGAHI},
      {pc::Adapter::EGA, gfx::kEGA, gfx::kEGAHI},
      {pc::Adapter::VGA, gfx::kVGA, gfx::kVGAHI},
  };
  for (const Case& c : cases) {
    pc::set_adapter(c.a);
    int d, m;
    gfx::detectgraph(&d, &m);
    EXPECT_EQ(d, c.driver);
    EXPECT_EQ(m, c.mode);
  }
  pc::reset();
  pc::set_adapter(pc::Adapter::EGA);
  EXPECT_FALSE(gfx::initgraph(gfx::kVGA, gfx::kVGAHI));
  EXPECT_FALSE(pc::display.mode.graphics);  // a refused mode changes nothing
  EXPECT_TRUE(gfx::initgraph(gfx::kCGA, gfx::kCGAHI));
  pc::set_adapter(pc::Adapter::CGA);
  EXPECT_FALSE(gfx::initgraph(gfx::kEGA, gfx::kEGALO));
  EXPECT_EQ(pc::display.mode.colors, 2);
  pc::set_adapter(pc::Adapter::VGA);
  pc::reset();
}

TEST(GfxModes, ResolutionsColoursAndCells) {
  struct Case { int driver, mode, w, h, colors, cell; } cases[] = {
      {gfx::kCGA, gfx::kCGAHI, 640, 200, 2, 8},    {gfx::kEGA, gfx::kEGALO, 640, 200, 16, 8},
      {gfx::kEGA, gfx::kEGAHI, 640, 350, 16, 14},  {gfx::kVGA, gfx::kVGAMED, 640, 350, 16, 14},
      {gfx::kVGA, gfx::kVGAHI, 640, 480, 16, 16},  {gfx::kCGA, gfx::kCGAC1, 320, 200, 4, 8},
  };
  pc::set_adapter(pc::Adapter::VGA);
  for (const Case& c : cases) {
    ASSERT_TRUE(gfx::initgraph(c.driver, c.mode));
    EXPECT_EQ(gfx::getmaxx(), c.w - 1);
    EXPECT_EQ(gfx::getmaxy(), c.h - 1);
    EXPECT_EQ(gfx::getmaxcolor(), c.colors - 1);
    EXPECT_EQ(pc::display.mode.cell_h, c.cell);
    EXPECT_EQ(gfx::getcolor(), c.colors - 1);  // drawing colour: the highest
  }
  // Default colours: the 16 of the text attributes in the 16-colour modes.
  ASSERT_TRUE(gfx::initgraph(gfx::kVGA, gfx::kVGAMED));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pc::display.palette[i], pc::kTextColors[i]) << i;
  ASSERT_TRUE(gfx::initgraph(gfx::kEGA, gfx::kEGALO));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pc::display.palette[i], pc::kTextColors[i]) << i;
  ASSERT_TRUE(gfx::initgraph(gfx::kCGA, gfx::kCGAHI));
  EXPECT_EQ(pc::display.palette[1], (pc::Rgb{255, 255, 255}));
  gfx::putpixel(3, 3, 15);  // colours wrap to the mode's
  EXPECT_EQ(gfx::getpixel(3, 3), 1);
  pc::reset();
}

TEST_F(Gfx, LinesAreBresenhamWithBothEnds) {
  gfx::setcolor(4);
  gfx::line(0, 0, 5, 2);
  EXPECT_EQ(lit(4), (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));
  gfx::cleardevice();
  gfx::line(2, 5, 2, 5);
  EXPECT_EQ(lit(4), (Points{{2, 5}}));
  // lineto and linerel move the current position; moverel adds.
  gfx::moveto(10, 10);
  gfx::lineto(12, 10);
  gfx::linerel(0, 2);
  EXPECT_EQ(gfx::getx(), 12);
  EXPECT_EQ(gfx::gety(), 12);
  gfx::moverel(-3, 1);
  EXPECT_EQ(gfx::getx(), 9);
  EXPECT_EQ(gfx::gety(), 13);
  // Dotted: two on, two off.
  gfx::cleardevice();
  gfx::setlinestyle(gfx::kDottedLine, 0, 1);
  gfx::line(0, 0, 7, 0);
  EXPECT_EQ(lit(4), (Points{{0, 0}, {1, 0}, {4, 0}, {5, 0}}));
  // Off the screen: clipped, no harm.
  gfx::setlinestyle(gfx::kSolidLine, 0, 1);
  gfx::line(-100, -100, 10000, 10000);
  EXPECT_EQ(gfx::getpixel(479, 479), 4);
}

TEST_F(Gfx, LinesLeavingTheScreenDrawWhatTheWholeWalkWould) {
  // The points of the whole walk (style bits from the first point, thick
  // lines a pixel either side), kept where they are on the screen.
  auto walk = [](int x1, int y1, int x2, int y2, unsigned bits, bool thick) {
    Points p;
    auto put = [&](int x, int y) {
      if (x >= 0 && x < 640 && y >= 0 && y < 480) p.insert({x, y});
    };
    int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1), sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx - dy, x = x1, y = y1;
    for (unsigned step = 0;; ++step) {
      if (bits & (0x8000u >> (step & 15))) {
        put(x, y);
        if (thick && dy > dx) put(x - 1, y), put(x + 1, y);
        if (thick && dy <= dx) put(x, y - 1), put(x, y + 1);
      }
      if (x == x2 && y == y2) break;
      int e2 = 2 * err;
      if (e2 > -dy) err -= dy, x += sx;
      if (e2 < dx) err += dx, y += sy;
    }
    return p;
  };
  const struct {
    int x1, y1, x2, y2;
  } lines[] = {{-50, 10, 700, 300},   {600, -40, -30, 500},      {320, 240, 320, -30000},
               {-31721, 100, 45, 100}, {-31721, 13311, 45, 13311}, {639, 481, -2, -1},
               {-1, 200, 640, 201},   {5, 479, 30000, 480},       {-20000, -15000, 700, 479},
               {630, 0, 650, 479},    {0, 470, 639, 490},         {9, 479, -11, 0}};
  gfx::setcolor(4);
  for (int style = 0; style < 2; ++style) {
    for (int thickness : {1, 3}) {
      gfx::setlinestyle(style ? gfx::kDottedLine : gfx::kSolidLine, 0, thickness);
      for (const auto& l : lines) {
        gfx::cleardevice();
        gfx::line(l.x1, l.y1, l.x2, l.y2);
        EXPECT_EQ(lit(4, 640, 480), walk(l.x1, l.y1, l.x2, l.y2, style ? 0xCCCCu : 0xFFFFu, thickness == 3))
            << l.x1 << "," << l.y1 << " " << l.x2 << "," << l.y2 << " style " << style << " thickness " << thickness;
      }
    }
  }
}

TEST_F(Gfx, RectangleIsClosedAndBarIsFilled) {
  gfx::setcolor(2);
  gfx::rectangle(3, 4, 7, 6);
  Points p = lit(2);
  EXPECT_EQ(p.size(), 2u * (5 + 3) - 4);
  for (auto c : {std::pair{3, 4}, {7, 4}, {3, 6}, {7, 6}, {5, 4}, {3, 5}}) EXPECT_TRUE(p.count(c));
  EXPECT_EQ(gfx::getpixel(5, 5), 0);
  gfx::setfillstyle(gfx::kSolidFill, 9);
  gfx::bar(20, 21, 18, 19);  // corners in any order
  EXPECT_EQ(lit(9).size(), 9u);
  EXPECT_EQ(gfx::getpixel(18, 19), 9);
  EXPECT_EQ(gfx::getpixel(20, 21), 9);
}

TEST_F(Gfx, EllipsesAndArcs) {
  gfx::setcolor(1);
  gfx::ellipse(10, 10, 0, 360, 2, 2);
  EXPECT_EQ(lit(1), (Points{{10, 8}, {11, 8}, {9, 8}, {12, 9}, {12, 10}, {12, 11}, {8, 9}, {8, 10}, {8, 11},
                            {10, 12}, {11, 12}, {9, 12}}));
  gfx::cleardevice();
  gfx::ellipse(10, 10, 0, 90, 2, 2);  // counter-clockwise from 3 o'clock: the upper right quarter
  EXPECT_EQ(lit(1), (Points{{10, 8}, {11, 8}, {12, 9}, {12, 10}}));
  gfx::ArcCoords a;
  gfx::ellipse(100, 100, 0, 90, 10, 5);
  gfx::getarccoords(&a);
  EXPECT_EQ(a.xstart, 110);
  EXPECT_EQ(a.ystart, 100);
  EXPECT_EQ(a.xend, 100);
  EXPECT_EQ(a.yend, 95);
  gfx::ellipse(100, 100, 90, 180, 10, 10);
  gfx::getarccoords(&a);
  EXPECT_EQ(a.xend, 90);
  EXPECT_EQ(a.yend, 100);
  // An ellipse twice as wide as high touches (x +- 4, y) and (x, y +- 2).
  gfx::cleardevice();
  gfx::ellipse(20, 20, 0, 360, 4, 2);
  Points e = lit(1);
  for (auto c : {std::pair{24, 20}, {16, 20}, {20, 18}, {20, 22}}) EXPECT_TRUE(e.count(c));
  EXPECT_FALSE(e.count({25, 20}));
  EXPECT_FALSE(e.count({20, 17}));
}

TEST_F(Gfx, FloodFillStopsAtTheBorder) {
  gfx::setcolor(4);
  gfx::rectangle(0, 0, 9, 9);
  gfx::line(5, 0, 5, 9);  // two rooms
  gfx::setfillstyle(gfx::kSolidFill, 2);
  gfx::floodfill(2, 2, 4);
  EXPECT_EQ(lit(2).size(), 4u * 8);  // the left room, inside the border
  EXPECT_EQ(gfx::getpixel(7, 5), 0);
  EXPECT_EQ(gfx::getpixel(20, 20), 0);
  // Filling with the border colour itself, and a pattern, stays inside too.
  gfx::setfillstyle(gfx::kSolidFill, 4);
  gfx::floodfill(7, 5, 4);
  EXPECT_EQ(gfx::getpixel(7, 5), 4);
  EXPECT_EQ(gfx::getpixel(20, 20), 0);
  gfx::cleardevice();
  uint8_t checks[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  gfx::setfillpattern(checks, 3);
  gfx::floodfill(0, 0, 15);  // the whole screen
  EXPECT_EQ(gfx::getpixel(0, 0), 3);
  EXPECT_EQ(gfx::getpixel(1, 0), 0);
  EXPECT_EQ(gfx::getpixel(1, 1), 3);
  EXPECT_EQ(gfx::getpixel(639, 479), 3);
  // A seed on the border colour fills nothing.
  gfx::cleardevice();
  gfx::floodfill(5, 5, 0);
  EXPECT_EQ(lit(3).size(), 0u);
}

TEST_F(Gfx, ImagesStoreRowsAsPlanesAndCombine) {
  int row0[] = {1, 2, 3}, row1[] = {15, 0, 8};
  for (int i = 0; i < 3; ++i) gfx::putpixel(10 + i, 20, row0[i]), gfx::putpixel(10 + i, 21, row1[i]);
  uint8_t buf[64] = {};
  ASSERT_EQ(gfx::imagesize(10, 20, 12, 21), 12u);
  ASSERT_EQ(gfx::getimage(10, 20, 12, 21, buf, sizeof buf), 12u);
  const uint8_t expect[12] = {2, 0, 1, 0, 0xA0, 0x60, 0, 0, 0x80, 0x80, 0x80, 0xA0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(buf[i], expect[i]) << i;
  EXPECT_EQ(gfx::storedimagesize(buf, 12), 12u);
  gfx::putimage(100, 100, buf, 12, gfx::kCopyPut);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gfx::getpixel(100 + i, 101), row1[i]);
  // Each combination of a stored 3 with a screen 6.
  struct Case { int op, result; } cases[] = {
      {gfx::kCopyPut, 3}, {gfx::kXorPut, 5}, {gfx::kOrPut, 7}, {gfx::kAndPut, 2}, {gfx::kNotPut, 12}};
  gfx::putpixel(0, 0, 3);
  uint8_t one[16];
  gfx::getimage(0, 0, 0, 0, one, sizeof one);
  for (const Case& c : cases) {
    gfx::putpixel(50, 50, 6);
    gfx::putimage(50, 50, one, sizeof one, c.op);
    EXPECT_EQ(gfx::getpixel(50, 50), c.result) << "op " << c.op;
  }
  // Partly off the screen: the rest is drawn; a short buffer draws what it holds.
  gfx::putimage(638, 478, buf, 12, gfx::kCopyPut);
  EXPECT_EQ(gfx::getpixel(639, 479), 0);
  EXPECT_EQ(gfx::getpixel(639, 478), 2);
  gfx::putimage(200, 200, buf, 8, gfx::kCopyPut);
  EXPECT_EQ(gfx::getpixel(200, 200), 1);
  EXPECT_EQ(gfx::getpixel(200, 201), 0);
}

TEST_F(Gfx, PaletteChangesColoursNotPixels) {
  gfx::putpixel(1, 1, 1);
  for (int i = 0; i < 16; ++i) gfx::setpalette(i, i);
  // Registers naming table entries 0-15: colour 6 is no longer brown.
  EXPECT_EQ(pc::display.palette[6], (pc::Rgb{170, 170, 0}));
  gfx::setrgbpalette(1, 20, 8, 252);  // six upper bits of each: 5, 2, 63
  EXPECT_EQ(pc::display.palette[1], (pc::Rgb{20, 8, 255}));
  EXPECT_EQ(gfx::getpixel(1, 1), 1);
  // The background shows what another colour shows.
  ASSERT_TRUE(gfx::initgraph(gfx::kVGA, gfx::kVGAMED));
  gfx::setbkcolor(4);
  EXPECT_EQ(pc::display.palette[0], pc::kTextColors[4]);
  EXPECT_EQ(gfx::getbkcolor(), 4);
  gfx::setpalette(2, 62);  // r g b R G = 62: yellow
  EXPECT_EQ(pc::display.palette[2], (pc::Rgb{255, 255, 85}));
  // An EGA has no colour table to change.
  pc::set_adapter(pc::Adapter::EGA);
  ASSERT_TRUE(gfx::initgraph(gfx::kEGA, gfx::kEGAHI));
  gfx::setrgbpalette(1, 255, 0, 0);
  EXPECT_EQ(pc::display.palette[1], pc::kTextColors[1]);
}

TEST_F(Gfx, BiosTextIsDrawnInGlyphsAndScrollsWithColourZero) {
  ASSERT_TRUE(gfx::initgraph(gfx::kVGA, gfx::kVGAMED));  // 14-row cells
  pc::bios_set_cursor(1, 2);
  pc::bios_write_char_attr(219, 0x0E);
  EXPECT_EQ(gfx::getpixel(16, 14), 14);
  EXPECT_EQ(gfx::getpixel(23, 27), 14);
  EXPECT_EQ(gfx::getpixel(24, 27), 0);
  EXPECT_EQ(gfx::getpixel(16, 28), 0);
  pc::bios_write_char_attr(219, 0x83);  // exclusive-or: 14 ^ 3
  EXPECT_EQ(gfx::getpixel(16, 14), 13);
  pc::bios_write_char_attr(219, 0x83);
  EXPECT_EQ(gfx::getpixel(16, 14), 14);
  pc::bios_scroll_up(1, 0, 0, 24, 79, 0);
  EXPECT_EQ(gfx::getpixel(16, 0), 14);
  EXPECT_EQ(gfx::getpixel(16, 14), 0);
  pc::bios_scroll_up(0, 0, 0, 1, 1, 5);  // blank cells (0,0)-(1,1) with colour 5
  EXPECT_EQ(gfx::getpixel(15, 27), 5);
  EXPECT_EQ(gfx::getpixel(16, 0), 14);
}

}  // namespace
