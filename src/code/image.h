// The program image: the tables, literals and code behind the launcher stub
// of a compiled program file. One reader and one writer, on bytes in memory,
// for the loader, the assembler, the disassembler, the tests and the fuzzers.
//
// Every count is a 4-byte big-endian record of which the loader uses the low
// 16 bits; the high bits are kept, so that any file can be reproduced.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "limits.h"

namespace zq::code {

// The width of a constant's text: integer, long, real.
inline constexpr size_t kConstWidth[3] = {10, 15, 13};

// The fields of an image in file order (a reader reports where it stopped).
enum class Field {
  Header, Screen, Window, Common, Vars, Strings, Constants, LitText, LitDesc, DataPointer, Code, End
};

struct Image {
  uint32_t header = 0;
  uint32_t screen[4] = {1, 1, 80, 25};  // left column, top row, right column, bottom row
  std::string window = std::string(30, '\0');  // the window name, 30 bytes
  uint32_t common[5] = {};              // COMMON bounds: int, long, real, array, string
  uint32_t vars[4] = {};                // variable counts: int, long, real, reserved
  uint32_t strings = 0;                 // string variable count
  uint32_t constcount[3] = {};          // integer, long, real constant count records
  std::vector<std::string> constants[3];  // their texts, kConstWidth bytes each
  uint32_t littextcount = 0;
  std::string littext;                  // literal characters
  uint32_t litdesccount = 0;
  std::vector<uint8_t> litdesc;         // literal descriptors, 6 bytes each
  uint32_t datapointer = 0;
  uint32_t codesize = 0;
  std::vector<uint8_t> code;
};

static inline uint32_t low16(uint32_t record) { return record & 0xFFFF; }

struct ReadResult {
  bool complete = false;    // every field was there
  Field stopped = Field::End;  // the field the bytes ended in, when not complete
  std::string problem;      // "offset N: the file ends inside ..." when not complete
  size_t end = 0;           // offset just behind the image (the bytes after it are not read)
};

// Read an image starting at `at` of `bytes`. What is present of a cut image
// is kept (its tables cut short).
ReadResult read_image(const uint8_t* bytes, size_t size, size_t at, Image* image);

// The image's bytes, exactly as its records and tables say.
void write_image(const Image& image, std::vector<uint8_t>* out);

// The whole of a file; false with a reason ("No such file or directory",
// "Is a directory") when it cannot be read to its end. At most `limit` bytes
// are read (a program file never needs more than kMaxProgramFile).
bool read_file(const char* path, std::vector<uint8_t>* bytes, std::string* why, size_t limit = SIZE_MAX);

}  // namespace zq::code
