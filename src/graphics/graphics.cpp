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

void rtfsystem(double* number1p) {
  int n = toint(argnum());
  double r = 0.0;
  switch (n) {
    case 1: r = screenmode == 0 ? rightcol : imybitx; break;
    case 2: r = screenmode == 0 ? bottomrow : imybity; break;
    case 3: r = imybitx; break;  // screen width in pixels
    case 4: r = imybity; break;  // screen height in pixels
    case 5: r = topcolorf; break;
    case 6: r = topcolorb; break;
    case 7: r = screenmode < 1000 ? screenmode : fakemode; break;
    case 10: r = imybitx; break;
    case 11: r = imybity; break;
    default: r = 0.0; break;
  }
  *number1p = r;
}

void reset_graphics() {
  screenmode = 0;
  fakemode = 0;
  charxsize = charysize = 8;
  imybitx = 640;
  imybity = 200;
}

}  // namespace zq
