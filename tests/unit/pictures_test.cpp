// End-to-end pictures: a test program per adapter, drawn headless and
// compared pixel for pixel with its reviewed reference picture
// (tests/fixtures/graphics/NAME.png). With ZQ_UPDATE_PICTURES=1 in the
// environment the pictures are written instead, to be looked at and
// committed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <gtest/gtest.h>

#include "harness.h"
#include "platform/gfx.h"
#include "platform/pc.h"
#include "platform/pngfile.h"
#include "platform/render.h"

namespace pc = zq::pc;

namespace {

const std::string kDir = std::string(ZQ_TEST_FIXTURES) + "/graphics/";

// Runs NAME.zqs on the adapter and returns the final picture.
pc::Image draw(const std::string& name, pc::Adapter adapter) {
  std::ifstream in(kDir + name + ".zqs");
  std::stringstream source;
  source << in.rdbuf();
  EXPECT_FALSE(source.str().empty()) << name;
  pc::set_adapter(adapter);
  zqtest::Result r = zqtest::run_file(zqtest::assemble(source.str()));
  pc::set_adapter(pc::Adapter::VGA);
  EXPECT_EQ(r.status, 0) << name << ": " << r.out;
  pc::Image img;
  pc::render(pc::display, pc::RenderOptions{}, &img);
  return img;
}

void compare(const std::string& name, const pc::Image& got) {
  std::string error, path = kDir + name + ".png";
  const char* update = std::getenv("ZQ_UPDATE_PICTURES");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(pc::write_png(path, got, &error)) << error;
    return;
  }
  pc::Image want;
  ASSERT_TRUE(pc::read_png(path, &want, &error)) << path << ": " << error;
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  int differ = 0, fx = -1, fy = -1;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x)
      if (got.at(x, y) != want.at(x, y) && differ++ == 0) fx = x, fy = y;
  EXPECT_EQ(differ, 0) << name << ": first difference at (" << fx << ", " << fy << ")";
}

struct Pixel {
  int x, y;
  uint32_t rgb;
};

TEST(Pictures, CgaScreen2) {
  pc::Image img = draw("cga", pc::Adapter::CGA);
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 200);
  // The frame, the dotted row of PSET, the painted ring, the sector the
  // arc's lines close off, the box clipped at the bottom.
  for (Pixel p : {Pixel{0, 0, 0xFFFFFF}, {639, 199, 0xFFFFFF}, {6, 100, 0xFFFFFF}, {7, 100, 0x000000},
                  {350, 100, 0xFFFFFF}, {400, 95, 0x000000}, {250, 195, 0xFFFFFF}, {250, 185, 0x000000}})
    EXPECT_EQ(img.at(p.x, p.y), p.rgb) << p.x << "," << p.y;
  compare("cga", img);
}

TEST(Pictures, EgaScreen9) {
  pc::Image img = draw("ega", pc::Adapter::EGA);
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 350);
  // The background shows colour 1, which PALETTE made yellow; the bars of
  // colours 2 and 15; the painted ellipse; colour 14 made blue.
  for (Pixel p : {Pixel{300, 100, 0xFFFF55}, {100, 30, 0x00AA00}, {620, 30, 0xFFFFFF}, {160, 200, 0x00AA00},
                  {560, 30, 0x0000FF}})
    EXPECT_EQ(img.at(p.x, p.y), p.rgb) << p.x << "," << p.y;
  compare("ega", img);
}

TEST(Pictures, VgaScreen12) {
  pc::Image img = draw("vga", pc::Adapter::VGA);
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 480);
  // Bar 1: red 14 x 17 and blue 17, of which the colour table keeps the
  // upper six bits (59 and 4 of 63); the yellow top of the tall ellipse;
  // the black background.
  for (Pixel p : {Pixel{60, 40, 0xEE0010}, {320, 130, 0xFFFF00}, {600, 300, 0x000000}})
    EXPECT_EQ(img.at(p.x, p.y), p.rgb) << p.x << "," << p.y;
  compare("vga", img);
}

}  // namespace
