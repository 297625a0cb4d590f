// Fixed limits of the run-time, each with the reason it has the value it has.
#pragma once
#include <cstdint>

namespace zq {

// The launcher stub in front of every compiled program file.
inline constexpr unsigned kStubSize = 19995;
// Loader path buffer: 95 characters and the terminating zero.
inline constexpr unsigned kMaxPath = 95;

// Text values travel between routines in buffers of this size: at most 2048
// characters delivered, a terminating zero, one spare byte.
inline constexpr unsigned kMaxString = 2048;
inline constexpr unsigned kTextBuf = 2050;

// The code area is addressed by a 16-bit `runpoint`; it is allocated with the
// whole 64 KiB range plus a little slack, zero-filled behind the code, so no
// operand read can leave it whatever the program image says.
inline constexpr unsigned kCodeSpace = 65536 + 16;

inline constexpr unsigned kMaxArrays = 100;      // arrays numbered 0..99 by the compiler
inline constexpr unsigned kMaxFcb = 10;          // file control blocks
inline constexpr unsigned kMaxButtons = 20;      // on-screen buttons
inline constexpr unsigned kGosubDepth = 50;      // GOSUB return stack entries
inline constexpr unsigned kForDepth = 49;        // active FOR loops (records 1..49)
inline constexpr unsigned kStringTemps = 200;    // string temporaries (`ssvindexmax`)
inline constexpr unsigned kNumTemps = 99;        // integer and double temporaries each
inline constexpr unsigned kMaxFields = 128;      // FIELD entries per file
inline constexpr unsigned kInputBuf = 256;       // INPUT line buffer (255 characters + 0)
inline constexpr unsigned kUsingBuf = 256;       // PRINT USING format (254 + end mark + 0)

// String data space: 8-byte blocks; the last 16 bytes are never handed out.
inline constexpr unsigned kBlockSize = 8;
inline constexpr unsigned kBlockChars = 6;
inline constexpr unsigned kStringReserve = 16;

// Pools are limited to what a 16-bit offset can address.
inline constexpr uint32_t kMaxPool = 65535;

// Text screen of page 0.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// The statement loop hands the platform a turn every this many statements:
// often enough for a front end to stay responsive, rare enough to cost nothing.
inline constexpr unsigned kPollInterval = 4096;

// Exit status of a run ended by Ctrl-Break (the shell's convention for SIGINT).
inline constexpr int kBreakStatus = 130;

// Run-time errors this implementation adds for programs that name things the
// image never allocated. All are below 1000, so they end the run.
inline constexpr unsigned kErrScalarIndex = 527;   // variable, constant or temporary index outside its table
inline constexpr unsigned kErrSubscript = 528;     // array subscript outside its declared bounds
inline constexpr unsigned kErrArrayNumber = 529;   // array number of 100 or more
inline constexpr unsigned kErrGosubOverflow = 530; // a 51st nested GOSUB
inline constexpr unsigned kErrForOverflow = 531;   // a 50th active FOR loop
inline constexpr unsigned kErrNextWithoutFor = 532;// NEXT with no active loop
inline constexpr unsigned kErrNotBuilt = 998;      // statement or function this run-time does not provide yet

// File errors this implementation adds. Trappable, like the other file errors.
inline constexpr unsigned kErrFileWrite = 1013;     // data could not be written (disk full, file removed while open)
inline constexpr unsigned kErrFieldTable = 1021;    // FIELD: all kMaxFields entries of the file are used
// File names and patterns travel in a buffer of this size (127 characters + 0).
inline constexpr unsigned kFileNameBuf = 128;
// File positions are 32-bit signed under DOS; nothing is read or written beyond.
inline constexpr int64_t kMaxFilePos = 2147483647;

// Expression code that runs on without its end mark (254): a record takes at
// least 9 bytes, so more records than this would cover the whole 64 KiB code
// area. Below 1000, so it ends the run.
inline constexpr unsigned kMaxRecords = 65536 / 9 + 1;
inline constexpr unsigned kErrExprRunaway = 533;
// Function calls as arguments of function calls: each level holds text
// buffers on the stack; real programs nest a few levels.
inline constexpr unsigned kMaxNesting = 200;
inline constexpr unsigned kErrNesting = 534;

}  // namespace zq
