// Fuzz target: the input is a program image (the stub is put in front). It
// is loaded and run headless with a statement budget; whatever the bytes,
// the run must end cleanly: no crash, no access outside a table.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "frontends/frontend.h"
#include "interp/interp.h"
#include "limits.h"
#include "loader/loader.h"
#include "platform/pc.h"
#include "test_host.h"

namespace {

// About 12,000 statements: the third turn of the platform forces a break.
void budget(zqtest::TestHost& h) {
  if (h.polls > 2) zq::pc::force_break();
}

std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) g_path = "zqfuzz-" + std::to_string(getpid()) + ".exe";
  FILE* f = fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  static const uint8_t stub[zq::kStubSize] = {};
  fwrite(stub, 1, sizeof stub, f);
  fwrite(data, 1, size, f);
  fclose(f);
  zq::poweron();
  zqtest::TestHost host;
  host.on_poll = budget;
  try {
    zq::runprogram(g_path.c_str());
  } catch (const zq::RunEnd&) {
  }
  return 0;
}
