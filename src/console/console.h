// Console, keyboard and printer: the text screen driver and text window,
// PRINT and number formatting, PRINT USING, the keyboard and INPUT, colours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "limits.h"

namespace zq {

// ---- text window and output state ------------------------------------------------
extern int iminrow, imincol, imaxrow, imaxcol;  // 1-based, inclusive
extern int leftcol, toprow, rightcol, bottomrow;
extern int pendingscroll;   // 0 nothing, 1 deferred scroll, 2 wrapped
extern int attribute;
extern int cprinterflag;    // 1: PRINT-family output goes to the printer
extern int pcurrentcol;     // printer column, 1-based
extern int currentrow, currentcol;
extern int32_t forergb, backrgb, topcolorf, topcolorb;

// ---- text screen driver ---------------------------------------------------------------
int cprint2(int attr, int character, int pending);
void cls(int attr);
int csrlin();                  // row << 8 | column, 0-based
void locate(int row, int col); // 0-based
int32_t csrlin2();             // row * 65536 + column (pixels in modes above 999)
void setcursor(float on);
void docrlf(int unused);
void printstring(uint32_t count, const char* s);
void pprint(int character);
void rtlocate(int column, int row, int cursor);
void rtscrollarea(int rtcmd);
void procbeep(int flag);

// ---- PRINT ---------------------------------------------------------------------------------
void rtprint(int rtcmd, int type, double value, const char* text, uint32_t length, unsigned number);
void printinteger(int32_t rtintresult, int flag);
void printfloat(float rtresult);
// File forms; `thefcb` is the file control block number (files subsystem).
// A single real as PRINT writes it: "%10.7g" with every space removed.
int formatfloat(float x, char* out, size_t size);
void rtftab(int exflag, uint32_t* namelenp, char* name1p);
void rtfpos(float* number1p);
void rtfcsrlin(float* number1p);

// ---- PRINT USING ---------------------------------------------------------------------------
extern char using_[kUsingBuf];  // `using` is a keyword in C++
extern int usingp;
void clearusing();  // the empty format (the end mark alone), usingp 0
void rtprintu(int rtcmd);
void rtprintuc(int rtcmd);

// ---- keyboard and INPUT ------------------------------------------------------------------------
int getch();
int testch();
int bcheck(int theinput2);
int getonechar();
void rtinputstring(char* string, int stype);
void rtfinkey(uint32_t* namelenp, char* name1p);
// A poll for input found nothing new: a run of such polls close together
// with nothing else changing is a wait, which gives the host its wait (and
// ends a run where no input can come, as a wait for a key does).
void pollempty();

// ---- colours ---------------------------------------------------------------------------------------
void rtcolor(double drta, int rtb, int rtcmd);
void rtcolormax(int* i, int* j);

void reset_console();

}  // namespace zq
