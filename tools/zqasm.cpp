// zqasm SOURCE -o PROGRAM [--no-warn]: assemble a program file. Warnings
// go to stderr and leave the exit status 0.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "asm.h"

int main(int argc, char** argv) {
  const char* src = nullptr;
  const char* out = nullptr;
  bool warn = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--no-warn") == 0) {
      warn = false;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: zqasm SOURCE -o PROGRAM [--no-warn]\n");
      return 0;
    } else if (!src) {
      src = argv[i];
    } else {
      std::fprintf(stderr, "zqasm: unexpected argument '%s'\n", argv[i]);
      return 2;
    }
  }
  if (!src || !out) {
    std::fprintf(stderr, "usage: zqasm SOURCE -o PROGRAM [--no-warn]\n");
    return 2;
  }
  std::vector<uint8_t> text;
  std::string why;
  if (!zq::asmb::read_whole_file(src, text, why)) {
    std::fprintf(stderr, "zqasm: cannot read %s: %s\n", src, why.c_str());
    return 2;
  }
  zq::asmb::Assembled r = zq::asmb::assemble(std::string(text.begin(), text.end()), src);
  if (warn)
    for (const auto& w : r.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  if (!r.ok()) {
    for (const auto& e : r.errors) std::fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(r.file.data()), std::streamsize(r.file.size()));
  o.close();
  if (!o) {
    std::fprintf(stderr, "zqasm: cannot write %s\n", out);
    return 2;
  }
  return 0;
}
