/*
 * Names statement opcodes by expanding the ZQ_OPCODES table into a switch, and decodes a statement
 * by looking up its first byte; an offset at or past the size gives an error before any byte is
 * read.
 */
#include "interp/disasm.h"

#include "interp/opcodes.h"

namespace zq::code {

const char* mnemonic(uint8_t opcode) {
  switch (opcode) {
#define X(code, name, shape, handler) \
  case code:                          \
    return #name;
    ZQ_OPCODES(X)
#undef X
    default:
      return nullptr;
  }
}

Decoded decode_statement(const uint8_t* code, uint32_t size, uint32_t pos) {
  Decoded d;
  if (pos >= size) {
    d.ok = false;
    d.error = "offset beyond the code";
    return d;
  }
  const char* m = mnemonic(code[pos]);
  d.text = m ? m : "?";
  d.next = pos + 1;
  return d;
}

}  // namespace zq::code
