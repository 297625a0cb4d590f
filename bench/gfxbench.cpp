// Drawing speed of the graphics kit in mode 12 (640 x 480, 16 colours):
// random lines, circles, flood fills, a full-screen flood fill, and an
// animation of a screen block moved by GET and PUT. Prints figures per
// second; speed is never checked automatically.
//
//   build-bench/bench/zq_gfxbench
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/gfx.h"
#include "platform/pc.h"

namespace gfx = zq::pc::gfx;
using Clock = std::chrono::steady_clock;

namespace {

uint32_t g_seed = 12345;
int rnd(int n) {  // a fixed sequence, the same on every run
  g_seed = g_seed * 1103515245u + 12345u;
  return int((g_seed >> 16) % uint32_t(n));
}

template <typename F>
double timed(F f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void report(const char* what, int count, double seconds) {
  printf("%-34s %8d in %8.4f s  %12.0f /s  %9.3f ms each\n", what, count, seconds, count / seconds,
         seconds * 1000 / count);
}

}  // namespace

int main() {
  zq::pc::reset();
  zq::pc::set_adapter(zq::pc::Adapter::VGA);
  gfx::initgraph(gfx::kVGA, gfx::kVGAHI);
  const int lines = 10000, circles = 1000, fills = 100, frames = 1000;

  report("random lines", lines, timed([&] {
           for (int i = 0; i < lines; ++i) {
             gfx::setcolor(1 + rnd(15));
             gfx::line(rnd(640), rnd(480), rnd(640), rnd(480));
           }
         }));

  gfx::cleardevice();
  report("random circles (radius 5-204)", circles, timed([&] {
           for (int i = 0; i < circles; ++i) {
             gfx::setcolor(1 + rnd(15));
             int r = 5 + rnd(200);
             gfx::ellipse(rnd(640), rnd(480), 0, 360, r, r);
           }
         }));

  // Flood fills of the rooms of a grid of boxes, each room filled anew.
  double fillsecs = 0;
  for (int i = 0; i < fills; ++i) {
    gfx::cleardevice();
    gfx::setcolor(15);
    for (int x = 0; x < 640; x += 64) gfx::line(x, 0, x, 479);
    for (int y = 0; y < 480; y += 48) gfx::line(0, y, 639, y);
    gfx::setfillstyle(gfx::kSolidFill, 1 + i % 14);
    fillsecs += timed([&] {
      for (int k = 0; k < 10; ++k) gfx::floodfill(1 + 64 * rnd(10), 1 + 48 * rnd(10), 15);
    });
  }
  report("flood fills of a 63 x 47 room", fills * 10, fillsecs);

  double whole = 0;
  for (int i = 0; i < fills; ++i) {
    gfx::cleardevice();
    gfx::setfillstyle(gfx::kSolidFill, 1 + i % 14);
    whole += timed([&] { gfx::floodfill(320, 240, 15); });
  }
  report("full-screen flood fills", fills, whole);

  gfx::cleardevice();
  gfx::setfillstyle(gfx::kSolidFill, 4);
  gfx::bar(0, 0, 31, 31);
  std::vector<uint8_t> sprite(gfx::imagesize(0, 0, 31, 31));
  gfx::getimage(0, 0, 31, 31, sprite.data(), sprite.size());
  report("animation frames (32 x 32 XOR twice)", frames, timed([&] {
           for (int i = 0; i < frames; ++i) {
             int x = (i * 3) % 600, y = (i * 2) % 440;
             gfx::putimage(x, y, sprite.data(), sprite.size(), gfx::kXorPut);
             gfx::putimage(x, y, sprite.data(), sprite.size(), gfx::kXorPut);
           }
         }));
  report("screen block GET 32 x 32", frames, timed([&] {
           for (int i = 0; i < frames; ++i) gfx::getimage(i % 600, 0, i % 600 + 31, 31, sprite.data(), sprite.size());
         }));
  return 0;
}
