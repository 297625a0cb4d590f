// The decoder of statement code, shared by the disassembler and the tracer.
//
// One statement decodes to one line of assembler source (see tools/README.md)
// that assembles back to exactly the bytes it was decoded from. The decoder
// reads only inside [0, size) of the code it is given, whatever the bytes say.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zq::code {

// Optional knowledge of the image the code belongs to. Without it constants
// and literals are printed by index (ic3, lit0) and jump targets as offsets.
struct DecodeContext {
  const std::vector<std::string>* literals = nullptr;    // literal k's bytes: printed as "text"
  const std::vector<std::string>* intconsts = nullptr;   // ic k printed as this source text ("5")
  const std::vector<std::string>* longconsts = nullptr;  // lc k ("70000&")
  const std::vector<std::string>* realconsts = nullptr;  // rc k ("0.1")
  const std::map<uint32_t, std::string>* labels = nullptr;  // jump targets by name
  bool data_links = true;  // false: leave out the DATA links (the assembler computes them)
};

struct Decoded {
  std::string text;   // the statement in assembler syntax; "?? " and the error when !ok
  uint32_t next = 0;  // offset of the following statement
  bool ok = true;     // false: the bytes do not form a statement
  std::string error;  // why, when !ok
  std::vector<uint32_t> targets;  // jump targets named by the statement (DATA links too)
  // Every operand reference of the statement, kind and index, in byte order.
  std::vector<std::pair<uint8_t, uint32_t>> refs;
};

// Decode the statement at `pos` of `code` (`size` bytes).
Decoded decode_statement(const uint8_t* code, uint32_t size, uint32_t pos);
Decoded decode_statement(const uint8_t* code, uint32_t size, uint32_t pos, const DecodeContext* ctx);

// The tracer's line for the statement at `pos`: the offset in decimal,
// right-aligned in five columns, a colon, a blank and the statement text;
// no line end. A statement that does not decode shows as "?? " and the
// reason, e.g. "   27: ?? unknown opcode 1".
std::string trace_line(const uint8_t* code, uint32_t size, uint32_t pos, const DecodeContext* ctx = nullptr);

// Mnemonic of an opcode, or nullptr for a value outside the table.
const char* mnemonic(uint8_t opcode);

// Bytes as an assembler string literal: "..." with \" \\ \n \r \t \xHH.
std::string quote(const std::string& bytes);

}  // namespace zq::code
