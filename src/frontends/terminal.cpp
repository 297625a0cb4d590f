// The terminal front end: the emulated 80 x 25 text screen drawn with
// ncursesw, keys turned into BIOS key words with PC scan codes.
//
// - Characters are code page 437, drawn as their Unicode equivalents; the
//   attribute gives 16 foreground and 8 background colours and blink.
// - Only cells that changed since the last redraw are drawn, at most about
//   60 times a second while the program runs, at once when it waits or ends.
// - A terminal smaller than 80 x 25 shows the part around the cursor and says
//   so on its last line; a larger one shows the screen centred.
// - A graphics mode is drawn as pictures: the framebuffer scaled to the
//   terminal, two pixels a character cell (the upper half block in the upper
//   colour over the lower), in 24-bit colour where the terminal says it has
//   it (COLORTERM), else in the 256 colours of xterm, else in the 16 ANSI
//   colours; a block with any ink shows its most frequent colour, so that thin
//   lines stay. Text the program wrote there is shown as characters where
//   it lands. At most about 15 pictures a second.
// - The mouse: once the program has switched it on, the terminal's mouse
//   reports (press, release, motion; xterm protocol through ncurses) become
//   the driver's state, a cell as the driver's coordinates of its top-left
//   corner; the driver's text pointer is drawn over the cell under it (in
//   a graphics mode the cell's share of the mode's pixels).
// - Ctrl+C is Ctrl-Break. The terminal is given back on every way a run ends,
//   including fatal signals (the handler restores it and re-raises), and the
//   final screen is printed as plain text afterwards so that it stays readable.
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <clocale>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontends/frontend.h"
#include "platform/pc.h"
#include "platform/render.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

namespace zq::fe {

namespace {

using Clock = std::chrono::steady_clock;

// PC colour numbers (blue = 1, red = 4) to curses numbers (red = 1, blue = 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// A redraw while the program runs happens at most this often.
constexpr auto kFrame = std::chrono::milliseconds(16);
// A graphics picture is redrawn at most this often.
constexpr auto kPictureFrame = std::chrono::milliseconds(66);
// A wait for input blocks at most this long before giving the program a turn.
constexpr int kIdleMs = 20;

class Terminal;
Terminal* g_active = nullptr;

void restore_on_signal(int sig);

class Terminal final : public Frontend {
 public:
  using Frontend::Frontend;
  ~Terminal() override { stop(); }

  bool start(std::string* error) override {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
      *error = "--display=terminal needs a terminal on standard input and output";
      return false;
    }
    // Only the character set comes from the environment: a locale's decimal
    // comma must never reach the run-time's number formatting and reading.
    std::setlocale(LC_CTYPE, "");
    // A locale without a character set of its own (C, POSIX) would leave
    // only ASCII: the screen's characters are sent as UTF-8 then, which is
    // what terminals speak today (and what the final screen is printed in).
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "US-ASCII") == 0)
      for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name)) break;
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
      *error = "cannot start the terminal (is TERM set?)";
      return false;
    }
    set_term(screen_);
    active_ = true;
    g_active = this;
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, restore_on_signal);
    std::atexit([] {
      if (g_active) g_active->stop();
    });
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    if (has_colors()) {
      start_color();
      // Pair 0 is made light grey on black, the PC's own colours, so that
      // the 64 combinations of 8 colours fit the 64 pairs of an xterm or a
      // Linux console (and 128 those of 16 colours).
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      colours16_ = COLORS >= 16 && COLOR_PAIRS >= 128;
      if (COLOR_PAIRS >= 64) {
        for (int fg = 0; fg < (colours16_ ? 16 : 8); ++fg)
          for (int bg = 0; bg < 8; ++bg)
            if (short p = pair_of(fg, bg))
              init_pair(p, short(kCursesColour[fg & 7] + (fg & 8 ? 8 : 0)), kCursesColour[bg]);
        colour_ = true;
      }
    }
    const char* ct = std::getenv("COLORTERM");
    truecolour_ = ct && (std::strstr(ct, "truecolor") || std::strstr(ct, "24bit"));
    colours256_ = has_colors() && COLORS >= 256;
    full_ = true;
    present();
    return true;
  }

  void stop() override {
    if (!active_) return;
    active_ = false;
    if (g_active == this) g_active = nullptr;
    mouse_reporting(false);
    curs_set(1);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    if (pc::display.mode.graphics) print_final_text();
    else print_final_screen();
  }

  // A graphics mode's last screen: the text it shows, as plain lines.
  static void print_final_text() {
    const pc::Display& d = pc::display;
    std::string out, pending;
    for (int r = 0; r < d.mode.rows(); ++r) {
      std::string line;
      for (int c = 0; c < d.mode.cols(); ++c) {
        int ch = pc::cell_char(d, r, c);
        pc::append_utf8(&line, pc::cp437_to_unicode(uint8_t(ch < 0 ? ' ' : ch)));
      }
      line.erase(line.find_last_not_of(' ') + 1);
      pending += line + "\n";
      if (!line.empty()) out += pending, pending.clear();
    }
    if (!out.empty() && write(STDOUT_FILENO, out.data(), out.size()) < 0) return;
  }

  void poll() override {
    if (!active_) return;
    if (pc::mouse_enabled() && !mouse_on_) mouse_reporting(true);
    read_keys();
    if (Clock::now() - last_draw_ >= kFrame) present();
  }

  bool idle() override {
    if (!active_) return false;
    if (pc::mouse_enabled() && !mouse_on_) mouse_reporting(true);
    present();
    if (read_keys()) return true;
    if (!wait_input(kIdleMs)) return false;
    read_keys();
    return true;
  }

  void flush() override {
    if (!active_) return;
    picture_force_ = true;
    present();
  }

  // The bell; nothing else of standard output belongs on a curses screen.
  void stdout_bytes(const char* bytes, size_t n) override {
    if (active_ && std::memchr(bytes, 7, n)) beep();
  }

  // The wait after a run-time error ends on Enter, as the DOS console's line
  // input does; other keys are ignored.
  int stdin_byte() override {
    if (!active_) return Frontend::stdin_byte();
    present();
    for (;;) {
      wint_t ch;
      int r = get_wch(&ch);
      if (r == OK && (ch == 13 || ch == 10 || ch == 3)) return '\n';  // Enter, or Ctrl+C to get out
      if (r == KEY_CODE_YES && ch == KEY_ENTER) return '\n';
      if (r == KEY_CODE_YES && ch == KEY_RESIZE) {
        full_ = true;
        present();
      }
      if (pc::break_pending()) return '\n';
      if (r == ERR && !wait_input(100)) return -1;  // after any other key, read on at once
    }
  }

 private:
  SCREEN* screen_ = nullptr;
  bool active_ = false;
  bool colour_ = false, colours16_ = false;
  bool full_ = true;
  pc::Cell shown_[pc::kRows][pc::kCols];
  uint32_t shown_generation_ = 0;
  pc::Pointer shown_pointer_;
  bool mouse_on_ = false;
  int mouse_buttons_ = 0;
  // Where the picture was last drawn: terminal cell of the PC's cell (0, 0).
  int origin_y_ = 0, origin_x_ = 0;

  // Mouse reports from the terminal: press and release through ncurses,
  // motion with any-event tracking (1003), which ncurses decodes as
  // position reports.
  void mouse_reporting(bool on) {
    if (on == mouse_on_) return;
    mouse_on_ = on;
    if (on) {
      mouseinterval(0);
      mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr);
      fputs("\033[?1003h", stdout);
    } else {
      fputs("\033[?1003l", stdout);
      mousemask(0, nullptr);
    }
    fflush(stdout);
  }

  // One report: the cell under the terminal's pointer as driver coordinates.
  void mouse_event() {
    MEVENT ev;
    if (getmouse(&ev) != OK) return;
    struct Bit { mmask_t pressed, released; int bit; };
    static const Bit bits[] = {{BUTTON1_PRESSED, BUTTON1_RELEASED, 1},
                               {BUTTON3_PRESSED, BUTTON3_RELEASED, 2},
                               {BUTTON2_PRESSED, BUTTON2_RELEASED, 4}};
    for (const Bit& b : bits) {
      if (ev.bstate & b.pressed) mouse_buttons_ |= b.bit;
      if (ev.bstate & b.released) mouse_buttons_ &= ~b.bit;
    }
    int w, h;
    pc::mouse_range(&w, &h);
    if (in_picture_) {  // a graphics picture: the pixels under the terminal cell
      int view = std::max(1, std::min(picture_cols_, pc::display.mode.cols()));
      int ox = (picture_cols_ - view) / 2, lines = std::max(1, picture_lines_);
      pc::mouse_host_event((ev.x - ox) * w / view, ev.y * h / lines, mouse_buttons_);
      return;
    }
    int col = ev.x - origin_x_, row = ev.y - origin_y_;
    col = col < 0 ? 0 : col >= pc::kCols ? pc::kCols - 1 : col;
    row = row < 0 ? 0 : row >= pc::kRows ? pc::kRows - 1 : row;
    pc::mouse_host_event(col * w / pc::kCols, row * h / pc::kRows, mouse_buttons_);
  }
  int shown_top_ = -1, shown_left_ = -1, shown_lines_ = -1, shown_cols_ = -1;
  Clock::time_point last_draw_{};

  // Waits until input may be there; false when it never can be (hang-up).
  bool wait_input(int ms) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&p, 1, ms);
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) return false;
    return true;
  }

  static uint16_t fkey(int n) {  // F1..F10, shifted F1..F10, F11, F12
    if (n >= 1 && n <= 10) return uint16_t((pc::scan::F1 + n - 1) << 8);
    if (n == 11) return uint16_t(pc::scan::F11 << 8);
    if (n == 12) return uint16_t(pc::scan::F12 << 8);
    if (n >= 13 && n <= 22) return uint16_t((84 + n - 13) << 8);  // Shift+F1..F10
    return 0;
  }

  static uint16_t special(wint_t k) {
    using namespace pc::scan;
    switch (k) {
      case KEY_LEFT: return Left << 8;
      case KEY_RIGHT: return Right << 8;
      case KEY_UP: return Up << 8;
      case KEY_DOWN: return Down << 8;
      case KEY_HOME: return Home << 8;
      case KEY_END: return End << 8;
      case KEY_PPAGE: return PgUp << 8;
      case KEY_NPAGE: return PgDn << 8;
      case KEY_IC: return Ins << 8;
      case KEY_DC: return Del << 8;
      case KEY_BACKSPACE: return (Bksp << 8) | 8;
      case KEY_ENTER: return (Enter << 8) | 13;
      case KEY_BTAB: return Tab << 8;
      default: break;
    }
    if (k >= KEY_F(1) && k <= KEY_F(22)) return fkey(int(k - KEY_F(0)));
    return 0;
  }

  // Unicode typed on the terminal to a code page 437 character (0: none).
  static int to_cp437(wint_t ch) {
    if (ch < 128) return int(ch);
    for (int c = 128; c < 256; ++c)
      if (pc::cp437_to_unicode(uint8_t(c)) == char32_t(ch)) return c;
    return 0;
  }

  // Alt+key: character code 0 and the key's scan code; the keys of the top
  // row (1 ... 0, -, =) have scan codes 120 ... 131 of their own with Alt.
  static uint16_t alt(wint_t ch) {
    if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
    int scan = pc::key_for_char(uint8_t(ch)) >> 8;
    if (scan >= 2 && scan <= 13) scan += 118;
    return uint16_t(scan << 8);
  }

  // Picks up every waiting key; true if any arrived.
  bool read_keys() {
    bool any = false;
    for (;;) {
      wint_t ch;
      int r = get_wch(&ch);
      if (r == ERR) break;
      any = true;
      if (r == KEY_CODE_YES) {
        if (ch == KEY_RESIZE) {
          full_ = true;
          continue;
        }
        if (ch == KEY_MOUSE) {
          mouse_event();
          continue;
        }
        if (uint16_t w = special(ch)) pc::key_push(w);
        continue;
      }
      if (ch == 3) {  // Ctrl+C
        pc::request_break();
        continue;
      }
      if (ch == 27) {  // Esc, or Alt+key when another character follows at once
        wint_t next;
        int r2 = get_wch(&next);
        if (r2 == OK && next > 32 && next < 127) {
          if (uint16_t w = alt(next)) {
            pc::key_push(w);
            continue;
          }
        }
        pc::key_push((pc::scan::Esc << 8) | 27);
        if (r2 == OK) unget_wch(next);
        else if (r2 == KEY_CODE_YES) {
          if (uint16_t w = special(next)) pc::key_push(w);
        }
        continue;
      }
      if (ch == 127) ch = 8;  // the Backspace key of most terminals
      if (ch == 10) ch = 13;
      int c = to_cp437(ch);
      if (c) pc::key_push(pc::key_for_char(uint8_t(c)));
    }
    return any;
  }

  // The colour pair of a foreground (0-15) and background (0-7): 0 for
  // light grey on black, which takes the place of black on black.
  static short pair_of(int fg, int bg) {
    int i = fg * 8 + bg;
    return short(i == 7 * 8 ? 0 : i == 0 ? 7 * 8 : i);
  }

  attr_t cell_attr(uint8_t a, short* pair) const {
    int fg = a & 15, bg = (a >> 4) & 7;
    attr_t at = A_NORMAL;
    if (a & 0x80) at |= A_BLINK;
    if (colour_) {
      if (colours16_) {
        *pair = pair_of(fg, bg);
      } else {
        *pair = pair_of(fg & 7, bg);
        if (fg & 8) at |= A_BOLD;
      }
    } else {
      *pair = 0;
      if (bg != 0 && (fg & 7) == 0) at |= A_REVERSE;
      if (fg & 8) at |= A_BOLD;
    }
    return at;
  }

  void draw_cell(int y, int x, const pc::Cell& cell) {
    short pair = 0;
    attr_t at = cell_attr(cell.attr, &pair);
    wchar_t wc[2] = {wchar_t(pc::cp437_to_unicode(cell.ch)), 0};
    cchar_t cc;
    setcchar(&cc, wc, at, pair, nullptr);
    mvadd_wch(y, x, &cc);
  }

  // Draws what changed and places the cursor.
  void present() {
    if (pc::display.mode.graphics) return present_picture();
    if (in_picture_) {
      // Back from a graphics mode: the curses screen is redrawn whole.
      in_picture_ = false;
      clearok(curscr, TRUE);
      full_ = true;
    }
    last_draw_ = Clock::now();
    int lines = LINES, cols = COLS;
    bool small = lines < pc::kRows || cols < pc::kCols;
    int view_rows = small ? (lines > 1 ? lines - 1 : 1) : pc::kRows;
    if (view_rows > pc::kRows) view_rows = pc::kRows;
    int view_cols = cols < pc::kCols ? cols : pc::kCols;
    if (view_cols < 1) view_cols = 1;
    int crow = pc::display.row < pc::kRows ? pc::display.row : pc::kRows - 1;
    int ccol = pc::display.col < pc::kCols ? pc::display.col : pc::kCols - 1;
    // The part of the PC screen shown: follows the cursor on a small terminal.
    int top = crow >= view_rows ? crow - view_rows + 1 : 0;
    int left = ccol >= view_cols ? ccol - view_cols + 1 : 0;
    int oy = small ? 0 : (lines - pc::kRows) / 2, ox = cols > pc::kCols ? (cols - pc::kCols) / 2 : 0;
    if (top != shown_top_ || left != shown_left_ || lines != shown_lines_ || cols != shown_cols_) full_ = true;
    origin_y_ = oy - top, origin_x_ = ox - left;
    const pc::Pointer& ptr = pc::display.pointer;
    if (!full_ && pc::display.generation == shown_generation_ && ptr == shown_pointer_)
      return place_cursor(oy, ox, top, left, view_rows, view_cols);
    // The cell under the text pointer, drawn as the driver shows it.
    int prow = -1, pcol = -1;
    if (ptr.shown && !pc::display.mode.graphics) prow = ptr.y / 8, pcol = ptr.x / 8;
    if (full_) {
      attrset(A_NORMAL);
      bkgdset(' ');
      erase();
    }
    for (int r = 0; r < view_rows; ++r)
      for (int c = 0; c < view_cols; ++c) {
        pc::Cell cell = pc::display.cells[top + r][left + c];
        if (top + r == prow && left + c == pcol) cell = pc::pointer_cell(ptr, cell);
        pc::Cell& was = shown_[top + r][left + c];
        if (full_ || cell.ch != was.ch || cell.attr != was.attr) {
          draw_cell(oy + r, ox + c, cell);
          was = cell;
        }
      }
    if (small && full_) {
      std::string note = "[terminal " + std::to_string(cols) + "x" + std::to_string(lines) + ": showing " +
                         std::to_string(view_cols) + "x" + std::to_string(view_rows) + " of 80x25]";
      attrset(A_REVERSE);
      mvaddnstr(lines - 1, 0, note.c_str(), cols);
      attrset(A_NORMAL);
    }
    full_ = false;
    shown_generation_ = pc::display.generation;
    shown_pointer_ = ptr;
    shown_top_ = top, shown_left_ = left, shown_lines_ = lines, shown_cols_ = cols;
    place_cursor(oy, ox, top, left, view_rows, view_cols);
  }

  // ---- graphics modes ----------------------------------------------------------------------
  bool truecolour_ = false, colours256_ = false;
  bool in_picture_ = false, picture_force_ = false;
  Clock::time_point last_picture_{};
  uint32_t picture_generation_ = 0;
  int picture_lines_ = -1, picture_cols_ = -1;
  std::vector<std::string> picture_rows_;  // what each terminal line shows

  // The escape sequence that makes colour c of the palette the foreground
  // (or the background).
  std::string colour_escape(uint8_t c, bool background) const {
    const pc::Rgb& rgb = pc::display.palette[c & 15];
    char buf[32];
    if (truecolour_) {
      snprintf(buf, sizeof buf, "\x1b[%d;2;%d;%d;%dm", background ? 48 : 38, rgb.r, rgb.g, rgb.b);
    } else if (colours256_) {
      auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };  // the 6 steps of the cube
      snprintf(buf, sizeof buf, "\x1b[%d;5;%dm", background ? 48 : 38,
               16 + 36 * level(rgb.r) + 6 * level(rgb.g) + level(rgb.b));
    } else {
      // The nearest of the 16 colours, as ANSI numbers (red = 1, blue = 4).
      int best = 0;
      long bestd = -1;
      for (int i = 0; i < 16; ++i) {
        const pc::Rgb& t = pc::kTextColors[i];
        long d = long(t.r - rgb.r) * (t.r - rgb.r) + long(t.g - rgb.g) * (t.g - rgb.g) + long(t.b - rgb.b) * (t.b - rgb.b);
        if (bestd < 0 || d < bestd) best = i, bestd = d;
      }
      int ansi = kCursesColour[best & 7];
      snprintf(buf, sizeof buf, "\x1b[%dm", (best & 8 ? (background ? 100 : 90) : (background ? 40 : 30)) + ansi);
    }
    return buf;
  }

  // The colour a block of pixels shows: its most frequent colour other than
  // 0 when it has any, so that thin lines stay visible; else 0.
  static uint8_t block_colour(const pc::Display& d, int x0, int x1, int y0, int y1) {
    int count[16] = {};
    for (int y = y0; y < y1; ++y) {
      const uint8_t* row = &d.pixels[size_t(y) * size_t(d.mode.width)];
      for (int x = x0; x < x1; ++x) ++count[row[x] & 15];
    }
    int best = 0;
    for (int c = 1; c < 16; ++c)
      if (count[c] > count[best] || (best == 0 && count[c] > 0)) best = c;
    return uint8_t(best);
  }

  void present_picture() {
    const pc::Display& d = pc::display;
    auto now = Clock::now();
    int lines = LINES, cols = COLS;
    if (lines < 1 || cols < 1) return;
    // One terminal column per text column at most, so that text stays
    // together; a wider terminal shows the picture centred.
    int view = std::min(cols, d.mode.cols()), ox = (cols - view) / 2;
    bool resized = lines != picture_lines_ || cols != picture_cols_;
    if (!in_picture_ || resized) {
      in_picture_ = true;
      // The curses screen is left blank under the picture, the cursor hidden.
      attrset(A_NORMAL);
      erase();
      curs_set(0);
      refresh();
      picture_rows_.assign(size_t(lines), std::string());
      picture_lines_ = lines, picture_cols_ = cols;
      picture_force_ = true;
    }
    if (!picture_force_ && (d.generation == picture_generation_ || now - last_picture_ < kPictureFrame)) return;
    picture_force_ = false;
    last_picture_ = now;
    picture_generation_ = d.generation;
    last_draw_ = now;
    int w = d.mode.width, h = d.mode.height;
    if (d.pixels.size() < size_t(w) * size_t(h)) return;
    // Text the program wrote: each character at the terminal cell where the
    // middle of its text cell lands.
    std::vector<int> text(size_t(lines) * size_t(view), -1);
    std::vector<uint8_t> textfg(text.size()), textbg(text.size());
    for (int r = 0; r < d.mode.rows(); ++r)
      for (int c = 0; c < d.mode.cols(); ++c) {
        uint8_t fg, bg;
        int ch = pc::cell_char(d, r, c, &fg, &bg);
        if (ch < 0) continue;
        size_t at = size_t((r * d.mode.cell_h + d.mode.cell_h / 2) * lines / h) * size_t(view) +
                    size_t((c * d.mode.cell_w + d.mode.cell_w / 2) * view / w);
        text[at] = ch, textfg[at] = fg, textbg[at] = bg;
      }
    std::string out;
    for (int ty = 0; ty < lines; ++ty) {
      std::string row;
      int fgnow = -1, bgnow = -1;
      for (int tx = 0; tx < view; ++tx) {
        int x0 = tx * w / view, x1 = std::max(x0 + 1, (tx + 1) * w / view);
        int ya = (2 * ty) * h / (2 * lines), yb = std::max(ya + 1, (2 * ty + 1) * h / (2 * lines));
        int yc = std::max(yb, (2 * ty + 1) * h / (2 * lines)), yd = std::max(yc + 1, (2 * ty + 2) * h / (2 * lines));
        yb = std::min(yb, h), yc = std::min(yc, h - 1), yd = std::min(yd, h);
        size_t at = size_t(ty) * size_t(view) + size_t(tx);
        uint8_t top, bottom;
        char32_t glyph;
        if (text[at] >= 0) {
          top = textfg[at], bottom = textbg[at];
          glyph = pc::cp437_to_unicode(uint8_t(text[at]));
        } else {
          top = block_colour(d, x0, x1, ya, yb);
          bottom = block_colour(d, x0, x1, yc, yd);
          glyph = 0x2580;  // upper half block
        }
        if (top != fgnow) row += colour_escape(top, false), fgnow = top;
        if (bottom != bgnow) row += colour_escape(bottom, true), bgnow = bottom;
        pc::append_utf8(&row, glyph);
      }
      if (row != picture_rows_[size_t(ty)]) {
        out += "\x1b[" + std::to_string(ty + 1) + ";" + std::to_string(ox + 1) + "H" + row + "\x1b[0m";
        picture_rows_[size_t(ty)] = std::move(row);
      }
    }
    for (size_t done = 0; done < out.size();) {
      ssize_t n = write(STDOUT_FILENO, out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
  }

  void place_cursor(int oy, int ox, int top, int left, int view_rows, int view_cols) {
    int r = pc::display.row - top, c = pc::display.col - left;
    bool inside = r >= 0 && r < view_rows && c >= 0 && c < view_cols;
    curs_set(pc::display.cursor_visible && inside ? 1 : 0);
    if (inside) move(oy + r, ox + c);
    refresh();
  }

  // After the terminal is given back: the last screen as plain text. No
  // allocation and nothing but write(), so that the crash handler can use it.
  static void print_final_screen() {
    static char out[pc::kRows * (pc::kCols * 3 + 1)];
    auto blank = [](int r) {
      for (const pc::Cell& c : pc::display.cells[r])
        if (c.ch != ' ' && c.ch != 0) return false;
      return true;
    };
    int last = pc::kRows - 1;
    while (last >= 0 && blank(last)) --last;
    size_t n = 0;
    for (int r = 0; r <= last; ++r) {
      size_t end = n;  // just after the last character that is not a blank
      for (const pc::Cell& c : pc::display.cells[r]) {
        char32_t cp = pc::cp437_to_unicode(c.ch);
        if (cp < 0x80) {
          out[n++] = char(cp);
        } else if (cp < 0x800) {
          out[n++] = char(0xC0 | (cp >> 6));
          out[n++] = char(0x80 | (cp & 0x3F));
        } else {
          out[n++] = char(0xE0 | (cp >> 12));
          out[n++] = char(0x80 | ((cp >> 6) & 0x3F));
          out[n++] = char(0x80 | (cp & 0x3F));
        }
        if (cp != ' ') end = n;
      }
      n = end;
      out[n++] = '\n';
    }
    for (size_t done = 0; done < n;) {
      ssize_t w = write(STDOUT_FILENO, out + done, n - done);
      if (w <= 0) break;
      done += size_t(w);
    }
  }

  friend void restore_on_signal(int sig);
};

void restore_on_signal(int sig) {
  if (Terminal* t = g_active) {
    g_active = nullptr;
    t->active_ = false;
    endwin();
    Terminal::print_final_screen();
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

std::unique_ptr<Frontend> make_terminal(const Config& config) {
  Config c = config;
  c.mirror_stdout = false;  // standard output would tear the curses screen
  return std::make_unique<Terminal>(c);
}

}  // namespace zq::fe
