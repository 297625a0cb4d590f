#include "platform/gfx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zq::pc {

namespace {
Adapter g_adapter = Adapter::VGA;
}

void set_adapter(Adapter a) { g_adapter = a; }
Adapter adapter() { return g_adapter; }

namespace gfx {

namespace {

// The colour hardware of a mode.
enum class Colours {
  Cga,       // 200 lines, 2 or 4 colours: register values are 5-bit (bit 4 intensity)
  Ega200,    // 200 lines, 16 colours: the same 5-bit values
  Ega64,     // 350 and 480 lines, 16 colours: 6-bit values of the 64-colour table
};

struct ModeInfo {
  int driver, mode;
  int bios;            // BIOS mode number
  int width, height, colors;
  Colours colours;
  bool vga_only;       // needs a VGA adapter
  bool ega_or_vga;     // needs an EGA or a VGA
};

const ModeInfo kModes[] = {
    {kCGA, kCGAC0, 4, 320, 200, 4, Colours::Cga, false, false},
    {kCGA, kCGAC1, 4, 320, 200, 4, Colours::Cga, false, false},
    {kCGA, kCGAC2, 4, 320, 200, 4, Colours::Cga, false, false},
    {kCGA, kCGAC3, 4, 320, 200, 4, Colours::Cga, false, false},
    {kCGA, kCGAHI, 6, 640, 200, 2, Colours::Cga, false, false},
    {kEGA, kEGALO, 14, 640, 200, 16, Colours::Ega200, false, true},
    {kEGA, kEGAHI, 16, 640, 350, 16, Colours::Ega64, false, true},
    {kVGA, kVGALO, 14, 640, 200, 16, Colours::Ega200, true, true},
    {kVGA, kVGAMED, 16, 640, 350, 16, Colours::Ega64, true, true},
    {kVGA, kVGAHI, 18, 640, 480, 16, Colours::Ega64, true, true},
};

// The four-colour palettes of the 320 x 200 modes: colours 1-3 as 5-bit values.
const uint8_t kCgaPalettes[4][3] = {{2, 4, 6}, {3, 5, 7}, {18, 20, 22}, {19, 21, 23}};

// Built-in fill patterns 2-11: rows of 8 pixels, bit 7 leftmost, made from
// their rules. Pattern 0 is empty, 1 solid, 12 the user's.
struct Pattern {
  uint8_t rows[8];
};
Pattern makepattern(int n) {
  Pattern p{};
  for (int y = 0; y < 8; ++y) {
    uint8_t row = 0;
    for (int x = 0; x < 8; ++x) {
      bool on = false;
      switch (n) {
        case 1: on = true; break;
        case 2: on = y < 2; break;                                   // horizontal lines
        case 3: on = ((x + y) & 7) == 7; break;                      // light slashes
        case 4: on = ((x + y) & 7) >= 6; break;                      // thick slashes
        case 5: on = ((x - y) & 7) >= 6; break;                      // thick backslashes
        case 6: on = ((x - y) & 7) == 0; break;                      // light backslashes
        case 7: on = y == 0 || x == 0; break;                        // hatch
        case 8: on = ((x + y) & 7) == 0 || ((x - y) & 7) == 0; break;  // cross-hatch
        case 9: on = ((x + (y & 3)) % 4) == 0; break;                // interleaving lines
        case 10: on = (y == 0 && x == 0) || (y == 4 && x == 4); break;  // widely spaced dots
        case 11: on = ((x | y) & 1) == 0; break;                     // closely spaced dots
        default: break;
      }
      if (on) row |= uint8_t(0x80 >> x);
    }
    p.rows[y] = row;
  }
  return p;
}

const uint16_t kLineStyles[4] = {0xFFFF, 0xCCCC, 0xF8F8, 0xF0F0};  // solid, dotted, centre, dashed

struct State {
  const ModeInfo* mode = nullptr;
  int color = 15, bkcolor = 0;
  int fillpattern = kSolidFill, fillcolor = 15;
  uint8_t userpattern[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t pattern[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // the fill in force
  uint16_t linebits = 0xFFFF;
  int thickness = 1;
  int cpx = 0, cpy = 0;
  uint8_t userpal[16] = {};   // the values setpalette gave, for the background
  ArcCoords arc{};
};
State g;

inline int mask() { return display.mode.colors - 1; }
inline bool onscreen(int x, int y) {
  return unsigned(x) < unsigned(display.mode.width) && unsigned(y) < unsigned(display.mode.height);
}
inline void plot(int x, int y, int c) {
  if (onscreen(x, y)) display.pixel(x, y) = uint8_t(c);
}

// The 64-colour table as 6-bit components: bits 0-2 blue, green, red at two
// thirds, bits 3-5 at one third.
Rgb ega64(int v) {
  auto comp = [&](int hi, int lo) { return uint8_t(((v >> hi) & 1) * 42 + ((v >> lo) & 1) * 21); };
  return Rgb{comp(2, 5), comp(1, 4), comp(0, 3)};
}
// The 200-line table: bits 0-2 blue, green, red, bit 4 intensity (the
// colours of the text attributes, brown included).
Rgb cga16(int v) {
  const Rgb& c = kTextColors[(v & 7) | (v & 16 ? 8 : 0)];
  return Rgb{uint8_t(c.r * 63 / 255), uint8_t(c.g * 63 / 255), uint8_t(c.b * 63 / 255)};
}

inline Rgb tablecolour(int v) {
  return g.mode->colours == Colours::Ega64 ? ega64(v & 63) : cga16(v & 31);
}

void applybk() {
  display.palette_regs[0] = g.bkcolor == 0 ? g.userpal[0] : g.userpal[g.bkcolor & 15];
  display_apply_palette();
}

void setfill(const uint8_t rows[8], int pattern, int color) {
  g.fillpattern = pattern;
  g.fillcolor = color;
  std::memcpy(g.pattern, rows, 8);
}

inline bool patternbit(int x, int y) { return g.pattern[y & 7] & (0x80 >> (x & 7)); }

// The fill colour of pixel (x, y): set bits of the pattern in the fill
// colour, clear bits in colour 0.
inline uint8_t fillpixel(int x, int y) { return patternbit(x, y) ? uint8_t(g.fillcolor & mask()) : 0; }

void hspan(int x0, int x1, int y) {
  if (y < 0 || y >= display.mode.height) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, display.mode.width - 1);
  if (x0 > x1) return;
  uint8_t* row = &display.pixel(0, y);
  uint8_t on = uint8_t(g.fillcolor & mask());
  uint8_t bits = g.pattern[y & 7];
  if (bits == 0xFF) {
    std::memset(row + x0, on, size_t(x1 - x0 + 1));
  } else {
    for (int x = x0; x <= x1; ++x) row[x] = bits & (0x80 >> (x & 7)) ? on : 0;
  }
}

void touchspan(int y0, int y1) {
  if (y0 > y1) std::swap(y0, y1);
  y0 = std::max(y0, 0);
  y1 = std::min(y1, display.mode.height - 1);
  if (y0 <= y1) display.touch(y0, y1);
}

// One line of the current colour and style, the end points included; the
// style's bits run from the first point on.
void drawline(int x1, int y1, int x2, int y2) {
  int c = g.color & mask();
  int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx - dy;
  int x = x1, y = y1;
  unsigned step = 0;
  bool thick = g.thickness >= 3;
  bool steep = dy > dx;
  // Points more than a thick line's pixel off the screen show nothing: a line
  // wholly beyond it is not walked, and a walk ends where the line leaves it
  // for good (both coordinates only ever move one way).
  const int t = thick ? 1 : 0, w = display.mode.width, h = display.mode.height;
  const bool beyond =
      std::max(x1, x2) < -t || std::min(x1, x2) >= w + t || std::max(y1, y2) < -t || std::min(y1, y2) >= h + t;
  for (; !beyond;) {
    if ((sx > 0 ? x >= w + t : x < -t) || (sy > 0 ? y >= h + t : y < -t)) break;
    if (g.linebits & (0x8000u >> (step & 15))) {
      plot(x, y, c);
      if (thick) {
        if (steep) plot(x - 1, y, c), plot(x + 1, y, c);
        else plot(x, y - 1, c), plot(x, y + 1, c);
      }
    }
    ++step;
    if (x == x2 && y == y2) break;
    int e2 = 2 * err;
    if (e2 > -dy) err -= dy, x += sx;
    if (e2 < dx) err += dx, y += sy;
  }
  touchspan(std::min(y1, y2) - t, std::max(y1, y2) + t);
}

}  // namespace

void detectgraph(int* driver, int* mode) {
  switch (g_adapter) {
    case Adapter::CGA: *driver = kCGA, *mode = kCGAHI; break;
    case Adapter::EGA: *driver = kEGA, *mode = kEGAHI; break;
    case Adapter::VGA: *driver = kVGA, *mode = kVGAHI; break;
  }
}

bool initgraph(int driver, int mode) {
  const ModeInfo* info = nullptr;
  for (const ModeInfo& m : kModes)
    if (m.driver == driver && m.mode == mode) info = &m;
  if (!info) return false;
  if (info->vga_only && g_adapter != Adapter::VGA) return false;
  if (info->ega_or_vga && g_adapter == Adapter::CGA) return false;
  Mode m;
  m.graphics = true;
  m.bios = info->bios;
  m.width = info->width;
  m.height = info->height;
  m.colors = info->colors;
  m.cell_w = 8;
  m.cell_h = info->height < 340 ? 8 : info->height < 470 ? 14 : 16;
  display_set_mode(m);
  g = State{};
  g.mode = info;
  // The colour table: a VGA loads its table with the colours of the mode's
  // register values; an EGA's monitor shows them as they are.
  for (int i = 0; i < 256; ++i) display.dac[i] = tablecolour(i);
  // Default registers: the 16 colours of the text attributes.
  static const uint8_t ega16[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (int i = 0; i < 16; ++i) {
    uint8_t v = info->colours == Colours::Ega64 ? ega16[i] : uint8_t((i & 7) | (i & 8 ? 16 : 0));
    if (info->colors == 2) v = i == 0 ? 0 : 23;  // black and white
    if (info->colors == 4) v = i == 0 ? 0 : kCgaPalettes[info->mode & 3][(i - 1) % 3];
    g.userpal[i] = v;
    display.palette_regs[i] = v;
  }
  display_apply_palette();
  g.color = g.fillcolor = info->colors - 1;
  return true;
}

void closegraph() {
  g = State{};
  display_set_mode(Mode{});
}

bool active() { return g.mode != nullptr && display.mode.graphics; }
int getgraphmode() { return g.mode ? g.mode->mode : -1; }
int getdriver() { return g.mode ? g.mode->driver : -1; }

int getmaxx() { return g.mode ? g.mode->width - 1 : 639; }
int getmaxy() { return g.mode ? g.mode->height - 1 : 199; }
int getmaxcolor() { return g.mode ? g.mode->colors - 1 : 15; }

void setpalette(int index, int value) {
  if (!active() || index < 0 || index > 15 || g.mode->colors < 16) return;
  uint8_t v = uint8_t(value & 63);
  g.userpal[index] = v;
  display.palette_regs[index] = v;
  if (index == g.bkcolor && index != 0) display.palette_regs[0] = v;
  display_apply_palette();
}

void setrgbpalette(int index, int red, int green, int blue) {
  if (!active() || g_adapter != Adapter::VGA || index < 0 || index > 255) return;
  display.dac[index] = Rgb{uint8_t((red & 0xFF) >> 2), uint8_t((green & 0xFF) >> 2), uint8_t((blue & 0xFF) >> 2)};
  display_apply_palette();
}

void setbkcolor(int color) {
  if (!active()) return;
  if (g.mode->colors == 2) return;  // the 2-colour mode's background stays black
  if (g.mode->colors == 4) {
    // The 4-colour modes: colour 0 may be any of the 16.
    g.bkcolor = color & 15;
    display.palette_regs[0] = uint8_t((color & 7) | (color & 8 ? 16 : 0));
    display_apply_palette();
    return;
  }
  g.bkcolor = color & 15;
  applybk();
}
int getbkcolor() { return g.bkcolor; }

void setcolor(int color) { g.color = color; }
int getcolor() { return g.color; }

void setfillstyle(int pattern, int color) {
  if (pattern < 0 || pattern > kUserFill) return;
  if (pattern == kUserFill) {
    setfill(g.userpattern, pattern, color);
    return;
  }
  Pattern p = makepattern(pattern);
  setfill(p.rows, pattern, color);
}

void setfillpattern(const uint8_t pattern[8], int color) {
  std::memcpy(g.userpattern, pattern, 8);
  setfill(pattern, kUserFill, color);
}

void getfillsettings(int* pattern, int* color) {
  *pattern = g.fillpattern;
  *color = g.fillcolor;
}

void setlinestyle(int style, uint16_t pattern, int thickness) {
  if (style < 0 || style > kUserBits) return;
  g.linebits = style == kUserBits ? pattern : kLineStyles[style];
  g.thickness = thickness >= 3 ? 3 : 1;
}

void moveto(int x, int y) { g.cpx = x, g.cpy = y; }
void moverel(int dx, int dy) { g.cpx += dx, g.cpy += dy; }
int getx() { return g.cpx; }
int gety() { return g.cpy; }

void line(int x1, int y1, int x2, int y2) {
  if (active()) drawline(x1, y1, x2, y2);
}
void lineto(int x, int y) {
  line(g.cpx, g.cpy, x, y);
  moveto(x, y);
}
void linerel(int dx, int dy) { lineto(g.cpx + dx, g.cpy + dy); }

void rectangle(int x1, int y1, int x2, int y2) {
  if (!active()) return;
  drawline(x1, y1, x2, y1);
  drawline(x2, y1, x2, y2);
  drawline(x2, y2, x1, y2);
  drawline(x1, y2, x1, y1);
}

void bar(int x1, int y1, int x2, int y2) {
  if (!active()) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  for (int y = std::max(y1, 0); y <= std::min(y2, display.mode.height - 1); ++y) hspan(x1, x2, y);
  touchspan(y1, y2);
}

void ellipse(int x, int y, int start, int end, int xr, int yr) {
  xr = std::abs(xr), yr = std::abs(yr);
  // The arc's angles: start in 0..359, end after it by less than 360, or
  // the whole ellipse when end is a turn or more beyond start.
  int s = ((start % 360) + 360) % 360;
  int64_t span = int64_t(end) - int64_t(start);
  bool full = span >= 360;
  int e = s + int(((span % 360) + 360) % 360);
  if (full) e = s + 360;
  const double rad = M_PI / 180.0;
  g.arc = ArcCoords{x, y, x + int(std::lround(xr * std::cos(s * rad))), y - int(std::lround(yr * std::sin(s * rad))),
                    x + int(std::lround(xr * std::cos(e * rad))), y - int(std::lround(yr * std::sin(e * rad)))};
  if (!active()) return;
  int c = g.color & mask();
  // A point (dx, dy) of the ellipse (dy counted upwards) belongs to the arc
  // when its angle on the ellipse's circle lies between start and end.
  auto inarc = [&](int dx, int dy) {
    if (full) return true;
    double a = std::atan2(double(dy) * (xr ? xr : 1), double(dx) * (yr ? yr : 1)) / rad;
    if (a < 0) a += 360;
    // Whole degrees, as the end points are: a point exactly at an end is in.
    return (a >= s - 1e-9 && a <= e + 1e-9) || (a + 360 >= s - 1e-9 && a + 360 <= e + 1e-9);
  };
  auto four = [&](int dx, int dy) {
    if (inarc(dx, dy)) plot(x + dx, y - dy, c);
    if (dx && inarc(-dx, dy)) plot(x - dx, y - dy, c);
    if (dy && inarc(dx, -dy)) plot(x + dx, y + dy, c);
    if (dx && dy && inarc(-dx, -dy)) plot(x - dx, y + dy, c);
  };
  if (xr == 0 || yr == 0) {
    for (int d = 0; d <= xr; ++d) four(d, 0);
    for (int d = 0; d <= yr; ++d) four(0, d);
  } else {
    // The midpoint algorithm, region 1 (slope above -1) then region 2.
    int64_t a2 = int64_t(xr) * xr, b2 = int64_t(yr) * yr;
    int64_t dx = 0, dy = yr;
    int64_t d1 = 4 * b2 - 4 * a2 * yr + a2;  // 4 x (b^2 - a^2 b + a^2 / 4)
    while (b2 * dx <= a2 * dy) {
      four(int(dx), int(dy));
      if (d1 < 0) {
        d1 += 4 * b2 * (2 * dx + 3);
      } else {
        d1 += 4 * b2 * (2 * dx + 3) + 4 * a2 * (-2 * dy + 2);
        --dy;
      }
      ++dx;
    }
    // 4 x (b^2 (x + 1/2)^2 + a^2 (y - 1)^2 - a^2 b^2)
    int64_t d2 = b2 * (2 * dx + 1) * (2 * dx + 1) + 4 * a2 * (dy - 1) * (dy - 1) - 4 * a2 * b2;
    while (dy >= 0) {
      four(int(dx), int(dy));
      if (d2 > 0) {
        d2 += 4 * a2 * (-2 * dy + 3);
      } else {
        d2 += 4 * b2 * (2 * dx + 2) + 4 * a2 * (-2 * dy + 3);
        ++dx;
      }
      --dy;
    }
  }
  touchspan(y - yr, y + yr);
}

void getarccoords(ArcCoords* arc) { *arc = g.arc; }

void floodfill(int x, int y, int border) {
  if (!active() || !onscreen(x, y)) return;
  const int w = display.mode.width, h = display.mode.height;
  const uint8_t b = uint8_t(border & mask());
  if (display.pixel(x, y) == b) return;
  // The area is found on the picture as it was: every pixel reachable from
  // the seed through pixels that are not the border colour. Spans are
  // marked as they are taken, so a fill colour equal to the border, or a
  // pattern, cannot lead the fill astray.
  static std::vector<uint8_t> seen;
  static std::vector<int> rowmin, rowmax;  // the marked columns of each row
  seen.assign(size_t(w) * size_t(h), 0);
  rowmin.assign(size_t(h), w);
  rowmax.assign(size_t(h), -1);
  struct Seed { int x, y; };
  std::vector<Seed> stack;
  stack.push_back({x, y});
  int top = y, bottom = y;
  while (!stack.empty()) {
    Seed s = stack.back();
    stack.pop_back();
    const uint8_t* row = &display.pixel(0, s.y);
    uint8_t* mark = &seen[size_t(s.y) * size_t(w)];
    if (mark[s.x] || row[s.x] == b) continue;
    int l = s.x, r = s.x;
    while (l > 0 && row[l - 1] != b && !mark[l - 1]) --l;
    while (r < w - 1 && row[r + 1] != b && !mark[r + 1]) ++r;
    std::memset(mark + l, 1, size_t(r - l + 1));
    top = std::min(top, s.y), bottom = std::max(bottom, s.y);
    rowmin[size_t(s.y)] = std::min(rowmin[size_t(s.y)], l);
    rowmax[size_t(s.y)] = std::max(rowmax[size_t(s.y)], r);
    for (int ny : {s.y - 1, s.y + 1}) {
      if (ny < 0 || ny >= h) continue;
      const uint8_t* nrow = &display.pixel(0, ny);
      const uint8_t* nmark = &seen[size_t(ny) * size_t(w)];
      bool inrun = false;
      for (int i = l; i <= r; ++i) {
        bool open = nrow[i] != b && !nmark[i];
        if (open && !inrun) stack.push_back({i, ny});
        inrun = open;
      }
    }
  }
  // Paint what was marked.
  for (int yy = top; yy <= bottom; ++yy) {
    uint8_t* row = &display.pixel(0, yy);
    const uint8_t* mark = &seen[size_t(yy) * size_t(w)];
    int x0 = rowmin[size_t(yy)], x1 = rowmax[size_t(yy)];
    if (x0 > x1) continue;
    if (g.pattern[yy & 7] == 0xFF && std::memchr(mark + x0, 0, size_t(x1 - x0 + 1)) == nullptr) {
      std::memset(row + x0, g.fillcolor & mask(), size_t(x1 - x0 + 1));  // one solid span
      continue;
    }
    for (int xx = x0; xx <= x1; ++xx)
      if (mark[xx]) row[xx] = fillpixel(xx, yy);
  }
  display.touch(top, bottom);
}

void putpixel(int x, int y, int color) {
  if (!active() || !onscreen(x, y)) return;
  display.pixel(x, y) = uint8_t(color & mask());
  display.touch(y, y);
}

int getpixel(int x, int y) {
  if (!active() || !onscreen(x, y)) return 0;
  return display.pixel(x, y);
}

namespace {
inline int planes() {
  int c = display.mode.graphics ? display.mode.colors : 16;
  return c == 2 ? 1 : c == 4 ? 2 : 4;
}
inline size_t blocksize(int w, int h) { return 4 + size_t(h) * size_t(planes()) * size_t((w + 7) / 8); }
}  // namespace

size_t imagesize(int x1, int y1, int x2, int y2) {
  return blocksize(std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1);
}

size_t getimage(int x1, int y1, int x2, int y2, uint8_t* buf, size_t room) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  int w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w > 0xFFFF) w = 0xFFFF;
  if (h > 0xFFFF) h = 0xFFFF;
  size_t need = blocksize(w, h);
  if (!active()) return need;
  // As much of the image as `room` holds, rows first to last.
  size_t n = std::min(need, room);
  std::memset(buf, 0, n);
  const uint8_t header[4] = {uint8_t(w - 1), uint8_t((w - 1) >> 8), uint8_t(h - 1), uint8_t((h - 1) >> 8)};
  std::memcpy(buf, header, std::min<size_t>(4, n));
  int np = planes(), bpr = (w + 7) / 8;
  size_t at = 4;
  for (int r = 0; r < h && at + size_t(np) * size_t(bpr) <= n; ++r)
    for (int p = 0; p < np; ++p, at += size_t(bpr))
      for (int i = 0; i < w; ++i)
        if ((getpixel(x1 + i, y1 + r) >> p) & 1) buf[at + size_t(i / 8)] |= uint8_t(0x80 >> (i & 7));
  return need;
}

size_t storedimagesize(const uint8_t* buf, size_t avail) {
  if (avail < 4) return 0;
  int w = (buf[0] | buf[1] << 8) + 1, h = (buf[2] | buf[3] << 8) + 1;
  return blocksize(w, h);
}

void putimage(int x, int y, const uint8_t* buf, size_t avail, int op) {
  if (!active() || avail < 4) return;
  int w = (buf[0] | buf[1] << 8) + 1, h = (buf[2] | buf[3] << 8) + 1;
  int np = planes(), bpr = (w + 7) / 8, m = mask();
  size_t at = 4;
  int top = -1, bottom = -1;
  for (int r = 0; r < h; ++r) {
    size_t rowat = at + size_t(r) * size_t(np) * size_t(bpr);
    if (rowat + size_t(np) * size_t(bpr) > avail) break;  // what the buffer does not hold stays as it is
    int py = y + r;
    if (py < 0 || py >= display.mode.height) continue;
    if (top < 0) top = py;
    bottom = py;
    uint8_t* row = &display.pixel(0, py);
    for (int i = 0; i < w; ++i) {
      int px = x + i;
      if (px < 0 || px >= display.mode.width) continue;
      int c = 0;
      for (int p = 0; p < np; ++p)
        if (buf[rowat + size_t(p) * size_t(bpr) + size_t(i / 8)] & (0x80 >> (i & 7))) c |= 1 << p;
      uint8_t& d = row[px];
      switch (op) {
        case kCopyPut: d = uint8_t(c); break;
        case kXorPut: d = uint8_t((d ^ c) & m); break;
        case kOrPut: d = uint8_t((d | c) & m); break;
        case kAndPut: d = uint8_t(d & c); break;
        case kNotPut: d = uint8_t(~c & m); break;
        default: d = uint8_t((d ^ c) & m); break;
      }
    }
  }
  if (top >= 0) display.touch(top, bottom);
}

int textwidth(const char* text) { return int(std::strlen(text)) * 8; }
int textheight(const char* text) { return 8; }

void drawchar(int x, int y, uint8_t ch, int color, bool xor_mode) { display_draw_glyph(x, y, ch, color, xor_mode); }

void cleardevice() {
  if (!active()) return;
  std::fill(display.pixels.begin(), display.pixels.end(), 0);
  display.touch_all();
  moveto(0, 0);
}

void reset() { g = State{}; }

}  // namespace gfx
}  // namespace zq::pc
