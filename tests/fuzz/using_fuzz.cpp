// Fuzz target: PRINT USING formats. The input is the format; it is given a
// string and a range of numbers (large, small, negative, zero, fractions),
// and more items than most formats have fields.
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string program = "USING " + zqfuzz::quoted(data, size) +
                        "\nPRINTU 3.14159\nPRINTU -9.996\nPRINTU \"text\"\nPRINTU 1E+30\nPRINTU -1E-30\n"
                        "PRINTU 0\nPRINTU 123456789!\nPRINTULN 0.5\nPRINTULN -2.5E+38\nEND\n";
  if (!zqfuzz::run_source(program)) __builtin_trap();  // the program around the format must assemble
  return 0;
}
