// The decoder of statement code, shared by the disassembler and the tracer.
#pragma once
#include <cstdint>
#include <string>

namespace zq::code {

struct Decoded {
  std::string text;   // the statement in assembler syntax
  uint32_t next = 0;  // offset of the following statement
  bool ok = true;     // false: the bytes do not form a statement
  std::string error;  // why, when !ok
};

// Decode the statement at `pos` of `code` (`size` bytes).
Decoded decode_statement(const uint8_t* code, uint32_t size, uint32_t pos);

// Mnemonic of an opcode, or nullptr for a value outside the table.
const char* mnemonic(uint8_t opcode);

}  // namespace zq::code
