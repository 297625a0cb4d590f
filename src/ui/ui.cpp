// Mouse, buttons and menus. No mouse is attached yet: the pointer brackets
// do nothing and no button is ever activated by a click.
#include "ui/ui.h"

#include "expr/expr.h"

namespace zq {

buttonlayout mybuttons[kMaxButtons];
int buttoncount = 0;
int mousestate = 0;

void dcursoroff() {
  if (mousestate == 0) return;
}

void dcursoron() {
  if (mousestate == 0) return;
}

int buttoncheck(int take) {
  (void)take;
  return 0;
}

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
}

}  // namespace zq
