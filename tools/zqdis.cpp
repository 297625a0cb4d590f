// zqdis PROGRAM: print assembler source that re-assembles to the same bytes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "asm.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zqdis PROGRAM\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zqdis: cannot read %s\n", argv[1]);
    return 2;
  }
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  zq::asmb::Disassembled d = zq::asmb::disassemble(file);
  std::fwrite(d.source.data(), 1, d.source.size(), stdout);
  for (const auto& p : d.problems) std::fprintf(stderr, "zqdis: %s: %s\n", argv[1], p.c_str());
  return d.ok() ? 0 : 1;
}
