// Fuzz target: the input is a program image (the stub is put in front). It
// is loaded and run headless with a statement budget; whatever the bytes,
// the run must end cleanly: no crash, no access outside a table.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "frontends/frontend.h"
#include "interp/interp.h"
#include "limits.h"
#include "frontends/runner.h"
#include "loader/loader.h"
#include "platform/pc.h"
#include "test_host.h"

namespace {

// About 12,000 statements: the third turn of the platform forces a break.
void budget(zqtest::TestHost& h) {
  if (h.polls > 2) zq::pc::force_break();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> file;
  file.assign(zq::kStubSize, 0);
  file.insert(file.end(), data, data + size);
  zq::poweron();
  zqtest::TestHost host;
  host.on_poll = budget;
  try {
    zq::runimage(file.data(), file.size());
  } catch (const zq::RunEnd&) {
  }
  return 0;
}
