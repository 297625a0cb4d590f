// zqdis PROGRAM [-o SOURCE] [--offsets] [--at=OFFSET]: print assembler source
// that re-assembles to the same bytes; --offsets ends each statement line
// with its code offset as a comment; --at names the statement a run-time
// error position falls in. Exit 0 for a clean image; 1, with the reasons on
// stderr, when the image is truncated or holds code that does not decode (the
// source then still reproduces the file); 2 when the file cannot be read or
// written.
#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asm.h"

namespace {

const char kUsage[] = "usage: zqdis PROGRAM [-o SOURCE] [--offsets] [--at=OFFSET]\n";

void help() {
  std::printf(
      "Usage: zqdis PROGRAM [-o SOURCE] [--offsets] [--at=OFFSET]\n"
      "Turn a compiled program file back into assembler source that zqasm\n"
      "assembles to the same bytes (the launcher stub is not reproduced).\n"
      "\n"
      "  -o, --output=SOURCE    write the source there instead of standard output\n"
      "      --offsets          end each statement line with its code offset, '; @123'\n"
      "      --at=OFFSET        print only the statement that a run-time error\n"
      "                         position OFFSET falls in (' runtime error N at\n"
      "                         OFFSET '): the last statement starting below it\n"
      "  -h, --help             this text\n"
      "      --version          the version\n"
      "\n"
      "Exit status: 0 for a clean image; 1 when the image is truncated or holds\n"
      "code that does not decode (reported on standard error; the source still\n"
      "reproduces the file), or no statement starts below OFFSET; 2 when a file\n"
      "cannot be read or written, or for a usage error.\n");
}

// The statement line of `source` (with --offsets) that position `at` falls in.
bool statement_at(const std::string& source, long at, std::string* line, long* start) {
  std::istringstream in(source);
  std::string l;
  bool found = false;
  while (std::getline(in, l)) {
    size_t c = l.rfind("; @");
    if (c == std::string::npos) continue;
    long off = std::strtol(l.c_str() + c + 3, nullptr, 10);
    if (off >= at) break;
    size_t e = l.find_last_not_of(' ', c ? c - 1 : 0);
    *line = l.substr(0, e == std::string::npos ? 0 : e + 1);
    *start = off;
    found = true;
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out_path = nullptr;
  long at = -1;
  zq::asmb::DisOptions opt;
  enum { kOffsets = 256, kAt, kVersion };
  static const option longopts[] = {{"output", required_argument, nullptr, 'o'},
                                    {"offsets", no_argument, nullptr, kOffsets},
                                    {"at", required_argument, nullptr, kAt},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, kVersion},
                                    {nullptr, 0, nullptr, 0}};
  int c;
  while ((c = getopt_long(argc, argv, "o:h", longopts, nullptr)) != -1) {
    switch (c) {
      case 'o': out_path = optarg; break;
      case kOffsets: opt.offsets = true; break;
      case kAt: {
        char* end = nullptr;
        errno = 0;
        at = std::strtol(optarg, &end, 10);
        if (!*optarg || *end || errno || at < 0 || at > 65535) {
          std::fprintf(stderr, "zqdis: --at wants a code offset 0..65535, not '%s'\n", optarg);
          return 2;
        }
        break;
      }
      case 'h': help(); return 0;
      case kVersion: std::printf("zqdis (zqlib11) %s\n", ZQ_VERSION); return 0;
      default: std::fputs(kUsage, stderr); return 2;
    }
  }
  if (optind + 1 < argc) {
    std::fprintf(stderr, "zqdis: unexpected argument '%s'\n", argv[optind + 1]);
    return 2;
  }
  if (optind >= argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* in_path = argv[optind];
  std::vector<uint8_t> file;
  std::string why;
  if (!zq::asmb::read_whole_file(in_path, file, why)) {
    std::fprintf(stderr, "zqdis: cannot read %s: %s\n", in_path, why.c_str());
    return 2;
  }
  if (at >= 0) opt.offsets = true;
  zq::asmb::Disassembled d = zq::asmb::disassemble(file, opt);
  std::string text = d.source;
  bool found = true;
  if (at >= 0) {
    std::string line;
    long start = 0;
    found = statement_at(d.source, at, &line, &start);
    if (found) {
      // Labels stay; the indentation of a plain statement goes.
      size_t b = line.find_first_not_of(' ');
      text = std::to_string(start) + ": " + line.substr(b == std::string::npos ? line.size() : b) + "\n";
    } else {
      text.clear();
    }
  }
  if (out_path) {
    std::ofstream o(out_path, std::ios::binary | std::ios::trunc);
    o << text;
    o.close();
    if (!o) {
      std::fprintf(stderr, "zqdis: cannot write %s\n", out_path);
      return 2;
    }
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  for (const auto& p : d.problems) std::fprintf(stderr, "zqdis: %s: %s\n", in_path, p.c_str());
  if (!found) {
    std::fprintf(stderr, "zqdis: no statement starts below offset %ld\n", at);
    return 1;
  }
  return d.ok() ? 0 : 1;
}
