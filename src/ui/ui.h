// Mouse, buttons and menus.
#pragma once
#include <cstdint>

#include "limits.h"

namespace zq {

// ---- mouse -------------------------------------------------------------------------
extern int mousestate;    // 1 once the program has switched the mouse on
extern int mousebuttons;  // buttons the driver reported
extern int mousex, mousey, mousebstate;  // last position and buttons read

// Intrinsic functions 28-31.
void rtfmouseon(float* number1p);  // -1 when a mouse was found and initialised, else 0
void rtfmousex(float* number1p);   // text mode 1-based column, graphics pixels; -1 when off
void rtfmousey(float* number1p);
void rtfmouseb(float* number1p);   // button bits; 0 when off

// Screen output hides the pointer before a run of output and shows it after.
void dcursoroff();
void dcursoron();

// ---- buttons -----------------------------------------------------------------------
// Button types (`buttontype`); any other value is a push button.
inline constexpr uint16_t kButtonFree = 0, kButtonOption = 2, kButtonInvisible = 3;

// One on-screen button.
struct buttonlayout {
  int16_t kbchar = 0;      // key code: a character code, or 1000 + scan code
  uint16_t leftx = 0, topy = 0, sizex = 0, sizey = 0;
  uint16_t buttontype = 0; // 0 free, 2 option, 3 invisible, else push button
  uint16_t type = 0, buttonstatus = 0;
  int16_t forecolor = 0, backcolor = 0;
  char name[kButtonCaption + 1] = {};
};
extern buttonlayout mybuttons[kMaxButtons];
extern int buttoncount;

void rtcbutton(int rtcmd);  // opcode 11: create and draw a button
void rtbutton(int rtcmd);   // opcodes 12-14: remove, marker on, marker off
void wrtcbutton(int buttonpoint);
void buttonstuff(int buttonpoint, int rtcmd);
// The key code of the button under a fresh press of the left button, or 0;
// each press is reported once. With `bmode` 1: forget the press, report 0.
int buttoncheck(int bmode);
// CLS: every button in use is removed.
void clsbuttons();

// ---- menus ---------------------------------------------------------------------------
// This run-time shows no menus; each statement reads its operands (so that
// execution goes on behind them) and discards them.
void rtmainmenu(int rtcmd);    // six string expressions
void rtaddsubmenu(int rtcmd);  // integer, string, integer expression
void rtmenuitem(int rtcmd);    // one integer expression

void reset_ui();

}  // namespace zq
