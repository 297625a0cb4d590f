// Mouse, buttons and menus.
#pragma once
#include <cstdint>

#include "limits.h"

namespace zq {

// One on-screen button.
struct buttonlayout {
  int16_t kbchar = 0;      // key code: a character code, or 1000 + scan code
  uint16_t leftx = 0, topy = 0, sizex = 0, sizey = 0;
  uint16_t buttontype = 0; // 0 free, 2 option, 3 invisible, else push button
  uint16_t type = 0, buttonstatus = 0;
  int16_t forecolor = 0, backcolor = 0;
  char name[40] = {};
};
extern buttonlayout mybuttons[kMaxButtons];

extern int buttoncount;
extern int mousestate;

void dcursoroff();  // hide the mouse pointer around screen output
void dcursoron();
// 0: no button was activated; otherwise the button's code. With `take` 1 the
// activation is consumed.
int buttoncheck(int take);

// Menu statements: this run-time shows no menus; each reads its operands
// (so that execution goes on behind them) and discards them.
void rtmainmenu(int rtcmd);    // six string expressions
void rtaddsubmenu(int rtcmd);  // integer, string, integer expression
void rtmenuitem(int rtcmd);    // one integer expression

void reset_ui();

}  // namespace zq
