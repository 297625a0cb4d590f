// Fixed limits of the run-time, each with the reason it has the value it has.
#pragma once
#include <cstddef>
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
inline constexpr unsigned kButtonCaption = 39;   // a button's caption field holds 39 characters and a 0
// A text-mode button is drawn over at most this many rows and columns of
// cells: the BIOS cursor holds 8-bit positions, so cells further out would
// only revisit positions (sizes come from the program as unsigned 16 bits).
inline constexpr unsigned kButtonCellsMax = 256;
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

// File names and patterns travel in a buffer of this size (127 characters + 0).
inline constexpr unsigned kFileNameBuf = 128;
// File positions are 32-bit signed under DOS; nothing is read or written beyond.
inline constexpr int64_t kMaxFilePos = 2147483647;

// Expression code that runs on without its end mark (254): refused as soon as
// its reading passes the end of the loaded code (`runpointmax`), and, for an
// image that fills the whole area and wraps around, when a record takes at
// least 9 bytes, so more records than this would cover the whole 64 KiB code
// area (error ExprRunaway).
inline constexpr unsigned kMaxRecords = 65536 / 9 + 1;
// Function calls as arguments of function calls: each level holds text
// buffers on the stack; real programs nest a few levels (error Nesting). The
// decoder refuses the same depth, so the tracer reads all the interpreter runs.
inline constexpr unsigned kMaxNesting = 200;

// A program file never needs more bytes than the stub, the image's 23 count
// records and window name, three full constant tables and full literal,
// descriptor and code areas; bytes beyond are never read.
inline constexpr size_t kMaxProgramFile = kStubSize + 23 * 4 + 30 + 65535 * (10 + 15 + 13) + 3 * 65535;

}  // namespace zq
