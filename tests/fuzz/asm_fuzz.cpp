// Fuzz target: assembler source text. Whatever it says, the assembler gives
// a file or messages; a file it gives disassembles without a crash.
#include <string>

#include "asm.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zq::asmb::Assembled a = zq::asmb::assemble(std::string(reinterpret_cast<const char*>(data), size));
  if (a.ok()) zq::asmb::disassemble(a.file);
  return 0;
}
