// The statement interpreter: the statement loop with the dispatch generated
// from the opcode and function tables, control flow, the inline statements,
// run-time errors, Ctrl-Break and the end of a run. Only the runner includes
// this; the subsystems see interp/run.h.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "interp/run.h"

namespace zq {

// ---- interpreter state ----------------------------------------------------------
extern int done;
extern int32_t paintaddress;
extern FILE* tracefile;          // every statement executed, when set
extern uint64_t statementcount;  // statements executed by the last execute(), exact once it returned or unwound
// Statements decoded into compact forms the first time they run (on by
// default; tests run the same programs with it off: the results must agree).
extern bool decodestatements;

void execute(int level);
// DIM: the kind, the array, the bounds' expressions, then the array is made.
void rtdim();
void cleanup();
extern int unwrittenfiles;  // files whose data could not be written completely when cleanup closed them

// Loop stack depth, for tests.
int fordepth();
unsigned gosubdepth();

void reset_interp();

}  // namespace zq
