// zqdis PROGRAM [-o SOURCE] [--offsets]: print assembler source that
// re-assembles to the same bytes; --offsets ends each statement line with its
// code offset as a comment. Exit 0 for a clean image; 1, with the reasons on stderr, when
// the image is truncated or holds code that does not decode (the source then
// still reproduces the file); 2 when the file cannot be read or written.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "asm.h"

int main(int argc, char** argv) {
  const char* in_path = nullptr;
  const char* out_path = nullptr;
  zq::asmb::DisOptions opt;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      out_path = argv[++i];
    } else if (std::strcmp(argv[i], "--offsets") == 0) {
      opt.offsets = true;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: zqdis PROGRAM [-o SOURCE] [--offsets]\n");
      return 0;
    } else if (!in_path) {
      in_path = argv[i];
    } else {
      std::fprintf(stderr, "zqdis: unexpected argument '%s'\n", argv[i]);
      return 2;
    }
  }
  if (!in_path) {
    std::fprintf(stderr, "usage: zqdis PROGRAM [-o SOURCE] [--offsets]\n");
    return 2;
  }
  std::vector<uint8_t> file;
  std::string why;
  if (!zq::asmb::read_whole_file(in_path, file, why)) {
    std::fprintf(stderr, "zqdis: cannot read %s: %s\n", in_path, why.c_str());
    return 2;
  }
  zq::asmb::Disassembled d = zq::asmb::disassemble(file, opt);
  if (out_path) {
    std::ofstream o(out_path, std::ios::binary | std::ios::trunc);
    o << d.source;
    o.close();
    if (!o) {
      std::fprintf(stderr, "zqdis: cannot write %s\n", out_path);
      return 2;
    }
  } else {
    std::fwrite(d.source.data(), 1, d.source.size(), stdout);
  }
  for (const auto& p : d.problems) std::fprintf(stderr, "zqdis: %s: %s\n", in_path, p.c_str());
  return d.ok() ? 0 : 1;
}
