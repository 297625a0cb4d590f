// Fuzz target: the INPUT line editor with random key sequences (see keys_of
// for how bytes become keys). The first byte places the cursor, so that
// entries run over the line ends and the bottom of the screen.
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string program = "LOCATE " + std::to_string(data[0] % 80 + 1) + ", " + std::to_string(data[0] / 80 % 25 + 1) +
                        ", 1\nINPUTLN s0\nINPUT s1\nINPUTLN r0\nINPUTLN i0\nINPUTLN s2\nPRINTLN s0\nEND\n";
  if (!zqfuzz::run_source(program, zqfuzz::keys_of(data + 1, size - 1))) __builtin_trap();
  return 0;
}
