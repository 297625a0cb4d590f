// The window front end. It lives in a module of its own, a shared object
// that links SDL and the desktop's libraries: the run-time opens it only when
// a window is wanted, so a run without one never loads them (they cost more
// memory than the rest of the run-time).
//
// The module is found relative to the run-time's own executable, never
// through a search path: beside it (the build tree) or in its library folder
// (an installed run-time, kWindowModuleDir from the executable's folder).
// It exports one symbol, the factory kWindowFactory, which hands back the
// module's entry points; the front end it makes is a Frontend like the others.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "frontends/frontend.h"

namespace zq::fe {

// The module's file name.
constexpr char kWindowModuleFile[] = "zqlib11-window.so";
// The name of the module's one exported symbol: a function
// `const WindowModule* (*)()`, declared extern "C".
constexpr char kWindowFactory[] = "zq_window_module";
// Raised whenever the entry points, Config, Frontend or the platform's
// interfaces the module uses change shape: a module of another build is
// refused instead of run.
constexpr uint32_t kWindowInterface = 1;

struct WindowModule {
  uint32_t interface;   // kWindowInterface of the build that made the module
  const char* version;  // ZQ_VERSION of that build
  // Whether a window can be opened here (SDL starts its video with the
  // desktop's display); when not, why in *why. Leaves SDL started when it can.
  bool (*available)(std::string* why);
  // Stops what available() started, when no window is opened after all.
  void (*release)();
  std::unique_ptr<Frontend> (*make)(const Config& config);
};

// The run-time's side, which loads the module on first use. window_available
// and window_release are the module's, or false with the reason the module
// cannot be loaded; make_window always gives a front end, one whose start()
// fails with that reason when the module cannot be loaded.
bool window_available(std::string* why);
void window_release();
std::unique_ptr<Frontend> make_window(const Config& config);

}  // namespace zq::fe
