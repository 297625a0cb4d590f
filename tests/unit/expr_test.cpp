// Expression code, string ordering and the intrinsic functions, driven by
// code bytes placed straight into the code area.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "expr/expr.h"
#include "graphics/graphics.h"
#include "interp/interp.h"
#include "platform/pc.h"
#include "storage/storage.h"
#include "harness.h"
#include "test_host.h"

using namespace zq;

namespace {

// An operand reference as code bytes.
struct Ref {
  // Starts with the kind byte and a 16-bit number, high byte first. A function call or an array
  // element has its arguments or subscripts appended after these three bytes.
  std::vector<uint8_t> bytes;
  int kind() const { return bytes[0]; }
  unsigned num() const { return unsigned(bytes[1] << 8 | bytes[2]); }
};

// Fixture that builds code by hand and runs it. The helpers below create operands in the
// interpreter's tables and return their references; place() writes an expression into the code
// area, evaluate() runs its records, and a getter such as getdresult() delivers the value.
class Expr : public ::testing::Test {
 protected:
  // Some tests also call this by hand inside a loop to start each case afresh. It empties the
  // literal tables and the string pool, so literals and strings a case needs must be made after
  // the call.
  void SetUp() override {
    reset_storage();
    reset_interp();
    reset_expr();
    pc::reset();
    // The code area is all zeros until a test writes to it; MalformedCodeEndsTheRun relies on that
    // for records that never reach an end mark.
    runtime.assign(kCodeSpace, 0);
    runtimeintvars.assign(20, 0);
    runtimelongvars.assign(20, 0);
    runtimedvars.assign(20, 0);
    svindexmax = 21;
    // Eight bytes per string descriptor. With 21 of them, string variable 999 lies outside the
    // table, which CompareString uses to provoke errors.
    svindex.assign(svindexmax * 8, 0);
    ssvindexmax = kStringTemps;
    ssvindex.assign(ssvindexmax * 8, 0);
    svdatamax = 65535;
    svdata.assign(svdatamax, 0);
    sliteralpbuf.clear();
    sliteralbuf.clear();
    // At 7 a runtime error such as 1005 ends the run. Tests that want errors trapped set 5: the
    // error number then goes into real variable 0 and execution goes on.
    debuglevel = 7;
  }
  void TearDown() override { pc::reset(); }

  // The number is split high byte first, as Ref::num() puts it together again: 258 becomes the
  // bytes 1 and 2.
  static Ref ref(int k, unsigned n) { return Ref{{uint8_t(k), uint8_t(n >> 8), uint8_t(n)}}; }
  // Constants and literals are appended to their tables.
  Ref ic(int16_t v) {
    runtimeintc.push_back(v);
    return ref(kind::IntConst, unsigned(runtimeintc.size() - 1));
  }
  Ref rc(float v) {
    runtimefloatc.push_back(v);
    return ref(kind::RealConst, unsigned(runtimefloatc.size() - 1));
  }
  Ref lc(int32_t v) {
    runtimelongc.push_back(v);
    return ref(kind::LongConst, unsigned(runtimelongc.size() - 1));
  }
  // Each literal has a six-byte descriptor: 0, offset high and low, 0, length high and low. After
  // "abc", adding "de" gives literal 1 with the bytes 0 0 3 0 0 2. Offset and length have 16 bits
  // each, so all the literal text of one test must stay below 64 KiB.
  Ref lit(const std::string& s) {
    unsigned n = unsigned(sliteralpbuf.size() / 6), off = unsigned(sliteralbuf.size());
    sliteralbuf.insert(sliteralbuf.end(), s.begin(), s.end());
    uint8_t d[6] = {0, uint8_t(off >> 8), uint8_t(off), 0, uint8_t(s.size() >> 8), uint8_t(s.size())};
    sliteralpbuf.insert(sliteralpbuf.end(), d, d + 6);
    // These two globals hold the sizes of the tables in bytes and must follow each append.
    sliteralpbufmax = uint32_t(sliteralpbuf.size());
    sliteralbufp = uint32_t(sliteralbuf.size());
    return ref(kind::StrLit, n);
  }
  // The variable is written when the reference is built, not when the code runs. A case table is
  // built whole before its loop starts, so two cases may share a slot only if they want the same
  // value in it; this is why the tables below spread their operands over different numbers. The
  // same holds for rv, sv and st.
  Ref iv(unsigned n, int16_t v) {
    runtimeintvars[n] = v;
    return ref(kind::IntVar, n);
  }
  Ref rv(unsigned n, float v) {
    runtimedvars[n] = v;
    return ref(kind::RealVar, n);
  }
  Ref sv(unsigned n, const std::string& s) {
    putstring(n, s.data(), uint32_t(s.size()));
    return ref(kind::StrVar, n);
  }
  Ref st(unsigned n, const std::string& s) {  // a string temporary holding s
    stringtosv(0, kind::Function, 0, n, 0, s.data(), uint32_t(s.size()));
    return ref(kind::StrTemp, n);
  }
  // Arguments follow the function number directly, each complete with its own arguments, and no
  // count is stored. LEFT$("abc", 2) thus takes 3 + 3 + 3 = 9 bytes, and a nested call simply lies
  // inside the outer one.
  static Ref fn(unsigned number, std::vector<Ref> args = {}) {
    Ref r = ref(kind::Function, number);
    for (auto& a : args) r.bytes.insert(r.bytes.end(), a.bytes.begin(), a.bytes.end());
    return r;
  }

  // Place code at offset 0: an expression of records, then the value reference.
  struct Rec {
    uint8_t op, mode, r;
    Ref a, b;
  };
  // Writes a zero byte, the records, the end mark, the value reference and a marker byte. With
  // plain operands a record takes 9 bytes, so one record gives 1 + 9 + 1 + 3 = 14 bytes and end_
  // is 14. Only the front of the code area is overwritten: bytes of a longer, earlier expression
  // may remain behind the marker.
  void place(const std::vector<Rec>& recs, const Ref& value) {
    std::vector<uint8_t> c = {0};
    for (auto& x : recs) {
      c.insert(c.end(), {x.op, x.mode, x.r});
      c.insert(c.end(), x.a.bytes.begin(), x.a.bytes.end());
      c.insert(c.end(), x.b.bytes.begin(), x.b.bytes.end());
    }
    c.push_back(kEndRecords);
    c.insert(c.end(), value.bytes.begin(), value.bytes.end());
    c.push_back(0xEE);  // marks where the expression should end
    std::copy(c.begin(), c.end(), runtime.begin());
    end_ = uint16_t(c.size() - 1);
    runpoint = 0;
  }
  // Call it after the result has been fetched, so that bytes read by the getter count as well as
  // those read by evaluate().
  void expectConsumed() { EXPECT_EQ(runpoint, end_); }

  double dval(const Ref& r) {
    place({}, r);
    evaluate(0);
    double d = getdresult();
    expectConsumed();
    return d;
  }
  std::string sval(const Ref& r) {
    place({}, r);
    evaluate(0);
    char buf[kTextBuf];
    uint32_t len = 9999;
    getstringresult(buf, &len);
    expectConsumed();
    EXPECT_EQ(buf[len], 0);
    // Built from the length, not up to the first zero, because a result may contain zero bytes, as
    // STRING$(2, "") does.
    return std::string(buf, len);
  }
  // Run code, return the exit status of the run it ends (-1 if it goes on).
  template <class F>
  int status(F f) {
    try {
      f();
    } catch (const RunEnd& e) {
      // The run ends by an exception, so globals keep the state they had at the throw;
      // MalformedCodeEndsTheRun looks at runpoint afterwards.
      return e.status;
    }
    return -1;
  }

  uint16_t end_ = 0;
};

// The mode byte of a record: integer or real arithmetic.
enum : uint8_t { I = 1, R = 0 };
// Codes of the operators that have no single character; the others use their ASCII character.
constexpr uint8_t kOr = 216, kGe = 217, kAnd = 218, kLe = 219, kNe = 220;

// Marks temporary 3 in both temporary areas and expects the marks untouched, since a bare operand
// needs no temporary. A real fetched as an integer is cut, not rounded: 3.99 gives 3.
TEST_F(Expr, NoRecordsDeliverTheOperandAndTouchNoTemporary) {
  istatementarea[3] = 11;
  statementarea[3] = 1.5;
  EXPECT_EQ(dval(rv(2, 2.5f)), 2.5);
  place({}, ic(-7));
  evaluate(0);
  EXPECT_EQ(getintresult(), -7);
  place({}, rc(3.99f));
  evaluate(0);
  EXPECT_EQ(getintresult(), 3);
  EXPECT_EQ(sval(lit("")), "");
  EXPECT_EQ(istatementarea[3], 11);
  EXPECT_EQ(statementarea[3], 1.5);
}

// Integer mode works in 16 bits and wraps: 300 * 300 = 90000, less 65536 is 24464. Here / divides
// like \, cutting toward zero (-7 / 2 is -3), and a relation gives -1 for true and 0 for false.
TEST_F(Expr, IntegerMode) {
  struct Case {
    uint8_t op;
    int16_t a, b, want;
  } cases[] = {
      {'+', 32767, 1, -32768}, {'-', -32768, 1, 32767}, {'*', 300, 300, 24464}, {'\\', 7, -2, -3},
      {'/', -7, 2, -3},        {'/', -32768, -1, -32768}, {'<', -1, 0, -1},      {'>', -1, 0, 0},
      {'=', 5, 5, -1},         {kGe, 5, 5, -1},           {kLe, 6, 5, 0},        {kNe, 6, 5, -1},
      {kOr, 12, 3, 15},        {kAnd, 12, 6, 4},
  };
  for (auto& c : cases) {
    SetUp();
    place({{c.op, I, 4, iv(0, c.a), ic(c.b)}}, ref(kind::IntTemp, 4));
    evaluate(0);
    EXPECT_EQ(getintresult(), c.want) << c.a << " " << char(c.op) << " " << c.b;
    expectConsumed();
  }
  // The power is the exception in integer mode: it fills both temporaries. 2 ^ 15 is 32768 as a
  // double, but wraps to -32768 in the integer one.
  place({{'^', I, 2, ic(2), ic(15)}}, ref(kind::DblTemp, 2));
  evaluate(0);
  EXPECT_EQ(getdresult(), 32768.0);
  EXPECT_EQ(istatementarea[2], -32768);
}

// In real mode the operand kinds, and even their order, decide which temporary gets the result. rv
// 2.5 * iv 3 goes to the integer one and is cut to 7, while iv 3 * rv 2.5 goes to the double one
// as 7.5. The code that reads the value must name the right kind, so a change of placement would
// make it read a stale temporary.
TEST_F(Expr, RealModeResultPlacement) {
  struct Case {
    const char* what;
    uint8_t op;
    Ref a, b;
    bool integer;
    double want;
  } cases[] = {
      {"iv 7 / iv 2", '/', iv(0, 7), iv(1, 2), true, 3},
      {"iv 7 / ic 2", '/', iv(0, 7), ic(2), false, 3.5},
      {"ic 2 + ic 3", '+', ic(2), ic(3), true, 5},
      {"ic 2 + rc 3", '+', ic(2), rc(3), false, 5},
      {"rv 2.5 * iv 3", '*', rv(0, 2.5f), iv(2, 3), true, 7},
      {"iv 3 * rv 2.5", '*', iv(3, 3), rv(1, 2.5f), false, 7.5},
      {"iv 7 - iv 9", '-', iv(4, 7), iv(5, 9), true, -2},
      {"iv 7 - ic 9", '-', iv(4, 7), ic(9), false, -2},
      {"rv 7.9 \\ rc 2", '\\', rv(2, 7.9f), rc(2), true, 3},
      {"rc 1.5 < rc 2", '<', rc(1.5f), rc(2), true, -1},
      {"rc 1.5 >= rc 2", kGe, rc(1.5f), rc(2), true, 0},
      {"rv 12.7 OR ic 3", kOr, rv(3, 12.7f), ic(3), true, 15},
      {"rc 2 ^ rc 0.5", '^', rc(2), rc(0.5f), false, std::sqrt(2.0)},
      {"ic 1 + iv 32767 wraps", '+', ic(1), iv(6, 32767), true, -32768},
  };
  for (auto& c : cases) {
    // Both temporaries get a value that no case expects; after the run the one not chosen must
    // still hold it.
    istatementarea[7] = 1234;
    statementarea[7] = 1234;
    place({{c.op, R, 7, c.a, c.b}}, ref(c.integer ? kind::IntTemp : kind::DblTemp, 7));
    evaluate(0);
    EXPECT_DOUBLE_EQ(getdresult(), c.want) << c.what;
    EXPECT_EQ(c.integer ? statementarea[7] : istatementarea[7], 1234) << c.what << ": other temporary written";
    expectConsumed();
  }
}

// Integer and string array elements as operands: where results land, and
// string order read from the array space.
TEST_F(Expr, ArrayElementOperands) {
  freespace.assign(1000, 0);
  maxfreespace = 1000;
  // Unlike place(), this adds no leading zero, end mark or marker: the routines called below read
  // their operands directly from runpoint. It leaves end_ alone, so expectConsumed() has no
  // meaning after it.
  auto place_at0 = [](const std::vector<uint8_t>& code) {
    std::copy(code.begin(), code.end(), runtime.begin());
    runpoint = 0;
  };
  // An element reference goes on after its three bytes with the subscript list, here a byte 1 and
  // one integer constant.
  auto elem = [this](int k, unsigned a, int16_t i) {
    Ref r = ref(k, a), s = ic(i);
    r.bytes.push_back(1);
    r.bytes.insert(r.bytes.end(), s.bytes.begin(), s.bytes.end());
    return r;
  };
  for (int k : {kind::IntElem, kind::StrElem}) {  // DIM A%(5): array 0; DIM A$(5): array 1
    Ref five = ic(5);
    // The bound is an expression without records, laid out as place() does it: 0, the end mark,
    // then the value reference.
    std::vector<uint8_t> code = {uint8_t(k), 0, uint8_t(k == kind::StrElem), 1, 0, kEndRecords};
    code.insert(code.end(), five.bytes.begin(), five.bytes.end());
    place_at0(code);
    rtdim();
  }
  uint32_t at = 0;
  const int16_t ints[] = {0, 7, 2};
  for (int16_t i = 1; i <= 2; ++i) {
    Ref e = elem(kind::IntElem, 0, i);
    // pointtoarrayelement takes kind and array number as arguments and reads only the subscript
    // list from the code, so the first three bytes of the reference are left out.
    place_at0({e.bytes.begin() + 3, e.bytes.end()});
    pointtoarrayelement(&at, kind::IntElem, 0);
    pokeint(at, ints[i]);
  }
  const char* strs[] = {"", "ab", "abcdefgh", "abcdefgi"};
  // Starts at 1: string element 0 is never stored and must read as empty, which the last case
  // below checks.
  for (int16_t i = 1; i <= 3; ++i) {
    Ref e = elem(kind::StrElem, 1, i);
    place_at0({e.bytes.begin() + 3, e.bytes.end()});
    pointtoarrayelement(&at, kind::StrElem, 1);
    putastring(strs[i], uint32_t(std::strlen(strs[i])), at);
  }
  // The table gives the element kinds as plain numbers: 7 with integer array 0 (ie) and 5 with
  // string array 1 (se).
  struct Case {
    const char* what;
    uint8_t op;
    Ref a, b;
    bool integer;
    double want;
  } cases[] = {
      {"ie 7 * ie 2", '*', elem(7, 0, 1), elem(7, 0, 2), true, 14},
      {"iv 3 * ie 2", '*', iv(0, 3), elem(7, 0, 2), false, 6},
      {"ie 7 - iv 3", '-', elem(7, 0, 1), iv(0, 3), true, 4},
      {"ie 7 / ie 2", '/', elem(7, 0, 1), elem(7, 0, 2), true, 3},
      {"ie 7 + ic 2", '+', elem(7, 0, 1), ic(2), true, 9},
      {"ie 7 * rv 0.5", '*', elem(7, 0, 1), rv(1, 0.5f), false, 3.5},
      {"se ab = lit ab", '=', elem(5, 1, 1), lit("ab"), true, -1},
      {"se abcdefgh < se abcdefgi", '<', elem(5, 1, 2), elem(5, 1, 3), true, -1},
      {"st abcdefgi > se abcdefgh", '>', st(3, "abcdefgi"), elem(5, 1, 2), true, -1},
      {"MID$ = se", '=', fn(104, {lit("xabcdefgh"), ic(2), ic(8)}), elem(5, 1, 2), true, -1},
      {"se empty < lit", '<', elem(5, 1, 0), lit("a"), true, -1},
  };
  for (auto& c : cases) {
    istatementarea[7] = 1234;
    statementarea[7] = 1234;
    place({{c.op, R, 7, c.a, c.b}}, ref(c.integer ? kind::IntTemp : kind::DblTemp, 7));
    evaluate(0);
    EXPECT_DOUBLE_EQ(getdresult(), c.want) << c.what;
    EXPECT_EQ(c.integer ? statementarea[7] : istatementarea[7], 1234) << c.what << ": other temporary written";
    expectConsumed();
  }
}

TEST_F(Expr, DivisionByZero) {
  // Untrapped: the run ends with 1005.
  place({{'/', R, 0, rc(1), rc(0)}}, ref(kind::DblTemp, 0));
  EXPECT_EQ(status([] { evaluate(0); }), 1005);
  // Trapped: 0 in the result temporary, the next record still runs.
  struct Case {
    uint8_t op, mode;
    Ref a, b;
    int k;
  } cases[] = {
      {'/', R, rc(1), rc(0), kind::DblTemp},   {'/', R, iv(0, 1), iv(1, 0), kind::IntTemp},
      {'\\', R, rc(1), rc(0.5f), kind::IntTemp}, {'\\', I, ic(1), ic(0), kind::IntTemp},
      {'/', I, ic(1), ic(0), kind::IntTemp},
  };
  for (auto& c : cases) {
    debuglevel = 5;
    // Real variable 0 receives the number of a trapped error; clearing it keeps the number of the
    // previous case from passing for this one.
    runtimedvars[0] = 0;
    // Both kinds of temporary 1 start at 99, so reading 0 below proves that the trap wrote the
    // result.
    istatementarea[1] = statementarea[1] = 99;
    // The second record shows that execution went on after the error: 4 + 5 must arrive in integer
    // temporary 2.
    place({{c.op, c.mode, 1, c.a, c.b}, {'+', I, 2, ic(4), ic(5)}}, ref(c.k, 1));
    evaluate(0);
    EXPECT_EQ(getdresult(), 0.0);
    EXPECT_EQ(istatementarea[2], 9);
    EXPECT_EQ(runtimedvars[0], 1005.0f);
  }
}

TEST_F(Expr, MalformedCodeEndsTheRun) {
  // Records that never reach the end mark (the code area is zeros).
  runpoint = 0;
  EXPECT_EQ(status([] { evaluate(0); }), int(err::ExprRunaway));
  // With code loaded, the reading stops at once past its end (runpointmax),
  // not after the whole 64 KiB area: the next record starting beyond it.
  runtime[0] = 0;
  runpointmax = 40;
  runpoint = 0;
  EXPECT_EQ(status([] { evaluate(0); }), int(err::ExprRunaway));
  EXPECT_GT(runpoint, 40u);
  // The limit is checked between records, and a record with two plain operands is 3 + 3 + 3 = 9
  // bytes long, so the reading may pass the limit by one record at most.
  EXPECT_LE(runpoint, 40u + 9u);
  // An expression that ends just at the limit is still read.
  place({{'+', I, 2, ic(4), ic(5)}}, ref(kind::IntTemp, 2));
  // The zero byte is at offset 0, the record at 1 to 9 and the end mark at 10, exactly on the
  // limit. The value reference at 11 to 13 lies beyond it and must still be read.
  runpointmax = 10;
  evaluate(0);
  EXPECT_EQ(getintresult(), 9);
  // The nested calls below take far more than 10 bytes of code, so the limit has to be lifted
  // again.
  runpointmax = kCodeSpace;
  // Function calls nested beyond the limit; just below it they work.
  Ref call = ic(65);
  // Wraps CHR$ and ASC around each other: CHR$(65) is "A" and ASC("A") is 65 again. The outermost
  // call must be ASC for dval() to get a number, which needs kMaxNesting to be even.
  for (unsigned i = 0; i < kMaxNesting; ++i) call = fn(i % 2 ? 1 : 101, {call});
  EXPECT_EQ(dval(call), 65);
  // One more level, this time CHR$, so the result is a string and sval() has to fetch it.
  call = fn(101, {call});
  EXPECT_EQ(status([&] { sval(call); }), int(err::Nesting));
}

// Strings are ordered by length first and by their bytes only when the lengths are equal: "B" is
// less than "AA". Bytes count as unsigned, so "\xC8" is not less than "A".
TEST_F(Expr, StringRelationsAndConcatenation) {
  struct Case {
    uint8_t op;
    const char *a, *b;
    int16_t want;
  } cases[] = {
      {'=', "B", "AA", 0}, {'<', "B", "AA", -1}, {'>', "AA", "B", -1}, {kNe, "abc", "abc", 0},
      {kLe, "abc", "abd", -1}, {'<', "\xC8", "A", 0}, {'=', "", "", -1},
  };
  for (auto& c : cases) {
    // Must come before sv() and lit() below, since it empties the tables they fill.
    SetUp();
    place({{c.op, R, 3, sv(1, c.a), lit(c.b)}}, ref(kind::IntTemp, 3));
    evaluate(0);
    EXPECT_EQ(getintresult(), c.want) << c.a << " " << c.op << " " << c.b;
  }
  place({{'+', R, 5, lit("abc"), sv(2, "defg")}}, ref(kind::StrTemp, 5));
  evaluate(0);
  char buf[kTextBuf];
  uint32_t len = 0;
  getstringresult(buf, &len);
  EXPECT_EQ(std::string(buf, len), "abcdefg");
  // A record whose own result temporary is one of its operands.
  st(6, "12345678");
  // The first record makes "123456789" in temporary 6 from that temporary's own old value, the
  // second puts "<" in front of it. Each must read its operand before overwriting it.
  place({{'+', R, 6, ref(kind::StrTemp, 6), lit("9")}, {'+', R, 6, lit("<"), ref(kind::StrTemp, 6)}},
        ref(kind::StrTemp, 6));
  evaluate(0);
  getstringresult(buf, &len);
  EXPECT_EQ(std::string(buf, len), "<123456789");
}

// ts = "lit" + ts appends the temporary's value from before the record, short
// form and chain alike (copying the literal into ts first and then appending
// ts would append the literal to itself).
TEST_F(Expr, ConcatenationIntoTheTemporaryItReads) {
  // An empty, a short and a chained old value. With "ab" the right result is "<<ab"; copying the
  // literal first would give "<<<<".
  for (const std::string old : {"", "ab", "a value of some length, in a chain of blocks"}) {
    st(7, old);
    place({{'+', R, 7, lit("<<"), ref(kind::StrTemp, 7)}}, ref(kind::StrTemp, 7));
    evaluate(0);
    char buf[kTextBuf];
    uint32_t len = 0;
    getstringresult(buf, &len);
    EXPECT_EQ(std::string(buf, len), "<<" + old);
    expectConsumed();
  }
}

// The result is 0 for equal strings, 1 when the first sorts before the second and 2 when it sorts
// after it, by length first and then by unsigned bytes, as the relations above need it.
TEST_F(Expr, CompareString) {
  struct Case {
    std::string a, b;
    int want;
  } cases[] = {
      {"B", "AA", 1}, {"AA", "B", 2}, {"abc", "abd", 1}, {"\xC8", "A", 2}, {"", "", 0}, {"", "x", 1},
      {"same string, in chains", "same string, in chains", 0},
  };
  for (auto& c : cases) {
    Ref a = st(0, c.a), b = lit(c.b);
    EXPECT_EQ(comparestring(a.kind(), a.num(), b.kind(), b.num(), 0, 0, nullptr, nullptr, 0, 0), c.want)
        << c.a << " / " << c.b;
  }
  sv(3, "ab");  // short form against a chain
  // Temporary 1 must keep "ab" to the end of the test: the comparison with a function result and
  // the last two range checks use it as their valid operand.
  st(1, "ab");
  EXPECT_EQ(comparestring(kind::StrVar, 3, kind::StrTemp, 1, 0, 0, nullptr, nullptr, 0, 0), 0);
  // Whole strings beyond the 2048 that getdata delivers.
  std::string x(3000, 'q'), y = x;
  // The only difference is at character 2500, so a comparison that stopped after 2048 characters
  // would call the strings equal.
  y[2499] = 'r';
  st(2, x);
  st(3, x);
  st(4, y);
  EXPECT_EQ(comparestring(kind::StrTemp, 2, kind::StrTemp, 3, 0, 0, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(comparestring(kind::StrTemp, 2, kind::StrTemp, 4, 0, 0, nullptr, nullptr, 0, 0), 1);
  EXPECT_EQ(comparestring(kind::StrTemp, 4, kind::StrTemp, 2, 0, 0, nullptr, nullptr, 0, 0), 2);
  // A function result from its buffer.
  EXPECT_EQ(comparestring(kind::Function, 101, kind::StrTemp, 1, 0, 0, "ab", nullptr, 2, 0), 0);
  // Descriptors outside their tables.
  EXPECT_EQ(status([] { comparestring(kind::StrTemp, 999, kind::StrTemp, 1, 0, 0, nullptr, nullptr, 0, 0); }), 517);
  // The status tells which operand was bad: 517 and 518 for a temporary or a variable on the first
  // side, 519 and 520 for the same on the second.
  EXPECT_EQ(status([] { comparestring(kind::StrVar, 999, kind::StrTemp, 1, 0, 0, nullptr, nullptr, 0, 0); }), 518);
  EXPECT_EQ(status([] { comparestring(kind::StrTemp, 1, kind::StrTemp, 999, 0, 0, nullptr, nullptr, 0, 0); }), 519);
  EXPECT_EQ(status([] { comparestring(kind::StrTemp, 1, kind::StrVar, 999, 0, 0, nullptr, nullptr, 0, 0); }), 520);
}

// Counts and positions may be fractions or out of range. LEFT$ with 2.9 takes 2 characters, but
// RIGHT$("abcde", 2.5) is "cd": the start 5 - 2.5 = 2.5 is cut to offset 2, and 2 characters are
// taken from there. MID$ from position 0 with count 2 covers positions 0 and 1, of which only 1
// exists, hence "a".
TEST_F(Expr, StringFunctions) {
  // CHR$ keeps the low byte of the whole number: 321 - 256 is 65, "A", and -1 gives 255.
  struct Case {
    const char* what;
    Ref call;
    std::string want;
  } cases[] = {
      {"CHR$(65.9)", fn(101, {rc(65.9f)}), "A"},
      {"CHR$(321)", fn(101, {ic(321)}), "A"},
      {"CHR$(-1)", fn(101, {ic(-1)}), "\xFF"},
      {"LEFT$ 5", fn(103, {lit("abc"), ic(5)}), "abc"},
      {"LEFT$ 0", fn(103, {lit("abc"), ic(0)}), ""},
      {"LEFT$ 2.9", fn(103, {lit("abc"), rc(2.9f)}), "ab"},
      {"LEFT$ -1", fn(103, {lit("abc"), ic(-1)}), ""},
      {"RIGHT$ 2", fn(102, {lit("abcde"), ic(2)}), "de"},
      {"RIGHT$ 9", fn(102, {lit("abcde"), ic(9)}), "abcde"},
      {"RIGHT$ 2.5", fn(102, {lit("abcde"), rc(2.5f)}), "cd"},
      {"MID$ 3,2", fn(104, {lit("abcdef"), ic(3), ic(2)}), "cd"},
      {"MID$ 5,10", fn(104, {lit("abcdef"), ic(5), ic(10)}), "ef"},
      {"MID$ 7,1", fn(104, {lit("abcdef"), ic(7), ic(1)}), ""},
      {"MID$ 0,2", fn(104, {lit("abcdef"), ic(0), ic(2)}), "a"},
      {"MID$ 9,2", fn(104, {lit("abcdef"), ic(9), ic(2)}), ""},
      {"MID$ 1e30,2", fn(104, {lit("abcdef"), rc(1e30f), ic(2)}), ""},
      {"MID$ -1e30,1e30", fn(104, {lit("abcdef"), rc(-1e30f), rc(1e30f)}), ""},
      {"RIGHT$ -1e30", fn(102, {lit("abc"), rc(-1e30f)}), ""},
      {"RIGHT$ -1e30 of empty", fn(102, {lit(""), rc(-1e30f)}), ""},
      {"LEFT$ 1e30", fn(103, {lit("abc"), rc(1e30f)}), "abc"},
      {"MID$ of MID$", fn(104, {fn(104, {lit("abcdef"), ic(2), ic(4)}), ic(2), ic(2)}), "cd"},
      {"UCASE$", fn(113, {lit("aZz{`\xE4q")}), "AZZ{`\xE4Q"},
      {"STR$ 5", fn(105, {ic(5)}), " 5"},
      {"STR$ iv -32768", fn(105, {iv(0, -32768)}), "-32768"},
      {"STR$ long 100000", fn(105, {lc(100000)}), " 100000"},
      {"STR$ 2.5", fn(105, {rc(2.5f)}), " 2.5"},
      {"STR$ -0.1", fn(105, {rc(-0.1f)}), "-0.1"},
      {"STR$ -1e-7", fn(105, {rc(-1e-7f)}), "-0"},
      {"STR$ -0", fn(105, {rc(-0.0f)}), " -0"},  // 0 or more: the blank; %f keeps the sign, as PRINT does
      {"STR$ 1e6 real", fn(105, {rc(1e6f)}), " 1000000"},
      {"STRING$ 3 xyz", fn(106, {ic(3), lit("xyz")}), "xxx"},
      {"STRING$ 3 67", fn(106, {ic(3), ic(67)}), "CCC"},
      {"STRING$ -1", fn(106, {ic(-1), ic(67)}), ""},
      {"STRING$ 2 empty", fn(106, {ic(2), lit("")}), std::string(2, '\0')},
      {"SPACE$ 3.7", fn(107, {rc(3.7f)}), "   "},
  };
  for (auto& c : cases) EXPECT_EQ(sval(c.call), c.want) << c.what;
  // Slices read straight from chains and short forms, across block boundaries.
  std::string alpha = "abcdefghijklmnopqrstuvwxyz", big(2100, 'x');
  // The digits take positions 2041 to 2048, the last ones that are delivered of a longer string.
  // MID$ from 2041 therefore ends with them although 20 characters are asked for, and RIGHT$
  // counts back from 2048, not from the real end at 2100.
  big.replace(2040, 8, "12345678");
  struct Slice {
    Ref call;
    std::string want;
  } slices[] = {
      {fn(104, {sv(1, alpha), ic(5), ic(8)}), "efghijkl"},
      {fn(102, {st(2, alpha), ic(7)}), "tuvwxyz"},
      {fn(103, {sv(3, alpha), ic(13)}), "abcdefghijklm"},
      {fn(104, {sv(4, "ab"), ic(2), ic(1)}), "b"},
      {fn(104, {st(5, big), ic(2041), ic(20)}), "12345678"},
      {fn(102, {st(5, big), ic(3)}), "678"},
      {fn(101, {fn(1, {sv(1, alpha)})}), "a"},
  };
  for (auto& c : slices) EXPECT_EQ(sval(c.call), c.want);
  EXPECT_EQ(sval(fn(104, {lit("abc"), ic(1), ic(5000)})), "abc");
  // A count above the limit is cut to kMaxString and raises no error.
  EXPECT_EQ(sval(fn(106, {ic(5000), ic(65)})).size(), kMaxString);
  // STR$ of 1/3 from a double temporary.
  statementarea[1] = 1.0 / 3;
  EXPECT_EQ(sval(fn(105, {ref(kind::DblTemp, 1)})), " 0.333333");
  // Zeros inside the fraction stay; a fraction that prints as zeros goes with its point.
  for (auto c : {std::pair<double, const char*>{100.05, " 100.05"}, {1e-7, " 0"}, {-20.0000001, "-20"}}) {
    // Six decimals are printed and then shortened: -20.0000001 becomes "-20.000000" and loses its
    // point and fraction, but not the zero of 20.
    statementarea[1] = c.first;
    EXPECT_EQ(sval(fn(105, {ref(kind::DblTemp, 1)})), c.second);
  }
  EXPECT_EQ(sval(fn(2)), "");  // a number that calls nothing
}

// Numeric results of string functions. Only the first 2048 characters of a string count, so LEN of
// 2100 characters is 2048 and INSTR does not find a Q at position 2049. VAL delivers single
// precision, which is why the long numbers are expected as floats: 16777217 comes back as
// 16777216. INSTR with an empty search string returns its start as given, 2.7 included.
TEST_F(Expr, NumericStringFunctions) {
  std::string big(2100, 'z');
  struct Case {
    const char* what;
    Ref call;
    double want;
  } cases[] = {
      {"LEN", fn(5, {lit("hello")}), 5},
      {"LEN of 2100-character temporary", fn(5, {st(9, big)}), 2048},
      {"LEN pixels", fn(36, {lit("hello")}), 40},
      {"ASC 200", fn(1, {lit("\xC8")}), 200},
      {"VAL 12abc", fn(11, {lit("12abc")}), 12},
      {"VAL empty", fn(11, {lit("")}), 0},
      {"VAL 1E3", fn(11, {lit("1E3")}), 1000},
      {"VAL  -2.5e-1x", fn(11, {lit(" \t-2.5e-1x")}), -0.25},
      {"VAL 0x1A", fn(11, {lit("0x1A")}), 0},
      {"VAL inf", fn(11, {lit("inf")}), 0},
      {"VAL 3e", fn(11, {lit("3e")}), 3},
      // Whole numbers, converted without strtod up to 15 digits: the same floats.
      {"VAL +12", fn(11, {lit("+12")}), 12},
      {"VAL 007x", fn(11, {lit(" 007x")}), 7},
      {"VAL 12.", fn(11, {lit("12.")}), 12},
      {"VAL 15 digits", fn(11, {lit("-123456789012345")}), double(-123456789012345.0f)},
      {"VAL 16 digits", fn(11, {lit("9007199254740993")}), double(9007199254740993.0f)},
      {"VAL 20 digits", fn(11, {lit("99999999999999999999")}), double(float(99999999999999999999.0))},
      {"VAL 16777217", fn(11, {lit("16777217")}), double(16777217.0f)},
      {"INSTR at 2048 of a long temporary", fn(23, {st(7, std::string(2047, 'z') + "QzQ"), lit("Q")}), 2048},
      {"INSTR past 2048 of a long temporary", fn(23, {st(6, std::string(2048, 'z') + "Q"), lit("Q")}), 0},
      {"INSTR bc", fn(23, {lit("abcabc"), lit("bc")}), 2},
      {"INSTR 3 bc", fn(22, {ic(3), lit("abcabc"), lit("bc")}), 5},
      {"INSTR cd", fn(23, {lit("abcabc"), lit("cd")}), 0},
      {"INSTR abcd in abc", fn(23, {lit("abc"), lit("abcd")}), 0},
      {"INSTR 2.7 empty", fn(22, {rc(2.7f), lit("abc"), lit("")}), double(2.7f)},
      {"INSTR 0 start", fn(22, {ic(0), lit("abc"), lit("a")}), 1},
      {"INSTR past end", fn(22, {ic(9), lit("abc"), lit("a")}), 0},
  };
  // LEN in pixels multiplies by the character width: 5 characters of 8 pixels make 40. Setting it
  // here is early enough, as the table holds only code bytes and the calls run in the loop.
  charxsize = 8;
  for (auto& c : cases) EXPECT_EQ(dval(c.call), c.want) << c.what;

  place({}, fn(1, {lit("")}));
  // ASC of an empty string is an error. Both steps are inside, so the check holds whether
  // evaluating or fetching raises it.
  EXPECT_EQ(status([this] {
              evaluate(0);
              getdresult();
            }),
            1004);
  debuglevel = 5;
  EXPECT_EQ(dval(fn(1, {lit("")})), 0);
  EXPECT_EQ(runtimedvars[0], 1004.0f);
  debuglevel = 0;
  // -0 and +0 compare equal, so only the sign bit shows that VAL keeps the minus.
  EXPECT_TRUE(std::signbit(dval(fn(11, {lit(" -0")}))));
  EXPECT_FALSE(std::signbit(dval(fn(11, {lit("+0")}))));
}

// MID$ as a statement overwrites characters and never changes the length of the target. It
// replaces as many as the count, the new text and the rest of the target all allow: at 5 with
// count 9, "XYZ" gives "abcdXY". Position and count are cut to whole numbers, and a position of 0
// or beyond the end leaves the string as it was.
TEST_F(Expr, MidStatement) {
  struct Case {
    float pos, count;
    std::string repl, want;
  } cases[] = {
      {2, 3, "XY", "aXYdef"}, {7, 1, "X", "abcdef"}, {5, 9, "XYZ", "abcdXY"},
      {1, 1, "XYZ", "Xbcdef"}, {0, 2, "XY", "abcdef"}, {2.9f, 2.5f, "XYZ", "aXYdef"},
      {1, 0.5f, "XYZ", "abcdef"},
  };
  for (auto& c : cases) {
    // Restores the target, which the previous case may have changed.
    sv(4, "abcdef");
    // The code holds the target, the start and the count; the new text is passed to rtsmid as
    // arguments. There is no expression frame around them, so runpoint must stop exactly at the
    // end of these bytes.
    std::vector<uint8_t> code = ref(kind::StrVar, 4).bytes;
    for (const Ref& r : {rc(c.pos), rc(c.count)})
      code.insert(code.end(), r.bytes.begin(), r.bytes.end());
    std::copy(code.begin(), code.end(), runtime.begin());
    runpoint = 0;
    rtsmid(c.repl.data(), uint32_t(c.repl.size()));
    EXPECT_EQ(runpoint, code.size());
    EXPECT_EQ(sval(ref(kind::StrVar, 4)), c.want) << c.pos << "," << c.count << " " << c.repl;
  }
}

TEST_F(Expr, MidStatementOnArrayElementStoresTheElementItRead) {
  freespace.assign(1000, 0);
  maxfreespace = 1000;
  // DIM A$(5), then A$(2) = "abcdef".
  std::vector<uint8_t> code = {uint8_t(kind::StrElem), 0, 0, 1, 0, kEndRecords};
  Ref five = ic(5), two = ic(2), three = ic(3);
  code.insert(code.end(), five.bytes.begin(), five.bytes.end());
  std::copy(code.begin(), code.end(), runtime.begin());
  runpoint = 0;
  rtdim();
  Ref elem = ref(kind::StrElem, 0);
  elem.bytes.push_back(1);
  elem.bytes.insert(elem.bytes.end(), two.bytes.begin(), two.bytes.end());
  std::copy(elem.bytes.begin(), elem.bytes.end(), runtime.begin());
  runpoint = 3;  // the subscript list
  uint32_t at = 0;
  // Finds the place of A$(2) in the array space, so the start value can be stored without running
  // an assignment.
  pointtoarrayelement(&at, kind::StrElem, 0);
  putastring("abcdef", 6, at);
  // MID$(A$(2), 3, 9) = "XYZ": target with its subscripts once, then start and count.
  code = elem.bytes;
  for (const Ref& r : {three, ic(9)}) code.insert(code.end(), r.bytes.begin(), r.bytes.end());
  std::copy(code.begin(), code.end(), runtime.begin());
  runpoint = 0;
  // The count of 9 is limited by the three new characters: positions 3 to 5 of "abcdef" are
  // replaced, giving "abXYZf".
  rtsmid("XYZ", 3);
  EXPECT_EQ(runpoint, code.size());
  EXPECT_EQ(sval(elem), "abXYZf");
}

// Function 3 is INT, 25 FIX and 24 ABS. INT rounds down and FIX toward zero, so -0.5 gives -1 and
// 0. INT also wraps at 16 bits: 40000 - 65536 is -25536. The literal 2.9999999f is already 3 as a
// float, while 0.99999994f really is below 1 and INT still gives 1. ABS has no such range: 100000
// stays.
TEST_F(Expr, IntFixAbs) {
  struct Case {
    unsigned f;
    float x, want;
  } cases[] = {
      {3, 2.5f, 2},          {3, -2.5f, -3},       {3, -2, -2},           {3, 2.9999999f, 3},
      {3, 0, 0},             {3, -0.5f, -1},       {3, 0.99999994f, 1},  {3, 32767.5f, 32767},
      {3, 32768, -32768},    {3, 40000, -25536},   {25, -0.5f, 0},       {25, 3, 3},
      {25, -2.7f, -2},       {25, 2.7f, 2},        {24, -3.25f, 3.25f},  {24, 100000, 100000},
  };
  for (auto& c : cases) EXPECT_EQ(dval(fn(c.f, {rc(c.x)})), c.want) << c.f << "(" << c.x << ")";
}

TEST_F(Expr, RndSequenceFromSeedOne) {
  const int raw[] = {346, 130, 10982};
  // The raw 15-bit numbers are divided by 32767 as doubles and then rounded to float; the expected
  // value must go the same way to be equal to the last bit.
  for (int r : raw) EXPECT_EQ(dval(fn(15)), double(float(float(r) / 32767.0)));
  reset_expr();
  EXPECT_NEAR(dval(fn(15)), 0.0105594, 1e-7);

  // RANDOMIZE: the expression is consumed, then the seed is the low 16 bits
  // of the calendar time in seconds.
  auto first = [](uint32_t seed) {
    // The generator's step, repeated here to predict the first number after a seed. Seed 1 gives
    // 22695478, whose upper half is 346, the first raw number above.
    seed = seed * 22695477u + 1u;
    return double(float(float((seed >> 16) & 0x7FFF) / 32767.0));
  };
  // Moves the sequence on, so the number after RANDOMIZE can only match if the seed was really
  // replaced.
  for (int i = 0; i < 5; ++i) dval(fn(15));
  // The clock is read before and after, because the second may change while rtrandomize runs;
  // either seed is accepted below.
  uint32_t before = pc::calendar_seconds();
  place({{'+', R, 0, rc(1), rc(2)}}, ref(kind::DblTemp, 0));
  rtrandomize(33);
  expectConsumed();
  uint32_t after = pc::calendar_seconds();
  double got = dval(fn(15));
  EXPECT_TRUE(got == first(before & 0xFFFF) || got == first(after & 0xFFFF)) << got;
}

// Errors of the mathematical functions. Untrapped, they end the run without a message; trapped,
// they also print the library's diagnostic, which host.err collects.
TEST_F(Expr, MathErrors) {
  zqtest::TestHost host;
  // Untrapped SIN(1e16) ends the run with 2005, and the library says nothing.
  EXPECT_EQ(status([this] { dval(fn(38, {rc(1e16f)})); }), 2005);
  EXPECT_EQ(host.err, "");
  debuglevel = 5;
  // Trapped: the default result, the number in r0, and the library's own
  // diagnostic on standard error, which is the console: on the screen too.
  struct Trig {
    unsigned f;
    const char* diag;
  } trigs[] = {{37, "cos: TLOSS error\n"}, {38, "sin: TLOSS error\n"}, {39, "tan: TLOSS error\n"}};
  for (auto& t : trigs) {
    // Clears the screen, so that each diagnostic appears in row 0 and the cursor ends in row 1.
    pc::reset();
    host.err.clear();
    runtimedvars[0] = 0;
    EXPECT_TRUE(std::isnan(dval(fn(t.f, {rc(1e16f)}))));
    EXPECT_EQ(runtimedvars[0], 2005.0f);
    EXPECT_EQ(host.err, t.diag);
    EXPECT_EQ(zqtest::screen_row(0) + "\n", t.diag);
    EXPECT_EQ(pc::display.row, 1);
  }
  host.err.clear();
  EXPECT_FLOAT_EQ(float(dval(fn(38, {rc(1)}))), std::sin(1.0f));
  // Function 40 is the arctangent: a huge argument is no error for it and gives pi / 2.
  EXPECT_FLOAT_EQ(float(dval(fn(40, {rc(1e30f)}))), float(M_PI / 2));
  EXPECT_EQ(host.err, "");

  // Still with errors trapped. An overflow gives the largest double with the sign of the true
  // result: -10 to the odd power 401 is negative. A negative base is allowed with a whole
  // exponent, so -8 ^ 3 is -512, but not with 1/3.
  struct Case {
    double x, y;
    unsigned err;
    double want;  // NaN: not a number
    const char* diag;
  } cases[] = {
      {0, 0, 2001, 1, "pow: DOMAIN error\n"},          {0, -1, 2001, DBL_MAX, "pow: DOMAIN error\n"},
      {-8, 1.0 / 3, 2001, NAN, "pow: DOMAIN error\n"}, {10, 400, 2003, DBL_MAX, "pow: OVERFLOW error\n"},
      {10, -400, 2004, 0, "pow: UNDERFLOW error\n"},   {-8, 3, 0, -512, ""},
      {2, -1, 0, 0.5, ""},                             {-10, 401, 2003, -DBL_MAX, "pow: OVERFLOW error\n"},
  };
  for (auto& c : cases) {
    runtimedvars[0] = 0;
    host.err.clear();
    double p = powchecked(c.x, c.y);
    // A NaN is unequal even to itself, so it needs its own check.
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(p)) << c.x << "^" << c.y;
    else
      EXPECT_EQ(p, c.want) << c.x << "^" << c.y;
    EXPECT_EQ(runtimedvars[0], float(c.err)) << c.x << "^" << c.y;
    EXPECT_EQ(host.err, c.diag) << c.x << "^" << c.y;
  }
  debuglevel = 7;
  host.err.clear();
  // The same 0 ^ 0 through a record and untrapped: it ends the run with 2001 and prints nothing.
  place({{'^', R, 0, rc(0), rc(0)}}, ref(kind::DblTemp, 0));
  EXPECT_EQ(status([] { evaluate(0); }), 2001);
  EXPECT_EQ(host.err, "");
}

TEST_F(Expr, ClockMemoryAndSystem) {
  pc::DateTime t = pc::dos_now();
  std::string time = sval(fn(108)), date = sval(fn(109));
  pc::DateTime u = pc::dos_now();
  ASSERT_EQ(time.size(), 8u);
  ASSERT_EQ(date.size(), 10u);
  // TIME$ and DATE$ were read between t and u. If the second changed in between, the expected text
  // is not certain and the comparison is left out.
  if (t.second == u.second && t.minute == u.minute) {
    char want[16];
    std::snprintf(want, sizeof want, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    EXPECT_EQ(time, want);
    std::snprintf(want, sizeof want, "%02d/%02d/%04d", t.month, t.day, t.year);
    EXPECT_EQ(date, want);
  }
  double timer = dval(fn(20));
  // The BIOS clock ticks about 18.2 times a second; a tolerance of one second covers the time
  // between the two readings.
  EXPECT_NEAR(timer, pc::bios_ticks() / 18.2, 1.0);

  // What is left once the two pools are taken, in whole paragraphs of at most 16 bits.
  maxfreespace = 60000;
  svdatamax = 65535;
  // After both pools are taken, 40000 * 16 + 15 bytes remain. The 15 do not fill a paragraph and
  // are dropped, leaving 640000. The next two cases hit the bounds: too much memory stops at 65535
  // paragraphs, and less than the pools need gives 0, not a negative number.
  pc::set_free_memory(40000u * 16 + 60000 + 65535 + 15);
  EXPECT_EQ(dval(fn(19)), 640000.0);
  pc::set_free_memory(4000000);
  EXPECT_EQ(dval(fn(19)), 65535.0 * 16);
  pc::set_free_memory(100000);
  EXPECT_EQ(dval(fn(19)), 0.0);
  EXPECT_EQ(dval(fn(21)), 1.0);

  screenmode = 0;
  rightcol = 80;
  bottomrow = 25;
  topcolorf = 15;
  topcolorb = 7;
  imybitx = 640;
  imybity = 480;
  fakemode = 12;
  // Queries 1 and 2 give the screen size, in characters for mode 0 and in pixels for mode 12,
  // while 10 and 11 give pixels even in mode 0. Query 7 is the mode itself, except that 1002
  // reports fakemode. Queries 8 and 12 give 0.
  struct Case {
    int mode, n;
    double want;
  } cases[] = {{0, 1, 80}, {0, 2, 25}, {12, 1, 640}, {12, 2, 480}, {0, 5, 15}, {0, 6, 7},
               {1002, 7, 12}, {9, 7, 9}, {0, 10, 640}, {0, 11, 480}, {0, 8, 0}, {0, 12, 0}};
  for (auto& c : cases) {
    screenmode = c.mode;
    EXPECT_EQ(dval(fn(35, {ic(int16_t(c.n))})), c.want) << c.mode << " " << c.n;
  }
  // The mode is a global; back to text, so the last case's value does not stay behind.
  screenmode = 0;
}

}  // namespace
