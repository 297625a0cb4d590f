// Graphics statements and functions over the platform's graphics kit.
#include "graphics/graphics.h"

#include <cstring>
#include <vector>

#include "console/console.h"
#include "expr/expr.h"
#include "interp/run.h"
#include "platform/gfx.h"
#include "platform/pc.h"
#include "storage/storage.h"
#include "ui/ui.h"

namespace zq {

namespace gfx = pc::gfx;

int screenmode = 0;
int fakemode = 0;
int charxsize = 8, charysize = 8;
int imybitx = 640, imybity = 200;
float faspect = 1.0f;
int currentbitx = 0, currentbity = 0;
bool windowinpixels = false;

namespace {

// The value the compiler writes for an argument the program left out.
constexpr int kOmitted = 32001;
constexpr float kOmittedReal = 32001.0f;
const uint8_t kSolid[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Aspect ratios of the modes: the single reals 3ED555C5h, 3F3AAAE3h, 1.0.
float bitsreal(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
const float kAspect200 = bitsreal(0x3ED555C5u);
const float kAspect350 = bitsreal(0x3F3AAAE3u);
const float kAspect480 = 1.0f;
// 6.2832 as the single real 40C90FF9h: a whole turn.
const float kTurn = bitsreal(0x40C90FF9u);

char g_text[kTextBuf];

int readint(int rtcmd) {
  evaluate(rtcmd);
  return getintresult();
}
float readreal(int rtcmd) {
  evaluate(rtcmd);
  return toreal(getdresult());
}
// An expression read as a reference and fetched: the value (left at `preset`
// when the operand gives no number), its kind and its array position.
struct Ref {
  int kind = 0;
  unsigned number = 0;
  double value = 0;
  uint32_t position = 0;
};
Ref readref(int rtcmd, double preset = 0.0) {
  evaluate(rtcmd);
  Ref r;
  r.kind = rd8();
  r.number = rd16();
  r.value = preset;
  uint32_t len = 0;
  getdata(r.kind, r.number, &r.value, g_text, &len, &r.position);
  return r;
}

// Reports 1028 when the screen is in text mode; true when drawing may go on.
bool graphicsmode() {
  if (screenmode != 0) return true;
  displayrterror(err::TextMode);
  return false;
}

// The drawing colour saved by a statement that draws in a colour of its own.
struct SavedColour {
  bool saved = false;
  int colour = 0;
  void save() {
    saved = true;
    colour = gfx::getcolor();
  }
  ~SavedColour() {
    if (saved) gfx::setcolor(colour);
  }
};

// The mouse pointer hidden while a statement draws.
struct PointerOff {
  PointerOff() { dcursoroff(); }
  ~PointerOff() { dcursoron(); }
};

// A change of the screen mode resets the mouse driver, so that its pointer
// and range fit the new mode.
void remouse() {
  float unused;
  rtfmouseon(&unused);
}

// The bytes of the array from an element to the array's end.
struct Block {
  uint8_t* at = nullptr;
  size_t room = 0;
};
Block arrayblock(const Ref& r) {
  Block b;
  if (r.number >= kMaxArrays) return b;
  const arrayheader& h = arrayindex[r.number];
  uint32_t end = h.aend < freespace.size() ? h.aend : uint32_t(freespace.size());
  if (r.position >= end) return b;
  b.at = &freespace[r.position];
  b.room = end - r.position;
  return b;
}

// The text defaults of mode 0.
void textdefaults() {
  topcolorf = 15;
  topcolorb = 31;
  imincol = leftcol = 1;
  imaxcol = rightcol = 80;
  iminrow = toprow = 1;
  imaxrow = bottomrow = 25;
  imybitx = 640;
  imybity = 200;
  charxsize = charysize = 8;
  currentcol = currentrow = 1;
  windowinpixels = false;
}

}  // namespace

// ---- SCREEN, PALETTE, CLS ------------------------------------------------------------------
void rtscreen(int rtcmd) {
  int m = readint(rtcmd);
  for (int i = 0; i < 3; ++i) readint(rtcmd);
  int d, r;
  gfx::detectgraph(&d, &r);
  int driver = 0, mode = 0, fake = fakemode;
  int32_t tf = 0, tb = 0;
  float aspect = faspect;
  switch (m) {
    case 0:
      if (screenmode == 0) return;
      gfx::closegraph();
      screenmode = 0;
      remouse();
      textdefaults();
      return;
    case 1000:
      if (d == gfx::kCGA) fake = 8, tf = 15, tb = 15, aspect = kAspect200;
      else if (d == gfx::kEGA) fake = 9, tf = 15, tb = 63, aspect = kAspect350;
      else if (d == gfx::kVGA) fake = 12, tf = 15, tb = 0x1FFFFFF, aspect = kAspect480;
      else return displayrterror(err::BadScreenMode);
      driver = d, mode = r;
      break;
    case 2:
      driver = gfx::kCGA, mode = gfx::kCGAHI, tf = 15, tb = 15, aspect = kAspect200;
      break;
    case 8:
      if (d == gfx::kEGA) driver = d, mode = gfx::kEGALO;
      else if (d == gfx::kVGA) driver = d, mode = gfx::kVGALO;
      else return displayrterror(err::BadScreenMode);
      tf = 15, tb = 15, aspect = kAspect200;
      break;
    case 9:
      if (d == gfx::kEGA && r >= 1) driver = d, mode = gfx::kEGAHI;
      else if (d == gfx::kVGA && r >= 1) driver = d, mode = gfx::kVGAMED;
      else return displayrterror(err::BadScreenMode);
      tf = 15, tb = 63, aspect = kAspect350;
      break;
    case 12:
      if (d == gfx::kVGA && r >= 1) driver = d, mode = gfx::kVGAHI;
      else return displayrterror(err::BadScreenMode);
      tf = 16, tb = 0x1FFFFFF, aspect = kAspect480;
      break;
    default:
      return displayrterror(err::BadScreenMode);
  }
  if (d < 0) return displayrterror(err::BadScreenMode);
  gfx::initgraph(driver, mode);
  if (m == 12)
    for (int i = 0; i < 16; ++i) gfx::setpalette(i, i);
  fakemode = fake;
  topcolorf = tf;
  topcolorb = tb;
  faspect = aspect;
  charxsize = gfx::textwidth("A");
  imybitx = gfx::getmaxx() + 1;
  imybity = gfx::getmaxy() + 1;
  charysize = imybity < 340 ? 8 : imybity < 470 ? 14 : 16;
  if (m < 1000) {
    currentcol = currentrow = 1;
    iminrow = imincol = 1;
    imaxcol = (imybitx + 1) / charxsize;
    imaxrow = (imybity + 1) / charysize;
    windowinpixels = false;
  } else {
    currentcol = currentrow = 0;
    imincol = iminrow = 0;
    imaxcol = imybitx;
    imaxrow = imybity;
    windowinpixels = true;
  }
  leftcol = imincol, rightcol = imaxcol, toprow = iminrow, bottomrow = imaxrow;
  currentbitx = currentbity = 0;
  screenmode = m;
  if (mousestate != 0) remouse();
}

void rtpalette(int rtcmd) {
  int a = readint(rtcmd);
  Ref v = readref(rtcmd);
  int mode = effectivemode();
  if (mode == 8 || mode == 9) {
    gfx::setpalette(a, toint(v.value));
  } else if (mode == 12) {
    int32_t c = tolong(v.value);
    gfx::setrgbpalette(a, c & 0xFF, (c >> 8) & 0xFF, int(uint32_t(c) >> 16));
  }
}

void proccls(int flag) {
  dcursoroff();
  if (screenmode == 0) cls(attribute);
  else gfx::cleardevice();
  dcursoron();
  clsbuttons();  // no button outlives CLS
}

// ---- drawing -----------------------------------------------------------------------------
void rtline(int rtcmd) {
  int f1 = rd8();
  int x1 = readint(rtcmd), y1 = readint(rtcmd);
  int f2 = rd8();
  int x2 = readint(rtcmd), y2 = readint(rtcmd);
  int colour = readint(rtcmd);
  int box = rd8();
  readint(rtcmd);  // the line style: read, not used
  if (!graphicsmode()) return;
  PointerOff off;
  SavedColour saved;
  if (colour != kOmitted) {
    saved.save();
    gfx::setcolor(colour);
    gfx::setfillstyle(gfx::kSolidFill, colour);
  }
  if (box == 0) {
    if (f1 == 0 && f2 == 0) {
      if (x1 != kOmitted) gfx::moveto(x1, y1);
      gfx::lineto(x2, y2);
    } else if (f1 == 1 && f2 == 0) {
      gfx::moverel(x1, y1);
      gfx::lineto(x2, y2);
    } else if (f1 == 1 && f2 == 1) {
      gfx::moverel(x1, y1);
      gfx::linerel(x2, y2);
    } else if (f1 == 0 && f2 == 1) {
      if (x1 != kOmitted) gfx::moveto(x1, y1);
      gfx::linerel(x2, y2);
    }
    return;
  }
  int ax, ay, bx = x2, by = y2;
  if (f1 == 0 && f2 == 0) {
    if (x1 == kOmitted) {  // no first corner: a plain line
      gfx::lineto(x2, y2);
      gfx::moveto(x2, y2);
      return;
    }
    ax = x1, ay = y1;
  } else if (f1 == 1 && (f2 == 0 || f2 == 1)) {
    gfx::moverel(x1, y1);
    ax = gfx::getx(), ay = gfx::gety();
    if (f2 == 1) {
      gfx::moverel(x2, y2);
      bx = gfx::getx(), by = gfx::gety();
    }
  } else if (f1 == 0 && f2 == 1) {
    if (x1 != kOmitted) gfx::moveto(x1, y1);
    ax = gfx::getx(), ay = gfx::gety();
    gfx::moverel(x2, y2);
    bx = gfx::getx(), by = gfx::gety();
  } else {
    gfx::moveto(x2, y2);
    return;
  }
  if (box == 1) gfx::rectangle(ax, ay, bx, by);
  else gfx::bar(ax, ay, bx, by);
  gfx::moveto(bx, by);
}

void rtcircle(int rtcmd) {
  int step = rd8();
  int x = readint(rtcmd), y = readint(rtcmd);
  float radius = readreal(rtcmd);
  int colour = readint(rtcmd);
  float start = readreal(rtcmd), end = readreal(rtcmd), aspect = readreal(rtcmd);
  if (!graphicsmode()) return;
  PointerOff off;
  SavedColour saved;
  if (colour != kOmitted) {
    saved.save();
    gfx::setcolor(colour);
    gfx::setfillpattern(kSolid, colour);
  }
  if (aspect == kOmittedReal) aspect = faspect;
  int xr, yr;
  // Radii and angles become 16-bit integers as the kit takes them.
  if (aspect < 1.0f) xr = toint(radius), yr = toint(radius * aspect);
  else xr = toint(radius / aspect), yr = toint(radius);
  if (step == 1) {
    gfx::moverel(x, y);
    x = gfx::getx(), y = gfx::gety();
  }
  bool startline = false, endline = false;
  if (start < 0) startline = true, start = -start;
  if (end < 0) endline = true, end = -end;
  if (start == kOmittedReal) start = 0.0f;
  if (end == kOmittedReal) end = kTurn;
  float sdeg = toreal(double(start) * 180.0 / 3.1416);
  float edeg = toreal(double(end) * 180.0 / 3.1416);
  int s = tolong(sdeg);
  int e = tolong(edeg);
  if (edeg - float(e) > 0.49f) ++e;
  gfx::ellipse(x, y, s, e, xr, yr);
  if (startline || endline) {
    gfx::ArcCoords arc;
    gfx::getarccoords(&arc);
    if (startline) {
      gfx::moveto(arc.xstart, arc.ystart);
      gfx::lineto(x, y);
    }
    if (endline) {
      gfx::moveto(arc.xend, arc.yend);
      gfx::lineto(x, y);
    }
  }
  gfx::moveto(x, y);
}

void rtpaint(int rtcmd) {
  rd8();  // not used
  int x = readint(rtcmd), y = readint(rtcmd);
  // A string gives no number: the preset stays and the colour counts as omitted.
  double paint = readref(rtcmd, 9999.0).value;
  if (paint == 9999.0) paint = kOmitted;
  int border = readint(rtcmd);
  readref(rtcmd);  // the background: read, not used
  if (!graphicsmode()) return;
  PointerOff off;
  SavedColour saved;
  int c = toint(paint);
  if (c != kOmitted) {
    saved.save();
    gfx::setcolor(c);
    gfx::setfillpattern(kSolid, c);
  } else {
    // The fill settings in force paint; the border defaults to the foreground.
    c = toint(double(forergb));
  }
  if (border == kOmitted) border = c;
  gfx::floodfill(x, y, border);
  // A fill may take a millisecond or more: the front end gets a turn after
  // each, so that a program painting in a loop stays responsive, and a
  // forced break ends it without waiting for thousands of fills.
  pc::host_poll();
  if (pc::break_forced()) c_break();
}

void rtpset(int rtcmd) {
  rd8();  // not used
  int x = readint(rtcmd), y = readint(rtcmd);
  int colour = readint(rtcmd);
  if (!graphicsmode()) return;
  PointerOff off;
  int32_t c = colour != kOmitted ? colour : rtcmd == code::op::PSET ? forergb : backrgb;
  gfx::putpixel(x, y, int(c));
  gfx::moveto(x, y);
}

void rtfpoint(float* number1p) {
  int x = toint(argnum());
  int y = toint(argnum());
  *number1p = 0.0f;
  if (!graphicsmode()) return;
  *number1p = float(gfx::getpixel(x, y));
}

void rtfpoint1(float* number1p) {
  int n = toint(argnum());
  *number1p = 0.0f;
  if (!graphicsmode()) return;
  *number1p = float(n == 0 ? gfx::getx() : gfx::gety());
}

// ---- screen blocks ---------------------------------------------------------------------------
void rtgetg(int rtcmd) {
  int f1 = rd8();
  int x1 = readint(rtcmd), y1 = readint(rtcmd);
  int f2 = rd8();
  int x2 = readint(rtcmd), y2 = readint(rtcmd);
  Ref r = readref(rtcmd);
  if (!graphicsmode()) return;
  PointerOff off;
  if (r.kind != kind::RealElem && r.kind != kind::IntElem) return displayrterror(err::GetBlockFailed);
  if (f1 == 1) {
    gfx::moverel(x1, y1);
    x1 = gfx::getx(), y1 = gfx::gety();
  }
  if (f2 == 1) x2 = x1 + x2, y2 = y1 + y2;
  Block b = arrayblock(r);
  if (gfx::imagesize(x1, y1, x2, y2) > b.room) return displayrterror(err::BlockSize);
  gfx::getimage(x1, y1, x2, y2, b.at, b.room);
}

void rtputg(int rtcmd) {
  int step = rd8();
  int x = readint(rtcmd), y = readint(rtcmd);
  Ref r = readref(rtcmd);
  int action = rd8();
  if (!graphicsmode()) return;
  PointerOff off;
  if (r.kind != kind::RealElem && r.kind != kind::IntElem) return displayrterror(err::PutBlockFailed);
  if (step == 1) {
    gfx::moverel(x, y);
    x = gfx::getx(), y = gfx::gety();
  }
  static const int ops[5] = {gfx::kCopyPut, gfx::kNotPut, gfx::kAndPut, gfx::kOrPut, gfx::kXorPut};
  int op = action < 5 ? ops[action] : gfx::kXorPut;
  Block b = arrayblock(r);
  size_t need = gfx::storedimagesize(b.at, b.room);
  if (need == 0 || need > b.room) return displayrterror(err::BlockSize);
  gfx::putimage(x, y, b.at, b.room, op);
}

// ---- fonts and the window position ------------------------------------------------------
void rtposition(int rtcmd) {
  for (int i = 0; i < 5; ++i) readint(rtcmd);
}

void rtcreatefont(int rtcmd) {
  for (int i = 0; i < 14; ++i) readint(rtcmd);
  evaluate(rtcmd);
  uint32_t len = 0;
  getstringresult(g_text, &len);  // the face name
  if (screenmode < 1000) displayrterror(err::TextMode);
}

void rtselectfont(int rtcmd) { readint(rtcmd); }

void rtffont(float* number1p) {
  int n = toint(argnum());
  *number1p = n == 1 ? float(charysize) : (n == 6 || n == 7) ? float(charxsize) : 0.0f;
}

void rtffontd(uint32_t* namelenp, char* name1p) {
  argnum();
  std::memcpy(name1p, "SYSTEM", 7);
  *namelenp = 6;
}

// ---- text metrics and the system query ----------------------------------------------------
void rtflenpix(float* number1p) {
  float len = 0.0f;
  rtflen(5, &len);
  *number1p = toreal(double(charxsize) * len);
}

void rtfsystem(double* number1p) {
  int n = toint(argnum());
  double r = 0.0;
  switch (n) {
    case 1: r = screenmode == 0 ? rightcol : imybitx; break;
    case 2: r = screenmode == 0 ? bottomrow : imybity; break;
    case 3: r = gfx::getmaxx() + 1; break;  // screen width in pixels
    case 4: r = gfx::getmaxy() + 1; break;  // screen height in pixels
    case 5: r = topcolorf; break;
    case 6: r = topcolorb; break;
    case 7: r = screenmode < 1000 ? screenmode : fakemode; break;
    case 10: r = imybitx; break;
    case 11: r = imybity; break;
    default: r = 0.0; break;
  }
  *number1p = r;
}

// ---- the INPUT editor's cursor -------------------------------------------------------------
namespace {
std::vector<uint8_t> g_under;  // what the cursor covers
int g_underx = 0, g_undery = 0;
}  // namespace

void inputcursor_show(int32_t start, int i) {
  int row = int(start >> 16), col = int(start & 0xFFFF);
  int x, y;
  if (screenmode >= 1000) x = col + i * charxsize, y = row;
  else x = (col + i) * charxsize, y = row * charysize;
  g_under.assign(gfx::imagesize(x, y, x + charxsize, y + charysize), 0);
  gfx::getimage(x, y, x + charxsize, y + charysize, g_under.data(), g_under.size());
  g_underx = x, g_undery = y;
  gfx::putimage(x, y, g_under.data(), g_under.size(), gfx::kNotPut);
}

void inputcursor_hide() {
  if (g_under.empty()) return;
  gfx::putimage(g_underx, g_undery, g_under.data(), g_under.size(), gfx::kCopyPut);
  g_under.clear();
}

void leavegraphics() { screenmode = 0; }

void reset_graphics() {
  screenmode = 0;
  fakemode = 0;
  charxsize = charysize = 8;
  imybitx = 640;
  imybity = 200;
  faspect = 1.0f;
  currentbitx = currentbity = 0;
  windowinpixels = false;
  g_under.clear();
}

}  // namespace zq
