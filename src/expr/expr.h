// Expressions and built-in functions: expression code, string ordering and the
// intrinsic functions.
#pragma once
#include <cstdint>

namespace zq {

void evaluate(int rtcmd);
// A numeric argument of an intrinsic function: the next operand reference.
double argnum();
int16_t getintresult();
double getdresult();
void getstringresult(char* name1, uint32_t* nlen);

// 0 equal, 1 first less, 2 first greater (length first, then bytes unsigned).
// The text of function n of a decoded statement, its arguments at `at`.
void textfunction(unsigned n, uint16_t at, char* text, uint32_t* len);
// A string concatenation record of a decoded statement (see evalstring).
void concatrecord(unsigned r, int k1, unsigned n1, uint16_t at1, int k2, unsigned n2, uint16_t at2, uint16_t end);
int comparestring(int type1, unsigned number, int type2, unsigned number2, uint32_t stringarraye1,
                  uint32_t stringarraye2, const char* name1, const char* name2, uint32_t namelen,
                  uint32_t namelen2);

// Mathematical failure of type 1..6 (domain, singularity, overflow,
// underflow, total and partial loss of precision) in `function` ("pow",
// "sin", "cos", "tan"): run-time error 2000 + type; when that is trapped,
// "FUNCTION: KIND error" on DOS standard error.
void matherr(int type, const char* function);
// `^` with the failure rules and default results of the maths library.
double powchecked(double x, double y);

// Numeric functions that a decoded statement runs straight from their
// arguments: the shape of function fn's arguments at `at` (0: none of them),
// and a function of such a shape run, its value into *v; false when it is to
// be called through the function table (it would meet an error, or read a
// chain of blocks), with nothing changed that the call would not change.
constexpr unsigned kFastLen = 1, kFastAscMid = 2, kFastValStr = 3, kFastInstr = 4, kFastInstr3 = 5,
                   kFastInstr3Mid = 6;
unsigned fastshape(unsigned fn, uint16_t at);
bool fastfunction(unsigned shape, uint16_t at, double* v);

// String functions.
void rtfasc(float* number1p);
void rtflen(int functype, float* number1p);
void rtfval(float* number1p);
void rtfinstr(float* answer, int functype);
void rtfchr(uint32_t* namelenp, char* name1p);
void rtfright(uint32_t* namelenp, char* name1p);
void rtfleft(uint32_t* namelenp, char* name1p);
void rtfmid(uint32_t* namelenp, char* name1p);
void rtfstr(uint32_t* namelenp, char* name1p);
void rtfstring(uint32_t* namelenp, char* name1p);
void rtfspace(uint32_t* namelenp, char* name1p);
void rtfucase(uint32_t* namelenp, char* name1p);
void rtsmid(const char* name1p, uint32_t name1plen);

// Numeric, time and system functions.
void rtfint(float* number1p);
void rtffix(float* number1p);
void rtfabs(float* number1p);
void rtfsin(float* number1p);
void rtfcos(float* number1p);
void rtftan(float* number1p);
void rtfatn(float* number1p);
void rtfrnd(float* number1p);
void rtftimer(int exflag, float* number1p);
void rtftime(uint32_t* namelenp, char* name1p);
void rtfdate(uint32_t* namelenp, char* name1p);
void rtffreemem(float* number1p);
void rtfostype(float* number1p);
void rtrandomize(int rtcmd);

void reset_expr();

}  // namespace zq
