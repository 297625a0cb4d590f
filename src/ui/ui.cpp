// Mouse, buttons and menus.
//
// The mouse is the platform's driver (platform/mouse.h), reached as a DOS
// program reaches interrupt 33h. Buttons are drawn through the text screen
// driver (cprint2) in text mode; in graphics modes their rectangles are the
// graphics kit's (platform/gfx.h) and their captions again text.
#include "ui/ui.h"

#include <cstring>

#include "code/code.h"
#include "console/console.h"
#include "expr/expr.h"
#include "graphics/graphics.h"
#include "interp/run.h"
#include "platform/gfx.h"
#include "platform/pc.h"

namespace zq {

int mousestate = 0;
int mousebuttons = 0;
int mousex = 0, mousey = 0, mousebstate = 0;

buttonlayout mybuttons[kMaxButtons];
int buttoncount = 0;

namespace {

bool g_reported = false;  // the left button's current press has been reported
// What the last mouse read found (-1: nothing read yet), to tell a poll
// that saw nothing new.
int g_lastb = -1, g_lastx = -1, g_lasty = -1;

// The text pointer: the cell under it with every bit of its attribute
// inverted (screen mask FFFFh, pointer mask FF00h).
constexpr uint16_t kScreenMask = 0xFFFF, kPointerMask = 0xFF00;

// ---- graphics modes -----------------------------------------------------------------------
// A button's rectangle filled solid in `fill`, with `colour` the drawing
// colour left set.
void kitbar(int x0, int y0, int x1, int y1, int colour, int fill) {
  pc::gfx::setcolor(colour);
  pc::gfx::setfillstyle(pc::gfx::kSolidFill, fill);
  pc::gfx::bar(x0, y0, x1, y1);
}
// The frame: a closed line in the drawing colour.
void kitframe(int x0, int y0, int x1, int y1) {
  pc::gfx::moveto(x0, y0);
  pc::gfx::lineto(x0, y1);
  pc::gfx::lineto(x1, y1);
  pc::gfx::lineto(x1, y0);
  pc::gfx::lineto(x0, y0);
}

// ---- text cells ------------------------------------------------------------------------
inline void setattribute(int f, int b) { rtcolormax(&f, &b); }  // sets `attribute`
inline void restoreattribute() { setattribute(int(forergb), int(backrgb)); }

// The frame character of cell (r, c) of a w x h button, or a blank.
uint8_t framechar(int r, int c, int w, int h) {
  bool left = c == 0, right = c == w - 1;
  if (h == 1) return left ? '[' : right ? ']' : ' ';
  bool top = r == 0, bottom = r == h - 1;
  if (h == 2) {
    if (top) return left ? 218 : right ? 191 : 196;
    return left || right ? 179 : ' ';
  }
  if (top) return left ? 218 : right ? 191 : 196;
  if (bottom) return left ? 192 : right ? 217 : 196;
  return left || right ? 179 : ' ';
}

// Every cell of the rectangle, row by row, in `attribute`: the frame when
// `frame`, else blanks.
void textrect(int x, int y, int w, int h, bool frame) {
  int rows = h < int(kButtonCellsMax) ? h : int(kButtonCellsMax);
  int cols = w < int(kButtonCellsMax) ? w : int(kButtonCellsMax);
  for (int r = 0; r < rows; ++r) {
    locate(y + r, x);
    for (int c = 0; c < cols; ++c) {
      cprint2(attribute, frame ? framechar(r, c, w, h) : ' ', pendingscroll);
      pendingscroll = 0;
    }
  }
}

void textout(int row, int col, const char* s, size_t n) {
  locate(row, col);
  for (size_t i = 0; i < n; ++i) pendingscroll = cprint2(attribute, uint8_t(s[i]), pendingscroll);
}

// Graphics modes: a pixel position and size as cells.
void tocells(int* x, int* y, int* w, int* h) {
  *x /= charxsize;
  *y /= charysize;
  if (w) *w = *w / charxsize ? *w / charxsize : 1;
  *h = *h / charysize ? *h / charysize : 1;
}

// A mouse function read the driver: the same state as the read before is
// a poll that found nothing new.
void mouseread(int* b, int* x, int* y) {
  if (b) pc::mouse_read(b, x, y);
  else pc::mouse_position(x, y);
  int nb = b ? *b : g_lastb;
  bool same = nb == g_lastb && *x == g_lastx && *y == g_lasty;
  g_lastb = nb, g_lastx = *x, g_lasty = *y;
  if (same) pollempty();
}

struct Cursor {
  int row, col;
  Cursor() {
    int rc = csrlin();
    row = rc >> 8, col = rc & 0xFF;
  }
  void put() const { locate(row, col); }
};

}  // namespace

// ---- mouse ----------------------------------------------------------------------------
void rtfmouseon(float* number1p) {
  *number1p = 0;
  if (pc::mouse_installed()) {
    bool present = pc::mouse_reset(&mousebuttons);
    if (present) {
      mousestate = 1;
      if (screenmode == 0) pc::mouse_text_pointer(0, kScreenMask, kPointerMask);
      pc::mouse_show();
      *number1p = -1;
    }
  }
  setcursor(1);
}

void rtfmousex(float* number1p) {
  if (mousestate == 0) {
    *number1p = -1;
    return;
  }
  int y;
  mouseread(nullptr, &mousex, &y);
  *number1p = float(screenmode == 0 ? mousex / 8 + 1 : mousex);
}

void rtfmousey(float* number1p) {
  if (mousestate == 0) {
    *number1p = -1;
    return;
  }
  int x;
  mouseread(nullptr, &x, &mousey);
  *number1p = float(screenmode == 0 ? mousey / 8 + 1 : mousey);
}

void rtfmouseb(float* number1p) {
  if (mousestate == 0) {
    *number1p = 0;
    return;
  }
  int x, y;
  mouseread(&mousebstate, &x, &y);
  *number1p = float(mousebstate);
}

void dcursoroff() {
  if (mousestate != 0) pc::mouse_hide();
}

void dcursoron() {
  if (mousestate != 0) pc::mouse_show();
}

// ---- buttons ----------------------------------------------------------------------------
void rtcbutton(int rtcmd) {
  int slot = -1;
  for (int i = 0; i < int(kMaxButtons) && slot < 0; ++i)
    if (mybuttons[i].buttontype == kButtonFree) slot = i;
  char caption[kTextBuf];
  uint32_t len = 0;
  evaluate(rtcmd);
  getstringresult(caption, &len);
  int v[10];
  for (int& x : v) {
    evaluate(rtcmd);
    x = getintresult();
  }
  if (slot < 0) {
    displayrterror(err::TooManyButtons);
    return;
  }
  buttonlayout& b = mybuttons[slot];
  // A caption longer than the field keeps its first 39 characters; it ends
  // at a zero byte, as the field does.
  size_t n = strnlen(caption, len < kButtonCaption ? len : kButtonCaption);
  std::memcpy(b.name, caption, n);
  b.name[n] = 0;
  int plus = screenmode >= 1 && screenmode <= 999 ? 1 : 0;
  b.kbchar = int16_t(v[0]);
  b.buttontype = uint16_t(v[2]);
  b.leftx = uint16_t(v[4] - leftcol + plus);
  b.topy = uint16_t(v[5] - toprow + plus);
  b.sizex = uint16_t(v[6]);
  b.sizey = uint16_t(v[7]);
  b.forecolor = int16_t(v[8]);
  b.backcolor = int16_t(v[9]);
  if (b.forecolor == b.backcolor) {  // equal colours: the current ones reversed
    b.backcolor = int16_t(forergb);
    b.forecolor = int16_t(backrgb);
  }
  wrtcbutton(slot);
  ++buttoncount;
}

void wrtcbutton(int buttonpoint) {
  const buttonlayout& b = mybuttons[buttonpoint];
  dcursoroff();
  Cursor cursor;
  int fc = b.forecolor, bc = b.backcolor;
  rtcolormax(&fc, &bc);
  int x = b.leftx, y = b.topy, w = b.sizex, h = b.sizey;
  int k = int(std::strlen(b.name));
  bool frame = w - k > 1 && b.buttontype != kButtonOption;
  bool graphics = screenmode != 0 && b.buttontype != kButtonInvisible;
  int colour = 0, background = 0;  // the kit's, put back at the end
  if (b.buttontype != kButtonInvisible) {
    if (graphics) {
      colour = pc::gfx::getcolor();
      kitbar(x, y, x + w - 1, y + h - 1, fc, bc);
      if (frame && h - 2 > charysize) kitframe(x + 1, y + 1, x + w - 1, y + h - 1);
      pc::gfx::setcolor(fc);
      background = pc::gfx::getbkcolor();
      pc::gfx::setbkcolor(bc);
      tocells(&x, &y, &w, &h);
    } else {
      textrect(x, y, w, h, frame);
    }
    int row = y + h / 2;
    if (b.buttontype == kButtonOption) {
      textout(row, x, "o", 1);
      for (int i = 0; i < k; ++i) pendingscroll = cprint2(attribute, uint8_t(b.name[i]), pendingscroll);
    } else {
      textout(row, x + (w - k) / 2, b.name, size_t(k));
    }
  }
  restoreattribute();
  cursor.put();
  if (graphics) {
    pc::gfx::setbkcolor(background);
    pc::gfx::setcolor(colour);
  }
  dcursoron();
}

void rtbutton(int rtcmd) {
  evaluate(rtcmd);
  int16_t key = getintresult();
  for (int i = 0; i < int(kMaxButtons); ++i)
    if (mybuttons[i].buttontype != kButtonFree && mybuttons[i].kbchar == key) {
      buttonstuff(i, rtcmd);
      return;
    }
}

void buttonstuff(int buttonpoint, int rtcmd) {
  buttonlayout& b = mybuttons[buttonpoint];
  Cursor cursor;
  dcursoroff();
  int x = b.leftx, y = b.topy, w = b.sizex, h = b.sizey;
  if (rtcmd == code::op::BUTTON12) {
    if (b.buttontype != kButtonInvisible) {
      if (screenmode != 0) {
        kitbar(x, y, x + w - 1, y + h - 1, int(backrgb), int(backrgb));
        pc::gfx::setcolor(int(forergb));
      } else {
        restoreattribute();
        textrect(x, y, w, h, false);
      }
    }
    b.buttontype = kButtonFree;
    --buttoncount;
  } else if ((rtcmd == code::op::BUTTON13 || rtcmd == code::op::BUTTON14) && b.buttontype == kButtonOption) {
    if (screenmode != 0) {
      tocells(&x, &y, nullptr, &h);
      pc::gfx::setcolor(b.forecolor);  // and it stays
    } else {
      setattribute(b.forecolor, b.backcolor);
    }
    char marker = rtcmd == code::op::BUTTON13 ? 4 : 'o';
    textout(y + h / 2, x, &marker, 1);
  }
  restoreattribute();
  cursor.put();
  dcursoron();
}

int buttoncheck(int bmode) {
  if (bmode == 1) {
    g_reported = false;
    return 0;
  }
  if (mousestate == 0 || buttoncount == 0) return 0;
  int buttons, x, y;
  pc::mouse_read(&buttons, &x, &y);
  if (!(buttons & 1)) {
    g_reported = false;
    return 0;
  }
  if (g_reported) return 0;
  g_reported = true;
  unsigned col = unsigned(x), row = unsigned(y);
  if (screenmode == 0) col = unsigned(x / charxsize), row = unsigned(y / charysize);
  int examined = 0;
  for (const buttonlayout& b : mybuttons) {
    if (b.buttontype == kButtonFree) continue;
    // Edges are 16-bit: a right or bottom edge past 65535 wraps round.
    if (b.leftx <= col && col < uint16_t(b.leftx + b.sizex) && b.topy <= row && row < uint16_t(b.topy + b.sizey))
      return b.kbchar < 1000 ? b.kbchar : (b.kbchar - 1000) * 256;
    if (++examined >= buttoncount) break;
  }
  return 0;
}

void clsbuttons() {
  if (buttoncount <= 0) return;
  for (int i = 0; i < int(kMaxButtons); ++i)
    if (mybuttons[i].buttontype != kButtonFree) buttonstuff(i, code::op::BUTTON12);
}

// ---- menus --------------------------------------------------------------------------------
namespace {
char g_menutext[kTextBuf];
void skipstring(int rtcmd) {
  uint32_t len = 0;
  evaluate(rtcmd);
  getstringresult(g_menutext, &len);
}
void skipint(int rtcmd) {
  evaluate(rtcmd);
  getintresult();
}
}  // namespace

void rtmainmenu(int rtcmd) {
  for (int i = 0; i < 6; ++i) skipstring(rtcmd);
}

void rtaddsubmenu(int rtcmd) {
  skipint(rtcmd);
  skipstring(rtcmd);
  skipint(rtcmd);
}

void rtmenuitem(int rtcmd) { skipint(rtcmd); }

void reset_ui() {
  for (buttonlayout& b : mybuttons) b = buttonlayout{};
  buttoncount = 0;
  mousestate = 0;
  mousebuttons = 0;
  mousex = mousey = mousebstate = 0;
  g_reported = false;
  g_lastb = g_lastx = g_lasty = -1;
}

}  // namespace zq
