// Program image reader, start-up and CHAIN.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zq {

extern uint32_t endcomint, endcomlong, endcomfloat, endcomarray, endcomstring;
extern char windowname[31];

// readtype 0: first load; 1: CHAIN (keeps the COMMON variables and arrays).
void readrt(const char* lpszCmdLine, int readtype);
// The same for a program file already in memory (stub and image).
void readimage(const uint8_t* file, size_t size, int readtype);
uint32_t memavailable();
void zqerror(unsigned number);

void reset_loader();

}  // namespace zq

