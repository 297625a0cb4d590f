// Front ends present the emulated PC and feed it events. Each one is the
// platform's Host; the runner picks one by --display and drives the run.
//
// The contract:
//  - poll() is called by the statement loop every few thousand statements and
//    by waits; it picks up host events (keys go to pc::key_push, Ctrl+C to
//    pc::request_break) and redraws what changed since the last redraw, at most
//    about 60 times a second (compare pc::display.generation and the cells with
//    what was last shown; never redraw per character).
//  - idle() is called when the program waits for input and none is queued; it
//    blocks for a short while (a few milliseconds to ~50 ms) or until an event
//    arrives, presents the screen first, and returns false only if no input can
//    ever come (headless, when pc::input_can_arrive() says so).
//  - flush() presents the final screen; stop() gives the host's terminal or
//    window back and must be safe to call more than once, including from the
//    paths of a signal or a crash.
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/pc.h"

namespace zq::fe {

struct Config {
  bool mirror_stdout = false;  // copy DOS standard output and error to the process's stdout and stderr
  std::string program;         // the program file's path (window title, screenshots)
};

class Frontend : public pc::Host {
 public:
  explicit Frontend(const Config& config) : config_(config) {}
  virtual bool start(std::string* error) { return true; }
  virtual void stop() {}
  // Whether a wait for input ended the run because nothing could come any
  // more (the keys given on the command line were used up).
  virtual bool input_ran_out() const { return false; }

  void stdout_bytes(const char* bytes, size_t n) override;
  void stderr_bytes(const char* bytes, size_t n) override;
  int stdin_byte() override;

 protected:
  Config config_;
};

std::unique_ptr<Frontend> make_headless(const Config& config);
#ifdef ZQ_HAVE_TERMINAL
std::unique_ptr<Frontend> make_terminal(const Config& config);
#endif
// The window's make_window is in frontends/window.h (a module of its own).

// Which front end a run uses: --display when given, else the window on a
// desktop where one opens, else the terminal when standard input and output
// are one, else none. `why` says why when it is not the window that a
// desktop user expects (or why an asked-for window cannot be).
struct DisplayFacts {
  bool window_built = false, terminal_built = false;
  bool desktop = false;   // DISPLAY or WAYLAND_DISPLAY is set
  bool terminal = false;  // standard input and output are a terminal
  std::function<bool(std::string* why)> window_opens;  // asked only when it matters
};
struct DisplayChoice {
  std::string name, why;
};
DisplayChoice choose_display(const std::string& asked, const DisplayFacts& facts);

}  // namespace zq::fe
