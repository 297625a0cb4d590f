// Fuzz target: the DOS path resolver. Each input line is one operation (its
// first byte picks it) on a DOS path (the rest of the line: names, wildcards,
// drives, "..", aliases) against a small fresh tree: C: read-write, D: its
// folder SUB read-only, a long name, a dot-file, a read-only file and a
// link that leads out of the drive. Nothing may be touched outside the tree.
// The tree is made again after an input that may have changed it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform/dosfs.h"

namespace {

void make_tree(const std::string& root) {
  zqfuzz::fresh_folder(root + "/sub/deeper");
  for (const char* name : {"README.TXT", "Long File Name.text", "lower.txt", ".hidden", "ro.txt", "sub/INNER.DAT"})
    if (FILE* f = std::fopen((root + "/" + name).c_str(), "w")) std::fclose(f);
  chmod((root + "/ro.txt").c_str(), 0444);
  symlink("/", (root + "/out").c_str());
}

// One operation; true when it may have changed the tree.
bool operation(uint8_t op, const std::string& path) {
  namespace pc = zq::pc;
  std::string host;
  switch (op % 8) {
    case 0: pc::dos_resolve(path, false, &host); break;
    case 1: pc::dos_resolve(path, true, &host); break;
    case 2: {
      static const char* modes[] = {"r", "w", "a", "r+", "w+b", "a+", "rb", "wt"};
      const char* mode = modes[op / 8 % 8];
      if (FILE* f = pc::dos_fopen(path, mode)) {
        std::fputc('x', f);
        std::fclose(f);
        return mode[0] != 'r' || mode[1] == '+';
      }
      break;
    }
    case 3: return pc::dos_mkdir(path);
    case 4: return pc::dos_rmdir(path);
    case 5: return pc::dos_unlink(path);
    case 6: {
      pc::DosFind f;
      for (bool more = pc::dos_findfirst(path, op / 8, &f); more; more = pc::dos_findnext(&f)) {
      }
      break;
    }
    default: pc::dos_short_name(path); break;
  }
  return false;
}

bool g_changed = true;  // the tree must be made (again) before the next input

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = zqfuzz::scratch() + "/tree";
  if (g_changed) make_tree(root);
  g_changed = false;
  std::string e;
  zq::pc::dosfs_reset();
  zq::pc::mount_drive('C', root, false, &e);
  zq::pc::mount_drive('D', root + "/sub", true, &e);
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (int n = 0; n < 16 && at < text.size(); ++n) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at && operation(uint8_t(text[at]), text.substr(at + 1, end - at - 1))) g_changed = true;
    at = end + 1;
  }
  zq::pc::dosfs_reset();
  return 0;
}
