// The launcher stub as the DOS and Windows loaders read it, and what zqdis
// says about the stub a file carries. (tests/launcher runs it for real.)
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "asm.h"
#include "limits.h"
#include "zqstub.h"

namespace zq {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads a little-endian word: the bytes 34 12 give 0x1234. The at() calls make a stub that is too
// short throw here, not read past its end.
unsigned w(const Bytes& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
unsigned dw(const Bytes& b, size_t at) { return w(b, at) | w(b, at + 2) << 16; }

// Searches only [from, to), so text that lies in the other loader's part does not count.
// std::search returns the end of the range when it finds nothing, hence the comparison with `to`;
// from must not exceed to.
bool holds(const Bytes& b, size_t from, size_t to, const std::string& text) {
  return std::search(b.begin() + long(from), b.begin() + long(to), text.begin(), text.end()) !=
         b.begin() + long(to);
}

// A length-prefixed name at `at`.
std::string pname(const Bytes& b, size_t at) { return std::string(b.begin() + long(at) + 1, b.begin() + long(at) + 1 + b.at(at)); }

TEST(Stub, MzHeaderLoadsTheDosPartOnly) {
  const Bytes& s = launcher_stub();
  ASSERT_EQ(s.size(), kStubSize);
  ASSERT_EQ(std::string(s.begin(), s.begin() + 2), "MZ");
  size_t header = w(s, 0x08) * 16;
  // The header counts 512-byte pages, the last one perhaps partly used, and gives the bytes used
  // in that last page, where 0 means a full page. 3 pages with 0x50 bytes in the last make 2 * 512
  // + 80 = 1104 bytes.
  size_t file_bytes = (w(s, 0x04) - 1) * 512 + (w(s, 0x02) ? w(s, 0x02) : 512);
  size_t ne = dw(s, 0x3C);
  EXPECT_EQ(w(s, 0x06), 0u) << "no relocations";
  EXPECT_GE(w(s, 0x18), 0x40u) << "a relocation table offset of 40h or more marks a new header";
  EXPECT_GE(header, 0x40u);
  EXPECT_LT(header, file_bytes);
  EXPECT_LE(file_bytes, ne) << "DOS must not load the Windows part";
  size_t module = file_bytes - header;
  EXPECT_EQ(w(s, 0x16), 0u);
  // The check above fixed the initial CS at 0, so IP counts from the start of the load module and
  // can be compared with its length directly.
  EXPECT_LT(w(s, 0x14), module) << "entry point inside the load module";
  // The word at 0x0A is the least extra memory, in 16-byte paragraphs, that the program asks for
  // behind its module. SS is checked to be 0 below, so SP is measured from the same base.
  size_t memory = module + w(s, 0x0A) * 16;
  EXPECT_EQ(w(s, 0x0E), 0u);
  EXPECT_GT(w(s, 0x10), module) << "stack above the code";
  EXPECT_LE(w(s, 0x10), memory) << "stack inside the memory DOS gives at least";
  // The explicit length 12 takes in the zero byte after the 11 characters, so the name must be
  // terminated in the stub too.
  EXPECT_TRUE(holds(s, header, file_bytes, std::string("zqlib11.exe", 12)));
  EXPECT_TRUE(holds(s, header, file_bytes, "Runtime library ZQLIB11.EXE not found$"));
}

TEST(Stub, NewHeaderHasOneCodeAndOneDataSegmentAndImportsByOrdinal) {
  const Bytes& s = launcher_stub();
  size_t ne = dw(s, 0x3C);
  ASSERT_LT(ne + 0x40, s.size());
  ASSERT_EQ(std::string(s.begin() + long(ne), s.begin() + long(ne) + 2), "NE");
  EXPECT_EQ(s[ne + 0x36], 2) << "target system Windows";
  EXPECT_EQ(w(s, ne + 0x3E), 0x0300u) << "Windows 3.0";
  unsigned flags = w(s, ne + 0x0C);
  EXPECT_EQ(flags & 3, 2u) << "one data segment per instance";
  EXPECT_EQ(flags >> 8 & 7, 3u) << "uses the Windows API";
  EXPECT_EQ(flags & 0x8000, 0u) << "a program, not a library";

  // Segments.
  ASSERT_EQ(w(s, ne + 0x1C), 2u);
  // An alignment shift of 0 stands for 9, that is 512-byte units; segment offsets in the table
  // count these units.
  unsigned shift = w(s, ne + 0x32) ? w(s, ne + 0x32) : 9;
  struct Seg {
    size_t off, len;
    unsigned flags, size;
  } seg[2];
  for (int i = 0; i < 2; ++i) {
    // Table offsets in the new header count from the header itself, not from the start of the
    // file, so `ne` is added. Each entry has four words: offset, length, flags and least
    // allocation.
    size_t e = ne + w(s, ne + 0x22) + 8 * i;
    seg[i] = {size_t(w(s, e)) << shift, w(s, e + 2), w(s, e + 4), w(s, e + 6)};
    EXPECT_GT(seg[i].off, ne);
    EXPECT_LE(seg[i].off + seg[i].len, s.size());
    EXPECT_GE(seg[i].size, seg[i].len);
  }
  EXPECT_EQ(seg[0].flags & 1, 0u) << "segment 1 is code";
  EXPECT_EQ(seg[1].flags & 1, 1u) << "segment 2 is data";
  EXPECT_EQ(w(s, ne + 0x0E), 2u) << "automatic data segment";
  EXPECT_EQ(w(s, ne + 0x16), 1u) << "CS";
  EXPECT_LT(w(s, ne + 0x14), seg[0].len) << "IP";
  EXPECT_EQ(w(s, ne + 0x1A), 2u) << "SS";
  EXPECT_TRUE(holds(s, seg[1].off, seg[1].off + seg[1].len, std::string("wzqlib11.exe", 13)));

  // Module names: resident name table, module references, imported names.
  EXPECT_EQ(pname(s, ne + w(s, ne + 0x26)), "ZQSTUB");
  EXPECT_LT(dw(s, ne + 0x2C), s.size()) << "non-resident names inside the file";
  std::vector<std::string> modules;
  for (unsigned i = 0; i < w(s, ne + 0x1E); ++i)
    modules.push_back(pname(s, ne + w(s, ne + 0x2A) + w(s, ne + w(s, ne + 0x28) + 2 * i)));
  EXPECT_EQ(modules, (std::vector<std::string>{"KERNEL", "USER"}));

  // Relocations of the code segment: each fills a far call's address with an
  // import by ordinal; together they import exactly these routines.
  ASSERT_TRUE(seg[0].flags & 0x100) << "code segment has relocation records";
  // The relocation records directly follow the segment's bytes: a count word, then eight bytes for
  // each record.
  size_t r = seg[0].off + seg[0].len;
  unsigned n = w(s, r);
  std::set<std::pair<std::string, unsigned>> imports;
  for (unsigned i = 0; i < n; ++i) {
    size_t e = r + 2 + 8 * i;
    EXPECT_EQ(s[e], 3) << "32-bit far pointer";
    EXPECT_EQ(s[e + 1], 1) << "import by ordinal, not additive";
    size_t at = w(s, e + 2);
    ASSERT_LT(at + 4, seg[0].len);
    // The record points at the call's four address bytes, so the opcode stands one byte before
    // them.
    EXPECT_EQ(s[seg[0].off + at - 1], 0x9A) << "a far call";
    EXPECT_EQ(dw(s, seg[0].off + at), 0xFFFFu) << "one location per record (chain ends)";
    unsigned module = w(s, e + 4);
    ASSERT_GE(module, 1u);
    ASSERT_LE(module, modules.size());
    imports.insert({modules[module - 1], w(s, e + 6)});
  }
  std::set<std::pair<std::string, unsigned>> want = {
      {"KERNEL", 91},   // InitTask
      {"KERNEL", 30},   // WaitEvent
      {"USER", 5},      // InitApp
      {"KERNEL", 49},   // GetModuleFileName
      {"KERNEL", 166},  // WinExec
      {"USER", 104},    // MessageBeep
  };
  EXPECT_EQ(imports, want);
  // The set folds repeated imports into one, so this count shows that no routine has a second
  // record.
  EXPECT_EQ(n, want.size());
}

TEST(Stub, DisassemblerSaysWhichStubAFileCarries) {
  const std::string src = "PRINT \"HI\"\n";
  Bytes ours = asmb::assemble(src).file;
  ASSERT_TRUE(std::equal(launcher_stub().begin(), launcher_stub().end(), ours.begin()));
  Bytes none = asmb::assemble(".stub 19995\n" + src).file;
  Bytes other = ours;
  other[0x100] ^= 0xFF;
  struct Case {
    const char* name;
    const Bytes& file;
    const char* says;
    // For an unknown launcher this is not the input: the disassembly cannot carry those bytes, so
    // assembling it gives the file with zqstub again.
    const Bytes& again;  // what the disassembly assembles to
  } cases[] = {
      {"zqstub", ours, "; stub: zqstub, the launcher zqasm writes\n", ours},
      {"zero bytes", none, "; stub: none (zero bytes)\n.stub 19995\n", none},
      {"another launcher", other, "; stub: another launcher; zqasm writes zqstub in its place\n", ours},
  };
  for (const Case& c : cases) {
    asmb::Disassembled d = asmb::disassemble(c.file);
    // gtest evaluates the streamed message only when the check fails, so problems[0] is not
    // touched while the list may be empty.
    EXPECT_TRUE(d.ok()) << c.name << ": " << d.problems[0];
    EXPECT_NE(d.source.find(c.says), std::string::npos) << c.name << "\n" << d.source;
    EXPECT_EQ(asmb::assemble(d.source).file, c.again) << c.name;
  }
}

}  // namespace
}  // namespace zq
