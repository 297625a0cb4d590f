// Console, keyboard and printer.
//
// All screen output goes through the emulated BIOS of page 0 (pc::bios_*):
// the hardware cursor is the one authority on the output position, so this
// file keeps no column or row counter for the screen and reads the cursor
// back whenever it needs it. The printer has no cursor; `pcurrentcol`
// follows it instead.
#include "console/console.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "expr/expr.h"
#include "graphics/graphics.h"
#include "interp/run.h"
#include "platform/gfx.h"
#include "platform/pc.h"
#include "storage/storage.h"
#include "ui/ui.h"

namespace zq {

int iminrow = 1, imincol = 1, imaxrow = 25, imaxcol = 80;
int leftcol = 1, toprow = 1, rightcol = 80, bottomrow = 25;
int pendingscroll = 0;
int attribute = 7;
int cprinterflag = 0;
int pcurrentcol = 1;
int currentrow = 1, currentcol = 1;
int32_t forergb = 7, backrgb = 0, topcolorf = 15, topcolorb = 31;

char using_[kUsingBuf] = {10};  // the end mark alone
int usingp = 0;

namespace {

inline void readcursor(int* row, int* col) { pc::bios_read_cursor(row, col); }

// The text window in BIOS rows and columns (0-based, inclusive). It is kept
// 1-based in cells, except right after SCREEN 1000, which gives it in pixels.
void textwindow(int* r0, int* c0, int* r1, int* c1) {
  if (windowinpixels) {
    *r0 = iminrow / charysize, *c0 = imincol / charxsize;
    *r1 = imaxrow / charysize - 1, *c1 = imaxcol / charxsize - 1;
  } else {
    *r0 = iminrow - 1, *c0 = imincol - 1, *r1 = imaxrow - 1, *c1 = imaxcol - 1;
  }
}

// One scroll of the text window by a line; the uncovered line takes the
// attribute in text mode and colour 0 in every graphics mode.
void scrollwindow(int a, int r0, int c0, int r1, int c1) {
  pc::bios_scroll_up(1, r0, c0, r1, c1, screenmode == 0 ? uint8_t(a) : uint8_t(0));
  pc::bios_set_cursor(r1, c0);
}

// One byte of PRINT-family output on the current device. The caller brackets
// a run of screen output with dcursoroff / dcursoron.
void emit(int ch) {
  if (cprinterflag) {
    pprint(ch);
    ++pcurrentcol;
  } else {
    pendingscroll = cprint2(attribute, ch, pendingscroll);
  }
}

void emitn(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) emit(uint8_t(s[i]));
}

// Echo of the INPUT editor: always the screen, whatever `cprinterflag` says.
void echo(int ch) {
  dcursoroff();
  pendingscroll = cprint2(attribute, ch, pendingscroll);
  dcursoron();
}

// The column (1-based) where the next screen character lands.
int screencolumn() { return int(csrlin2() & 0xFFFF) + 1; }

}  // namespace

int formatfloat(float x, char* out, size_t size) {
  // A whole number below ten million is its digits (seven significant
  // digits hold it exactly, without an exponent): no conversion routine.
  if (std::fabs(x) < 1e7f && x == std::trunc(x) && size >= 10) {
    uint32_t u = uint32_t(std::fabs(x));
    char digits[8];
    int k = 0;
    do {
      digits[k++] = char('0' + u % 10);
      u /= 10;
    } while (u);
    int n = 0;
    if (std::signbit(x)) out[n++] = '-';
    while (k > 0) out[n++] = digits[--k];
    out[n] = 0;
    return n;
  }
  char raw[64];
  std::snprintf(raw, sizeof raw, "%10.7g", double(x));
  size_t n = 0;
  for (const char* p = raw; *p && n + 1 < size; ++p)
    if (*p != ' ') out[n++] = *p;
  out[n] = 0;
  return int(n);
}

// ---- text screen driver ------------------------------------------------------------
int cprint2(int a, int c, int p) {
  int r0, c0, r1, c1;
  textwindow(&r0, &c0, &r1, &c1);
  c &= 0xFF;
  if (p == 1) {
    scrollwindow(a, r0, c0, r1, c1);
    if (c == 13 || c == 10) return 0;  // the deferred scroll was this new line
  } else if (p != 0) {
    if (c == 13 || c == 10) return 0;  // the wrap already began the new line
  }
  int row, col, result = 0;
  switch (c) {
    case 13:
    case 10:
      readcursor(&row, &col);
      ++row;
      col = c0;
      break;
    case 7:
      pc::dos_putchar(7);
      return 0;
    case 29:
      readcursor(&row, &col);
      if (col > c0) --col;
      pc::bios_set_cursor(row, col);
      return 0;
    case 30:
      readcursor(&row, &col);
      if (row > r0) --row;
      pc::bios_set_cursor(row, col);
      return 0;
    case 31:
      readcursor(&row, &col);
      if (row < r1) ++row;
      pc::bios_set_cursor(row, col);
      return 0;
    case 11:
      pc::bios_set_cursor(r0, c0);
      return 0;
    case 12:
      pc::bios_scroll_up(0, r0, c0, r1, c1, uint8_t(a));
      pc::bios_set_cursor(r0, c0);
      return 0;
    default:
      pc::bios_write_char_attr(c == 28 ? ' ' : uint8_t(c), uint8_t(a));
      readcursor(&row, &col);
      if (row == r1 && col == c1) return 1;  // bottom-right cell: scroll later
      ++col;
      if (col != c1 + 1) {
        pc::bios_set_cursor(row, col);
        return 0;
      }
      ++row;
      col = c0;
      result = 2;
      break;
  }
  if (row == r1 + 1) {
    scrollwindow(a, r0, c0, r1, c1);
    return 0;
  }
  pc::bios_set_cursor(row, col);
  return result;
}

void cls(int attr) {
  pc::bios_scroll_up(0, 0, 0, 25, 80, uint8_t(attr));
  pc::bios_set_cursor(0, 0);
}

int csrlin() {
  int row, col;
  readcursor(&row, &col);
  return (row & 0xFF) << 8 | (col & 0xFF);
}

void locate(int row, int col) { pc::bios_set_cursor(row, col); }

int32_t csrlin2() {
  int rc = csrlin();
  int32_t row = rc >> 8, col = rc & 0xFF;
  if (screenmode > 999) {
    row *= charysize;
    col *= charxsize;
  }
  return row * 65536 + col;
}

void setcursor(float on) { pc::bios_set_cursor_visible(on != 0.0f); }

void docrlf(int) {
  if (cprinterflag) {
    pprint(13);
    pprint(10);
    return;
  }
  dcursoroff();
  pendingscroll = cprint2(attribute, 13, pendingscroll);
  dcursoron();
}

void printstring(uint32_t count, const char* s) {
  uint16_t n = uint16_t(count);
  if (n == 0) return;
  if (cprinterflag) {
    for (uint16_t i = 0; i < n; ++i) {
      pprint(uint8_t(s[i]));
      ++pcurrentcol;
    }
    return;
  }
  dcursoroff();
  for (uint16_t i = 0; i < n; ++i) pendingscroll = cprint2(attribute, uint8_t(s[i]), pendingscroll);
  dcursoron();
}

void pprint(int character) { pc::dos_printer(uint8_t(character)); }

void rtlocate(int column, int row, int cursor) {
  currentrow = row;
  currentcol = column;
  if (screenmode > 999) {
    currentcol = column / charxsize + 1;
    currentrow = row / charysize + 1;
  }
  setcursor(float(cursor));
  locate(currentrow - 1, currentcol - 1);
  pendingscroll = 0;
}

void rtscrollarea(int rtcmd) {
  int v[4];
  for (int& x : v) {
    evaluate(rtcmd);
    x = getintresult();
  }
  imincol = v[0];
  iminrow = v[1];
  imaxcol = v[2];
  imaxrow = v[3];
  windowinpixels = false;
  if (screenmode > 999) {
    imincol = imincol / charxsize + 1;
    iminrow = iminrow / charysize + 1;
    imaxcol = imaxcol / charxsize + 1;
    imaxrow = imaxrow / charysize + 1;
  }
}

void procbeep(int) { pc::dos_write("\x07", 1); }

// ---- PRINT ------------------------------------------------------------------------------
void rtprint(int rtcmd, int type, double value, const char* text, uint32_t length, unsigned number) {
  float single = toreal(value);
  bool screen = !cprinterflag;
  if (screen) dcursoroff();
  if (isstringoperand(type, number)) {
    emitn(text, length);
  } else if (type == kind::IntVar || type == kind::IntElem) {
    printinteger(toint(value), 0);
  } else if (type == kind::LongVar || type == kind::LongElem) {
    printinteger(tolong(value), 1);
  } else {
    printfloat(single);
  }
  if (rtcmd == code::op::PRINT) {
    // nothing follows the item
  } else if (rtcmd == code::op::PRINTZONE) {
    int c = cprinterflag ? pcurrentcol : screencolumn();
    int t = c <= 15 ? 15 : c <= 29 ? 29 : c <= 43 ? 43 : c <= 57 ? 57 : c <= 71 ? 71 : c;
    for (int i = c; i < t; ++i) emit(' ');
  } else {
    docrlf(bottomrow);
    if (cprinterflag) pcurrentcol = 1;
  }
  if (screen) dcursoron();
}

void printinteger(int32_t v, int flag) {
  char digits[16];
  if (flag == 0) v = int16_t(uint16_t(uint32_t(v)));
  int n = std::snprintf(digits, sizeof digits, "%ld", long(v));
  bool screen = !cprinterflag;
  if (screen) dcursoroff();
  if (v >= 0) emit(' ');
  emitn(digits, size_t(n));
  emit(' ');
  if (screen) dcursoron();
}

void printfloat(float x) {
  char text[64];
  int n = formatfloat(x, text, sizeof text);
  bool screen = !cprinterflag;
  if (screen) dcursoroff();
  if (!(x < 0)) emit(' ');
  emitn(text, size_t(n));
  emit(' ');
  if (screen) dcursoron();
}


void rtftab(int, uint32_t* namelenp, char* name1p) {
  char buf[kTextBuf];
  int type = rd8();
  unsigned number = rd16();
  double n = 0;
  uint32_t len = 0, pos = 0;
  getdata(type, number, &n, buf, &len, &pos);
  *namelenp = 0;
  name1p[0] = 0;
  if (n < 1) return;
  int k = toint(n);
  if (!cprinterflag) {
    dcursoroff();
    int c = screencolumn();
    if (c <= k) {
      for (int i = c; i < k; ++i) emit(' ');
    } else {
      docrlf(bottomrow);
      for (int i = 1; i < k; ++i) emit(' ');
    }
    dcursoron();
  } else {
    if (pcurrentcol <= k) {
      while (pcurrentcol < k) emit(' ');
    } else {
      docrlf(bottomrow);
      pcurrentcol = 1;
      for (int i = 1; i < k; ++i) emit(' ');
    }
  }
}

void rtfpos(float* number1p) {
  char buf[kTextBuf];
  int type = rd8();
  unsigned number = rd16();
  double unused = 0;
  uint32_t len = 0, pos = 0;
  getdata(type, number, &unused, buf, &len, &pos);
  int32_t col = csrlin2() & 0xFFFF;
  *number1p = float(screenmode < 1000 ? col + 1 : col);
}

void rtfcsrlin(float* number1p) {
  int32_t row = csrlin2() >> 16;
  *number1p = float(screenmode < 1000 ? row + 1 : row);
}

// ---- PRINT USING --------------------------------------------------------------------------
namespace {

inline bool isfieldchar(char c) { return c == '#' || c == '.' || c == ','; }

// Print the literal text from `usingp` up to the next '#' or the end mark and
// leave `usingp` there. The end mark is always there (a zero byte is text).
void printliteral() {
  int start = usingp;
  while (usingp < int(kUsingBuf) - 1 && using_[usingp] != '#' && using_[usingp] != 10) ++usingp;
  printstring(uint32_t(usingp - start), using_ + start);
}

// One number in a field: `l` positions for the text, `d` decimals, `c`
// commas, the field's `w` characters in `f`.
void printuinteger(float x, int l, int d, int c, const char* f, int w) {
  (void)c;
  // The field is at most 254 characters and the "%f" text of a single real
  // at most 48: room for both, the padding and a rounding carry.
  char t[2 * kUsingBuf + 64];
  int n = std::snprintf(t, 64, "%f", double(x));
  char* point = std::strchr(t, '.');
  if (d > 0 && point) {
    int have = int(n - (point - t) - 1);
    while (have < d) {
      t[n++] = '0';
      ++have;
    }
    t[n] = 0;
    char* cut = point + 1 + d;  // the first digit to drop, if any
    if (*cut >= '5' && *cut <= '9') {
      for (char* q = cut - 1;; --q) {
        if (q < t || *q == '-') {  // carry out of the leftmost digit
          std::memmove(q + 2, q + 1, size_t(cut - (q + 1)));
          q[1] = '1';
          ++cut;
          break;
        }
        if (*q == '.') continue;
        if (*q == '9') {
          *q = '0';
          continue;
        }
        ++*q;
        break;
      }
    }
    *cut = 0;
    n = int(cut - t);
  } else if (point) {
    *point = 0;  // no decimals: the fraction is dropped, not rounded
    n = int(point - t);
  }
  char padded[sizeof t + kUsingBuf];
  int pad = l > n ? l - n : 0;
  std::memset(padded, ' ', size_t(pad));
  std::memcpy(padded + pad, t, size_t(n));
  int plen = pad + n;
  char out[kUsingBuf];
  int used = 0, k = 0;
  bool digit = false;
  for (int i = 0; i < w && k < int(sizeof out); ++i) {
    if (f[i] == ',') {
      out[k++] = digit ? ',' : ' ';
    } else {
      char ch = (used < l && used < plen) ? padded[used] : ' ';
      ++used;
      if (ch >= '0' && ch <= '9') digit = true;
      out[k++] = ch;
    }
  }
  printstring(uint32_t(k), out);
}

}  // namespace

void clearusing() {
  std::memset(using_, 0, sizeof using_);
  using_[0] = 10;
  usingp = 0;
}

void rtprintu(int rtcmd) {
  char buf[kTextBuf];
  uint32_t len = 0;
  evaluate(rtcmd);
  int type = runtime[runpoint];
  unsigned number = peek16(runpoint + 1u);
  getstringresult(buf, &len);
  if (!isstringoperand(type, number)) {
    clearusing();
    return;
  }
  usingp = 0;
  if (len > kUsingBuf - 2) len = kUsingBuf - 2;
  std::memcpy(using_, buf, len);
  using_[len] = 10;
  using_[len + 1] = 0;
  printliteral();
}

void rtprintuc(int rtcmd) {
  char field[kUsingBuf];
  int w = 0, c = 0, d = 0;
  bool seenpoint = false;
  for (int i = usingp; isfieldchar(using_[i]); ++i) {
    field[w++] = using_[i];
    if (using_[i] == ',') ++c;
    if (using_[i] == '.') {
      seenpoint = true;
      d = 0;
    } else if (seenpoint) {
      ++d;
    }
  }
  int l = w > c ? w - c : w;
  char buf[kTextBuf];
  evaluate(rtcmd);
  int type = rd8();
  unsigned number = rd16();
  double value = 0;
  uint32_t len = 0, pos = 0;
  getdata(type, number, &value, buf, &len, &pos);
  float x = toreal(value);
  dcursoroff();
  if (isstringoperand(type, number)) {
    emitn(buf, len);
  } else {
    printuinteger(x, l, d, c, field, w);
  }
  // The literal text after the field belongs to this item's line, so it is
  // printed before the new line that ends the statement.
  while (isfieldchar(using_[usingp])) ++usingp;
  printliteral();
  if (rtcmd == code::op::PRINTULN) {
    if (cprinterflag) {
      docrlf(bottomrow);
      pcurrentcol = 1;
    } else {
      pendingscroll = cprint2(attribute, 10, pendingscroll);
    }
  }
  dcursoron();
}

// ---- keyboard and INPUT ----------------------------------------------------------------------
int getch() { return pc::key_read(); }

int testch() { return pc::key_peek(); }

int bcheck(int theinput2) {
  if (buttoncount == 0) return theinput2;
  for (const buttonlayout& b : mybuttons)
    if (b.buttontype != kButtonFree && b.kbchar == theinput2) return 9999;
  return theinput2;
}

int getonechar() {
  for (;;) {
    if (pc::break_pending()) c_break();
    if (pc::key_waiting()) {
      int k = testch();
      int ch = k & 0xFF, s = (k >> 8) & 0xFF;
      if (ch != 0) {
        if (bcheck(ch) == 9999) return 13;
        return getch();
      }
      if (bcheck(1000 + s) == 9999) return 13;
      getch();
      if (s == pc::scan::Left || s == pc::scan::Right || s == pc::scan::Del) return k;
      continue;  // any other extended key is forgotten
    }
    if (buttoncount > 0 && buttoncheck(0)) {
      buttoncheck(1);
      return 13;
    }
    if (!pc::host_idle()) c_break();  // no key can ever come
  }
}

void rtinputstring(char* s, int stype) {
  // Graphics modes draw an inverted editing cursor cell; in the text mode
  // the hardware cursor serves.
  int i = 0, n = 0;
  auto del = [&]() {
    if (n > 0 && i < n) {
      for (int j = i; j < n - 1; ++j) {
        s[j] = s[j + 1];
        echo(uint8_t(s[j]));
      }
      echo(' ');
      for (int j = i; j < n; ++j) echo(29);
      --n;
    }
  };
  // Returns true when the entry ends.
  auto typed = [&](int ch) -> bool {
    if (ch != 13 && ch != 8) echo(ch);
    if (ch == 13 || ch == 44) return true;
    if (ch == 8) {
      // Backspace removes the character before the cursor and closes the gap,
      // so that the entry always matches what the screen shows.
      if (i > 0) {
        --i;
        echo(29);
        del();
      }
      return false;
    }
    if (ch == 34 && stype == 1) return false;
    if (i == n) ++n;
    s[i++] = char(ch);
    return false;
  };
  const bool graphics = screenmode > 0;
  const int32_t start = graphics ? csrlin2() : 0;
  while (i < int(kInputBuf) - 1) {
    if (graphics) inputcursor_show(start, i);
    int k = getonechar();
    if (graphics) inputcursor_hide();
    int ch = k & 0xFF, scancode = (k >> 8) & 0xFF;
    bool end = false;
    if (ch == 0 && scancode == pc::scan::Left) {
      if (i > 0) {
        --i;
        echo(29);
      }
    } else if (ch == 0 && scancode == pc::scan::Right) {
      end = typed(i < n ? uint8_t(s[i]) : ' ');
    } else if (ch == 0 && scancode == pc::scan::Del) {
      del();
    } else {
      end = typed(ch);
    }
    if (end) break;
  }
  s[n] = 0;
}

namespace {

// INKEY$ found no key (or a mouse function found the mouse as it was). A
// program that asks again and again with hardly any work in between,
// changing neither the screen nor a numeric variable, is waiting for input:
// after a short run of such polls each one gives the host
// a wait (which ends as soon as a key arrives), so that the loop does not burn
// a processor, and a host that can never deliver a key ends the run as a wait
// for a key does. Polls further apart than kInkeyBusyGap, or with a change of
// the screen or of a numeric variable between them (a loop that works, or
// shows its progress, and checks for an abort key), cost nothing: such a
// program runs at full speed. Showing the same text again (a clock that has
// not moved on) is no change.
constexpr uint64_t kInkeyBusyGapUs = 500;
constexpr int kInkeyBusyStreak = 32;
uint64_t lastemptyinkey = 0;  // microseconds, pc::steady_microseconds()
uint32_t lastinkeygeneration = 0;
struct ScreenShot {
  pc::Cell cells[pc::kRows][pc::kCols];
  int row = 0, col = 0;
  bool cursor_visible = true;
} lastinkeyscreen;
uint64_t lastinkeyvars = 0;
int emptyinkeystreak = 0;

// True when the screen shows what it showed at the last empty INKEY$.
bool screenunchanged() {
  const pc::Display& v = pc::display;
  if (v.generation == lastinkeygeneration) return true;
  // Pixels drawn count as a change; text is compared with what it was.
  bool same = !v.mode.graphics && v.row == lastinkeyscreen.row && v.col == lastinkeyscreen.col &&
              v.cursor_visible == lastinkeyscreen.cursor_visible &&
              std::memcmp(v.cells, lastinkeyscreen.cells, sizeof v.cells) == 0;
  if (!same) {
    std::memcpy(lastinkeyscreen.cells, v.cells, sizeof v.cells);
    lastinkeyscreen.row = v.row, lastinkeyscreen.col = v.col;
    lastinkeyscreen.cursor_visible = v.cursor_visible;
  }
  lastinkeygeneration = v.generation;
  return same;
}

// A hash of the integer, long and real variables.
uint64_t hashbytes(uint64_t h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  for (; n > 0; --n, ++p) h = (h ^ *p) * 0x100000001B3ull;
  return h;
}

bool variablesunchanged() {
  uint64_t h = 0xCBF29CE484222325ull;
  h = hashbytes(h, runtimeintvars.data(), runtimeintvars.size() * sizeof(int16_t));
  h = hashbytes(h, runtimelongvars.data(), runtimelongvars.size() * sizeof(int32_t));
  h = hashbytes(h, runtimedvars.data(), runtimedvars.size() * sizeof(float));
  bool same = h == lastinkeyvars;
  lastinkeyvars = h;
  return same;
}

}  // namespace

void pollempty() {
  uint64_t now = pc::steady_microseconds();
  bool quiet = screenunchanged();
  quiet = variablesunchanged() && quiet;
  emptyinkeystreak = quiet && now - lastemptyinkey < kInkeyBusyGapUs ? emptyinkeystreak + 1 : 0;
  if (emptyinkeystreak >= kInkeyBusyStreak) {
    if (!pc::host_idle()) c_break();
    now = pc::steady_microseconds();
  } else {
    pc::host_poll();
  }
  lastemptyinkey = now;
  if (pc::break_pending()) c_break();  // Ctrl-Break typed while polling
}

void rtfinkey(uint32_t* namelenp, char* name1p) {
  int k = 0;
  if (buttoncount > 0) k = buttoncheck(0);
  if (k == 0) k = getch();
  int ch = k & 0xFF, s = (k >> 8) & 0xFF;
  if (ch == 0 && s != 0) {
    name1p[0] = 0;
    name1p[1] = char(s);
    name1p[2] = 0;
    *namelenp = 2;
  } else if (k == 0) {
    name1p[0] = 0;
    *namelenp = 0;
    pollempty();
  } else {
    name1p[0] = char(ch);
    name1p[1] = 0;
    *namelenp = 1;
  }
}

// ---- colours ---------------------------------------------------------------------------------------
void rtcolormax(int* i, int* j) {
  int f = *i, b = *j;
  while (b > 7) b -= 8;
  while (f > 31) f -= 8;
  int blink = 0, intensity = 0;
  if (f > 15) {
    blink = 1;
    f -= 16;
  }
  if (f > 7) {
    intensity = 1;
    f -= 8;
  }
  *i = f;
  *j = b;
  attribute = int16_t(uint16_t(blink * 128 + b * 16 + intensity * 8 + f));
}

void rtcolor(double drta, int rtb, int rtcmd) {
  int f = toint(drta);
  int y = rtcmd == code::op::COLOR ? int(backrgb) : rtb;
  int fc = f, bc = y;
  rtcolormax(&fc, &bc);
  forergb = fc;
  backrgb = bc;
  if (screenmode == 0) return;
  int mode = screenmode == 1000 ? fakemode : screenmode;
  if (mode == 8 || mode == 9) {
    forergb = f;
    if (f > topcolorf) {
      displayrterror(err::ColourTooHigh);
      return;
    }
    backrgb = y;
    if (rtcmd == code::op::COLOR2) pc::gfx::setbkcolor(y);
    pc::gfx::setcolor(f);
    pc::gfx::setfillstyle(pc::gfx::kSolidFill, f);
  } else if (mode == 12) {
    forergb = f;
    pc::gfx::setcolor(f);
    pc::gfx::setfillstyle(pc::gfx::kSolidFill, f);
  } else if (mode == 1) {
    // The 4-colour mode: the first value is the background; the second
    // chooses one of the two palettes.
    if (f < 0 || f > 3) f = 0;
    if (rtcmd == code::op::COLOR2) pc::gfx::initgraph(pc::gfx::kCGA, y == 0 ? pc::gfx::kCGAC0 : pc::gfx::kCGAC1);
    pc::gfx::setbkcolor(f);
  } else {
    displayrterror(err::NoColour);
  }
}

void reset_console() {
  iminrow = imincol = 1;
  imaxrow = 25;
  imaxcol = 80;
  leftcol = toprow = 1;
  rightcol = 80;
  bottomrow = 25;
  pendingscroll = 0;
  attribute = 7;
  cprinterflag = 0;
  pcurrentcol = 1;
  currentrow = currentcol = 1;
  forergb = 7;
  backrgb = 0;
  topcolorf = 15;
  topcolorb = 31;
  clearusing();
  emptyinkeystreak = 0;
  lastemptyinkey = 0;
  lastinkeygeneration = 0;
  lastinkeyscreen = ScreenShot{};
  lastinkeyvars = 0;
}

}  // namespace zq
