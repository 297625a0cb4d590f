#include "storage/storage.h"

#include <cstdlib>
#include <cstring>

#include "interp/run.h"
#include "platform/pc.h"

namespace zq {

std::vector<int16_t> runtimeintvars;
std::vector<int32_t> runtimelongvars;
std::vector<float> runtimedvars;
std::vector<int16_t> runtimeintc;
std::vector<int32_t> runtimelongc;
std::vector<float> runtimefloatc;
int16_t istatementarea[kNumTemps];
double statementarea[kNumTemps];

std::vector<uint8_t> sliteralbuf;
std::vector<uint8_t> sliteralpbuf;
uint32_t sliteralbufp, sliteralpbufp, sliteralpbufmax;

std::vector<uint8_t> svindex;
uint32_t svindexmax;
std::vector<uint8_t> ssvindex;
uint32_t ssvindexmax;
std::vector<uint8_t> svdata;
uint32_t svdatamax;
uint32_t firstemptyblock;

arrayheader arrayindex[kMaxArrays];
uint32_t maxarrays = kMaxArrays;
std::vector<uint8_t> freespace;
uint32_t maxfreespace;
uint32_t freepointer;

namespace {

constexpr uint16_t kLastBlock = 0xFFFF;

inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline void setbe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// A block is usable when its first byte lies at or below svdatamax - 16.
inline bool usable(uint32_t b) { return svdatamax >= kStringReserve && b * kBlockSize <= svdatamax - kStringReserve; }
inline uint8_t* block(uint32_t b) { return &svdata[b * kBlockSize]; }
inline uint16_t link(uint32_t b) { return be16(block(b)); }
inline void setlink(uint32_t b, uint32_t v) { setbe16(block(b), v); }
// Any block inside the allocated space, usable or not (for reading chains).
inline bool inspace(uint32_t b) { return b * kBlockSize + kBlockSize <= svdata.size(); }

// Copy up to `max` characters of a chain starting at block `b`; stops
// early on a chain that leaves the string space.
uint32_t readchain(uint32_t b, uint32_t length, uint8_t* out) {
  uint32_t got = 0;
  while (length - got >= kBlockChars && inspace(b)) {
    std::memcpy(out + got, block(b) + 2, kBlockChars);
    got += kBlockChars;
    b = link(b);
  }
  if (got < length && inspace(b)) {
    std::memcpy(out + got, block(b) + 2, length - got);
    got = length;
  }
  return got;
}

// Fill blocks with `s`, searching for free blocks from `b` on. The first
// block's number goes to *first; used by the variable, element and temporary
// stores with their own error numbers.
struct AllocErrors {
  unsigned none_free, next_unusable;
};
uint32_t fillblocks(uint32_t b, const uint8_t* s, uint32_t m, uint32_t prev, bool have_prev, uint8_t* desc_first,
                    AllocErrors errs) {
  uint32_t done_bytes = 0;
  for (;;) {
    for (;;) {
      if (!usable(b)) rtfatal(errs.none_free);
      if (link(b) == 0) break;
      ++b;
    }
    if (!have_prev) {
      if (desc_first) {
        desc_first[0] = 0;
        setbe16(desc_first + 1, b);
      }
    } else {
      setlink(prev, b);
    }
    if (m - done_bytes >= kBlockChars) {
      std::memcpy(block(b) + 2, s + done_bytes, kBlockChars);
      done_bytes += kBlockChars;
    } else {
      std::memcpy(block(b) + 2, s + done_bytes, m - done_bytes);
      done_bytes = m;
    }
    if (done_bytes < m) {
      // Mark it taken until its successor is known, so the scan moves on.
      setlink(b, kLastBlock);
      prev = b;
      have_prev = true;
      ++b;
      if (!usable(b)) rtfatal(errs.next_unusable);
      continue;
    }
    setlink(b, kLastBlock);
    return b;
  }
}

// Release a chain that ends with a 0xFFFF link (the variable form).
void releasechain(uint32_t b) {
  if (b < firstemptyblock) firstemptyblock = b;
  uint32_t guard = uint32_t(svdata.size() / kBlockSize) + 1;
  while (inspace(b) && guard--) {
    uint16_t next = link(b);
    if (next == 0) break;
    setlink(b, 0);
    if (next == kLastBlock) break;
    b = next;
  }
}

// A string operand's bytes, staged so that a store may reuse the blocks it
// was read from.
uint8_t g_stage[65536];

}  // namespace

// ---- scalar access ------------------------------------------------------------------
void badindex() { rtfatal(err::ScalarIndex); }

int16_t peekint(uint32_t pos) { return int16_t(freespace[pos] | freespace[pos + 1] << 8); }
void pokeint(uint32_t pos, int16_t v) {
  freespace[pos] = uint8_t(v);
  freespace[pos + 1] = uint8_t(uint16_t(v) >> 8);
}
int32_t peeklong(uint32_t pos) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | freespace[pos + i];
  return int32_t(v);
}
void pokelong(uint32_t pos, int32_t v) {
  for (int i = 0; i < 4; ++i) freespace[pos + i] = uint8_t(uint32_t(v) >> (8 * i));
}
float peekreal(uint32_t pos) {
  uint32_t bits = uint32_t(peeklong(pos));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
void pokereal(uint32_t pos, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  pokelong(pos, int32_t(bits));
}

// ---- string descriptors --------------------------------------------------------------
uint8_t StringRef::at(uint32_t i) const {
  if (inline_chars) return inline_chars[i];
  uint32_t b = first_block;
  for (uint32_t k = i / kBlockChars; k > 0 && inspace(b); --k) b = link(b);
  return inspace(b) ? block(b)[2 + i % kBlockChars] : 0;
}

StringRef stringref(int type, unsigned number, uint32_t sarraye, const char* buf, uint32_t buflen, unsigned badtemp,
                    unsigned badvar) {
  StringRef r;
  const uint8_t* d = nullptr;
  bool temp = false;
  switch (type) {
    case kind::StrVar:
      if (number * 6ull + 6 > svindexmax * 8ull) rtfatal(badvar);
      d = &svindex[number * 6];
      break;
    case kind::StrTemp:
      if (number * 6ull + 6 > ssvindexmax * 8ull) rtfatal(badtemp);
      d = &ssvindex[number * 6];
      temp = true;
      break;
    case kind::StrElem:
      if (sarraye + 6ull > freespace.size()) return r;
      d = &freespace[sarraye];
      break;
    case kind::StrLit: {
      if (number * 6ull + 6 > sliteralpbufmax) rtfatal(err::LiteralIndex);
      const uint8_t* ld = &sliteralpbuf[number * 6];
      uint32_t off = be16(ld + 1), len = be16(ld + 4);
      if (off > sliteralbufp) off = sliteralbufp;
      if (len > sliteralbufp - off) len = sliteralbufp - off;
      r.length = len;
      r.inline_chars = sliteralbuf.data() + off;
      return r;
    }
    default:
      r.length = buflen;
      r.inline_chars = reinterpret_cast<const uint8_t*>(buf);
      return r;
  }
  r.length = be16(d + 1);
  if (!temp && r.length <= 3) {
    r.inline_chars = d + 3;
  } else {
    r.first_block = be16(d + 4);
  }
  return r;
}

// Deliver a descriptor's string into a caller's buffer (at most 2048 bytes).
static void readdescriptor(const uint8_t* d, bool temp, char* out, uint32_t* lenp) {
  uint32_t len = be16(d + 1);
  if (len > kMaxString) len = kMaxString;
  if (!temp && len <= 3) {
    std::memcpy(out, d + 3, len);
  } else {
    len = readchain(be16(d + 4), len, reinterpret_cast<uint8_t*>(out));
  }
  out[len] = 0;
  *lenp = len;
}

void erasestring(uint32_t b, uint32_t length) {
  if (b < firstemptyblock) firstemptyblock = b;
  while (length > 0 && inspace(b)) {
    uint16_t next = link(b);
    setlink(b, 0);
    length = length > 5 ? length - 6 : 0;
    b = next;
  }
}

void putstring(unsigned number, const char* name1p, uint32_t namelen) {
  if (number * 6ull + 6 > svindexmax * 8ull) rtfatal(err::StrVarIndex);
  uint8_t* d = &svindex[number * 6];
  uint32_t m = namelen & 0xFFFF;
  if (be16(d + 1) >= 4) releasechain(be16(d + 4));
  d[0] = 0;
  setbe16(d + 1, m);
  if (m <= 3) {
    std::memcpy(d + 3, name1p, m);
    return;
  }
  std::memcpy(g_stage, name1p, m);
  uint32_t last = fillblocks(firstemptyblock, g_stage, m, 0, false, d + 3, {err::VarStringFull, err::VarStringSpace});
  firstemptyblock = last + 1;
}

void putastring(const char* name1p, uint32_t namelen, uint32_t thedata) {
  if (thedata + 6ull > freespace.size()) rtfatal(err::Subscript);
  uint8_t* d = &freespace[thedata];
  uint32_t m = namelen & 0xFFFF;
  uint32_t old = be16(d + 1);
  if (old >= 4) {
    erasestring(be16(d + 4), old);
  } else if (old > 0) {
    std::memset(d, 0, 6);
  }
  d[0] = 0;
  setbe16(d + 1, m);
  if (m <= 3) {
    std::memcpy(d + 3, name1p, m);
    return;
  }
  if (!usable(firstemptyblock)) {
    pc::dos_printf("svdatap error...");
    wait();
    rtfatal(err::ElemStringFull);
  }
  std::memcpy(g_stage, name1p, m);
  uint32_t last = fillblocks(firstemptyblock, g_stage, m, 0, false, d + 3, {err::ElemStringFull, err::ElemStringSpace});
  firstemptyblock = last + 1;
}

void stringtosv(int addnew, int type1, unsigned fromnum, unsigned tonum, uint32_t sarraye, const char* name,
                uint32_t namelen) {
  if (tonum * 6ull + 6 > ssvindexmax * 8ull) rtfatal(err::StrTempTarget);
  uint8_t* d = &ssvindex[tonum * 6];
  uint32_t l0 = be16(d + 1);

  // Stage the source's bytes first: the source may be this very temporary,
  // whose chain a copy releases.
  uint32_t ls = 0;
  switch (type1) {
    case kind::RealConst:
      rtfatal(err::RealAsString);
    case kind::Function:
      ls = namelen & 0xFFFF;
      if (ls) std::memcpy(g_stage, name, ls);
      break;
    case kind::StrLit: {
      if (fromnum * 6ull + 6 > sliteralpbufmax) rtfatal(err::LiteralIndex);
      StringRef r = stringref(type1, fromnum, 0, nullptr, 0, err::StrSource, err::StrSource);
      ls = r.length;
      if (ls) std::memcpy(g_stage, r.inline_chars, ls);
      break;
    }
    default: {
      const uint8_t* sd;
      bool temp = false;
      if (type1 == kind::StrVar) {
        if (fromnum * 6ull + 6 > svindexmax * 8ull) rtfatal(err::StrSource);
        sd = &svindex[fromnum * 6];
      } else if (type1 == kind::StrElem) {
        if (sarraye + 6ull > freespace.size()) rtfatal(err::Subscript);
        sd = &freespace[sarraye];
      } else {
        if (fromnum * 6ull + 6 > ssvindexmax * 8ull) rtfatal(err::StrSource);
        sd = &ssvindex[fromnum * 6];
        temp = true;
      }
      ls = be16(sd + 1);
      if (!temp && ls <= 3)
        std::memcpy(g_stage, sd + 3, ls);
      else
        ls = readchain(be16(sd + 4), ls, g_stage);
      break;
    }
  }

  if (addnew == 0 && l0 > 0) erasestring(be16(d + 4), l0);
  bool append = addnew != 0 && l0 > 0;
  uint32_t total = append ? l0 + ls : ls;
  d[0] = 0;
  setbe16(d + 1, total);
  d[3] = 0;
  if (!append) {
    if (ls == 0) {
      uint32_t b = 0;
      for (;;) {
        if (!usable(b)) rtfatal(err::TempStringFull);
        if (link(b) == 0) break;
        ++b;
      }
      setbe16(d + 4, b);
      return;
    }
    fillblocks(0, g_stage, ls, 0, false, d + 3, {err::TempStringFull, err::TempStringSpace});
    return;
  }
  // Append: find the last block and the room left in it.
  uint32_t b = be16(d + 4);
  uint32_t before = 0;
  while (l0 - before > kBlockChars && inspace(b)) {
    before += kBlockChars;
    b = link(b);
  }
  if (!inspace(b)) return;
  uint32_t used = l0 - before;
  uint32_t room = kBlockChars - used;
  uint32_t n = ls < room ? ls : room;
  std::memcpy(block(b) + 2 + used, g_stage, n);
  if (n < ls) {
    fillblocks(b + 1, g_stage + n, ls - n, b, true, nullptr, {err::TempStringFull, err::TempStringSpace});
  } else {
    setlink(b, kLastBlock);
  }
}

// ---- arrays --------------------------------------------------------------------------
static inline uint32_t elementsize(int type) {
  switch (type) {
    case kind::RealElem: return 4;
    case kind::StrElem: return 6;
    case kind::IntElem: return 2;
    default: return 4;
  }
}

void makedim(int k, unsigned a, unsigned d, const float* bounds) {
  int64_t n = 1;
  for (unsigned i = 0; i < d; ++i) n = int64_t(tolong(float(n) * (bounds[i] + 1.0f)));
  if (a >= maxarrays) rtfatal(err::ArrayNumber);
  arrayheader& h = arrayindex[a];
  h.atype = int16_t(k);
  int64_t size = n < 0 ? -1 : n * elementsize(k) + 3 * int64_t(d);
  if (size < 0 || freepointer + size > int64_t(maxfreespace) - 10) rtfatal(err::ArraySpace);
  h.apointer = freepointer;
  h.adimensions = int16_t(d);
  freepointer += uint32_t(size);
  h.aend = freepointer;
  std::memset(&freespace[h.apointer], 0, h.aend - h.apointer);
  for (unsigned i = 0; i < d; ++i) {
    uint8_t* p = &freespace[h.apointer + 3 * i];
    p[0] = 0;
    setbe16(p + 1, uint16_t(toint(bounds[i])));
  }
}

namespace {
// Elements whose subscripts are elements: each level holds a text buffer on
// the stack, so the depth is limited like that of function calls.
unsigned g_subscriptdepth = 0;
struct SubscriptNesting {
  SubscriptNesting() {
    if (g_subscriptdepth >= kMaxNesting) rtfatal(err::Nesting);
    ++g_subscriptdepth;
  }
  ~SubscriptNesting() { --g_subscriptdepth; }
};
}  // namespace

void pointtoarrayelement(uint32_t* fpoint, int type, unsigned number) {
  SubscriptNesting nesting;
  unsigned n = rd8();
  // A count that does not fit the array is reported before the subscripts
  // are read, at the position just after the count.
  if (number >= maxarrays) rtfatal(err::ArrayNumber);
  const arrayheader& h = arrayindex[number];
  if (h.atype == 0 || int(n) != h.adimensions) rtfatal(err::Dimensions);
  int32_t subs[256];
  for (unsigned i = 0; i < n; ++i) {
    int k = rd8();
    unsigned idx = rd16();
    switch (k) {
      case kind::RealConst: subs[i] = tolong(realconst(idx)); break;
      case kind::RealVar: subs[i] = tolong(realvar(idx)); break;
      case kind::DblTemp: subs[i] = tolong(toreal(dbltemp(idx))); break;
      case kind::IntVar: subs[i] = intvar(idx); break;
      case kind::IntConst: subs[i] = intconst(idx); break;
      case kind::IntTemp: subs[i] = inttemp(idx); break;
      default: {
        double v = 0;
        char text[kTextBuf];
        uint32_t len = 0, pos = 0;
        getdata(k, idx, &v, text, &len, &pos);
        subs[i] = tolong(toreal(v));
      }
    }
  }
  if (h.apointer + 3ull * n > freespace.size()) rtfatal(err::Subscript);
  int64_t e = 0;
  for (unsigned i = 0; i < n; ++i) {
    int32_t bound = int16_t(be16(&freespace[h.apointer + 3 * i + 1]));
    if (subs[i] < 0 || subs[i] > bound) rtfatal(err::Subscript);
    e = i == 0 ? subs[0] : e * (int64_t(bound) + 1) + subs[i];
  }
  uint64_t pos = h.apointer + 3ull * n + uint64_t(e) * elementsize(type);
  if (pos + elementsize(type) > h.aend || h.aend > freespace.size()) rtfatal(err::Subscript);
  *fpoint = uint32_t(pos);
}

// ---- value access ------------------------------------------------------------------------
void getdata(int type1, unsigned number, double* number1p, char* name1p, uint32_t* namelenp, uint32_t* sarraye) {
  uint32_t p;
  switch (type1) {
    case kind::RealConst: *number1p = realconst(number); return;
    case kind::RealVar: *number1p = realvar(number); return;
    case kind::IntVar: *number1p = intvar(number); return;
    case kind::IntConst: *number1p = intconst(number); return;
    case kind::LongVar: *number1p = longvar(number); return;
    case kind::LongConst: *number1p = longconst(number); return;
    case kind::DblTemp: *number1p = dbltemp(number); return;
    case kind::IntTemp: *number1p = inttemp(number); return;
    case kind::RealElem:
      pointtoarrayelement(&p, type1, number);
      *sarraye = p;
      *number1p = peekreal(p);
      return;
    case kind::IntElem:
      pointtoarrayelement(&p, type1, number);
      *sarraye = p;
      *number1p = peekint(p);
      return;
    case kind::LongElem:
      pointtoarrayelement(&p, type1, number);
      *sarraye = p;
      *number1p = peeklong(p);
      return;
    case kind::StrLit: {
      StringRef r = stringref(type1, number, 0, nullptr, 0, err::StrTempRead, err::StrVarRead);
      uint32_t len = r.length > kMaxString ? kMaxString : r.length;
      if (len) std::memcpy(name1p, r.inline_chars, len);
      name1p[len] = 0;
      *namelenp = len;
      return;
    }
    case kind::StrVar:
      if (number * 6ull + 6 > svindexmax * 8ull) rtfatal(err::StrVarRead);
      readdescriptor(&svindex[number * 6], false, name1p, namelenp);
      return;
    case kind::StrTemp:
      if (number * 6ull + 6 > ssvindexmax * 8ull) rtfatal(err::StrTempRead);
      readdescriptor(&ssvindex[number * 6], true, name1p, namelenp);
      return;
    case kind::StrElem:
      pointtoarrayelement(&p, type1, number);
      *sarraye = p;
      readdescriptor(&freespace[p], false, name1p, namelenp);
      return;
    case kind::Function:
      intrinsic(number, number1p, name1p, namelenp);
      return;
    default:
      *number1p = 0.0;
  }
}

void putdata(int type, unsigned number, double rtresult) {
  uint32_t p;
  switch (type) {
    case kind::RealVar: realvar(number) = toreal(rtresult); return;
    case kind::IntVar: intvar(number) = toint(rtresult); return;
    case kind::LongVar: longvar(number) = tolong(rtresult); return;
    case kind::RealElem:
      pointtoarrayelement(&p, type, number);
      pokereal(p, toreal(rtresult));
      return;
    case kind::IntElem:
      pointtoarrayelement(&p, type, number);
      pokeint(p, toint(rtresult));
      return;
    case kind::LongElem:
      pointtoarrayelement(&p, type, number);
      pokelong(p, tolong(rtresult));
      return;
    default:
      return;
  }
}

void reset_storage() {
  runtimeintvars.clear();
  runtimelongvars.clear();
  runtimedvars.clear();
  runtimeintc.clear();
  runtimelongc.clear();
  runtimefloatc.clear();
  std::memset(istatementarea, 0, sizeof istatementarea);
  std::memset(statementarea, 0, sizeof statementarea);
  sliteralbuf.clear();
  sliteralpbuf.clear();
  sliteralbufp = sliteralpbufp = sliteralpbufmax = 0;
  svindex.clear();
  ssvindex.clear();
  svdata.clear();
  svindexmax = ssvindexmax = svdatamax = 0;
  firstemptyblock = 0;
  for (auto& h : arrayindex) h = arrayheader{};
  maxarrays = kMaxArrays;
  freespace.clear();
  maxfreespace = freepointer = 0;
  g_subscriptdepth = 0;
}

}  // namespace zq

namespace zq {

double textreal(const char* s) {
  char buf[400];
  size_t n = 0;
  const char* p = s;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '+' || *p == '-') buf[n++] = *p++;
  size_t digits = 0;
  while (*p >= '0' && *p <= '9' && n < 300) buf[n++] = *p++, ++digits;
  if (*p == '.') {
    buf[n++] = *p++;
    while (*p >= '0' && *p <= '9' && n < 300) buf[n++] = *p++, ++digits;
  }
  if (digits == 0) return 0.0;
  if ((*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (*q >= '0' && *q <= '9') {
      buf[n++] = 'e';
      if (p[1] == '-' || p[1] == '+') buf[n++] = p[1];
      // Leading zeros carry nothing; an exponent of more than six
      // significant digits is out of any range anyway.
      while (*q == '0') ++q;
      const char* first = q;
      while (*q >= '0' && *q <= '9') ++q;
      size_t len = size_t(q - first);
      if (len == 0) {
        buf[n++] = '0';
      } else if (len > 6) {
        std::memcpy(buf + n, "999999", 6);
        n += 6;
      } else {
        std::memcpy(buf + n, first, len);
        n += len;
      }
    }
  }
  buf[n] = 0;
  return strtod(buf, nullptr);
}

int32_t textlong(const char* s) {
  const char* p = s;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + uint32_t(*p++ - '0');
  return int32_t(neg ? 0u - v : v);
}

}  // namespace zq
