// Expressions and built-in functions: expression code, string ordering and the
// intrinsic functions.
#include "expr/expr.h"
#include "expr/numfn.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interp/run.h"
#include "limits.h"
#include "platform/pc.h"
#include "storage/storage.h"

namespace zq {

namespace {

// Random number generator state: seed 1 when the run-time starts.
uint32_t g_seed = 1;

// Operation codes of expression records.
namespace oper = code::oper;

inline int16_t truth(bool b) { return b ? int16_t(-1) : int16_t(0); }

// Positions and counts of the string functions: truncated toward zero, but
// saturated rather than wrapped, so that a huge position stays huge.
inline int64_t tcount(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return -2147483648LL;
  return int64_t(d);
}

// Any operand through getdata, for its number (a string operand's text is
// fetched and dropped).
[[gnu::noinline]] double fetchother(int k, unsigned n) {
  double v = 0.0;
  char text[kTextBuf];
  uint32_t len = 0, pos = 0;
  text[0] = 0;
  getdata(k, n, &v, text, &len, &pos);
  return v;
}

// Fetch a numeric operand as a double; the plain kinds straight from their
// tables.
inline double fetchnum(int k, unsigned n) {
  switch (k) {
    case kind::RealConst: return realconst(n);
    case kind::RealVar: return realvar(n);
    case kind::IntVar: return intvar(n);
    case kind::IntConst: return intconst(n);
    case kind::LongVar: return longvar(n);
    case kind::LongConst: return longconst(n);
    case kind::DblTemp: return dbltemp(n);
    case kind::IntTemp: return inttemp(n);
    default: return fetchother(k, n);
  }
}

}  // namespace

double argnum() {
  int k = rd8();
  unsigned n = rd16();
  return fetchnum(k, n);
}

namespace {

// A string argument into `buf` (kTextBuf bytes); returns its length.
uint32_t argstr(char* buf) {
  int k = rd8();
  unsigned n = rd16();
  double v = 0.0;
  uint32_t len = 0, pos = 0;
  buf[0] = 0;
  getdata(k, n, &v, buf, &len, &pos);
  if (!isstringoperand(k, n)) {  // a numeric operand where a string belongs: empty
    buf[0] = 0;
    return 0;
  }
  if (len > kMaxString) len = kMaxString;
  return len;
}

inline void setresult(char* name1p, uint32_t* namelenp, uint32_t len) {
  name1p[len] = 0;
  *namelenp = len;
}

// Sequential reader over a stored string (literal, short form or chain).
struct Cursor {
  const uint8_t* p = nullptr;  // inline characters
  uint32_t block = 0;          // chain: current block
  uint32_t off = 0;            // chain: characters of the current block used
  bool chain = false;

  explicit Cursor(const StringRef& r) {
    if (r.inline_chars) {
      p = r.inline_chars;
    } else {
      chain = true;
      block = r.first_block;
    }
  }
  // Up to `want` characters at *out; returns how many are available in one run.
  uint32_t run(uint32_t want, const uint8_t** out) {
    if (!chain) {
      *out = p;
      p += want;
      return want;
    }
    if (off == kBlockChars) {
      uint32_t at = block * kBlockSize;
      block = at + kBlockSize <= svdata.size() ? uint32_t(svdata[at] << 8 | svdata[at + 1]) : 0xFFFF;
      off = 0;
    }
    uint32_t at = block * kBlockSize;
    if (at + kBlockSize > svdata.size()) {  // a chain that leaves the string space reads as zeros
      static const uint8_t zeros[kBlockChars] = {};
      *out = zeros;
      uint32_t n = want < kBlockChars ? want : kBlockChars;
      off = kBlockChars;
      return n;
    }
    uint32_t n = kBlockChars - off;
    if (n > want) n = want;
    *out = &svdata[at + 2 + off];
    off += n;
    return n;
  }
};

// A string argument of kind 2, 31 or 33 carries no bytes behind its
// reference and can be read where it is stored, and only as far as needed;
// any other kind is fetched with getdata into `buf`. The length is the one
// getdata would deliver (at most 2048).
struct StrArg {
  bool stored = false;
  StringRef r;
  uint32_t len = 0;
};
StrArg argstring(char* buf) {
  StrArg a;
  int k = rd8();
  unsigned n = rd16();
  if (k == kind::StrVar || k == kind::StrLit || k == kind::StrTemp) {
    a.stored = true;
    a.r = stringref(k, n, 0, nullptr, 0, err::StrTempRead, err::StrVarRead);
    a.len = a.r.length > kMaxString ? kMaxString : a.r.length;
    return a;
  }
  double v = 0.0;
  uint32_t pos = 0;
  buf[0] = 0;
  getdata(k, n, &v, buf, &a.len, &pos);
  if (!isstringoperand(k, n)) a.len = 0;
  if (a.len > kMaxString) a.len = kMaxString;
  return a;
}

// A string argument's characters, where they lie when they lie in one piece
// (a variable, temporary or literal in the string space's working form),
// else fetched into `buf` (kTextBuf bytes) exactly as argstr fetches them.
const char* argtext(char* buf, uint32_t* len) {
  uint16_t at = runpoint;
  int k = runtime[at];
  if (k == kind::StrVar || k == kind::StrLit || k == kind::StrTemp) {
    StrArg a = argstring(buf);
    if (a.r.inline_chars) {
      *len = a.len;
      return reinterpret_cast<const char*>(a.r.inline_chars);
    }
    runpoint = at;  // a chain of blocks: read it as getdata does
  }
  *len = argstr(buf);
  return buf;
}

// Characters [start, start + count) of a stored string into out.
void storedslice(const StringRef& r, uint32_t start, uint32_t count, char* out) {
  if (r.inline_chars) {
    std::memcpy(out, r.inline_chars + start, count);
    return;
  }
  uint32_t b = r.first_block;
  const size_t size = svdata.size();
  for (uint32_t k = start / kBlockChars; k > 0; --k) {
    size_t at = size_t(b) * kBlockSize;
    if (at + kBlockSize > size) break;
    b = uint32_t(svdata[at] << 8 | svdata[at + 1]);
  }
  uint32_t off = start % kBlockChars, done = 0;
  while (done < count) {
    size_t at = size_t(b) * kBlockSize;
    uint32_t n = kBlockChars - off;
    if (n > count - done) n = count - done;
    if (at + kBlockSize > size) {  // a chain that leaves the string space reads as zeros
      std::memset(out + done, 0, count - done);
      return;
    }
    std::memcpy(out + done, &svdata[at + 2 + off], n);
    done += n;
    off = 0;
    b = uint32_t(svdata[at] << 8 | svdata[at + 1]);
  }
}

// The result of LEFT$, RIGHT$, MID$: up to `count` characters from index
// `start` of the argument, limited to the characters it has.
// Which characters those are: from index *from, *n of them.
inline void slicebounds(uint32_t len, int64_t start, int64_t count, uint32_t* from, uint32_t* n) {
  if (start < 0) {  // characters before the first are skipped, like those past the end
    count += start;
    start = 0;
  }
  if (count <= 0 || start >= int64_t(len)) count = 0, start = 0;
  if (count > int64_t(len) - start) count = int64_t(len) - start;
  *n = uint32_t(count);
  *from = uint32_t(start);
}
void sliceresult(const StrArg& a, int64_t start, int64_t count, char* name1p, uint32_t* namelenp) {
  uint32_t n = 0, from = 0;
  slicebounds(a.len, start, count, &from, &n);
  if (a.stored)
    storedslice(a.r, from, n, name1p);
  else if (n > 0 && from > 0)
    std::memmove(name1p, name1p + from, n);
  setresult(name1p, namelenp, n);
}

// String operands of one real-mode record: the kinds with no trailing bytes
// are left where they are stored (comparestring and stringtosv read them
// there); only an array element's position and a function's text are fetched.
void fetchstring(int k, unsigned n, char* buf, uint32_t* len, uint32_t* pos) {
  switch (k) {
    case kind::StrVar:
      if (n * 6ull + 6 > svindexmax * 8ull) rtfatal(err::StrVarRead);
      *len = 0;
      return;
    case kind::StrTemp:
      if (n * 6ull + 6 > ssvindexmax * 8ull) rtfatal(err::StrTempRead);
      *len = 0;
      return;
    case kind::StrLit:
      *len = 0;
      return;
    case kind::StrElem:
      pointtoarrayelement(pos, k, n);
      *len = 0;
      return;
    default: {
      double v = 0.0;
      getdata(k, n, &v, buf, len, pos);
      return;
    }
  }
}

// Zero divisor: error 1005. It returns only when trapped, and then the
// result temporary gets 0.
inline bool divisionbyzero() {
  displayrterror(err::DivisionByZero);
  return true;
}

// An integer-mode operand: kinds 6, 7, 8 and 34. Any other kind (malformed
// code) is fetched in full, so that subscripts and arguments are consumed,
// and truncated.
inline int16_t intoperand() {
  int k = rd8();
  unsigned n = rd16();
  switch (k) {
    case kind::IntVar: return intvar(n);
    case kind::IntConst: return intconst(n);
    case kind::IntTemp: return inttemp(n);
    default: return toint(fetchnum(k, n));
  }
}

void evalinteger(uint8_t op, unsigned r) {
  int16_t a = intoperand();
  int16_t b = intoperand();
  switch (op) {
    case oper::Add: inttemp(r) = int16_t(uint16_t(a + b)); break;
    case oper::Sub: inttemp(r) = int16_t(uint16_t(a - b)); break;
    case oper::Mul: inttemp(r) = int16_t(uint16_t(int32_t(a) * int32_t(b))); break;
    case oper::Div:
    case oper::Idiv:
      if (b == 0) {
        if (divisionbyzero()) inttemp(r) = 0;
      } else {
        inttemp(r) = int16_t(uint16_t(int32_t(a) / int32_t(b)));  // -32768 / -1 wraps to -32768
      }
      break;
    case oper::Pow: {
      double p = powchecked(a, b);
      dbltemp(r) = p;
      inttemp(r) = toint(p);
      break;
    }
    case oper::Lt: inttemp(r) = truth(a < b); break;
    case oper::Eq: inttemp(r) = truth(a == b); break;
    case oper::Gt: inttemp(r) = truth(a > b); break;
    case oper::Ge: inttemp(r) = truth(a >= b); break;
    case oper::Le: inttemp(r) = truth(a <= b); break;
    case oper::Ne: inttemp(r) = truth(a != b); break;
    case oper::Or: inttemp(r) = int16_t(a | b); break;
    case oper::And: inttemp(r) = int16_t(a & b); break;
    default: break;
  }
}

// A real-mode arithmetic record on numbers: does its result land in the
// integer temporary?
inline bool lands_int(uint8_t op, int k1, int k2) { return code::record_lands(op, 0, k1, 0, k2) & code::kLandsInt; }

void arith(uint8_t op, unsigned r, int k1, int k2, double d1, double d2);

// A real-mode record whose first operand is a string: concatenation, or a
// relation on the string order.
[[gnu::noinline]] void evalstring(uint8_t op, unsigned r, int k1, unsigned n1) {
  char name1[kTextBuf], name2[kTextBuf];
  uint32_t namelen = 0, namelen2 = 0, stringarraye1 = 0, stringarraye2 = 0;
  fetchstring(k1, n1, name1, &namelen, &stringarraye1);
  int k2 = rd8();
  unsigned n2 = rd16();
  if (isstringoperand(k2, n2))
    fetchstring(k2, n2, name2, &namelen2, &stringarraye2);
  else
    (void)fetchnum(k2, n2);  // a number against a string: consumed, compares as the empty string
  if (op == oper::Add) {
    // Concatenation into string temporary r. A first operand that is r
    // itself is already in place; a second operand that is r is staged
    // first, since copying the first operand releases r's chain: ts = "x" +
    // ts appends the value ts had before the record (copying "x" into ts and
    // then appending ts as it is then would give "xx").
    bool firstinplace = k1 == kind::StrTemp && n1 == r;
    if (k2 == kind::StrTemp && n2 == r && !firstinplace) {
      double v;
      getdata(k2, n2, &v, name2, &namelen2, &stringarraye2);
      k2 = kind::Function;
    }
    if (!firstinplace) stringtosv(0, k1, n1, r, stringarraye1, name1, namelen);
    stringtosv(1, k2, n2, r, stringarraye2, name2, namelen2);
    return;
  }
  int c = comparestring(k1, n1, k2, n2, stringarraye1, stringarraye2, name1, name2, namelen, namelen2);
  arith(op, r, k1, k2, c == 2 ? 1.0 : 0.0, c == 1 ? 1.0 : 0.0);
}

}  // namespace

// A concatenation record of a decoded statement, as evalstring runs it: its
// operands known (a function's arguments at `at1`, `at2` in the code), the
// record ending at `end`.
// A text function of a statement's records, its arguments at `at`: CHR$ of
// a plain number here (what rtfchr does), every other through intrinsic.
namespace {
bool sliceat(unsigned n, uint16_t at, char* text, uint32_t* len);
}  // namespace

void textfunction(unsigned n, uint16_t at, char* text, uint32_t* len) {
  if ((n == code::fnMID || n == code::fnLEFT || n == code::fnRIGHT) && sliceat(n, at, text, len)) return;
  runpoint = at;
  int k = runtime[at];
  if (n == code::fnCHR && (k == kind::IntTemp || k == kind::IntVar || k == kind::IntConst || k == kind::DblTemp)) {
    rd8();
    unsigned i = rd16();
    text[0] = char(uint8_t(toint(toreal(fetchnum(k, i)))));
    text[1] = 0;
    *len = 1;
    return;
  }
  double v = 0.0;
  intrinsic(n, &v, text, len);
}

void concatrecord(unsigned r, int k1, unsigned n1, uint16_t at1, int k2, unsigned n2, uint16_t at2, uint16_t end) {
  char name1[kTextBuf], name2[kTextBuf];
  uint32_t namelen = 0, namelen2 = 0;
  double v = 0.0;
  if (k1 == kind::Function) textfunction(n1, at1, name1, &namelen);
  if (k2 == kind::Function) textfunction(n2, at2, name2, &namelen2);
  runpoint = end;
  bool firstinplace = k1 == kind::StrTemp && n1 == r;
  if (k2 == kind::StrTemp && n2 == r && !firstinplace) {
    uint32_t pos = 0;
    getdata(k2, n2, &v, name2, &namelen2, &pos);
    k2 = kind::Function;
  }
  if (!firstinplace) stringtosv(0, k1, n1, r, 0, name1, namelen);
  stringtosv(1, k2, n2, r, 0, name2, namelen2);
}

namespace {

// A string operand standing second after a numeric one: consumed, worth 0.
[[gnu::noinline]] double skipstring(int k, unsigned n) {
  char buf[kTextBuf];
  uint32_t len = 0, pos = 0;
  fetchstring(k, n, buf, &len, &pos);
  return 0.0;
}

void evalreal(uint8_t op, unsigned r) {
  int k1 = rd8();
  unsigned n1 = rd16();
  if (isstringoperand(k1, n1)) {
    evalstring(op, r, k1, n1);
    return;
  }
  double d1 = fetchnum(k1, n1);
  int k2 = rd8();
  unsigned n2 = rd16();
  double d2 = isstringoperand(k2, n2) ? skipstring(k2, n2) : fetchnum(k2, n2);
  arith(op, r, k1, k2, d1, d2);
}

inline void arith(uint8_t op, unsigned r, int k1, int k2, double d1, double d2) {
  switch (op) {
    case oper::Add:
      if (lands_int(oper::Add, k1, k2))
        inttemp(r) = toint(d1 + d2);
      else
        dbltemp(r) = d1 + d2;
      break;
    case oper::Sub:
      if (lands_int(oper::Sub, k1, k2))
        inttemp(r) = toint(d1 - d2);
      else
        dbltemp(r) = d1 - d2;
      break;
    case oper::Mul:
      if (lands_int(oper::Mul, k1, k2))
        inttemp(r) = toint(d1 * d2);
      else
        dbltemp(r) = d1 * d2;
      break;
    case oper::Div:
      if (lands_int(oper::Div, k1, k2)) {
        if (d2 == 0.0) {
          if (divisionbyzero()) inttemp(r) = 0;
        } else {
          inttemp(r) = toint(d1 / d2);
        }
      } else {
        if (d2 == 0.0) {
          if (divisionbyzero()) dbltemp(r) = 0.0;
        } else {
          dbltemp(r) = d1 / d2;
        }
      }
      break;
    case oper::Idiv: {
      int32_t a = toint(d1), b = toint(d2);
      if (b == 0) {
        if (divisionbyzero()) inttemp(r) = 0;
      } else {
        inttemp(r) = int16_t(uint16_t(a / b));
      }
      break;
    }
    case oper::Pow: dbltemp(r) = powchecked(d1, d2); break;
    case oper::Lt: inttemp(r) = truth(d1 < d2); break;
    case oper::Eq: inttemp(r) = truth(d1 == d2); break;
    case oper::Gt: inttemp(r) = truth(d1 > d2); break;
    case oper::Ge: inttemp(r) = truth(d1 >= d2); break;
    case oper::Le: inttemp(r) = truth(d1 <= d2); break;
    case oper::Ne: inttemp(r) = truth(d1 != d2); break;
    case oper::Or: inttemp(r) = int16_t(toint(d1) | toint(d2)); break;
    case oper::And: inttemp(r) = int16_t(toint(d1) & toint(d2)); break;
    default: break;
  }
}

// VAL's conversion: leading white space, optional sign, digits with an
// optional point and an optional exponent; stops at the first character that
// does not fit (no hexadecimal, no infinity or NaN words).
double atofclassic(const char* s, uint32_t len) {
  uint32_t i = 0;
  while (i < len && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  char tmp[kTextBuf + 8];
  uint32_t t = 0;
  if (i < len && (s[i] == '+' || s[i] == '-')) tmp[t++] = s[i++];
  uint32_t digits = 0;
  while (i < len && s[i] >= '0' && s[i] <= '9') tmp[t++] = s[i++], ++digits;
  if (i < len && s[i] == '.') {
    tmp[t++] = s[i++];
    while (i < len && s[i] >= '0' && s[i] <= '9') tmp[t++] = s[i++], ++digits;
  }
  if (digits == 0) return 0.0;
  // A whole number of at most 15 digits (below 2^53) converts exactly:
  // strtod would give the same double.
  if (digits <= 15 && (i >= len || (s[i] != '.' && s[i] != 'e' && s[i] != 'E')) &&
      (t == digits || (t == digits + 1 && (tmp[0] == '+' || tmp[0] == '-')))) {
    uint64_t v = 0;
    for (uint32_t j = t - digits; j < t; ++j) v = v * 10 + uint64_t(tmp[j] - '0');
    double d = double(v);
    return tmp[0] == '-' ? -d : d;
  }
  if (i < len && (s[i] == 'e' || s[i] == 'E')) {
    uint32_t j = i + 1;
    if (j < len && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < len && s[j] >= '0' && s[j] <= '9') {
      tmp[t++] = 'e';
      for (uint32_t m = i + 1; m < j; ++m) tmp[t++] = s[m];
      while (j < len && s[j] >= '0' && s[j] <= '9') tmp[t++] = s[j++];
    }
  }
  tmp[t] = 0;
  return std::strtod(tmp, nullptr);
}

float trig(double (*f)(double), const char* name, double x) {
  if (!trigclean(x)) {
    matherr(5, name);
    return NAN;
  }
  return toreal(f(x));
}

}  // namespace

// ---- expression code --------------------------------------------------------------------

void evaluate(int rtcmd) {
  runpoint = uint16_t(runpoint + 1);  // the leading byte
  for (unsigned records = 0;; ++records) {
    // Past the end of the loaded code there are only zeros: no end mark will
    // come. (An image that fills the whole 64 KiB area wraps around instead;
    // the record count catches that.)
    if (records > kMaxRecords || runpoint > runpointmax) rtfatal(err::ExprRunaway);
    uint8_t op = rd8();
    if (op == kEndRecords) return;
    uint8_t calctype = rd8();
    unsigned r = rd8();
    if (calctype == 1)
      evalinteger(op, r);
    else
      evalreal(op, r);
  }
}

int16_t getintresult() {
  int k = rd8();
  unsigned n = rd16();
  switch (k) {
    case kind::IntConst: return intconst(n);
    case kind::IntTemp: return inttemp(n);
    case kind::IntVar: return intvar(n);
    default: return toint(fetchnum(k, n));
  }
}

double getdresult() {
  int k = rd8();
  unsigned n = rd16();
  return fetchnum(k, n);
}

void getstringresult(char* name1, uint32_t* nlen) {
  int k = rd8();
  unsigned n = rd16();
  double v = 0.0;
  uint32_t pos = 0;
  name1[0] = 0;
  *nlen = 0;
  getdata(k, n, &v, name1, nlen, &pos);
}

int comparestring(int type1, unsigned number, int type2, unsigned number2, uint32_t stringarraye1,
                  uint32_t stringarraye2, const char* name1, const char* name2, uint32_t namelen,
                  uint32_t namelen2) {
  StringRef a = stringref(type1, number, stringarraye1, name1, namelen, err::CompareTemp1, err::CompareVar1);
  StringRef b = stringref(type2, number2, stringarraye2, name2, namelen2, err::CompareTemp2, err::CompareVar2);
  if (a.length < b.length) return 1;
  if (a.length > b.length) return 2;
  Cursor ca(a), cb(b);
  uint32_t left = a.length;
  const uint8_t* pa = nullptr;
  const uint8_t* pb = nullptr;
  uint32_t na = 0, nb = 0;
  while (left > 0) {
    if (na == 0) na = ca.run(left, &pa);
    if (nb == 0) nb = cb.run(left, &pb);
    uint32_t n = na < nb ? na : nb;
    int c = std::memcmp(pa, pb, n);
    if (c != 0) return c < 0 ? 1 : 2;
    pa += n, pb += n, na -= n, nb -= n, left -= n;
  }
  return 0;
}

// ---- maths errors -----------------------------------------------------------------------------

void matherr(int type, const char* function) {
  unsigned n = unsigned(type);
  if (n < 2000) n += 2000;
  displayrterror(n);
  // Trapped, so the error counts as not handled: the maths library reports
  // it on standard error as well, by the function's name and the kind of
  // failure, and its default result stands.
  static const char* const kinds[] = {"DOMAIN", "SING", "OVERFLOW", "UNDERFLOW", "TLOSS", "PLOSS"};
  if (type < 1 || type > 6) return;
  char text[64];
  int len = std::snprintf(text, sizeof text, "%s: %s error\n", function, kinds[type - 1]);
  if (len > 0) pc::dos_write_stderr(text, size_t(len) < sizeof text ? size_t(len) : sizeof text - 1);
}

double powchecked(double x, double y) {
  if (x == 0.0 && y == 0.0) {
    matherr(1, "pow");
    return 1.0;
  }
  if (x == 0.0 && y < 0.0) {
    matherr(1, "pow");
    return DBL_MAX;
  }
  if (x < 0.0 && std::isfinite(y) && y != std::floor(y)) {
    matherr(1, "pow");
    return NAN;
  }
  // Below about e^-709.78 the result underflows; above the double range it
  // overflows. Only a result far down near that bound can be an underflow,
  // so the logarithm is taken for those alone.
  double p = std::pow(x, y);
  if (std::fabs(p) < 0x1p-1000 && x != 0.0 && std::isfinite(x) && std::isfinite(y) &&
      y * std::log(std::fabs(x)) < -709.782712893384) {
    matherr(4, "pow");
    return 0.0;
  }
  if (std::isinf(p) && std::isfinite(x) && std::isfinite(y)) {
    matherr(3, "pow");
    return std::copysign(DBL_MAX, p);
  }
  return p;
}

// ---- string functions -------------------------------------------------------------------------

void rtfasc(float* number1p) {
  char s[kTextBuf];
  StrArg a = argstring(s);
  if (a.len == 0) {
    displayrterror(err::AscEmpty);
    *number1p = 0.0f;
    return;
  }
  char c;
  if (a.stored)
    storedslice(a.r, 0, 1, &c);
  else
    c = s[0];
  *number1p = float(uint8_t(c));
}

void rtflen(int functype, float* number1p) {
  char s[kTextBuf];
  *number1p = float(argstring(s).len);
}

void rtfval(float* number1p) {
  char buf[kTextBuf];
  uint32_t len = 0;
  const char* s = argtext(buf, &len);
  *number1p = len == 0 ? 0.0f : toreal(atofclassic(s, len));
}

namespace {
// INSTR's search for t in h from position p (1 the first).
float instrsearch(double p, const char* h, uint32_t l1, const char* t, uint32_t l2) {
  if (l2 == 0 || t[0] == 0) return toreal(p);
  int64_t i = tcount(p - 1.0);
  if (i < 0) i = 0;  // a start of 0 or less searches from the beginning
  if (l2 > l1) return 0.0f;
  for (int64_t last = int64_t(l1) - l2; i <= last; ++i) {
    const void* hit = std::memchr(h + i, t[0], size_t(last - i + 1));
    if (!hit) return 0.0f;
    i = static_cast<const char*>(hit) - h;
    if (std::memcmp(h + i, t, l2) == 0) return float(i + 1);
  }
  return 0.0f;
}
}  // namespace

void rtfinstr(float* answer, int functype) {
  double p = 1.0;
  if (functype == code::fnINSTR3) p = argnum();
  char hbuf[kTextBuf], tbuf[kTextBuf];
  uint32_t l1 = 0, l2 = 0;
  const char* h = argtext(hbuf, &l1);
  const char* t = argtext(tbuf, &l2);
  *answer = instrsearch(p, h, l1, t, l2);
}

void rtfchr(uint32_t* namelenp, char* name1p) {
  double v = argnum();
  name1p[0] = char(uint8_t(toint(toreal(v))));
  setresult(name1p, namelenp, 1);
}

void rtfright(uint32_t* namelenp, char* name1p) {
  StrArg a = argstring(name1p);
  double n = argnum();
  if (double(a.len) >= n)
    sliceresult(a, tcount(double(a.len) - n), tcount(n), name1p, namelenp);
  else
    sliceresult(a, 0, a.len, name1p, namelenp);
}

void rtfleft(uint32_t* namelenp, char* name1p) {
  StrArg a = argstring(name1p);
  double n = argnum();
  sliceresult(a, 0, double(a.len) >= n ? tcount(n) : int64_t(a.len), name1p, namelenp);
}

void rtfmid(uint32_t* namelenp, char* name1p) {
  StrArg a = argstring(name1p);
  double p = argnum();
  double n = argnum();
  if (n > kMaxString) n = kMaxString;
  sliceresult(a, tcount(p - 1.0), tcount(n), name1p, namelenp);
}

void rtfstr(uint32_t* namelenp, char* name1p) {
  int k = rd8();
  unsigned n = rd16();
  double v = fetchnum(k, n);
  char text[400];
  int len;
  if (k == kind::IntVar || k == kind::IntElem || k == kind::IntConst) {
    // As " %d" (0 and more) or "%d" would write it.
    int i = toint(v);
    char digits[8];
    int nd = 0;
    uint32_t u = i < 0 ? 0u - uint32_t(i) : uint32_t(i);
    do {
      digits[nd++] = char('0' + u % 10);
      u /= 10;
    } while (u);
    len = 0;
    text[len++] = i < 0 ? '-' : ' ';
    while (nd) text[len++] = digits[--nd];
  } else {
    // A negative zero is 0 or more, so it gets the blank, and "%f" writes its
    // sign: " -0", as PRINT shows it.
    len = std::snprintf(text, sizeof text, v >= 0 ? " %f" : "%f", v);
    if (len < 0 || len >= int(sizeof text)) len = int(sizeof text) - 1;
    if (char* point = std::strchr(text, '.')) {
      bool nonzero = false;
      for (const char* c = point + 1; *c; ++c)
        if (*c >= '1' && *c <= '9') nonzero = true;
      if (!nonzero) {
        len = int(point - text);
      } else {
        while (len > 0 && (text[len - 1] == '0' || text[len - 1] == '.' || text[len - 1] == 'E')) --len;
      }
    }
  }
  if (len < 0) len = 0;
  std::memcpy(name1p, text, size_t(len));
  setresult(name1p, namelenp, uint32_t(len));
}

// ---- numeric functions of decoded statements ----------------------------------------------
// A decoded statement runs the commonest numeric functions of strings straight
// from their arguments' places in the code, with no call through the function
// table and no text built for a MID$ or STR$ inside them: LEN(s), ASC(MID$(s,
// p, n)), VAL(STR$(integer)), INSTR(h, t) and INSTR3(p, h, t) with t a string
// or MID$(s, p, n), where s, h and t are variables, temporaries or literals
// and the numbers plain operands. Each reads its arguments in the order and
// with the checks the function does; a case that would meet an error or read
// a chain of blocks runs the function as usual.
namespace {
inline int kindat(uint32_t p) { return runtime[p]; }
inline unsigned numat(uint32_t p) { return unsigned(runtime[p + 1] << 8 | runtime[p + 2]); }
inline bool plainnumber(int k) {
  switch (k) {
    case kind::RealConst: case kind::RealVar: case kind::IntVar: case kind::IntConst:
    case kind::LongVar: case kind::LongConst: case kind::DblTemp: case kind::IntTemp:
      return true;
    default:
      return false;
  }
}
inline bool storedstring(int k) { return k == kind::StrVar || k == kind::StrLit || k == kind::StrTemp; }
// MID$(stored string, plain number, plain number) at p.
inline bool plainmid(uint32_t p) {
  return kindat(p) == kind::Function && numat(p) == code::fnMID && storedstring(kindat(p + 3)) &&
         plainnumber(kindat(p + 6)) && plainnumber(kindat(p + 9));
}
// A stored string operand at p as argstring reads it (runpoint after it, as
// there); false where its index is out of range (the function reports that).
inline bool storedat(uint32_t p, StringRef* r, uint32_t* len) {
  int k = kindat(p);
  unsigned n = numat(p);
  if (k == kind::StrVar ? n * 6ull + 6 > svindexmax * 8ull
      : k == kind::StrTemp ? n * 6ull + 6 > ssvindexmax * 8ull
                           : n * 6ull + 6 > sliteralpbufmax)
    return false;
  runpoint = uint16_t(p + 3);
  *r = stringref(k, n, 0, nullptr, 0, err::StrTempRead, err::StrVarRead);
  *len = r->length > kMaxString ? kMaxString : r->length;
  return true;
}
// MID$(s, p, n) at q as rtfmid slices it: s's characters and where the
// slice lies in them.
inline bool midat(uint32_t q, StringRef* r, uint32_t* from, uint32_t* n) {
  uint32_t len = 0;
  if (!storedat(q + 3, r, &len)) return false;
  double p = fetchnum(kindat(q + 6), numat(q + 6));
  double c = fetchnum(kindat(q + 9), numat(q + 9));
  if (c > kMaxString) c = kMaxString;
  slicebounds(len, tcount(p - 1.0), tcount(c), from, n);
  runpoint = uint16_t(q + 12);
  return true;
}
// LEFT$(s, n), RIGHT$(s, n) or MID$(s, p, n) at `at` of a stored string and
// plain numbers, as rtfleft, rtfright and rtfmid make them, with no call
// through the function table; false, with nothing read, for any other
// arguments (and a string index out of range, which the function reports).
bool sliceat(unsigned fn, uint16_t at, char* text, uint32_t* len) {
  const uint32_t q = at;
  if (!storedstring(kindat(q)) || !plainnumber(kindat(q + 3)) || (fn == code::fnMID && !plainnumber(kindat(q + 6))))
    return false;
  StringRef r;
  uint32_t slen = 0;
  if (!storedat(q, &r, &slen)) return false;
  runpoint = uint16_t(q + 6);
  double c = fetchnum(kindat(q + 3), numat(q + 3));
  int64_t start = 0, count = 0;
  if (fn == code::fnMID) {
    runpoint = uint16_t(q + 9);
    double m = fetchnum(kindat(q + 6), numat(q + 6));
    if (m > kMaxString) m = kMaxString;
    start = tcount(c - 1.0);
    count = tcount(m);
  } else if (fn == code::fnLEFT) {
    count = double(slen) >= c ? tcount(c) : int64_t(slen);
  } else if (double(slen) >= c) {
    start = tcount(double(slen) - c);
    count = tcount(c);
  } else {
    count = slen;
  }
  uint32_t from = 0, n = 0;
  slicebounds(slen, start, count, &from, &n);
  storedslice(r, from, n, text);
  setresult(text, len, n);
  return true;
}
}  // namespace

unsigned fastshape(unsigned fn, uint16_t at) {
  uint32_t p = at;
  switch (fn) {
    case code::fnLEN:
      return storedstring(kindat(p)) ? kFastLen : 0;
    case code::fnASC:
      return plainmid(p) ? kFastAscMid : 0;
    case code::fnVAL:
      // STR$ of these writes the integer's digits, which VAL reads back exactly.
      return kindat(p) == kind::Function && numat(p) == code::fnSTR &&
                     (kindat(p + 3) == kind::IntVar || kindat(p + 3) == kind::IntConst)
                 ? kFastValStr
                 : 0;
    case code::fnINSTR:
      return storedstring(kindat(p)) && storedstring(kindat(p + 3)) ? kFastInstr : 0;
    case code::fnINSTR3:
      if (!plainnumber(kindat(p)) || !storedstring(kindat(p + 3))) return 0;
      return storedstring(kindat(p + 6)) ? kFastInstr3 : plainmid(p + 6) ? kFastInstr3Mid : 0;
    default:
      return 0;
  }
}

bool fastfunction(unsigned shape, uint16_t at, double* v) {
  uint32_t p = at;
  StringRef r, t;
  uint32_t len = 0, from = 0, n = 0;
  switch (shape) {
    case kFastLen:
      if (!storedat(p, &r, &len)) return false;
      *v = float(len);
      return true;
    case kFastAscMid: {
      if (!midat(p, &r, &from, &n) || n == 0) return false;  // ASC of an empty string: an error
      char c;
      storedslice(r, from, 1, &c);
      *v = float(uint8_t(c));
      return true;
    }
    case kFastValStr:
      runpoint = uint16_t(p + 6);
      *v = fetchnum(kindat(p + 3), numat(p + 3));
      return true;
    case kFastInstr:
    case kFastInstr3:
    case kFastInstr3Mid: {
      double start = 1.0;
      if (shape != kFastInstr) {
        start = fetchnum(kindat(p), numat(p));
        p += 3;
      }
      // Both texts where they lie, as argtext finds them.
      if (!storedat(p, &r, &len) || !r.inline_chars) return false;
      const char* h = reinterpret_cast<const char*>(r.inline_chars);
      const char* s;
      if (shape == kFastInstr3Mid) {
        if (!midat(p + 3, &t, &from, &n) || !t.inline_chars) return false;
        s = reinterpret_cast<const char*>(t.inline_chars) + from;
      } else {
        if (!storedat(p + 3, &t, &n) || !t.inline_chars) return false;
        s = reinterpret_cast<const char*>(t.inline_chars);
      }
      *v = instrsearch(start, h, len, s, n);
      return true;
    }
    default:
      return false;
  }
}

static void repeated(uint32_t* namelenp, char* name1p, double n, uint8_t c) {
  if (n > kMaxString) n = kMaxString;
  int64_t k = tcount(n);
  if (k < 0) k = 0;
  std::memset(name1p, c, size_t(k));
  setresult(name1p, namelenp, uint32_t(k));
}

void rtfstring(uint32_t* namelenp, char* name1p) {
  double n = argnum();
  int k = rd8();
  unsigned idx = rd16();
  uint8_t c;
  if (isstringoperand(k, idx)) {
    double v = 0.0;
    uint32_t len = 0, pos = 0;
    getdata(k, idx, &v, name1p, &len, &pos);  // the result buffer serves as scratch
    c = len > 0 ? uint8_t(name1p[0]) : 0;
  } else {
    c = uint8_t(toint(fetchnum(k, idx)));
  }
  repeated(namelenp, name1p, n, c);
}

void rtfspace(uint32_t* namelenp, char* name1p) { repeated(namelenp, name1p, argnum(), ' '); }

void rtfucase(uint32_t* namelenp, char* name1p) {
  uint32_t len = argstr(name1p);
  for (uint32_t i = 0; i < len; ++i)
    if (name1p[i] >= 'a' && name1p[i] <= 'z') name1p[i] = char(name1p[i] - 32);
  setresult(name1p, namelenp, len);
}

// The MID$ statement. The target's operand reference (with its subscripts,
// for an array element) comes once; the element found then is the one stored
// back.
void rtsmid(const char* name1p, uint32_t name1plen) {
  char t[kTextBuf];
  int k = rd8();
  unsigned idx = rd16();
  double v = 0.0;
  uint32_t len = 0, pos = 0;
  t[0] = 0;
  getdata(k, idx, &v, t, &len, &pos);
  double p = argnum();
  double n = argnum();
  if (!isstringoperand(k, idx)) return;
  if (len > kMaxString) len = kMaxString;
  if (n > kMaxString) n = kMaxString;
  int64_t count = tcount(n);  // a count is truncated, like the position
  int64_t i = tcount(p);
  if (i > int64_t(len) || i < 1) return;  // a position of 0 or less changes nothing
  uint32_t j = 0;
  while (count > 0 && i <= int64_t(len) && j < name1plen) {
    t[i - 1] = name1p[j];
    ++i, ++j;
    --count;
  }
  if (k == kind::StrVar)
    putstring(idx, t, len);
  else if (k == kind::StrElem)
    putastring(t, len, pos);
}

// ---- numeric functions ------------------------------------------------------------------------

void rtfint(float* number1p) { *number1p = intof(argnum()); }
void rtffix(float* number1p) { *number1p = fixof(argnum()); }
void rtfabs(float* number1p) { *number1p = absof(argnum()); }

void rtfsin(float* number1p) { *number1p = trig(std::sin, "sin", argnum()); }
void rtfcos(float* number1p) { *number1p = trig(std::cos, "cos", argnum()); }
void rtftan(float* number1p) { *number1p = trig(std::tan, "tan", argnum()); }
void rtfatn(float* number1p) { *number1p = toreal(std::atan(argnum())); }

void rtfrnd(float* number1p) {
  g_seed = g_seed * 22695477u + 1u;
  uint32_t raw = (g_seed >> 16) & 0x7FFF;
  *number1p = toreal(double(float(raw)) / 32767.0);
}

void rtrandomize(int rtcmd) {
  evaluate(rtcmd);
  (void)getdresult();
  g_seed = pc::calendar_seconds() & 0xFFFF;
}

void rtftimer(int exflag, float* number1p) {
  if (exflag != 0) return;
  *number1p = toreal(double(float(pc::bios_ticks())) / 18.2);
}

void rtftime(uint32_t* namelenp, char* name1p) {
  pc::DateTime t = pc::dos_now();
  int len = std::snprintf(name1p, kTextBuf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  *namelenp = uint32_t(len);
}

void rtfdate(uint32_t* namelenp, char* name1p) {
  pc::DateTime t = pc::dos_now();
  int len = std::snprintf(name1p, kTextBuf, "%02d/%02d/%4d", t.month, t.day, t.year);
  *namelenp = uint32_t(len);
}

// The largest free block as DOS would report it once the run-time holds its
// two pools (array space and string data space): a 16-bit count of paragraphs.
void rtffreemem(float* number1p) {
  uint64_t total = pc::dos_free_memory(), pools = uint64_t(maxfreespace) + svdatamax;
  uint64_t paragraphs = total > pools ? (total - pools) / 16 : 0;
  if (paragraphs > 0xFFFF) paragraphs = 0xFFFF;
  *number1p = toreal(double(paragraphs) * 16.0);
}

void rtfostype(float* number1p) { *number1p = 1.0f; }

void reset_expr() {
  g_seed = 1;
}

}  // namespace zq
