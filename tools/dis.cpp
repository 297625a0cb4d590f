// zqdis: a program file back to assembler source.
#include "asm.h"

namespace zq::asmb {

Disassembled disassemble(const std::vector<uint8_t>& file) {
  Disassembled d;
  d.problems.push_back("offset 0: not built yet");
  return d;
}

}  // namespace zq::asmb
