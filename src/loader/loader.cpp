#include "loader/loader.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "files/files.h"
#include "interp/interp.h"
#include "platform/dosfs.h"
#include "platform/pc.h"
#include "storage/storage.h"

namespace zq {

uint32_t endcomint, endcomlong, endcomfloat, endcomarray, endcomstring;
char windowname[31];

extern std::vector<uint32_t> runtimegosubs;  // interp: the GOSUB stack
extern uint32_t runtimegosubp;

namespace {

// The program file being read. Any read that comes up short is reported as
// a failing read (235): a truncated file is as unusable as an unreadable one.
struct Reader {
  FILE* f = nullptr;
  ~Reader() {
    if (f) fclose(f);
  }
  [[noreturn]] void fail(unsigned n) {
    if (f) fclose(f);
    f = nullptr;
    zqerror(n);
    endrun(int(n));
  }
  void bytes(void* out, size_t n) {
    if (n && fread(out, 1, n, f) != n) fail(235);
  }
  uint32_t count() {
    uint8_t b[4];
    bytes(b, 4);
    return uint32_t(b[2]) << 8 | b[3];
  }
  // Constant text of `width` bytes, terminated right after.
  void text(char* buf, size_t width) {
    bytes(buf, width);
    buf[width] = 0;
  }
};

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

void sizepools(Reader& r) {
  uint32_t m = memavailable();
  Pool dos{m};
  maxfreespace = uint32_t(uint64_t(m) * 35 / 100);
  svdatamax = uint32_t(uint64_t(m) * 50 / 100);
  if (maxfreespace > kMaxPool) maxfreespace = kMaxPool;
  if (svdatamax > kMaxPool) svdatamax = kMaxPool;
  while (!dos.take(maxfreespace)) {
    maxfreespace -= 1000;
    if (int32_t(maxfreespace) < 2000) r.fail(224);
  }
  freespace.assign(maxfreespace, 0);
  while (!dos.take(svdatamax)) {
    if (svdatamax < 500) r.fail(229);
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
  debuglevel = 0;
  clearusing();  // PRINT USING's format: empty
  attribute = 7;
  maxarrays = kMaxArrays;

  Reader r;
  char path[kMaxPath + 1] = {};
  if (lpszCmdLine) std::strncpy(path, lpszCmdLine, kMaxPath);
  // The first program comes from the host's command line, whose path is
  // taken whole; CHAIN names a file on the program's DOS drives, by a DOS
  // path of at most 95 characters.
  if (lpszCmdLine) r.f = readtype == 0 ? std::fopen(lpszCmdLine, "rb") : pc::dos_fopen(path, "rb");
  if (!r.f) r.fail(235);

  uint8_t piece[256];
  for (unsigned left = kStubSize; left > 0;) {
    unsigned n = left < sizeof piece ? left : unsigned(sizeof piece);
    r.bytes(piece, n);
    left -= n;
  }

  r.count();  // header record
  uint32_t lc = r.count(), tr = r.count(), rc = r.count(), br = r.count();
  char name[30];
  r.bytes(name, sizeof name);
  if (readtype == 0) {
    leftcol = int(lc), toprow = int(tr), rightcol = int(rc), bottomrow = int(br);
    std::memcpy(windowname, name, sizeof name);
    windowname[30] = 0;
  }
  endcomint = r.count();
  endcomlong = r.count();
  endcomfloat = r.count();
  endcomarray = r.count();
  endcomstring = r.count();

  uint32_t ni = r.count();
  sizetable(runtimeintvars, ni + 1, readtype, endcomint);
  uint32_t nl = r.count();
  sizetable(runtimelongvars, nl + 1, readtype, endcomlong);
  maxfcb = kMaxFcb;
  if (readtype == 0) initfcbs();
  uint32_t nf = r.count();
  sizetable(runtimedvars, nf + 1, readtype, endcomfloat + 1);

  r.count();  // reserved
  uint32_t ns = r.count();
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
  // The descriptor count is a 16-bit number: 65,535 string variables and
  // the one spare entry leave a table of none.
  if (uint16_t(svindexmax) == 0) r.fail(236);
  ssvindexmax = kStringTemps;
  ssvindex.resize(ssvindexmax * 8, 0);

  char text[20];
  uint32_t ki = r.count();
  runtimeintc.assign(ki + 1, 0);
  for (uint32_t i = 0; i < ki; ++i) {
    r.text(text, 10);
    runtimeintc[i] = int16_t(uint16_t(uint32_t(textlong(text))));
  }
  uint32_t kl = r.count();
  runtimelongc.assign(kl + 1, 0);
  for (uint32_t i = 0; i < kl; ++i) {
    r.text(text, 15);
    runtimelongc[i] = textlong(text);
  }
  uint32_t kf = r.count();
  runtimefloatc.assign(kf + 1, 0.0f);
  for (uint32_t i = 0; i < kf; ++i) {
    r.text(text, 13);
    runtimefloatc[i] = toreal(textreal(text));
  }

  uint32_t t = r.count();
  sliteralbufp = t;
  sliteralbuf.assign(t + 1, 0);
  r.bytes(sliteralbuf.data(), t);
  uint32_t p = r.count();
  sliteralpbufp = sliteralpbufmax = p;
  if (p > 0) {
    sliteralpbuf.assign(p + 1, 0);
    r.bytes(sliteralpbuf.data(), p);
  }

  firstdatapointer = datapointer = r.count();

  uint32_t c = r.count();
  if (readtype == 0) runtimegosubs.assign(kGosubDepth, 0);
  runtimegosubp = 0;
  runpointmax = c + 10;
  runtime.assign(kCodeSpace, 0);
  for (uint32_t at = 0; at < c;) {
    uint32_t n = c - at < 256 ? c - at : 256;
    r.bytes(&runtime[at], n);
    at += n;
  }
  runpoint = 0;
  std::fclose(r.f);
  r.f = nullptr;

  if (readtype == 0) {
    sizepools(r);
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

#include "expr/expr.h"
#include "graphics/graphics.h"
#include "serial/serial.h"
#include "ui/ui.h"

namespace zq {

void poweron() {
  pc::reset();
  reset_loader();
  reset_interp();
  reset_storage();
  reset_expr();
  reset_console();
  reset_files();
  reset_serial();
  reset_graphics();
  reset_ui();
  // The resets establish `main`'s start-up defaults: screen extent 1-80 x 1-25,
  // text window, colours 7 on 0 with top colours 15 and 31, no buttons, no
  // mouse, text mode with 8 x 8 cells on a 640 x 200 screen.
}

void runprogram(const char* path) {
  readrt(path, 0);
  toprow = 1;
  leftcol = 1;
  execute(0);
  cleanup();
  pc::bios_set_cursor_visible(true);
}

}  // namespace zq
