// The choice of a front end: --display wins; else a window on a desktop where
// one opens, else the terminal when standard input and output are one, else
// none; the reason is given whenever a desktop user would expect a window.
#include <gtest/gtest.h>

#include <string>

#include "frontends/frontend.h"

namespace {

using zq::fe::choose_display;
using zq::fe::DisplayFacts;

struct Case {
  const char* asked;
  bool window_built, terminal_built, desktop, opens, terminal;
  const char* name;
  const char* why;  // a part of the reason; "" for none
  bool probed;      // whether opening a window was tried
};

TEST(FrontendChoice, FollowsTheRules) {
  const Case cases[] = {
      {"terminal", true, true, true, true, true, "terminal", "", false},
      {"none", true, true, true, true, true, "none", "", false},
      {"window", true, true, false, true, true, "window", "asked for, but neither DISPLAY nor WAYLAND_DISPLAY", false},
      {"", true, true, true, true, false, "window", "", true},
      {"", true, true, true, false, true, "terminal", "no window opens on the display (no screen)", true},
      {"", true, true, true, false, false, "none", "standard input and output are not a terminal", true},
      {"", true, true, false, true, true, "terminal", "neither DISPLAY nor WAYLAND_DISPLAY is set", false},
      {"", true, true, false, true, false, "none", "neither DISPLAY nor WAYLAND_DISPLAY is set", false},
      {"", false, true, true, true, true, "terminal", "built without the window front end", false},
      {"", true, false, false, true, true, "none", "built without the terminal front end", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("asked '") + c.asked + "' expecting " + c.name);
    DisplayFacts f;
    f.window_built = c.window_built;
    f.terminal_built = c.terminal_built;
    f.desktop = c.desktop;
    f.terminal = c.terminal;
    bool probed = false;
    f.window_opens = [&](std::string* why) {
      probed = true;
      if (!c.opens) *why = "no screen";
      return c.opens;
    };
    zq::fe::DisplayChoice got = choose_display(c.asked, f);
    EXPECT_EQ(got.name, c.name);
    if (*c.why) EXPECT_NE(got.why.find(c.why), std::string::npos) << got.why;
    else EXPECT_EQ(got.why, "");
    EXPECT_EQ(probed, c.probed);
  }
}

}  // namespace
