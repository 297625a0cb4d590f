// The assembler and the image disassembler behind zqasm and zqdis.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zq::asmb {

struct Assembled {
  std::vector<uint8_t> file;        // the complete program file (stub and image)
  std::vector<std::string> errors;  // "NAME:LINE: message", empty on success
  // "NAME:LINE: warning: message": an expression reads a temporary that none
  // of its records wrote, while one of them wrote that index in another kind
  // (ti, td, ts). The file is written all the same.
  std::vector<std::string> warnings;
  bool ok() const { return errors.empty(); }
  // The code as written into the file, and for each source line that wrote
  // some of it (a statement or .bytes) where: line number from 1, code
  // offset (as the tracer, run-time error positions and zqdis --offsets
  // count), byte count.
  std::vector<uint8_t> code;
  struct Placed {
    int line;
    uint32_t offset, size;
  };
  std::vector<Placed> placed;
};

// The listing of a source and its assembly: every source line, those that
// wrote code led by the code offset and the bytes in hex (eight to a row,
// further rows for longer statements).
std::string listing(const std::string& source, const Assembled& a);

// Assemble source text; `name` is used in the error messages.
Assembled assemble(const std::string& source, const std::string& name = "<source>");

struct Disassembled {
  std::string source;                 // assembler source for the file
  std::vector<std::string> problems;  // "offset N: reason" for each thing that is wrong
  bool ok() const { return problems.empty(); }
};

struct DisOptions {
  // End each statement line with its code offset, "; @123" (the offset of its
  // opcode, as the tracer and run-time error positions count).
  bool offsets = false;
};

// Disassemble a complete program file (stub and image). Never fails: what
// cannot be decoded is given as raw bytes and named in `problems`.
Disassembled disassemble(const std::vector<uint8_t>& file, const DisOptions& options = {});

// The constant texts the assembler writes for a value: right-aligned in
// their field of 10 (integer), 15 (long) or 13 (real) characters. The real
// text is the shortest that reads back as the same single-precision value;
// false when no text of 13 characters does.
// The whole of a file; false with a reason ("No such file or directory", "Is
// a directory") when it cannot be read to its end.
bool read_whole_file(const char* path, std::vector<uint8_t>& bytes, std::string& why);

std::string int_text(int32_t v);
std::string long_text(int32_t v);
bool real_text(float v, std::string& out);

}  // namespace zq::asmb
