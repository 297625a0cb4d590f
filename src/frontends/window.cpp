// The window front end: the emulated PC screen in an SDL window. Built as a
// module that the run-time opens only when a window is wanted
// (frontends/window.h); its one export is the factory at the end.
//
// - The picture is the platform's rendering of the display at its native
//   resolution (text mode 640 x 400), shown at the PC's 4:3 aspect: a whole
//   multiple of 640 x 480 where the window has room for one, scaled down to
//   fit otherwise, nearest-neighbour, the rest of the window black. In text
//   mode the window adds what a monitor shows over the screen memory: the
//   blinking cursor and the blink of characters with attribute bit 7.
// - Redrawn only when something changed (the display's generation, a blink
//   phase, the window's size), at most about 60 times a second.
// - Keys become the BIOS key words of a PC keyboard: the scan code of the
//   key's position, the character of the text it typed (code page 437).
// - Window keys (not passed to the program): Alt+Enter fullscreen,
//   Ctrl+Alt+S screenshot, Ctrl+Insert copy the text screen, Shift+Insert
//   (or the middle button while the program has the mouse off) paste;
//   Ctrl+C and Ctrl+Break are Ctrl-Break; closing the window ends the run as
//   Ctrl-Break does.
// - The bell plays a short tone; without an audio device it is silent.
//
// Everything runs on the interpreter's thread, in poll() and idle(): the
// statement loop gives a turn every few thousand statements, so the window
// stays responsive while a program computes.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "frontends/frontend.h"
#include "frontends/window.h"
#include "platform/mouse.h"
#include "platform/pc.h"
#include "platform/pngfile.h"
#include "platform/render.h"
#include "platform/uart.h"

namespace zq::fe {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A redraw while the program runs happens at most this often.
constexpr auto kFrame = milliseconds(16);
// Host events are picked up at most this often while the program runs.
constexpr auto kEventGap = milliseconds(4);
// A wait for input blocks at most this long before giving the program a turn.
constexpr int kIdleMs = 20;
// ... and this long while a serial line may be delivering bytes.
constexpr int kIdleSerialMs = 4;
// A VGA monitor at 70 frames a second: the cursor changes every 8 frames,
// blinking characters every 16.
constexpr int kCursorPhaseMs = 114;
constexpr int kBlinkPhaseMs = 229;
// The picture's shape on the monitor, and the unit of whole-number scaling.
constexpr int kAspectW = 640, kAspectH = 480;
// The bell: a square wave from the PC speaker.
constexpr int kBellHz = 800;
constexpr int kBellMs = 250;
constexpr int kBellVolume = 2500;          // of 32767
constexpr int kBellQueueMs = 1000;         // BELs beyond this much queued sound are not heard
constexpr auto kAudioKeep = milliseconds(3000);  // the device is closed after this long unused

// Whether a window can be opened here: SDL's video started with the
// desktop's display. Leaves SDL started when it can.
bool sdl_available(std::string* why) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C in the shell stays Ctrl-Break
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, "zqlib11");
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // A desktop's display only: never the console's frame buffer or a driver
  // that draws nowhere, unless SDL_VIDEODRIVER says so.
  const char* x = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if (!getenv("SDL_VIDEODRIVER")) {
    std::string drivers = x && *x ? "x11" : "";
    if (wayland && *wayland) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) {
      if (why) *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    if (why) *why = SDL_GetError();
    return false;
  }
  // The picture is scaled here and sent as the rows that changed: on X the
  // server's own shared-memory pictures are cheapest for that (a GL context
  // would redraw the whole window, in software where there is no GPU).
  // Wayland has no such pictures and keeps SDL's default.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return true;
}

// ---- keys -------------------------------------------------------------------------

// Keys that type no text: their key words plain, with Shift, Ctrl and Alt
// (0: the key gives nothing in that state).
struct SpecialKey {
  SDL_Scancode key;
  uint16_t plain, shift, ctrl, alt;
};
constexpr SpecialKey kSpecialKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x011B, 0x011B, 0x011B, 0x0100},
    {SDL_SCANCODE_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {SDL_SCANCODE_TAB, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {SDL_SCANCODE_RETURN, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {SDL_SCANCODE_KP_ENTER, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600},
    {SDL_SCANCODE_F1, 0x3B00, 0x5400, 0x5E00, 0x6800},
    {SDL_SCANCODE_F2, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {SDL_SCANCODE_F3, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {SDL_SCANCODE_F4, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {SDL_SCANCODE_F5, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {SDL_SCANCODE_F6, 0x4000, 0x5900, 0x6300, 0x6D00},
    {SDL_SCANCODE_F7, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {SDL_SCANCODE_F8, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {SDL_SCANCODE_F9, 0x4300, 0x5C00, 0x6600, 0x7000},
    {SDL_SCANCODE_F10, 0x4400, 0x5D00, 0x6700, 0x7100},
    {SDL_SCANCODE_F11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {SDL_SCANCODE_F12, 0x8600, 0x8800, 0x8A00, 0x8C00},
    {SDL_SCANCODE_HOME, 0x4700, 0x4700, 0x7700, 0x9700},
    {SDL_SCANCODE_UP, 0x4800, 0x4800, 0x8D00, 0x9800},
    {SDL_SCANCODE_PAGEUP, 0x4900, 0x4900, 0x8400, 0x9900},
    {SDL_SCANCODE_LEFT, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {SDL_SCANCODE_RIGHT, 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {SDL_SCANCODE_END, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {SDL_SCANCODE_DOWN, 0x5000, 0x5000, 0x9100, 0xA000},
    {SDL_SCANCODE_PAGEDOWN, 0x5100, 0x5100, 0x7600, 0xA100},
    {SDL_SCANCODE_INSERT, 0x5200, 0x5200, 0x9200, 0xA200},
    {SDL_SCANCODE_DELETE, 0x5300, 0x5300, 0x9300, 0xA300},
};

// The keypad's digit keys without Num Lock: the cursor block's words.
constexpr SpecialKey kKeypadMoves[] = {
    {SDL_SCANCODE_KP_7, 0x4700, 0x4737, 0x7700, 0},  {SDL_SCANCODE_KP_8, 0x4800, 0x4838, 0x8D00, 0},
    {SDL_SCANCODE_KP_9, 0x4900, 0x4939, 0x8400, 0},  {SDL_SCANCODE_KP_4, 0x4B00, 0x4B34, 0x7300, 0},
    {SDL_SCANCODE_KP_5, 0x4C00, 0x4C35, 0x8F00, 0},  {SDL_SCANCODE_KP_6, 0x4D00, 0x4D36, 0x7400, 0},
    {SDL_SCANCODE_KP_1, 0x4F00, 0x4F31, 0x7500, 0},  {SDL_SCANCODE_KP_2, 0x5000, 0x5032, 0x9100, 0},
    {SDL_SCANCODE_KP_3, 0x5100, 0x5133, 0x7600, 0},  {SDL_SCANCODE_KP_0, 0x5200, 0x5230, 0x9200, 0},
    {SDL_SCANCODE_KP_PERIOD, 0x5300, 0x532E, 0x9300, 0},
};

// Keys that type text: the PC scan code of the key at that position (US
// layout). The character comes from the text the host typed.
struct TextKey {
  SDL_Scancode key;
  uint8_t scan;
};
constexpr TextKey kTextKeys[] = {
    {SDL_SCANCODE_1, 2},  {SDL_SCANCODE_2, 3},  {SDL_SCANCODE_3, 4},  {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},  {SDL_SCANCODE_6, 7},  {SDL_SCANCODE_7, 8},  {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10}, {SDL_SCANCODE_0, 11}, {SDL_SCANCODE_MINUS, 12}, {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_Q, 16}, {SDL_SCANCODE_W, 17}, {SDL_SCANCODE_E, 18}, {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20}, {SDL_SCANCODE_Y, 21}, {SDL_SCANCODE_U, 22}, {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24}, {SDL_SCANCODE_P, 25}, {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_A, 30}, {SDL_SCANCODE_S, 31}, {SDL_SCANCODE_D, 32}, {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34}, {SDL_SCANCODE_H, 35}, {SDL_SCANCODE_J, 36}, {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38}, {SDL_SCANCODE_SEMICOLON, 39}, {SDL_SCANCODE_APOSTROPHE, 40}, {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_BACKSLASH, 43}, {SDL_SCANCODE_NONUSHASH, 43},
    {SDL_SCANCODE_Z, 44}, {SDL_SCANCODE_X, 45}, {SDL_SCANCODE_C, 46}, {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48}, {SDL_SCANCODE_N, 49}, {SDL_SCANCODE_M, 50}, {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52}, {SDL_SCANCODE_SLASH, 53}, {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_KP_DIVIDE, 53}, {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_7, 71}, {SDL_SCANCODE_KP_8, 72}, {SDL_SCANCODE_KP_9, 73}, {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76}, {SDL_SCANCODE_KP_6, 77}, {SDL_SCANCODE_KP_1, 79}, {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_KP_3, 81}, {SDL_SCANCODE_KP_0, 82}, {SDL_SCANCODE_KP_PERIOD, 83},
};

// Ctrl with a key that types text: the control characters a PC keyboard
// gives (letters 1-26 in their own table below).
struct CtrlChar {
  char key;
  uint16_t word;
};
constexpr CtrlChar kCtrlChars[] = {
    {'[', 0x1A1B}, {']', 0x1B1D}, {'\\', 0x2B1C}, {'-', 0x0C1F}, {'6', 0x071E}, {'2', 0x0300}, {' ', 0x3920},
};

// The letter of the US layout at a PC scan code, 0 if none.
int us_letter(uint8_t scan) {
  static const char top[] = "qwertyuiop", home[] = "asdfghjkl", bottom[] = "zxcvbnm";
  if (scan >= 16 && scan < 16 + 10) return top[scan - 16];
  if (scan >= 30 && scan < 30 + 9) return home[scan - 30];
  if (scan >= 44 && scan < 44 + 7) return bottom[scan - 44];
  return 0;
}

int keypad_digit(SDL_Scancode k) {
  switch (k) {
    case SDL_SCANCODE_KP_0: return 0;
    case SDL_SCANCODE_KP_1: return 1;
    case SDL_SCANCODE_KP_2: return 2;
    case SDL_SCANCODE_KP_3: return 3;
    case SDL_SCANCODE_KP_4: return 4;
    case SDL_SCANCODE_KP_5: return 5;
    case SDL_SCANCODE_KP_6: return 6;
    case SDL_SCANCODE_KP_7: return 7;
    case SDL_SCANCODE_KP_8: return 8;
    case SDL_SCANCODE_KP_9: return 9;
    default: return -1;
  }
}

// The code page 437 character drawn as a Unicode character, -1 if none.
int to_cp437(char32_t cp) {
  if (cp >= 32 && cp < 127) return int(cp);
  for (int c = 128; c < 256; ++c)
    if (pc::cp437_to_unicode(uint8_t(c)) == cp) return c;
  return -1;
}

// The next character of UTF-8 text at *p (advanced past it); U+FFFD for a
// byte that starts no valid sequence.
char32_t next_utf8(const char** p) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*p);
  char32_t cp = s[0];
  int n = cp < 0x80 ? 0 : (cp & 0xE0) == 0xC0 ? 1 : (cp & 0xF0) == 0xE0 ? 2 : (cp & 0xF8) == 0xF0 ? 3 : -1;
  if (n < 0) {
    ++*p;
    return 0xFFFD;
  }
  if (n > 0) cp &= 0x3F >> n;
  for (int i = 1; i <= n; ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      *p += i;
      return 0xFFFD;
    }
    cp = cp << 6 | (s[i] & 0x3F);
  }
  *p += n + 1;
  return cp;
}

// ---- the window -------------------------------------------------------------------------

class Window final : public Frontend {
 public:
  using Frontend::Frontend;
  ~Window() override { stop(); }

  bool start(std::string* error) override {
    if (!window_init(error)) return false;
    std::string name = config_.program.empty() ? "zqlib11" : config_.program;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    // The largest whole multiple of 640 x 480 that the desktop has room for.
    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
      while (kAspectW * (scale + 1) <= usable.w * 19 / 20 && kAspectH * (scale + 1) <= usable.h * 19 / 20) ++scale;
    window_ = SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kAspectW * scale,
                               kAspectH * scale, SDL_WINDOW_RESIZABLE);
    if (!window_ || !SDL_GetWindowSurface(window_)) {
      *error = std::string("cannot open a window: ") + SDL_GetError();
      stop();
      return false;
    }
    SDL_SetWindowMinimumSize(window_, kAspectW / 2, kAspectH / 2);
    SDL_StartTextInput();
    active_ = true;
    bells_heard_ = pc::display.bells;
    full_ = true;
    present(Clock::now());
    return true;
  }

  void stop() override {
    if (audio_) SDL_CloseAudioDevice(audio_);
    audio_ = 0;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (active_ || sdl_up_) SDL_Quit();
    active_ = false;
    sdl_up_ = false;
  }

  void poll() override {
    if (!active_) return;
    Clock::time_point now = Clock::now();
    if (now - last_events_ >= kEventGap) {
      last_events_ = now;
      SDL_Event e;
      while (SDL_PollEvent(&e)) handle(e);
      chores(now);
    }
    if (now - last_draw_ >= kFrame) present(now);
  }

  bool idle() override {
    if (!active_) return pc::input_can_arrive();
    Clock::time_point now = Clock::now();
    present(now);
    chores(now);
    if (pc::key_waiting() || pc::break_pending()) return true;
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, wait_ms(now, pc::uart_input_possible() ? kIdleSerialMs : kIdleMs))) {
      handle(e);
      while (SDL_PollEvent(&e)) handle(e);
    }
    last_events_ = Clock::now();
    return true;
  }

  void flush() override {
    if (!active_) return;
    full_ = true;
    present(Clock::now());
  }

  // Standard output shows on the screen only; the bell is heard through the
  // display's count.
  void stdout_bytes(const char*, size_t) override {}

  // The wait after a run-time error: Enter typed in the window (other keys
  // are passed over, as the DOS console's line input does), Ctrl-Break, or
  // the window's closing (the end of input).
  int stdin_byte() override {
    if (!active_) return Frontend::stdin_byte();
    for (;;) {
      Clock::time_point now = Clock::now();
      present(now);
      chores(now);
      while (pc::key_waiting())
        if ((pc::key_read() & 0xFF) == 13) return '\n';
      if (closed_) return -1;
      if (pc::break_pending()) return '\n';
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, wait_ms(now, 100))) {
        handle(e);
        while (SDL_PollEvent(&e)) handle(e);
      }
    }
  }

 private:
  SDL_Window* window_ = nullptr;
  bool sdl_up_ = false, active_ = false, closed_ = false, fullscreen_ = false;

  // What is shown: the frame, and what it was made from.
  pc::Image frame_, next_;
  bool full_ = true;
  uint32_t shown_generation_ = 0;
  pc::Pointer shown_pointer_;
  bool shown_cursor_ = false, shown_blink_ = false, shown_has_blink_ = false;
  std::vector<int> xmap_;       // picture column of each window column
  std::vector<uint32_t> line_;  // one scaled row, for windows of another pixel format
  Clock::time_point last_draw_{}, last_events_{};
  const Clock::time_point epoch_ = Clock::now();

  // Keys.
  uint8_t pending_scan_ = 0;  // the scan code for the text the last key types
  bool swallow_text_ = false;  // the last key was taken whole: drop its text
  int alt_code_ = -1;          // a character code typed on the keypad with Alt held
  std::string paste_;          // clipboard text still to be typed
  size_t paste_at_ = 0;

  // Mouse.
  int mouse_x_ = 0, mouse_y_ = 0, mouse_buttons_ = 0;
  bool pointer_hidden_ = false;

  // Sound.
  SDL_AudioDeviceID audio_ = 0;
  SDL_AudioSpec audio_spec_{};
  bool audio_tried_ = false;
  uint32_t bells_heard_ = 0;
  Clock::time_point last_bell_{};

  // Screenshots.
  int shot_counter_ = 0;

  bool window_init(std::string* error) {
    std::string why;
    if (!sdl_available(&why)) {
      *error = "cannot open a window: " + why;
      return false;
    }
    sdl_up_ = true;
    return true;
  }

  // ---- drawing ------------------------------------------------------------------

  long since_epoch_ms(Clock::time_point now) const {
    return long(std::chrono::duration_cast<milliseconds>(now - epoch_).count());
  }
  bool text_mode() const { return !pc::display.mode.graphics; }
  bool cursor_on(Clock::time_point now) const {
    const pc::Display& d = pc::display;
    return text_mode() && d.cursor_visible && d.row < pc::kRows && d.col < pc::kCols &&
           (since_epoch_ms(now) / kCursorPhaseMs) % 2 == 0;
  }
  bool blink_on(Clock::time_point now) const { return (since_epoch_ms(now) / kBlinkPhaseMs) % 2 == 0; }
  bool any_blinking() const {
    if (!text_mode()) return false;
    for (const auto& row : pc::display.cells)
      for (const pc::Cell& c : row)
        if (c.attr & 0x80) return true;
    return false;
  }

  // How long a wait may block: until the next blink phase when something
  // blinks, at most `most` ms.
  int wait_ms(Clock::time_point now, int most) const {
    long t = since_epoch_ms(now);
    long next = most;
    if (text_mode() && pc::display.cursor_visible) next = std::min(next, kCursorPhaseMs - t % kCursorPhaseMs);
    if (shown_has_blink_) next = std::min(next, kBlinkPhaseMs - t % kBlinkPhaseMs);
    return int(std::max(1L, next));
  }

  // Where the picture goes in a window of w x h pixels: 4:3, a whole
  // multiple of 640 x 480 when one fits, centred.
  static SDL_Rect place(int w, int h) {
    int k = std::min(w / kAspectW, h / kAspectH);
    int pw, ph;
    if (k >= 1) {
      pw = kAspectW * k, ph = kAspectH * k;
    } else if (w * kAspectH >= h * kAspectW) {
      ph = h, pw = h * kAspectW / kAspectH;
    } else {
      pw = w, ph = w * kAspectH / kAspectW;
    }
    return SDL_Rect{(w - pw) / 2, (h - ph) / 2, pw, ph};
  }

  // Redraws if anything shown changed: the picture is rendered again and
  // only the rows that differ from the last one are scaled into the
  // window's surface and sent to the display (a blinking cursor costs two
  // lines).
  void present(Clock::time_point now) {
    if (!active_ || closed_) return;
    last_draw_ = now;
    bool cursor = cursor_on(now), blink = blink_on(now);
    bool blinking = any_blinking();
    const pc::Pointer& p = pc::display.pointer;
    bool same_pointer = p.shown == shown_pointer_.shown && p.x == shown_pointer_.x && p.y == shown_pointer_.y;
    if (!full_ && pc::display.generation == shown_generation_ && same_pointer && cursor == shown_cursor_ &&
        (!blinking || blink == shown_blink_) && blinking == shown_has_blink_)
      return;
    bool same_screen = pc::display.generation == shown_generation_ && same_pointer && blinking == shown_has_blink_;
    shown_pointer_ = p;
    bool cursor_changed = cursor != shown_cursor_, blink_changed = blink != shown_blink_;
    shown_generation_ = pc::display.generation;
    shown_cursor_ = cursor, shown_blink_ = blink, shown_has_blink_ = blinking;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    pc::RenderOptions o;
    o.cursor_on = cursor;
    o.blink_on = blink;
    SDL_Rect dest = place(surface->w, surface->h);
    if (!full_ && same_screen && !frame_.pixels.empty()) {
      // Only a blink phase changed: the cursor's row and the rows with
      // blinking characters.
      constexpr int kCellH = 16;
      std::vector<SDL_Rect> rects;
      for (int r = 0; r < pc::kRows; ++r) {
        bool row_blinks = false;
        for (const pc::Cell& c : pc::display.cells[r]) row_blinks |= (c.attr & 0x80) != 0;
        if (!((cursor_changed && r == pc::display.row) || (blink_changed && row_blinks))) continue;
        pc::render_rows(pc::display, o, &frame_, r * kCellH, r * kCellH + kCellH - 1);
        SDL_Rect changed = scale_rows(surface, dest, r * kCellH, r * kCellH + kCellH - 1);
        if (changed.h > 0) rects.push_back(changed);
      }
      if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size()));
      return;
    }
    pc::render(pc::display, o, &next_);
    bool full = full_ || next_.width != frame_.width || next_.height != frame_.height;
    full_ = false;
    int y0 = 0, y1 = next_.height - 1;
    if (!full) {
      size_t row = size_t(next_.width) * sizeof(uint32_t);
      auto same = [&](int y) {
        return std::memcmp(&next_.pixels[size_t(y) * next_.width], &frame_.pixels[size_t(y) * next_.width], row) == 0;
      };
      while (y0 <= y1 && same(y0)) ++y0;
      while (y1 >= y0 && same(y1)) --y1;
    }
    std::swap(frame_, next_);
    if (y0 > y1) return;
    if (full) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_Rect changed = scale_rows(surface, dest, y0, y1);
    if (full) SDL_UpdateWindowSurface(window_);
    else if (changed.h > 0) SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
  }

  // Scales picture rows y0..y1 into the window's surface at `dest`,
  // nearest-neighbour; returns the window rectangle written.
  SDL_Rect scale_rows(SDL_Surface* s, const SDL_Rect& dest, int y0, int y1) {
    int w = frame_.width, h = frame_.height;
    if (dest.w <= 0 || dest.h <= 0 || w <= 0 || h <= 0) return SDL_Rect{0, 0, 0, 0};
    // Window rows showing picture rows y0..y1.
    int d0 = dest.y + int((int64_t(y0) * dest.h + h - 1) / h);
    int d1 = dest.y + int((int64_t(y1 + 1) * dest.h + h - 1) / h) - 1;
    d0 = std::max(d0, 0);
    d1 = std::min(d1, s->h - 1);
    if (d0 > d1) return SDL_Rect{0, 0, 0, 0};
    xmap_.resize(size_t(dest.w));
    for (int x = 0; x < dest.w; ++x) xmap_[size_t(x)] = int(int64_t(x) * w / dest.w);
    bool direct = s->format->format == SDL_PIXELFORMAT_RGB888 || s->format->format == SDL_PIXELFORMAT_ARGB8888;
    if (!direct) line_.resize(size_t(dest.w));
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    for (int y = d0; y <= d1; ++y) {
      const uint32_t* src = &frame_.pixels[size_t(int64_t(y - dest.y) * h / dest.h) * size_t(w)];
      uint8_t* at = static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch);
      uint32_t* out = direct ? reinterpret_cast<uint32_t*>(at) + dest.x : line_.data();
      for (int x = 0; x < dest.w; ++x) out[x] = src[xmap_[size_t(x)]] | 0xFF000000u;
      if (!direct)
        SDL_ConvertPixels(dest.w, 1, SDL_PIXELFORMAT_ARGB8888, line_.data(), dest.w * 4, s->format->format,
                          at + dest.x * s->format->BytesPerPixel, s->pitch);
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    return SDL_Rect{dest.x, d0, dest.w, d1 - d0 + 1};
  }

  // ---- events -------------------------------------------------------------------

  void handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        close_window();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) close_window();
        else full_ = true;  // exposed, resized, moved: draw again
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) alt_code_ = -1;  // its Alt is let go elsewhere
        break;
      case SDL_KEYDOWN:
        key_down(e.key.keysym);
        break;
      case SDL_KEYUP:
        if ((e.key.keysym.scancode == SDL_SCANCODE_LALT || e.key.keysym.scancode == SDL_SCANCODE_RALT) &&
            alt_code_ >= 0) {
          pc::key_push(uint16_t(alt_code_ & 0xFF));  // Alt+keypad: the character, scan code 0
          alt_code_ = -1;
        }
        break;
      case SDL_TEXTINPUT:
        text_input(e.text.text);
        break;
      case SDL_MOUSEMOTION:
        mouse_moved(e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        mouse_button(e.button);
        break;
      default:
        break;
    }
  }

  void close_window() {
    if (closed_) return;
    closed_ = true;
    SDL_HideWindow(window_);
    pc::force_break();
  }

  // Whether Alt is held as Alt (the right one is AltGr on many layouts: it
  // types characters instead).
  static bool alt_held(uint16_t mod) {
    if (mod & KMOD_LALT) return true;
    return (mod & KMOD_RALT) && SDL_GetKeyFromScancode(SDL_SCANCODE_RALT) != SDLK_MODE;
  }

  void key_down(const SDL_Keysym& k) {
    pending_scan_ = 0;
    swallow_text_ = true;
    uint16_t mod = k.mod;
    bool shift = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL, alt = alt_held(mod);
    SDL_Scancode sc = k.scancode;

    // The window's own keys.
    if (alt && !ctrl && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)) return toggle_fullscreen();
    if (ctrl && alt && sc == SDL_SCANCODE_S) return screenshot();
    if (ctrl && !alt && !shift && sc == SDL_SCANCODE_INSERT) return copy_screen();
    if (shift && !ctrl && !alt && sc == SDL_SCANCODE_INSERT) return paste();
    if (ctrl && (sc == SDL_SCANCODE_PAUSE || sc == SDL_SCANCODE_SCROLLLOCK || k.sym == SDLK_PAUSE))
      return pc::request_break();

    // Alt and a keypad digit: the decimal code of a character, typed when
    // Alt is let go.
    int digit = keypad_digit(sc);
    if (alt && !ctrl && digit >= 0) {
      alt_code_ = (alt_code_ < 0 ? 0 : alt_code_ * 10) + digit;
      return;
    }
    if (digit >= 0 || sc == SDL_SCANCODE_KP_PERIOD) {
      if (!(mod & KMOD_NUM) || ctrl) {
        for (const SpecialKey& s : kKeypadMoves)
          if (s.key == sc) push(ctrl ? s.ctrl : shift ? s.shift : s.plain);
        return;
      }
    }
    for (const SpecialKey& s : kSpecialKeys)
      if (s.key == sc) return push(alt ? s.alt : ctrl ? s.ctrl : shift ? s.shift : s.plain);

    for (const TextKey& t : kTextKeys) {
      if (t.key != sc) continue;
      if (alt && !ctrl) {
        // Alt+key: the scan code, character 0; the top row has codes of its own.
        int scan = t.scan >= 2 && t.scan <= 13 ? t.scan + 118 : t.scan;
        return push(uint16_t(scan << 8));
      }
      if (ctrl && !alt) {
        // The letter of the layout; on one without Latin letters, the
        // letter at that position.
        int letter = k.sym >= 'a' && k.sym <= 'z' ? int(k.sym) : us_letter(t.scan);
        if (letter == 'c') return pc::request_break();
        if (letter) return push(uint16_t(t.scan << 8 | (letter - 'a' + 1)));
        for (const CtrlChar& c : kCtrlChars)
          if (c.key == k.sym) return push(c.word);
        return;
      }
      pending_scan_ = t.scan;
      swallow_text_ = false;
      return;
    }
    // Any other key: its text, if it types any, arrives without a scan code.
    swallow_text_ = false;
  }

  void push(uint16_t word) {
    if (word) pc::key_push(word);
  }

  void text_input(const char* text) {
    if (swallow_text_) {
      swallow_text_ = false;
      return;
    }
    for (const char* p = text; *p;) {
      int c = to_cp437(next_utf8(&p));
      if (c < 0) continue;
      uint8_t scan = pending_scan_ ? pending_scan_ : uint8_t(pc::key_for_char(uint8_t(c)) >> 8);
      pending_scan_ = 0;
      pc::key_push(uint16_t(scan << 8 | c));
    }
  }

  void toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    full_ = true;
  }

  // ---- clipboard ------------------------------------------------------------------

  // The text screen as Unicode lines, trailing blanks and blank lines left
  // off; in a graphics mode the characters its text cells still show.
  static std::string screen_text() {
    const pc::Display& d = pc::display;
    int rows = d.mode.graphics ? d.mode.rows() : pc::kRows, cols = d.mode.graphics ? d.mode.cols() : pc::kCols;
    std::string out;
    size_t keep = 0;
    for (int r = 0; r < rows; ++r) {
      std::string line;
      for (int c = 0; c < cols; ++c) {
        int ch = d.mode.graphics ? pc::cell_char(d, r, c) : d.cells[r][c].ch;
        pc::append_utf8(&line, ch <= 0 ? ' ' : pc::cp437_to_unicode(uint8_t(ch)));
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line;
      if (!line.empty()) keep = out.size();
      out += '\n';
    }
    out.resize(keep);
    return out;
  }

  void copy_screen() { SDL_SetClipboardText(screen_text().c_str()); }

  void paste() {
    char* text = SDL_GetClipboardText();
    if (text) {
      paste_.erase(0, paste_at_);
      paste_at_ = 0;
      paste_ += text;
      SDL_free(text);
    }
    feed_paste();
  }

  // Types pasted text while the keyboard buffer has room: line ends as Enter,
  // characters code page 437 lacks left out.
  void feed_paste() {
    while (paste_at_ < paste_.size()) {
      const char* p = paste_.c_str() + paste_at_;
      char32_t cp = next_utf8(&p);
      size_t next = size_t(p - paste_.c_str());
      uint16_t word = 0;
      if (cp == '\r' || cp == '\n') {
        word = pc::key_for_char(13);
        if (cp == '\r' && next < paste_.size() && paste_[next] == '\n') ++next;
      } else if (cp == '\t') {
        word = pc::key_for_char(9);
      } else if (int c = to_cp437(cp); c >= 0) {
        word = pc::key_for_char(uint8_t(c));
      }
      if (word && !pc::key_push(word)) return;  // full: the rest waits for room
      paste_at_ = next;
    }
    paste_.clear();
    paste_at_ = 0;
  }

  // ---- mouse ----------------------------------------------------------------------

  // A window position as the mouse driver's coordinates (text mode 640 x 200,
  // graphics modes the mode's pixels); false outside the picture.
  bool to_driver(int wx, int wy, int* x, int* y) {
    int w, h;
    SDL_GetWindowSize(window_, &w, &h);
    double px = wx, py = wy;
    SDL_Rect r = place(w, h);
    const pc::Mode& m = pc::display.mode;
    int range_w = m.graphics ? m.width : 640, range_h = m.graphics ? m.height : 200;
    double fx = (px - r.x) / r.w, fy = (py - r.y) / r.h;
    bool inside = fx >= 0 && fx < 1 && fy >= 0 && fy < 1;
    *x = std::clamp(int(std::floor(fx * range_w)), 0, range_w - 1);
    *y = std::clamp(int(std::floor(fy * range_h)), 0, range_h - 1);
    return inside;
  }

  // The driver keeps the host pointer's position and buttons even while the
  // program has the mouse off, so that switching it on finds them.
  void mouse_moved(int wx, int wy) {
    bool inside = to_driver(wx, wy, &mouse_x_, &mouse_y_);
    bool hide = inside && pc::mouse_enabled();
    if (hide != pointer_hidden_) {
      SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
      pointer_hidden_ = hide;
    }
    pc::mouse_host_event(mouse_x_, mouse_y_, mouse_buttons_);
  }

  void mouse_button(const SDL_MouseButtonEvent& b) {
    int bit = b.button == SDL_BUTTON_LEFT ? 1 : b.button == SDL_BUTTON_RIGHT ? 2 : b.button == SDL_BUTTON_MIDDLE ? 4 : 0;
    if (!bit) return;
    // With the program's mouse off the middle button pastes.
    if (bit == 4 && !pc::mouse_enabled() && !(mouse_buttons_ & 4)) {
      if (b.type == SDL_MOUSEBUTTONDOWN) paste();
      return;
    }
    to_driver(b.x, b.y, &mouse_x_, &mouse_y_);
    if (b.type == SDL_MOUSEBUTTONDOWN) mouse_buttons_ |= bit;
    else mouse_buttons_ &= ~bit;
    pc::mouse_host_event(mouse_x_, mouse_y_, mouse_buttons_);
  }

  // ---- sound, screenshots and the rest --------------------------------------------

  // What a turn does besides events and drawing.
  void chores(Clock::time_point now) {
    feed_paste();
    if (pc::display.bells != bells_heard_) {
      bells_heard_ = pc::display.bells;
      bell(now);
    }
    if (audio_ && now - last_bell_ > kAudioKeep && SDL_GetQueuedAudioSize(audio_) == 0) {
      SDL_CloseAudioDevice(audio_);
      audio_ = 0;
    }
    bool hide = pointer_hidden_ && !pc::mouse_enabled();
    if (hide) {
      SDL_ShowCursor(SDL_ENABLE);
      pointer_hidden_ = false;
    }
  }

  void bell(Clock::time_point now) {
    last_bell_ = now;
    if (!audio_) {
      if (!audio_tried_) {
        audio_tried_ = true;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
      } else if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        return;
      }
      SDL_AudioSpec want{};
      want.freq = 44100;
      want.format = AUDIO_S16SYS;
      want.channels = 1;
      want.samples = 1024;
      audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &audio_spec_, 0);
      if (!audio_) return;  // no device: the bell is silent
    }
    int rate = audio_spec_.freq;
    if (SDL_GetQueuedAudioSize(audio_) > uint32_t(rate * 2 * kBellQueueMs / 1000)) return;
    std::vector<int16_t> tone(size_t(rate) * kBellMs / 1000);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = int16_t((i * 2 * kBellHz / size_t(rate)) % 2 ? -kBellVolume : kBellVolume);
    SDL_QueueAudio(audio_, tone.data(), uint32_t(tone.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(audio_, 0);
  }

  // A PNG of the picture at its native resolution, beside the program:
  // NAME-1.png, NAME-2.png, ... (the first number not taken yet). Blinking
  // characters and the cursor are in their visible phase, as --screenshot
  // draws them.
  void screenshot() {
    std::string base = config_.program.empty() ? "zqlib11" : config_.program;
    size_t slash = base.find_last_of('/');
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
    std::string path;
    struct stat st;
    do path = base + "-" + std::to_string(++shot_counter_) + ".png";
    while (stat(path.c_str(), &st) == 0);
    pc::Image picture;
    pc::render(pc::display, pc::RenderOptions{}, &picture);
    std::string error;
    if (pc::write_png(path, picture, &error))
      fprintf(stderr, "zqlib11: screenshot saved as %s\n", path.c_str());
    else
      fprintf(stderr, "zqlib11: cannot save the screenshot %s: %s\n", path.c_str(), error.c_str());
  }
};

void sdl_release() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
}

std::unique_ptr<Frontend> make(const Config& config) {
  Config c = config;
  c.mirror_stdout = false;
  return std::make_unique<Window>(c);
}

constexpr WindowModule kModule = {kWindowInterface, ZQ_VERSION, sdl_available, sdl_release, make};

}  // namespace

}  // namespace zq::fe

// The module's one exported symbol (the build exports nothing else).
extern "C" const zq::fe::WindowModule* zq_window_module() { return &zq::fe::kModule; }
