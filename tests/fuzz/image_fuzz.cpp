// Fuzz target: the input is a program image (the stub is put in front),
// loaded and run headless with a statement budget. Whatever the bytes, the
// run must end cleanly: no crash, no access outside a table.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(zq::kStubSize + size, 0);
  if (size) std::memcpy(file.data() + zq::kStubSize, data, size);
  zqfuzz::run_file(file);
  return 0;
}
