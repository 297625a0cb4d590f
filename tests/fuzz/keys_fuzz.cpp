// Fuzz target: the --keys script, keys and mouse events, queued as the
// command line queues it, for a program that switches the mouse on, puts up
// two buttons and reads keys and the mouse (an i starts an INPUT) until its budget runs out.
#include <string>
#include <vector>

#include "asm.h"
#include "fuzz_support.h"

namespace {
const char kProgram[] = R"(
  LET @MOUSEON, r0
  MKBUTTON "Help", 1059, 0, 1, 0, 10, 5, 8, 1, 15, 1
  MKBUTTON "Add", 65, 0, 1, 0, 30, 5, 8, 1, 15, 1
again:
  LET @INKEY(), s0
  LET {real 0: @MOUSEX + @MOUSEY => td0}, r1
  LET @MOUSEB, r2
  IF {real 0: s0 = "i" => ti0}, again     ; on to INPUT after an i
  INPUT s1
  GOTO again
)";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> program = zq::asmb::assemble(kProgram).file;
  if (program.empty()) __builtin_trap();  // the program must assemble
  zqfuzz::run_script(program, std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
