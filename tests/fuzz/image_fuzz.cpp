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

namespace {

class FuzzHost final : public zq::pc::Host {
 public:
  int turns = 0;
  void poll() override {
    if (++turns > 2) zq::pc::force_break();  // about 12,000 statements
  }
  bool idle() override { return false; }
  void stdout_bytes(const char*, size_t) override {}
  int stdin_byte() override { return -1; }
  void printer_byte(uint8_t) override {}
  void flush() override {}
};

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
  FuzzHost host;
  zq::poweron();
  zq::pc::set_host(&host);
  try {
    zq::runprogram(g_path.c_str());
  } catch (const zq::RunEnd&) {
  }
  zq::pc::set_host(nullptr);
  return 0;
}
