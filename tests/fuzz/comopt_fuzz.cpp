// Fuzz target: the option text of a serial OPEN or COM settings statement
// ("9600,N,8,1,..."), exactly `size` bytes with no terminating zero.
#include <vector>

#include "fuzz_support.h"
#include "serial/serial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);  // its own allocation: a read past it is caught
  uint32_t speed = 1200;
  int16_t parity = 0, bits = 8, stop = 1, dtr = 1, rts = 1;
  zq::getcomdata(uint32_t(size), text.data(), &speed, &parity, &bits, &stop, &dtr, &rts);
  zq::comdivisor(speed);
  return 0;
}
