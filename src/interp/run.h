// The bottom of the statement interpreter, the one part of it the other
// subsystems see: the code area with its cursor and operand readers, the
// state a load sets up, run-time errors and the end of a run.
#pragma once
#include <cstdint>
#include <vector>

#include "interp/errors.h"
#include "limits.h"

namespace zq {

// A run ends by throwing this once `cleanup` has run; the runner (and tests)
// catch it once and turn it into the exit status.
struct RunEnd {
  int status;
};

// ---- the code area (allocated and filled by the loader) -----------------------
extern std::vector<uint8_t> runtime;  // kCodeSpace bytes, zero behind the code
extern uint16_t runpoint;             // offset of the next byte to read
extern uint32_t runpointmax;          // code size + 10

// Operand readers: read at `runpoint` and advance. The code area covers the
// whole 16-bit range plus slack, so these never leave it.
inline uint8_t rd8() { return runtime[runpoint++]; }
inline uint16_t rd16() {
  uint16_t v = uint16_t(runtime[runpoint] << 8 | runtime[runpoint + 1u]);
  runpoint = uint16_t(runpoint + 2);
  return v;
}
// Jump reference: two bytes the interpreter does not read, then the target.
inline uint16_t rdjump() {
  runpoint = uint16_t(runpoint + 2);
  return rd16();
}
inline uint16_t peek16(uint32_t at) { return uint16_t(runtime[at & 0xFFFF] << 8 | runtime[(at & 0xFFFF) + 1]); }

// ---- what a load sets up ----------------------------------------------------------
extern int debuglevel;           // error-trap mode: 5 traps errors >= 1000
extern uint32_t datapointer;     // next DATA item, 0 when none is left
extern uint32_t firstdatapointer;
void resetgosubs();              // every load starts with an empty GOSUB stack

// ---- errors and the end of a run -------------------------------------------------
void displayrterror(unsigned xrterror);        // returns only when the error is trapped
[[noreturn]] void rtfatal(unsigned xrterror);  // an error below 1000: never returns
void wait();                                   // the wait for a key after an error message
[[noreturn]] void c_break();
[[noreturn]] void endrun(int status);          // cleanup, then unwind with the status
void breakcheck();                             // the DOS call that lets a pending Ctrl-Break through

// ---- intrinsic functions ------------------------------------------------------------
// Function `number` (operand kind 253) reads its own arguments at `runpoint`;
// numbers come back in `number1p`, strings in `name1p` / `namelenp`. The
// dispatch is generated from the function table.
void intrinsic(unsigned number, double* number1p, char* name1p, uint32_t* namelenp);

}  // namespace zq
