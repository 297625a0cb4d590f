#include "loader/loader.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "code/image.h"

#include "console/console.h"
#include "files/files.h"
#include "interp/run.h"
#include "platform/dosfs.h"
#include "platform/pc.h"
#include "storage/storage.h"

namespace zq {

uint32_t endcomint, endcomlong, endcomfloat, endcomarray, endcomstring;
char windowname[31];

namespace {

// A loading failure: the message, then the end of the run with its number.
[[noreturn]] void fail(unsigned n) {
  zqerror(n);
  endrun(int(n));
}

// A constant's text of the image, as the C library reads it: up to its width.
void consttext(const std::string& field, char* text) {
  std::memcpy(text, field.data(), field.size());
  text[field.size()] = 0;
}

template <class T>
void sizetable(std::vector<T>& table, uint32_t entries, int readtype, uint32_t clearfrom) {
  if (readtype == 0) {
    table.assign(entries, T{});
    return;
  }
  table.resize(entries);
  for (uint32_t i = clearfrom; i < entries; ++i) table[i] = T{};
}

// Allocation from the DOS memory that the pools are carved from.
struct Pool {
  uint32_t free;
  bool take(uint32_t n) {
    if (n > free) return false;
    free -= n;
    return true;
  }
};

void sizepools() {
  uint32_t m = memavailable();
  Pool dos{m};
  maxfreespace = uint32_t(uint64_t(m) * 35 / 100);
  svdatamax = uint32_t(uint64_t(m) * 50 / 100);
  if (maxfreespace > kMaxPool) maxfreespace = kMaxPool;
  if (svdatamax > kMaxPool) svdatamax = kMaxPool;
  while (!dos.take(maxfreespace)) {
    maxfreespace -= 1000;
    if (int32_t(maxfreespace) < 2000) fail(err::LoadArraySpace);
  }
  freespace.assign(maxfreespace, 0);
  while (!dos.take(svdatamax)) {
    if (svdatamax < 500) fail(err::LoadStringSpace);
    svdatamax -= 200;
  }
  svdata.assign(svdatamax, 0);
  freepointer = 0;
}

// CHAIN: release the strings of the arrays that go, move the COMMON arrays
// to the front of the array space in their old order, forget the others.
void carryarrays() {
  uint32_t keep = endcomarray < maxarrays ? endcomarray : maxarrays;
  for (uint32_t a = keep; a < maxarrays; ++a) {
    arrayheader& h = arrayindex[a];
    if (h.atype != kind::StrElem) continue;
    // Only the array's own elements: an array without elements has none to
    // give back, and the bytes behind its header belong to the next array.
    uint32_t p = h.apointer + 3u * uint32_t(uint16_t(h.adimensions));
    for (; p < h.aend && p + 6ull <= freespace.size(); p += 6) putastring("", 0, p);
  }
  bool moved[kMaxArrays] = {};
  uint32_t cur = 0;
  for (;;) {
    int best = -1;
    for (uint32_t a = 0; a < keep; ++a) {
      const arrayheader& h = arrayindex[a];
      if (h.atype == 0 || moved[a] || h.apointer < cur || h.apointer >= freepointer) continue;
      if (best < 0 || h.apointer < arrayindex[best].apointer) best = int(a);
    }
    if (best < 0) break;
    arrayheader& h = arrayindex[best];
    uint32_t len = h.aend - h.apointer;
    if (h.apointer > cur) std::memmove(&freespace[cur], &freespace[h.apointer], len);
    if (h.apointer > cur) movedelements(h.apointer, cur, len);
    h.apointer = cur;
    h.aend = cur + len;
    cur = h.aend;
    moved[best] = true;
  }
  freepointer = cur;
  for (uint32_t a = keep; a < maxarrays; ++a) {
    if (arrayindex[a].atype != 0) {
      arrayindex[a].atype = 0;
      arrayindex[a].apointer = 0;
    }
  }
}

}  // namespace

uint32_t memavailable() { return pc::dos_free_memory(); }

void zqerror(unsigned number) { pc::dos_printf("Error #%u\n", number); }

void readrt(const char* lpszCmdLine, int readtype) {
  char path[kMaxPath + 1] = {};
  if (lpszCmdLine) std::strncpy(path, lpszCmdLine, kMaxPath);
  // The first program comes from the host's command line, whose path is
  // taken whole; CHAIN names a file on the program's DOS drives, by a DOS
  // path of at most 95 characters.
  FILE* f = nullptr;
  if (lpszCmdLine) f = readtype == 0 ? std::fopen(lpszCmdLine, "rb") : pc::dos_fopen(path, "rb");
  std::vector<uint8_t> file;
  bool ok = f != nullptr;
  if (f) {
    // No program file needs more than this; the rest is never read.
    uint8_t piece[8192];
    size_t n;
    while (file.size() < kMaxProgramFile && (n = std::fread(piece, 1, sizeof piece, f)) > 0)
      file.insert(file.end(), piece, piece + std::min(n, kMaxProgramFile - file.size()));
    ok = !std::ferror(f);
    std::fclose(f);
  }
  if (!ok) {
    // Set up as far as any load is before the file is read.
    debuglevel = 0;
    clearusing();
    attribute = 7;
    maxarrays = kMaxArrays;
    arrayschanged();
    fail(err::LoadRead);
  }
  readimage(file.data(), file.size(), readtype);
}

void readimage(const uint8_t* file, size_t size, int readtype) {
  arrayschanged();  // the array space is made anew or moved below
  debuglevel = 0;
  clearusing();  // PRINT USING's format: empty
  attribute = 7;
  maxarrays = kMaxArrays;

  code::Image im;
  code::ReadResult read = code::read_image(file, size, kStubSize, &im);
  using code::low16;
  // The string descriptor count is a 16-bit number: 65,535 string variables
  // and the one spare entry leave a table of none. It is found before the
  // constants are read.
  bool nostrings = uint16_t(low16(im.strings) + 1) == 0;
  if (!read.complete) fail(read.stopped > code::Field::Strings && nostrings ? 236 : 235);

  if (readtype == 0) {
    leftcol = int(low16(im.screen[0])), toprow = int(low16(im.screen[1]));
    rightcol = int(low16(im.screen[2])), bottomrow = int(low16(im.screen[3]));
    std::memcpy(windowname, im.window.data(), 30);
    windowname[30] = 0;
  }
  endcomint = low16(im.common[0]);
  endcomlong = low16(im.common[1]);
  endcomfloat = low16(im.common[2]);
  endcomarray = low16(im.common[3]);
  endcomstring = low16(im.common[4]);

  sizetable(runtimeintvars, low16(im.vars[0]) + 1, readtype, endcomint);
  sizetable(runtimelongvars, low16(im.vars[1]) + 1, readtype, endcomlong);
  maxfcb = kMaxFcb;
  if (readtype == 0) initfcbs();
  sizetable(runtimedvars, low16(im.vars[2]) + 1, readtype, endcomfloat + 1);

  uint32_t ns = low16(im.strings);
  if (readtype == 0) {
    svindexmax = ns + 1;
    svindex.assign(svindexmax * 8, 0);
  } else {
    // Release every string of the variables that do not survive, the last
    // old variable included, then resize the table.
    uint32_t oldmax = svindexmax;
    for (uint32_t w = endcomstring; w < oldmax; ++w) {
      uint8_t* d = &svindex[w * 6];
      if ((d[1] << 8 | d[2]) != 0) {
        putstring(w, "", 0);
        std::memset(d, 0, 6);
      }
    }
    svindexmax = ns + 1;
    svindex.resize(svindexmax * 8, 0);
    for (uint32_t w = endcomstring; w < svindexmax; ++w) std::memset(&svindex[w * 6], 0, 6);
  }
  if (nostrings) fail(err::LoadTables);
  ssvindexmax = kStringTemps;
  ssvindex.resize(ssvindexmax * 8, 0);

  char text[20];
  const std::vector<std::string>& ki = im.constants[0];
  runtimeintc.assign(ki.size() + 1, 0);
  for (size_t i = 0; i < ki.size(); ++i) {
    consttext(ki[i], text);
    runtimeintc[i] = int16_t(uint16_t(uint32_t(textlong(text))));
  }
  const std::vector<std::string>& kl = im.constants[1];
  runtimelongc.assign(kl.size() + 1, 0);
  for (size_t i = 0; i < kl.size(); ++i) {
    consttext(kl[i], text);
    runtimelongc[i] = textlong(text);
  }
  const std::vector<std::string>& kf = im.constants[2];
  runtimefloatc.assign(kf.size() + 1, 0.0f);
  for (size_t i = 0; i < kf.size(); ++i) {
    consttext(kf[i], text);
    runtimefloatc[i] = toreal(textreal(text));
  }

  uint32_t t = uint32_t(im.littext.size());
  sliteralbufp = t;
  sliteralbuf.assign(t + 1, 0);
  std::copy(im.littext.begin(), im.littext.end(), sliteralbuf.begin());
  uint32_t p = uint32_t(im.litdesc.size());
  sliteralpbufp = sliteralpbufmax = p;
  if (p > 0) {
    sliteralpbuf.assign(p + 1, 0);
    std::copy(im.litdesc.begin(), im.litdesc.end(), sliteralpbuf.begin());
  }

  firstdatapointer = datapointer = low16(im.datapointer);

  uint32_t c = uint32_t(im.code.size());
  resetgosubs();
  runpointmax = c + 10;
  runtime.assign(kCodeSpace, 0);
  std::copy(im.code.begin(), im.code.end(), runtime.begin());
  runpoint = 0;

  if (readtype == 0) {
    sizepools();
    currentcol = currentrow = 1;
  } else {
    carryarrays();
  }
}

void reset_loader() {
  endcomint = endcomlong = endcomfloat = endcomarray = endcomstring = 0;
  std::memset(windowname, 0, sizeof windowname);
}

}  // namespace zq

