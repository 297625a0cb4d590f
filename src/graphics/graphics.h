// Graphics: screen modes, palette, CLS, drawing, blocks and fonts.
#pragma once
#include <cstdint>

namespace zq {

extern int screenmode;   // 0 text; above 999 text positions are given in pixels
extern int fakemode;     // the mode that screenmode 1000 stands for
extern int charxsize, charysize;
extern int imybitx, imybity;

void proccls(int flag);
// Function 36: the pixel width of a string in the current character size.
void rtflenpix(float* number1p);
// Function 35, the system query: screen extent, colours and mode.
void rtfsystem(double* number1p);

void reset_graphics();

}  // namespace zq
