// Mouse, buttons and menus.
#pragma once

namespace zq {

extern int buttoncount;
extern int mousestate;

void dcursoroff();  // hide the mouse pointer around screen output
void dcursoron();
// 0: no button was activated; otherwise the button's code. With `take` 1 the
// activation is consumed.
int buttoncheck(int take);

void reset_ui();

}  // namespace zq
