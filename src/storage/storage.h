// Variables and storage: operand references, the scalar tables, the numeric
// temporaries, the string space and the arrays.
#pragma once
#include <cstdint>
#include <vector>

#include "code/code.h"
#include "limits.h"

namespace zq {

// Operand kinds and their classes, as the statement code defines them.
namespace kind = code::kind;
using code::isintoperand;
using code::isstringoperand;
using code::kEndRecords;

// ---- scalar tables -------------------------------------------------------------
extern std::vector<int16_t> runtimeintvars;
extern std::vector<int32_t> runtimelongvars;
extern std::vector<float> runtimedvars;
extern std::vector<int16_t> runtimeintc;
extern std::vector<int32_t> runtimelongc;
extern std::vector<float> runtimefloatc;
extern int16_t istatementarea[kNumTemps];
extern double statementarea[kNumTemps];

// ---- literals --------------------------------------------------------------------
extern std::vector<uint8_t> sliteralbuf;   // T + 1 bytes
extern std::vector<uint8_t> sliteralpbuf;  // P (+1) bytes of 6-byte descriptors
extern uint32_t sliteralbufp, sliteralpbufp, sliteralpbufmax;

// ---- string space ------------------------------------------------------------------
extern std::vector<uint8_t> svindex;   // svindexmax * 8 bytes; descriptor n at 6n
extern uint32_t svindexmax;
extern std::vector<uint8_t> ssvindex;  // ssvindexmax * 8 bytes
extern uint32_t ssvindexmax;
extern std::vector<uint8_t> svdata;    // svdatamax bytes of 8-byte blocks
extern uint32_t svdatamax;
extern uint32_t firstemptyblock;

void putstring(unsigned number, const char* name1p, uint32_t namelen);
void putastring(const char* name1p, uint32_t namelen, uint32_t thedata);
void stringtosv(int addnew, int type1, unsigned fromnum, unsigned tonum, uint32_t sarraye, const char* name,
                uint32_t namelen);
void erasestring(uint32_t block, uint32_t length);

// Bring `svdata` up to date: the links and characters of every chain as the
// block layout has them (the statement loop does so when a run ends).
void syncstrings();
// Array elements moved in the array space (CHAIN keeps COMMON arrays): their
// strings go with them.
void movedelements(uint32_t from, uint32_t to, uint32_t length);
// Every load uses the block form of the string space (for tests: both forms
// must agree).
extern bool stringblockform;
// Whether the string space is in its working form (for tests).
bool stringworkingform();
// A string operand of kind 2, 5, 31 or 33 into a buffer, for getdata.
void getstring(int type, unsigned number, char* name1p, uint32_t* namelenp, uint32_t* sarraye);
// getstring of string temporary `temp` into `buf` and putstring of it into
// variable `number`, in one.
void puttempstring(unsigned number, unsigned temp, char* buf);
// LET v = v + text through string temporary r: stringtosv's copy of v into r
// and append of the text (errors reported at code position `end`), then
// puttempstring of r into v (errors at `next`), in one.
void appendtovar(unsigned v, unsigned r, const char* text, uint32_t len, uint16_t end, uint16_t next, char* buf);
void reset_strings();

// Where a string operand's characters are, without copying (whole string, no
// 2048 cut): for comparisons. `buf` is used for kind 253 results.
struct StringRef {
  uint32_t length = 0;
  const uint8_t* inline_chars = nullptr;  // short form or literal, else null
  uint32_t first_block = 0;               // chain start when inline_chars is null
  uint8_t at(uint32_t i) const;           // i-th character (sequential use is fast enough)
};

// ---- arrays ---------------------------------------------------------------------------
struct arrayheader {
  int16_t atype = 0;  // 4 real, 5 string, 7 integer, 11 long; 0 undimensioned
  uint32_t apointer = 0;
  uint32_t aend = 0;
  int16_t adimensions = 0;
};
extern arrayheader arrayindex[kMaxArrays];
extern uint32_t maxarrays;
extern std::vector<uint8_t> freespace;
extern uint32_t maxfreespace;
extern uint32_t freepointer;
// Counts changes of the array space's layout: a DIM, a load (the space
// itself is made anew, CHAIN moves the COMMON arrays), a reset. Whoever
// keeps where an array's elements are checks it is unchanged. Every change
// of `arrayindex`, `maxarrays`, an array's bounds or the space goes with
// arrayschanged().
extern uint64_t arraylayout;  // (64 bits: never wraps)
inline void arrayschanged() { ++arraylayout; }

// DIM of array `a` of kind `k` with `d` dimensions of the given upper bounds
// (the DIM statement reads them first).
void makedim(int k, unsigned a, unsigned d, const float* bounds);
void pointtoarrayelement(uint32_t* fpoint, int type, unsigned number);

// ---- value access ------------------------------------------------------------------------
void getdata(int type1, unsigned number, double* number1p, char* name1p, uint32_t* namelenp, uint32_t* sarraye);
void putdata(int type, unsigned number, double rtresult);

// Conversions used wherever a double becomes a stored number.
inline int32_t tolong(double d) {
  if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
  return int32_t(uint32_t(uint64_t(int64_t(d))));
}
inline int16_t toint(double d) { return int16_t(uint16_t(uint32_t(tolong(d)))); }
inline float toreal(double d) { return float(d); }

// Bounds-checked scalar access (an index beyond what the image allocated is
// a run-time error rather than a stray read).
[[noreturn]] void badindex();
inline int16_t& intvar(unsigned i) {
  if (i >= runtimeintvars.size()) badindex();
  return runtimeintvars[i];
}
inline int32_t& longvar(unsigned i) {
  if (i >= runtimelongvars.size()) badindex();
  return runtimelongvars[i];
}
inline float& realvar(unsigned i) {
  if (i >= runtimedvars.size()) badindex();
  return runtimedvars[i];
}
inline int16_t intconst(unsigned i) {
  if (i >= runtimeintc.size()) badindex();
  return runtimeintc[i];
}
inline int32_t longconst(unsigned i) {
  if (i >= runtimelongc.size()) badindex();
  return runtimelongc[i];
}
inline float realconst(unsigned i) {
  if (i >= runtimefloatc.size()) badindex();
  return runtimefloatc[i];
}
inline int16_t& inttemp(unsigned i) {
  if (i >= kNumTemps) badindex();
  return istatementarea[i];
}
inline double& dbltemp(unsigned i) {
  if (i >= kNumTemps) badindex();
  return statementarea[i];
}

// Numbers in the array space are little-endian.
int16_t peekint(uint32_t pos);
void pokeint(uint32_t pos, int16_t v);
int32_t peeklong(uint32_t pos);
void pokelong(uint32_t pos, int32_t v);
float peekreal(uint32_t pos);
void pokereal(uint32_t pos, float v);

StringRef stringref(int type, unsigned number, uint32_t sarraye, const char* buf, uint32_t buflen, unsigned badtemp,
                    unsigned badvar);

void reset_storage();

}  // namespace zq

namespace zq {
// Text to number as the loader converts constant texts (also INPUT and
// READ): leading white space, optional sign, digits, optional fraction and
// exponent; conversion stops at the first other character; no digits give 0.
double textreal(const char* s);
int32_t textlong(const char* s);  // optional sign and digits, 32-bit wrap
}  // namespace zq
