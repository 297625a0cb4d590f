// The graphics kit of the emulated PC: the adapter's graphics modes and the
// drawing operations the run-time uses, working on pc::display (its mode,
// framebuffer and palette). Coordinates are pixels, (0, 0) top left;
// drawing is clipped to the screen. Nothing here knows about the
// interpreter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/display.h"

namespace zq::pc {

// The graphics adapter the machine has (--adapter).
enum class Adapter { CGA, EGA, VGA };
void set_adapter(Adapter a);
Adapter adapter();

namespace gfx {

// Drivers and their modes.
inline constexpr int kCGA = 1, kEGA = 3, kVGA = 9;
inline constexpr int kCGAC0 = 0, kCGAC1 = 1, kCGAC2 = 2, kCGAC3 = 3, kCGAHI = 4;
inline constexpr int kEGALO = 0, kEGAHI = 1;
inline constexpr int kVGALO = 0, kVGAMED = 1, kVGAHI = 2;

// Fill patterns (setfillstyle); kUserFill is the one setfillpattern sets.
inline constexpr int kEmptyFill = 0, kSolidFill = 1, kUserFill = 12;
// Line styles (setlinestyle); kUserBits takes the given 16-bit pattern.
inline constexpr int kSolidLine = 0, kDottedLine = 1, kCenterLine = 2, kDashedLine = 3, kUserBits = 4;
// Combinations of putimage.
inline constexpr int kCopyPut = 0, kXorPut = 1, kOrPut = 2, kAndPut = 3, kNotPut = 4;

// The driver that fits the adapter and its highest mode.
void detectgraph(int* driver, int* mode);
// Enter a graphics mode: the screen cleared, the palette, colours, fill,
// line style and current position at their defaults. False (and nothing
// changed) when the adapter cannot show that driver and mode.
bool initgraph(int driver, int mode);
// Back to the text mode.
void closegraph();
bool active();          // a graphics mode is on
int getgraphmode();     // the mode of the driver in use
int getdriver();

int getmaxx();
int getmaxy();
int getmaxcolor();

// Palette register `index` (0-15) shows colour `value`: a 6-bit colour of
// the 64-colour table (r g b R G B, the lower-case bits a third of full
// strength) in the 350- and 480-line modes, a 5-bit colour (bit 4 the
// intensity) in the 200-line modes; on a VGA the register names an entry of
// the colour table instead.
void setpalette(int index, int value);
// VGA: colour-table entry `index` becomes red, green, blue, of which only the
// upper six bits of each low byte count.
void setrgbpalette(int index, int red, int green, int blue);
// The background (colour 0) shows what colour `color` of the palette shows.
void setbkcolor(int color);
int getbkcolor();

void setcolor(int color);
int getcolor();
void setfillstyle(int pattern, int color);
void setfillpattern(const uint8_t pattern[8], int color);
void getfillsettings(int* pattern, int* color);
void setlinestyle(int style, uint16_t pattern, int thickness);

void moveto(int x, int y);
void moverel(int dx, int dy);
int getx();
int gety();
void line(int x1, int y1, int x2, int y2);   // current colour and line style
void lineto(int x, int y);
void linerel(int dx, int dy);
void rectangle(int x1, int y1, int x2, int y2);
void bar(int x1, int y1, int x2, int y2);    // filled, no outline
// An elliptical arc counter-clockwise from `start` to `end` degrees (0 at
// 3 o'clock); 0 to 360 is the whole ellipse.
void ellipse(int x, int y, int start, int end, int xradius, int yradius);
struct ArcCoords {
  int x, y, xstart, ystart, xend, yend;
};
void getarccoords(ArcCoords* arc);
// Fill the area around (x, y) bounded by pixels of colour `border` with the
// fill pattern and colour.
void floodfill(int x, int y, int border);
void putpixel(int x, int y, int color);
int getpixel(int x, int y);   // 0 outside the screen

// Screen blocks: a 16-bit width - 1 and height - 1, then each row as bit
// planes (four in the 16-colour modes, plane 0 the lowest colour bit, two
// in the 4-colour modes, one in the 2-colour mode) of (width + 7) / 8 bytes.
size_t imagesize(int x1, int y1, int x2, int y2);
// Writes at most `room` bytes; returns the size the image needs.
size_t getimage(int x1, int y1, int x2, int y2, uint8_t* buf, size_t room);
// The size the image in `buf` says it has (0 if fewer than 4 bytes).
size_t storedimagesize(const uint8_t* buf, size_t avail);
// Puts what `avail` bytes hold of the image; `op` one of the k*Put.
void putimage(int x, int y, const uint8_t* buf, size_t avail, int op);

int textwidth(const char* text);   // pixels, with the 8-pixel-wide character cells
int textheight(const char* text);
// One character of the mode's cell height at (x, y): its set pixels in
// `color` (exclusive-or when `xor_mode`), the others colour 0 unless `xor_mode`.
void drawchar(int x, int y, uint8_t ch, int color, bool xor_mode);

// Clear the screen to colour 0; current position to (0, 0).
void cleardevice();

// Power-on: text mode, no graphics state.
void reset();

}  // namespace gfx
}  // namespace zq::pc
