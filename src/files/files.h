// Files: the table of file control blocks, OPEN and CLOSE, sequential text
// I/O, random-access and binary records, directory and file management.
#pragma once
#include <cstdint>
#include <cstdio>

#include "limits.h"

namespace zq {

// One FIELD entry: a string variable (type 2) or string array element (type
// 5) bound to bytes fieldstart..fieldend (0-based, inclusive) of the record.
struct fieldlayout {
  int16_t fieldtype = 0;  // 0 free
  int16_t fieldstart = 0;
  int16_t fieldend = 0;
  int32_t fieldnumber = 0;  // variable index, or element position - apointer
  int16_t sarnumber = 0;    // variable index or array index
};

// One file control block.
struct fcblayout {
  FILE* filenumber = nullptr;  // the open stream (none for a serial file)
  int16_t opentype = 0;        // 1 random, 2 input, 3 output, 4 binary, 5 append, 6 serial
  int16_t usernumber = 0;      // the program's file number; 0 = block free
  int16_t fcurrentcol = 1;     // 1-based column of the next PRINT # character
  int16_t eofstatus = 0;
  uint8_t flastchar = 26;      // input lookahead byte; 26 = none
  int32_t flength = 0;         // record length; serial ring size; else OPEN's length
  int16_t fieldcount = 0;
  int32_t fieldpos = 0;
  // Serial settings and state (the serial port driver).
  uint32_t fspeed = 0;
  int16_t fparity = 0, fdata = 0, fstop = 0, fcomnumber = 0, fdtr = 0, frts = 0;
  uint16_t comstat = 0, fin = 0, fout = 0;
  fieldlayout* myfields = nullptr;  // random: kMaxFields entries
  uint8_t* fbuffer = nullptr;       // random: record buffer; serial: receive ring
  uint16_t flinecontrol = 0;
};

extern fcblayout fcbs[kMaxFcb];
extern int maxfcb;      // blocks in use by all loops over fcbs (10 at every load)
extern int com1fcb[4];  // block owning COM1 / COM2; 255 = free
extern int currentfile; // file number selected for PRINT #, WRITE #, INPUT #, LINE INPUT # and FIELD

// Index of the block in use under file number n, or -1.
int findfcb(int n);
// Index of the block whose file number equals the real value v, or -1.
int fileblockof(double v);

void initfcbs();
// Every block in use, as CLOSE closes it (cleanup). Returns the number of
// files whose data could not be written completely (nothing is reported:
// the run is ending).
int closeallfiles();

// Statements (the dispatch loop passes the opcode).
void rtopen(int flag, int rtcmd);
void rtclose(int rtcmd, int flag);
void rtfprint(int rtcmd, int type, float value, const char* text, uint32_t length, unsigned number);
void rtfwrite(int rtcmd, int type, float value, const char* text, uint32_t length, unsigned number);
void rtfinput(int flag, int rtcmd);
void rtflineinput(int flag, int rtcmd);
// INPUT # and LINE INPUT # once their target is known (its kind, its
// index, an element's position).
void rtfinputinto(int kind, unsigned index, uint32_t pos);
void rtflineinputinto(int kind, unsigned index, uint32_t pos);
void rtfield(int rtcmd);
void rtget(int flag, int rtcmd);
void rtput(int rtcmd);
void rtfilestuff(int rtcmd, int flag);
// The item and line readers of INPUT # and LINE INPUT # on block `thefcb`
// (stype 1: string target, 0: number). They return the characters stored.
uint32_t rtfinputstring(char* buffer, FILE* stream, int stype, int thefcb, int rtcmd);
uint32_t rtflineinputstring(char* buffer, FILE* stream, int stype, int thefcb, int rtcmd);
// LSET into a string variable (type 2) or element (type 5, at `position`).
void putsbuffer(unsigned number, const char* text, uint32_t length, int rtcmd, int type, uint32_t position);

// Functions.
void rtfeof(int functype, float* number1p);
void rtfdir(int exflag, int functype, uint32_t* namelenp, char* name1p);
void rtfinputd(int functype, uint32_t* namelenp, char* name1p);

// Write text to file control block `thefcb` (the PRINT # path): the serial
// port for a serial file, else the stream (a new line becomes 13 10 on an
// output or append file). Adds 1 to the block's fcurrentcol per byte.
void fmprintf(int thefcb, const char* text, uint32_t length);
void printfinteger(int16_t rtintresult, int thefcb, int pwtype);
void printffloat(float rtresult, int thefcb, int pwtype);

void reset_files();

}  // namespace zq
