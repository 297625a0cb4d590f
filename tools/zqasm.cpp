// zqasm: assembler source to a compiled program file. Warnings go to stderr
// and leave the exit status 0.
#include <getopt.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "asm.h"

namespace {

const char kUsage[] = "usage: zqasm SOURCE -o PROGRAM [-l LISTING] [--no-warn]\n";

void help() {
  std::printf(
      "Usage: zqasm SOURCE -o PROGRAM [-l LISTING] [--no-warn]\n"
      "Assemble the text form of a program (SOURCE, .zqs) into a complete compiled\n"
      "program file that zqlib11 runs: zero bytes where the launcher stub goes, then\n"
      "the program image with every table filled in.\n"
      "\n"
      "  -o, --output=PROGRAM   the program file to write (required)\n"
      "  -l, --listing=FILE     also write a listing: every source line, those with\n"
      "                         code led by the code offset (as run-time error\n"
      "                         positions count) and the bytes in hex\n"
      "      --no-warn          no warnings on standard error\n"
      "  -h, --help             this text\n"
      "      --version          the version\n"
      "\n"
      "Exit status: 0 when the program file was written; 1 when the source has\n"
      "errors (each reported as FILE:LINE: message, and nothing written); 2 for a\n"
      "usage error or a file that cannot be read or written.\n");
}

// Opening truncates the file at once, so a failed write can leave it empty or partial. If the open
// itself fails, the stream's fail state carries through the later calls and the result is false.
bool write_file(const char* path, const void* data, size_t n) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o.write(static_cast<const char*>(data), std::streamsize(n));
  // Closing flushes the buffer, and a late error such as a full disk only then sets the fail
  // state. The test below must follow it, as the destructor would drop that error.
  o.close();
  return bool(o);
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  const char* list = nullptr;
  bool warn = true;
  // Values from 256 up lie beyond any character code, so options with only a long form can't
  // collide with 'o', 'l' or 'h' in the switch.
  enum { kNoWarn = 256, kVersion };
  static const option longopts[] = {{"output", required_argument, nullptr, 'o'},
                                    {"listing", required_argument, nullptr, 'l'},
                                    {"no-warn", no_argument, nullptr, kNoWarn},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, kVersion},
                                    {nullptr, 0, nullptr, 0}};
  int c;
  // GNU getopt_long moves operands behind the options: "zqasm a b -o p" becomes "zqasm -o p a b",
  // leaving optind at 3, the index of a.
  while ((c = getopt_long(argc, argv, "o:l:h", longopts, nullptr)) != -1) {
    switch (c) {
      case 'o': out = optarg; break;
      case 'l': list = optarg; break;
      case kNoWarn: warn = false; break;
      case 'h': help(); return 0;
      case kVersion: std::printf("zqasm (zqlib11) %s\n", ZQ_VERSION); return 0;
      default: std::fputs(kUsage, stderr); return 2;
    }
  }
  // Just one operand is accepted. In the example above, 3 + 1 < 5, so b is reported.
  if (optind + 1 < argc) {
    std::fprintf(stderr, "zqasm: unexpected argument '%s'\n", argv[optind + 1]);
    return 2;
  }
  if (optind >= argc || !out) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* src = argv[optind];
  std::vector<uint8_t> text;
  std::string why;
  if (!zq::asmb::read_whole_file(src, text, why)) {
    std::fprintf(stderr, "zqasm: cannot read %s: %s\n", src, why.c_str());
    return 2;
  }
  // Built from the byte range, so zero bytes don't cut it short; the listing needs this same text
  // again.
  std::string source(text.begin(), text.end());
  zq::asmb::Assembled r = zq::asmb::assemble(source, src);
  // Printed before the error check, so warnings also appear when assembly fails.
  if (warn)
    for (const auto& w : r.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  // Returning ahead of both writes leaves existing output files untouched when the source has
  // errors.
  if (!r.ok()) {
    for (const auto& e : r.errors) std::fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  if (!write_file(out, r.file.data(), r.file.size())) {
    std::fprintf(stderr, "zqasm: cannot write %s\n", out);
    return 2;
  }
  // The program file is already in place here, so a listing failure exits 2 but doesn't remove it.
  if (list) {
    std::string l = zq::asmb::listing(source, r);
    if (!write_file(list, l.data(), l.size())) {
      std::fprintf(stderr, "zqasm: cannot write %s\n", list);
      return 2;
    }
  }
  return 0;
}
