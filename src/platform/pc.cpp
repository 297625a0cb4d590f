#include "platform/pc.h"

#include "platform/dosfs.h"
#include "platform/gfx.h"
#include "platform/uart.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <deque>
#include <vector>
#include <sys/time.h>

namespace zq::pc {

namespace {
Host* g_host = nullptr;
std::atomic<int> g_break{0};
uint32_t g_free_memory = 400000;

// BIOS keyboard buffer. The real one holds 15 keys; typed-ahead text from the
// command line can be longer, so this ring is generous.
constexpr unsigned kKeyRing = 4096;
uint16_t g_keys[kKeyRing];
unsigned g_key_head = 0, g_key_tail = 0;

PrinterSink g_printer = nullptr;
void* g_printer_context = nullptr;
}  // namespace

// ---- keyboard -----------------------------------------------------------------
namespace {
bool rawwaiting() { return g_key_head != g_key_tail; }
void scriptadvance();
}  // namespace

bool key_waiting() {
  scriptadvance();
  return rawwaiting();
}
uint16_t key_peek() { return key_waiting() ? g_keys[g_key_head] : 0; }
uint16_t key_read() {
  if (!key_waiting()) return 0;
  uint16_t k = g_keys[g_key_head];
  g_key_head = (g_key_head + 1) % kKeyRing;
  return k;
}
bool key_push(uint16_t word) {
  unsigned next = (g_key_tail + 1) % kKeyRing;
  if (next == g_key_head) return false;  // full: the key is lost, as on a PC
  g_keys[g_key_tail] = word;
  g_key_tail = next;
  return true;
}
void key_clear() { g_key_head = g_key_tail = 0; }

uint16_t key_for_char(uint8_t ch) {
  // Scan codes of the US keyboard, by the key that types the character.
  static const char* const rows[] = {
      "1234567890-=",  // scan 2..13
      "qwertyuiop[]",  // 16..27
      "asdfghjkl;'`",  // 30..41
      "\\zxcvbnm,./",  // 43..53
  };
  static const char* const shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  static const int first[] = {2, 16, 30, 43};
  if (ch == 13) return (scan::Enter << 8) | 13;
  if (ch == 27) return (scan::Esc << 8) | 27;
  if (ch == 9) return (scan::Tab << 8) | 9;
  if (ch == 8) return (scan::Bksp << 8) | 8;
  if (ch == ' ') return (57 << 8) | ' ';
  for (int i = 0; i < 4; ++i)
    for (int j = 0; rows[i][j]; ++j)
      if (rows[i][j] == ch || shifted[i][j] == ch) return uint16_t(((first[i] + j) << 8) | ch);
  if (ch >= 1 && ch <= 26) {  // Ctrl+letter: the letter's scan code
    uint16_t letter = key_for_char(uint8_t('a' + ch - 1));
    return uint16_t((letter & 0xFF00) | ch);
  }
  return ch;  // characters no key types (Alt+keypad): scan code 0
}

// The character of the UTF-8 sequence of two or three bytes at text[i] (the
// characters of code page 437 need no more), with its length in *n; *n = 0
// when the bytes there are no such sequence.
static char32_t utf8_at(const std::string& text, size_t i, size_t* n) {
  *n = 0;
  uint8_t b0 = uint8_t(text[i]);
  size_t len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 0;
  if (!len || i + len > text.size()) return 0;
  char32_t cp = b0 & (len == 2 ? 0x1F : 0x0F);
  for (size_t k = 1; k < len; ++k) {
    uint8_t b = uint8_t(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < (len == 2 ? 0x80u : 0x800u)) return 0;  // an over-long form
  *n = len;
  return cp;
}

// The code page 437 character 128-255 drawn as cp, -1 if there is none.
static int unicode_to_cp437(char32_t cp) {
  for (int c = 128; c < 256; ++c)
    if (cp437_to_unicode(uint8_t(c)) == cp) return c;
  return -1;
}

namespace {

// One item of the input script.
struct ScriptItem {
  enum Kind : uint8_t { Key, Move, Press, Release } kind = Key;
  uint16_t word = 0;
  int x = -1, y = -1, buttons = -1;
};

// "X,Y" or "X,Y,B" after the event's name: decimal numbers, X and Y up to
// 32767 (the driver clamps them to the mode), B from 1 to 7.
bool eventnumbers(const std::string& text, int want, int* v) {
  size_t at = 0;
  for (int i = 0; i < want; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != ',') return false;
      ++at;
    }
    size_t start = at;
    long n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6) n = n * 10 + (text[at++] - '0');
    if (at == start || n > 32767) return false;
    v[i] = int(n);
  }
  return at == text.size() && (want < 3 || (v[2] >= 1 && v[2] <= 7));
}

// A mouse event named in braces: 1 when it is one, 0 when `name` is none,
// -1 (with a message) when it is one written wrongly.
int mouseevent(const std::string& name, std::vector<ScriptItem>* out, std::string* error) {
  struct Form { const char* prefix; int numbers; const char* shape; };
  static const Form forms[] = {{"Click:", 2, "{Click:X,Y}"}, {"Press:", 3, "{Press:X,Y,B} with B 1-7"},
                               {"Move:", 2, "{Move:X,Y}"}};
  if (name == "Release") {
    out->push_back(ScriptItem{ScriptItem::Release, 0, -1, -1, 0});
    return 1;
  }
  for (const Form& f : forms) {
    std::string p = f.prefix;
    if (name.compare(0, p.size(), p) != 0) continue;
    int v[3] = {0, 0, 1};
    if (!eventnumbers(name.substr(p.size()), f.numbers, v)) {
      *error = "bad mouse event {" + name + "}: write " + f.shape + ", X and Y 0-32767";
      return -1;
    }
    if (p == "Move:") {
      out->push_back(ScriptItem{ScriptItem::Move, 0, v[0], v[1], -1});
    } else {
      out->push_back(ScriptItem{ScriptItem::Press, 0, v[0], v[1], v[2]});
      if (p == "Click:") out->push_back(ScriptItem{ScriptItem::Release, 0, -1, -1, 0});
    }
    return 1;
  }
  return 0;
}

bool parsescript(const std::string& text, std::string* error, std::vector<ScriptItem>* out) {
  struct Named { const char* name; uint16_t word; };
  static const Named names[] = {
      {"Enter", (scan::Enter << 8) | 13}, {"Esc", (scan::Esc << 8) | 27},
      {"Tab", (scan::Tab << 8) | 9},      {"Bksp", (scan::Bksp << 8) | 8},
      {"Left", scan::Left << 8},          {"Right", scan::Right << 8},
      {"Up", scan::Up << 8},              {"Down", scan::Down << 8},
      {"Home", scan::Home << 8},          {"End", scan::End << 8},
      {"Ins", scan::Ins << 8},            {"Del", scan::Del << 8},
      {"PgUp", scan::PgUp << 8},          {"PgDn", scan::PgDn << 8},
      {"F11", scan::F11 << 8},            {"F12", scan::F12 << 8},
  };
  auto key = [&](uint16_t w) { out->push_back(ScriptItem{ScriptItem::Key, w}); };
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t ch = uint8_t(text[i]);
    if (ch >= 0x80) {
      // The key text comes from a UTF-8 command line: a character such as
      // an accented letter is one key, its code page 437 character, as when
      // it is typed on the terminal. Bytes that are not UTF-8 stay as they are.
      size_t n = 0;
      char32_t cp = utf8_at(text, i, &n);
      if (n) {
        int c = unicode_to_cp437(cp);
        if (c < 0) {
          char hex[16];
          snprintf(hex, sizeof hex, "U+%04X", unsigned(cp));
          *error = std::string("no code page 437 character for ") + hex;
          return false;
        }
        key(key_for_char(uint8_t(c)));
        i += n - 1;
        continue;
      }
    }
    if (ch != '{') { key(key_for_char(ch)); continue; }
    if (i + 1 < text.size() && text[i + 1] == '{') { key(key_for_char('{')); ++i; continue; }
    size_t close = text.find('}', i);
    if (close == std::string::npos) { *error = "unclosed '{' in key text"; return false; }
    std::string name = text.substr(i + 1, close - i - 1);
    i = close;
    if (int m = mouseevent(name, out, error)) {
      if (m < 0) return false;
      continue;
    }
    uint16_t word = 0;
    for (const Named& n : names)
      if (name == n.name) word = n.word;
    if (!word && name.size() >= 2 && name[0] == 'F') {
      int f = std::atoi(name.c_str() + 1);
      if (f >= 1 && f <= 10 && name == "F" + std::to_string(f)) word = uint16_t((scan::F1 + f - 1) << 8);
    }
    if (!word) { *error = "unknown key {" + name + "}"; return false; }
    key(word);
  }
  return true;
}

// The script still to come. Keys at its head go to the keyboard buffer as
// soon as the program has read the last press or release; an event waits
// until the buffer is empty, the program has switched the mouse on (reset
// the driver) and it has read the last press or release. A wait of the
// program (host_idle) that finds the script held back by the mouse twice,
// with no change of the buttons between, takes the change as read (or lets
// the event take effect): the program is not looking at the mouse.
std::deque<ScriptItem> g_script;
bool g_idlemark = false;
uint32_t g_idlechanges = 0;

bool mouseblocks() { return !mouse_change_seen() || (mouse_installed() && !mouse_enabled()); }

void scriptadvance(bool force) {
  while (!g_script.empty()) {
    const ScriptItem& it = g_script.front();
    if (it.kind == ScriptItem::Key) {
      if (!mouse_change_seen() || !key_push(it.word)) return;
    } else {
      if (rawwaiting() || (mouseblocks() && !force)) return;
      force = false;
      mouse_script_state(it.x, it.y, it.buttons);
      g_idlemark = false;
    }
    g_script.pop_front();
  }
}
void scriptadvance() { scriptadvance(false); }

void scriptidle() {
  scriptadvance();
  bool event = !g_script.empty() && g_script.front().kind != ScriptItem::Key;
  if (g_script.empty() || (event && rawwaiting())) {  // nothing held back by the mouse
    g_idlemark = false;
    return;
  }
  if (g_idlemark && g_idlechanges == mouse_changes()) {
    g_idlemark = false;
    mouse_forget_change();
    scriptadvance(true);
  } else {
    g_idlemark = true;
    g_idlechanges = mouse_changes();
  }
}

}  // namespace

bool parse_keys(const std::string& text, std::string* error, void (*sink)(uint16_t)) {
  std::vector<ScriptItem> items;
  if (!parsescript(text, error, &items)) return false;
  for (const ScriptItem& it : items)
    if (it.kind != ScriptItem::Key) {
      *error = "mouse events are not keys here";
      return false;
    }
  for (const ScriptItem& it : items) sink(it.word);
  return true;
}

bool queue_input(const std::string& text, std::string* error) {
  std::vector<ScriptItem> items;
  if (!parsescript(text, error, &items)) return false;
  g_script.insert(g_script.end(), items.begin(), items.end());
  scriptadvance();
  return true;
}

void script_moves() {
  while (!g_script.empty()) {
    const ScriptItem& it = g_script.front();
    if (it.kind == ScriptItem::Key) {
      if (!mouse_change_seen() || !key_push(it.word)) return;
    } else if (it.kind == ScriptItem::Move) {
      if (rawwaiting() || mouseblocks()) return;
      mouse_script_state(it.x, it.y, -1);
    } else {
      return;
    }
    g_script.pop_front();
  }
}

bool script_pending() {
  scriptadvance();
  return !g_script.empty();
}

// ---- DOS ------------------------------------------------------------------------
namespace {
void console_write(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t ch = uint8_t(bytes[i]);
    if (ch == '\n') bios_teletype(13);
    bios_teletype(ch);
  }
}
}  // namespace

void dos_write(const char* bytes, size_t n) {
  console_write(bytes, n);
  if (g_host) g_host->stdout_bytes(bytes, n);
}

void dos_write_stderr(const char* bytes, size_t n) {
  console_write(bytes, n);
  if (g_host) g_host->stderr_bytes(bytes, n);
}

void dos_printf(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) dos_write(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

void dos_putchar(uint8_t ch) {
  char c = char(ch);
  dos_write(&c, 1);
}

int dos_read_stdin() { return g_host ? g_host->stdin_byte() : -1; }

void dos_printer(uint8_t byte) {
  if (g_printer) g_printer(byte, g_printer_context);
}

void set_printer_sink(PrinterSink sink, void* context) {
  g_printer = sink;
  g_printer_context = context;
}

namespace {
bool g_clock_stopped = false;
DateTime g_stopped_at{};
}  // namespace

void stop_clock(const DateTime* at) {
  g_clock_stopped = at != nullptr;
  if (at) g_stopped_at = *at;
}

DateTime dos_now() {
  if (g_clock_stopped) return g_stopped_at;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t t = tv.tv_sec;
  struct tm lt;
  localtime_r(&t, &lt);
  return DateTime{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
                  lt.tm_min,         lt.tm_sec,      int(tv.tv_usec / 10000)};
}

uint32_t bios_ticks() {
  DateTime d = dos_now();
  double seconds = d.hour * 3600.0 + d.minute * 60.0 + d.second + d.hundredths / 100.0;
  return uint32_t(seconds * 1193180.0 / 65536.0);  // the timer chip's 18.2 Hz
}

uint32_t calendar_seconds() {
  if (g_clock_stopped) {
    struct tm t{};
    t.tm_year = g_stopped_at.year - 1900, t.tm_mon = g_stopped_at.month - 1, t.tm_mday = g_stopped_at.day;
    t.tm_hour = g_stopped_at.hour, t.tm_min = g_stopped_at.minute, t.tm_sec = g_stopped_at.second;
    return uint32_t(timegm(&t));
  }
  return uint32_t(time(nullptr));
}

uint64_t steady_microseconds() {
  if (g_clock_stopped) return 0;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

uint32_t dos_free_memory() { return g_free_memory; }
void set_free_memory(uint32_t bytes) { g_free_memory = bytes; }

// ---- break and host --------------------------------------------------------------
void request_break() { g_break.fetch_add(1, std::memory_order_relaxed); }
void force_break() { g_break.fetch_add(2, std::memory_order_relaxed); }
bool break_pending() { return g_break.load(std::memory_order_relaxed) > 0; }
bool break_forced() { return g_break.load(std::memory_order_relaxed) > 1; }
void clear_break() { g_break.store(0, std::memory_order_relaxed); }

void set_host(Host* host) { g_host = host; }
Host* host() { return g_host; }
bool host_idle() {
  scriptidle();
  return g_host ? g_host->idle() : false;
}

bool input_can_arrive() { return key_waiting() || script_pending() || break_pending() || uart_input_possible(); }

void reset() {
  gfx::reset();
  display_reset();
  key_clear();
  g_script.clear();
  g_idlemark = false;
  reset_mouse();
  clear_break();
  g_free_memory = 400000;
  dosfs_reset();
}

}  // namespace zq::pc
