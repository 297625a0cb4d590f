#include "graphics/graphics.h"

#include "console/console.h"
#include "expr/expr.h"
#include "interp/run.h"
#include "storage/storage.h"
#include "ui/ui.h"

namespace zq {

int screenmode = 0;
int fakemode = 0;
int charxsize = 8, charysize = 8;
int imybitx = 640, imybity = 200;

void proccls(int flag) {
  dcursoroff();
  if (screenmode != 0) notbuilt();  // graphics modes come with the graphics kit
  cls(attribute);
  dcursoron();
}

void rtflenpix(float* number1p) {
  float len = 0.0f;
  rtflen(5, &len);
  *number1p = toreal(double(charxsize) * len);
}

void reset_graphics() {
  screenmode = 0;
  fakemode = 0;
  charxsize = charysize = 8;
  imybitx = 640;
  imybity = 200;
}

}  // namespace zq
