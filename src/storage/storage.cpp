/*
 * Holds the scalar tables, constants, temporaries and array space of a running program, and reads
 * or writes an operand given its kind and number. getdata and putdata switch on the kind: scalars
 * come from tables, elements from a byte position that pointtoarrayelement works out, strings from
 * getstring. Subscripts are read from the statement code as an element is located, so each element
 * operand must be located once, when the code position stands at its subscript count. makedim
 * carves arrays from freespace by advancing freepointer. reset_storage empties all of this
 * together.
 */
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
uint64_t arraylayout = 1;
std::vector<uint8_t> freespace;
uint32_t maxfreespace;
uint32_t freepointer;

namespace {

// High byte first, as array bounds and string descriptors are stored (300 is 01 2C), whereas
// numbers in array elements are low byte first.
inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline void setbe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

}  // namespace

// ---- scalar access ------------------------------------------------------------------
void badindex() { rtfatal(err::ScalarIndex); }

// The peek and poke functions do not check pos; the caller must have it from pointtoarrayelement
// or an equal check.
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
  // Subscripts start at 0, so a bound of 10 counts 11 elements: bounds 10 and 5 give 11, then 66.
  for (unsigned i = 0; i < d; ++i) n = int64_t(tolong(float(n) * (bounds[i] + 1.0f)));
  if (a >= maxarrays) rtfatal(err::ArrayNumber);
  arrayschanged();
  arrayheader& h = arrayindex[a];
  h.atype = int16_t(k);
  // Three bytes per dimension for the bounds precede the elements: a real array with bounds 10 and
  // 5 takes 66 * 4 + 6 = 270 bytes. A negative element count becomes -1 and is refused below.
  int64_t size = n < 0 ? -1 : n * elementsize(k) + 3 * int64_t(d);
  if (size < 0 || freepointer + size > int64_t(maxfreespace) - 10) rtfatal(err::ArraySpace);
  h.apointer = freepointer;
  h.adimensions = int16_t(d);
  freepointer += uint32_t(size);
  h.aend = freepointer;
  // Zero bytes serve every element kind: numbers read as 0, and string descriptors have length 0.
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
  // The depth is tested before it is raised, so a refused level is not counted.
  SubscriptNesting() {
    if (g_subscriptdepth >= kMaxNesting) rtfatal(err::Nesting);
    ++g_subscriptdepth;
  }
  ~SubscriptNesting() { --g_subscriptdepth; }
};
}  // namespace

// Reads the subscript count, then a kind and index for each subscript, and sets *fpoint to the
// element's byte position in freespace.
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
      // The double is rounded to single before it is truncated, so 2.99999999 selects subscript 3,
      // not 2.
      case kind::DblTemp: subs[i] = tolong(toreal(dbltemp(idx))); break;
      case kind::IntVar: subs[i] = intvar(idx); break;
      case kind::IntConst: subs[i] = intconst(idx); break;
      case kind::IntTemp: subs[i] = inttemp(idx); break;
      // Long operands, functions and array elements go through getdata, which may come back here
      // for a nested element. A string operand leaves v at 0.
      default: {
        double v = 0;
        char text[kTextBuf];
        uint32_t len = 0, pos = 0;
        getdata(k, idx, &v, text, &len, &pos);
        subs[i] = tolong(toreal(v));
      }
    }
  }
  // The bounds must lie inside the space before they are read; 3ull keeps the sum in 64 bits.
  if (h.apointer + 3ull * n > freespace.size()) rtfatal(err::Subscript);
  int64_t e = 0;
  for (unsigned i = 0; i < n; ++i) {
    int32_t bound = int16_t(be16(&freespace[h.apointer + 3 * i + 1]));
    if (subs[i] < 0 || subs[i] > bound) rtfatal(err::Subscript);
    // The last subscript varies fastest. With bounds 10 and 5, subscripts 2 and 3 give 2 * 6 + 3 =
    // 15; the first bound is only checked, never multiplied in.
    e = i == 0 ? subs[0] : e * (int64_t(bound) + 1) + subs[i];
  }
  // The step is that of the operand's kind, not of h.atype, so an array can be viewed as another
  // kind. The check below therefore tests the final position against the array's end, even though
  // each subscript was in bounds.
  uint64_t pos = h.apointer + 3ull * n + uint64_t(e) * elementsize(type);
  if (pos + elementsize(type) > h.aend || h.aend > freespace.size()) rtfatal(err::Subscript);
  *fpoint = uint32_t(pos);
}

// ---- value access ------------------------------------------------------------------------
void getdata(int type1, unsigned number, double* number1p, char* name1p, uint32_t* namelenp, uint32_t* sarraye) {
  // Scalar numeric kinds set only *number1p, and string kinds set the text and its length. Element
  // kinds also leave their position in *sarraye, so that a caller can reach the element again
  // without rereading its subscripts.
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
    case kind::StrLit:
    case kind::StrVar:
    case kind::StrTemp:
    case kind::StrElem:
      getstring(type1, number, name1p, namelenp, sarraye);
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
    // Integer stores drop the fraction and keep the low 16 bits: 40000.7 becomes -25536.
    case kind::IntVar: intvar(number) = toint(rtresult); return;
    case kind::LongVar: longvar(number) = tolong(rtresult); return;
    case kind::RealElem:
      // The subscripts are read only now, after rtresult was computed, so they must be next in the
      // statement code.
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
    // Constants, temporaries and string kinds are ignored, with no error.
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
  // The string space recognises its data by address and size, which a later allocation could
  // repeat; forgetting them forces a rebuild.
  reset_strings();
  for (auto& h : arrayindex) h = arrayheader{};
  maxarrays = kMaxArrays;
  // The layout count goes on rising across a reset, so an element position kept from before cannot
  // match a later layout.
  arrayschanged();
  freespace.clear();
  maxfreespace = freepointer = 0;
  g_subscriptdepth = 0;
}

}  // namespace zq

namespace zq {

double textreal(const char* s) {
  // Sign, digits and point take at most 301 bytes, the exponent 8 and the final 0 one, so 400 is
  // enough.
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
  // A lone sign or point ends here. Since only checked characters are copied, strtod never sees
  // forms such as "inf" or hexadecimal, which it would accept.
  if (digits == 0) return 0.0;
  if ((*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    // An e counts as an exponent only when a digit follows, after an optional sign: "5e+" is 5.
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
        // All digits were zeros and were skipped, so one is put back: "1e000" becomes "1e0".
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
  // Unsigned arithmetic makes overflow wrap in a defined way: 4294967297 gives 1, and 4294967295
  // gives -1.
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + uint32_t(*p++ - '0');
  return int32_t(neg ? 0u - v : v);
}

}  // namespace zq
