// Fuzz target: the input is a program image (as for `image`), run twice with
// the clock stopped: once on the fast paths (decoded statements, the string
// space's contiguous bodies) and once on the plain ones (every statement
// from its code bytes, the strings block by block). The two runs must leave
// the same: status, statements executed, screen, output, numeric variables
// and files. A difference aborts the unit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "interp/interp.h"
#include "limits.h"
#include "storage/storage.h"

namespace {

zqfuzz::Outcome run_with(const std::vector<uint8_t>& file, bool fast) {
  zq::decodestatements = fast;
  zq::stringblockform = !fast;
  zqfuzz::Outcome o = zqfuzz::run_file_outcome(file);
  zq::decodestatements = true;
  zq::stringblockform = false;
  return o;
}

void differ(const char* what) {
  std::fprintf(stderr, "the fast and the plain run differ in their %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(zq::kStubSize + size, 0);
  if (size) std::memcpy(file.data() + zq::kStubSize, data, size);
  zqfuzz::Outcome fast = run_with(file, true), plain = run_with(file, false);
  if (fast.status != plain.status) differ("end status");
  if (fast.statements != plain.statements) {
    std::fprintf(stderr, "statements: %llu fast, %llu plain\n", (unsigned long long)fast.statements, (unsigned long long)plain.statements);
    differ("statement counts");
  }
  if (fast.screen != plain.screen || fast.pixels != plain.pixels) differ("screens");
  if (fast.out != plain.out) differ("output");
  if (fast.variables != plain.variables) differ("variables");
  if (fast.files != plain.files) differ("files");
  return 0;
}
