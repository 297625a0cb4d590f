#include "platform/mouse.h"

#include "platform/pc.h"

#include <deque>

namespace zq::pc {

namespace {

struct State {
  int x = 0, y = 0, buttons = 0;
};

constexpr uint16_t kDefaultScreenMask = 0x77FF, kDefaultPointerMask = 0x7700;
// Button changes of the host kept while the program has not read the one
// before; a program that never reads the driver must not make this grow.
constexpr size_t kHostBacklog = 64;

bool g_installed = true;
bool g_enabled = false;   // reset by the program at least once
int g_shown = -1;         // the driver's show count: the pointer shows at 0
State g_state;
bool g_unseen = false;    // the buttons changed and no read has shown it
uint32_t g_changes = 0;   // button changes so far
std::deque<State> g_backlog;

int clampto(int v, int n) { return v < 0 ? 0 : v >= n ? n - 1 : v; }

void clamp(State* s) {
  int w, h;
  mouse_range(&w, &h);
  s->x = clampto(s->x, w);
  s->y = clampto(s->y, h);
  s->buttons &= 7;
}

void publish() {
  display.pointer.shown = g_enabled && g_shown == 0;
  display.pointer.x = g_state.x;
  display.pointer.y = g_state.y;
}

void setstate(const State& s) {
  if (s.buttons != g_state.buttons) {
    g_unseen = true;
    ++g_changes;
  }
  g_state = s;
  publish();
}

}  // namespace

void mouse_install(bool installed) { g_installed = installed; }
bool mouse_installed() { return g_installed; }

bool mouse_reset(int* buttons) {
  *buttons = 0;
  if (!g_installed) return false;
  g_enabled = true;
  g_shown = -1;
  display.pointer.screen_mask = kDefaultScreenMask;
  display.pointer.pointer_mask = kDefaultPointerMask;
  clamp(&g_state);
  for (State& s : g_backlog) clamp(&s);
  publish();
  *buttons = 2;
  return true;
}

void mouse_show() {
  if (g_shown < 0) ++g_shown;
  publish();
}

void mouse_hide() {
  --g_shown;
  publish();
}

void mouse_read(int* buttons, int* x, int* y) {
  script_pending();  // scripted events that may take effect now do
  *buttons = g_state.buttons;
  *x = g_state.x;
  *y = g_state.y;
  g_unseen = false;
  if (!g_backlog.empty()) {  // the next change the host made
    State next = g_backlog.front();
    g_backlog.pop_front();
    setstate(next);
  }
}

void mouse_position(int* x, int* y) {
  script_moves();
  *x = g_state.x;
  *y = g_state.y;
}

void mouse_text_pointer(int kind, uint16_t screen_mask, uint16_t pointer_mask) {
  if (kind != 0) screen_mask = kDefaultScreenMask, pointer_mask = kDefaultPointerMask;
  display.pointer.screen_mask = screen_mask;
  display.pointer.pointer_mask = pointer_mask;
}

void mouse_range(int* width, int* height) {
  if (display.mode.graphics) {
    *width = display.mode.width;
    *height = display.mode.height;
  } else {
    *width = 640;
    *height = 200;
  }
}

void mouse_host_event(int x, int y, int buttons) {
  State s{x, y, buttons};
  clamp(&s);
  if (!g_enabled) {  // nobody is looking: the state is all there is
    g_state = s;
    publish();
    return;
  }
  // Every press and release reaches the program: a change waits while the
  // one before it has not been read.
  int last = g_backlog.empty() ? g_state.buttons : g_backlog.back().buttons;
  if (s.buttons == last) {  // a move
    if (g_backlog.empty()) setstate(s);
    else g_backlog.back().x = s.x, g_backlog.back().y = s.y;
    return;
  }
  if (g_backlog.empty() && !g_unseen) {
    setstate(s);
  } else if (g_backlog.size() < kHostBacklog) {
    g_backlog.push_back(s);
  } else {
    g_backlog.clear();
    setstate(s);
  }
}

bool mouse_enabled() { return g_enabled; }

void mouse_script_state(int x, int y, int buttons) {
  State s = g_state;
  if (x >= 0) s.x = x;
  if (y >= 0) s.y = y;
  if (buttons >= 0) s.buttons = buttons;
  clamp(&s);
  g_backlog.clear();
  setstate(s);
}

bool mouse_change_seen() { return !g_enabled || !g_unseen; }
void mouse_forget_change() { g_unseen = false; }
uint32_t mouse_changes() { return g_changes; }

void reset_mouse() {
  g_installed = true;
  g_enabled = false;
  g_shown = -1;
  g_state = State{};
  g_unseen = false;
  g_changes = 0;
  g_backlog.clear();
  display.pointer = Pointer{};
}

}  // namespace zq::pc
