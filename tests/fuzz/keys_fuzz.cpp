// Fuzz target: the --keys script, parsed into the BIOS keyboard buffer.
#include <string>

#include "fuzz_support.h"
#include "platform/pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zq::pc::key_clear();
  std::string error;
  zq::pc::parse_keys(std::string(reinterpret_cast<const char*>(data), size), &error,
                     [](uint16_t k) { zq::pc::key_push(k); });
  return 0;
}
