// Program image reader, start-up and CHAIN.
#pragma once
#include <cstdint>

namespace zq {

extern uint32_t endcomint, endcomlong, endcomfloat, endcomarray, endcomstring;
extern char windowname[31];

// readtype 0: first load; 1: CHAIN (keeps the COMMON variables and arrays).
void readrt(const char* lpszCmdLine, int readtype);
uint32_t memavailable();
void zqerror(unsigned number);

void reset_loader();

}  // namespace zq

namespace zq {
// Every subsystem and the emulated PC back to power-on state, then the
// start-up defaults of `main` (screen extent, text window, colours, modes).
void poweron();
// `main`'s part of a run: load the program and execute it. Ends normally
// (returns) or by throwing RunEnd.
void runprogram(const char* path);
}  // namespace zq
