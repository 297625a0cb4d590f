// Graphics: screen modes, palette, CLS, drawing, blocks and fonts, on the
// platform's graphics kit (platform/gfx.h).
#pragma once
#include <cstdint>

namespace zq {

extern int screenmode;   // 0 text; above 999 text positions are given in pixels
extern int fakemode;     // the mode that screenmode 1000 stands for
extern int charxsize, charysize;
extern int imybitx, imybity;
extern float faspect;    // the mode's default aspect for CIRCLE
extern int currentbitx, currentbity;
// In mode 1000 SCREEN gives the text window in pixels; the scroll-area
// statement gives it in cells again. While this is set the text driver reads
// the window as pixels.
extern bool windowinpixels;

// The mode a graphics statement works by: mode 1000 stands for `fakemode`.
inline int effectivemode() { return screenmode == 1000 ? fakemode : screenmode; }

// Statements; each reads its own operands at `runpoint`.
void rtscreen(int rtcmd);
void rtpalette(int rtcmd);
void proccls(int flag);
void rtline(int rtcmd);
void rtcircle(int rtcmd);
void rtpaint(int rtcmd);
void rtpset(int rtcmd);      // 25 PSET, 26 PRESET
void rtgetg(int rtcmd);
void rtputg(int rtcmd);
void rtposition(int rtcmd);
void rtcreatefont(int rtcmd);
void rtselectfont(int rtcmd);

// Functions.
void rtfpoint(float* number1p);    // 32: POINT(x, y)
void rtfpoint1(float* number1p);   // 33: POINT(n), the graphics position
void rtffont(float* number1p);     // 34: font metric
void rtffontd(uint32_t* namelenp, char* name1p);  // 117: font name
// Function 36: the pixel width of a string in the current character size.
void rtflenpix(float* number1p);
// Function 35, the system query: screen extent, colours and mode.
void rtfsystem(double* number1p);

// The INPUT editor's cursor in a graphics mode: the cell of entry position
// i, counted from the cell where the entry started (csrlin2 when it began),
// drawn inverted; hidden again by putting back what it covered.
void inputcursor_show(int32_t start, int i);
void inputcursor_hide();

// The end of a run leaves the graphics state (the picture stays on the
// display for a screenshot or the front end's last frame).
void leavegraphics();

void reset_graphics();

}  // namespace zq
