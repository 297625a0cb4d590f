// Mouse, buttons and menus. No mouse is attached yet: the pointer brackets
// do nothing and no button is ever activated by a click.
#include "ui/ui.h"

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

void reset_ui() {
  for (buttonlayout& b : mybuttons) b = buttonlayout{};
  buttoncount = 0;
  mousestate = 0;
}

}  // namespace zq
