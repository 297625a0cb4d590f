// Files: the table of file control blocks, OPEN and CLOSE, sequential text
// I/O, random-access and binary records, directory and file management.
#pragma once
#include <cstdint>

namespace zq {

void initfcbs();
void closeallfiles();  // every block in use, as CLOSE closes it (cleanup)

// Statements (the dispatch loop passes the opcode).
void rtopen(int flag, int rtcmd);
void rtclose(int rtcmd, int flag);
void rtfprint(int rtcmd, int type, float value, const char* text, uint32_t length, unsigned number);
void rtfwrite(int rtcmd, int type, float value, const char* text, uint32_t length, unsigned number);
void rtfinput(int flag, int rtcmd);
void rtflineinput(int flag, int rtcmd);
void rtfield(int rtcmd);
void rtget(int flag, int rtcmd);
void rtput(int rtcmd);
void rtfilestuff(int rtcmd, int flag);
// LSET into a string variable (type 2) or element (type 5, at `position`).
void putsbuffer(unsigned number, const char* text, uint32_t length, int rtcmd, int type, uint32_t position);

// Functions.
void rtfeof(int functype, float* number1p);
void rtfdir(int exflag, int functype, uint32_t* namelenp, char* name1p);
void rtfinputd(int functype, uint32_t* namelenp, char* name1p);

// Write formatted text to file control block `thefcb` (the PRINT # path).
void fmprintf(int thefcb, const char* text, uint32_t length);

void reset_files();

}  // namespace zq
