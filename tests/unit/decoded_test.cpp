// Statements decoded into compact forms the first time they run: whatever a
// program does, the same as running its code bytes, with every error at the
// same statement and position.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontends/runner.h"
#include "harness.h"
#include "interp/interp.h"
#include "platform/pc.h"
#include "storage/storage.h"
#include "test_host.h"

namespace {

struct Outcome {
  int status = 0;
  std::string out, err;
  uint64_t statements = 0;
  std::vector<int16_t> ints;
  std::vector<uint32_t> reals;  // bits (a NaN equals itself)
  std::vector<uint8_t> arrays;
  std::vector<std::string> strings;  // every string variable's value
  std::string file;  // the bytes of the file a program wrote, when asked for
};

std::string filebytes(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Outcome run(const std::vector<uint8_t>& file, bool decoded, void (*onpoll)(zqtest::TestHost&)) {
  Outcome o;
  zq::decodestatements = decoded;
  zq::poweron();
  {
    zqtest::TestHost host;
    host.on_poll = onpoll;
    try {
      zq::runimage(file.data(), file.size());
    } catch (const zq::RunEnd& end) {
      o.status = end.status;
    }
    o.out = host.out;
    o.err = host.err;
  }
  zq::decodestatements = true;
  o.statements = zq::statementcount;
  o.ints = zq::runtimeintvars;
  o.reals.resize(zq::runtimedvars.size());
  if (!o.reals.empty()) std::memcpy(o.reals.data(), zq::runtimedvars.data(), o.reals.size() * 4);
  o.arrays.assign(zq::freespace.begin(), zq::freespace.begin() + zq::freepointer);
  for (unsigned v = 0; v + 1 < zq::svindexmax; ++v) {
    char buf[zq::kTextBuf];
    double d = 0;
    uint32_t len = 0, pos = 0;
    zq::getdata(zq::kind::StrVar, v, &d, buf, &len, &pos);
    o.strings.emplace_back(buf, len);
  }
  return o;
}

// The program run both ways; everything it left must agree (and the file
// `written` it wrote, when named).
Outcome both(const std::string& source, void (*onpoll)(zqtest::TestHost&) = nullptr,
             const char* written = nullptr) {
  std::vector<uint8_t> file = zqtest::assemble(source);
  Outcome d = run(file, true, onpoll);
  if (written) d.file = filebytes(written), std::remove(written);
  Outcome c = run(file, false, onpoll);
  if (written) c.file = filebytes(written), std::remove(written);
  EXPECT_EQ(d.file, c.file) << source;
  EXPECT_EQ(d.status, c.status) << source;
  EXPECT_EQ(d.out, c.out) << source;
  EXPECT_EQ(d.err, c.err) << source;
  EXPECT_EQ(d.statements, c.statements) << source;
  EXPECT_EQ(d.ints, c.ints) << source;
  EXPECT_EQ(d.reals, c.reals) << source;
  EXPECT_TRUE(d.arrays == c.arrays) << source;
  EXPECT_EQ(d.strings, c.strings) << source;
  return d;
}

}  // namespace

TEST(Decoded, ErrorsInsideDecodedStatements) {
  // Each error comes on a later pass of a loop, in a statement that ran
  // decoded on the passes before.
  struct Case {
    const char* what;
    std::string code;
    int status;
  } cases[] = {
      {"zero divisor in a record",
       "FOR 1, 5, 1, i0, done\nLET {int 0: i0 - 3; int 1: 100 \\ ti0 => ti1}, i1\nNEXT\ndone:\nEND\n", 1005},
      {"zero divisor, trapped: 0 and on",
       "TRAP 5\nFOR 1, 5, 1, i0, done\nLET {int 0: i0 - 3; int 1: 100 / ti0; int 2: ti1 + i2 => ti2}, i2\nNEXT\n"
       "done:\nEND\n",
       0},
      {"zero divisor in an IF",
       "FOR 1, 5, 1, i0, done\nIF {int 0: i0 - 4; int 1: 8 \\ ti0; int 2: ti1 < 0 => ti2}, next\nLET i0, i1\n"
       "next:\nNEXT\ndone:\nEND\n",
       1005},
      {"target element past its bound", "DIM int 0, (4)\nFOR 0, 6, 1, i0, done\nLET i0, ai0[i0]\nNEXT\ndone:\nEND\n", 528},
      {"element operand past its bound",
       "DIM int 0, (4)\nFOR 0, 6, 1, i0, done\nIF {int 0: ai0[i0] = 0 => ti0}, next\nLET 1, i1\nnext:\nNEXT\n"
       "done:\nEND\n",
       528},
      {"negative subscript",
       "DIM int 0, (4)\nLET 2, i1\nFOR 0, 6, 1, i0, done\nLET {int 0: i1 - i0 => ti0}, i2\nLET 9, ai0[i2]\nNEXT\n"
       "done:\nEND\n",
       528},
      {"array made smaller between passes",
       "DIM int 0, (4)\nFOR 0, 2, 1, i0, done\nLET 7, ai0[3]\nDIM int 0, (1)\nNEXT\ndone:\nEND\n", 528},
      {"array made two-dimensional between passes",
       "DIM int 0, (4)\nFOR 0, 2, 1, i0, done\nLET ai0[2], i1\nDIM int 0, (2, 2)\nNEXT\ndone:\nEND\n", 523},
      {"GOSUB stack full", "sub:\nLET {int 0: i0 + 1 => ti0}, i0\nGOSUB sub\nEND\n", 530},
      {"RETURN without GOSUB", "GOSUB sub\nsub:\nLET {int 0: i0 + 1 => ti0}, i0\nRETURN\n", 526},
      {"zero divisor in an integer FOR's start",
       "FOR 1, 5, 1, i0, done\nFOR {int 0: i0 - 3; int 1: 6 \\ ti0 => ti1}, 9, 1, i1, inner\nNEXT\ninner:\nNEXT\n"
       "done:\nEND\n", 1005},
      {"subscript out of range in an integer FOR's start",
       "DIM int 0, (3)\nFOR 0, 5, 1, i0, done\nFOR {int 0: ai0[i0] + 1 => ti0}, 2, 1, i1, inner\nNEXT\ninner:\nNEXT\n"
       "done:\nEND\n", 528},
      {"PRINT # after the file was closed",
       "OPEN \"T.DAT\", 1, 0, 3, 0, 0\nFOR 1, 5, 1, i0, done\nSELECTFILE 1\nFPRINTLN i0\n"
       "IF {int 0: i0 = 3 => ti0}, keep\nCLOSE 1\nkeep:\nNEXT\ndone:\nEND\n", 1002},
      {"INPUT # past the end of the file",
       "OPEN \"T.DAT\", 1, 0, 3, 0, 0\nSELECTFILE 1\nFPRINTLN 7\nCLOSE 1\nOPEN \"T.DAT\", 1, 0, 2, 0, 0\n"
       "FOR 1, 5, 1, i0, done\nSELECTFILE 1\nFINPUT i1\nNEXT\ndone:\nEND\n", 1001},
      {"LINE INPUT # from a file open for output",
       "OPEN \"T.DAT\", 1, 0, 3, 0, 0\nSELECTFILE 1\nFPRINTLN 7\nCLOSE 1\n"
       "OPEN \"T.DAT\", 1, 0, 2, 0, 0\nFOR 1, 3, 1, i0, done\nIF {int 0: i0 = 2 => ti0}, keep\nCLOSE 1\n"
       "OPEN \"T.DAT\", 1, 0, 3, 0, 0\nkeep:\nSELECTFILE 1\nFLINEINPUT s0\nNEXT\ndone:\nEND\n", 1010},
      {"EOF of a number no file is open under, among records",
       "OPEN \"T.DAT\", 1, 0, 3, 0, 0\nFOR 1, 3, 1, i0, done\nIF {real 0: @EOF(i0) = 0; real 1: r0 + 1 => ti0}, keep\n"
       "keep:\nNEXT\ndone:\nEND\n", 1012},
      {"a 50th active integer FOR", "sub:\nFOR {int 0: i1 + 1 => ti0}, 99, 1, i0, x\nLET {int 0: i1 + 1 => ti0}, i1\nGOSUB sub\nx:\nEND\n",
       531},
  };
  for (const Case& c : cases) {
    Outcome o = both(c.code + ".vars int=3 real=1 string=1\n", nullptr, "T.DAT");
    EXPECT_EQ(o.status, c.status) << c.what;
    if (c.status) {
      EXPECT_NE(o.out.find(" runtime error " + std::to_string(c.status) + " at "), std::string::npos) << c.what;
    }
  }
}

TEST(Decoded, LoopsRunTheSameBothWays) {
  // Integer loops whose NEXT runs decoded, and loops that go through the
  // general NEXT (a real variable, a real step, an element as the counter).
  const char* programs[] = {
      "FOR 10, 1, -3, i0, a\nLET {int 0: i1 + i0 => ti0}, i1\nNEXT\na:\nEND\n",
      "FOR 1, 3, 1, i0, a\nFOR i0, 5, 2, i1, b\nLET {int 0: i2 * 3; int 1: ti0 + i1 => ti1}, i2\nNEXT\nb:\nNEXT\na:\nEND\n",
      "FOR 1, 20, 1, i0, a\nLET {int 0: i0 + 1 => ti0}, i0\nLET {int 0: i1 + 1 => ti0}, i1\nNEXT\na:\nEND\n",
      "FOR 1, 2.5, 0.5, r0, a\nLET {int 0: i1 + 1 => ti0}, i1\nNEXT\na:\nEND\n",
      "FOR 1, 4, 1.5, i0, a\nLET {int 0: i1 + i0 => ti0}, i1\nNEXT\na:\nEND\n",
      "DIM int 0, (2)\nFOR 1, 6, 2, ai0[1], a\nLET {int 0: i1 + 1 => ti0}, i1\nNEXT\na:\nEND\n",
      "FOR 5, 1, 1, i0, a\nLET 99, i1\nNEXT\na:\nNEXT\n",
      // Integer FORs decoded (start from records, limit and step variables),
      // one that never runs its body, one left by a jump, one NEXT closing
      // two different loops, and a small sieve.
      "LET 7, i2\nLET -2, i1\nFOR 1, 3, 1, i0, a\nFOR {int 0: i0 * 2 => ti0}, i2, i0, i1, b\nLET {int 0: i2 + i1 => ti0}, i2\n"
      "NEXT\nb:\nNEXT\na:\nEND\n",
      "LET 3, i2\nFOR 9, i2, 1, i0, a\nLET 99, i1\nNEXT\na:\nFOR 1, 0, -1, i1, b\nNEXT\nb:\nEND\n",
      "FOR 1, 4, 1, i2, a\nFOR i2, 9, 1, i0, b\nIF {int 0: i0 > 5 => ti0}, out\nNEXT\nb:\nout:\nLET {int 0: i1 + i0 => ti0}, i1\n"
      "NEXT\na:\nEND\n",
      "FOR 1, 6, 1, i2, a\nIF {int 0: i2 \\ 2; int 1: ti0 * 2; int 2: ti1 = i2 => ti2}, even\nFOR 1, 3, 1, i0, n\nGOTO n\n"
      "even:\nFOR 5, 3, -1, i1, n\nn:\nLET {int 0: i0 + i1 => ti0}, i0\nNEXT\nLET {int 0: i0 + 1 => ti0}, i0\nNEXT\na:\nEND\n",
      "DIM int 0, (40)\nFOR 0, 40, 1, i0, f\nLET 1, ai0[i0]\nNEXT\nf:\nFOR 2, 40, 1, i0, d\n"
      "IF {int 0: ai0[i0] = 0 => ti0}, p\nGOTO s\np:\nLET {int 0: i1 + 1 => ti0}, i1\n"
      "FOR {int 0: i0 + i0 => ti0}, 40, i0, i2, s\nLET 0, ai0[i2]\nNEXT\ns:\nNEXT\nd:\nEND\n",
  };
  for (const char* p : programs) both(std::string(p) + ".vars int=3 real=1\n");
}

TEST(Decoded, RealModeRecordsAsEvaluateDoesThem) {
  // Real-mode records over every numeric kind, where each result lands, the
  // conversions of LET into integer, long and real targets, and ^ with its
  // failures; trapped (TRAP 5: the statement's code reports and goes on) and
  // not. Each runs on a loop's later passes too.
  const char* bodies[] = {
      "LET {real 0: i0 + 1 => ti0}, i1\nLET {real 0: r0 + i0 => td0}, r1\nLET {real 0: l0 * 3 => td0}, l0\n",
      "LET {real 0: i0 - i1; real 1: ti0 * 2.5; real 2: td1 / 3 => td2}, r2\nLET {real 0: r2 \\ 2 => ti0}, i2\n",
      "LET {real 0: r0 * 1000.7; real 1: td0 + 40000& => td1}, i2\nLET {real 0: r0 * 1e12 => td0}, l1\n",
      "LET {real 0: 3.0 - 0.0000001 => td0}, i1\nLET {real 0: 3.0 - 0.0000001 => td0}, ai0[0]\n",
      "LET {real 0: i0 < r0; real 1: r0 >= 2.5; real 2: ti0 OR ti1; real 3: r0 AND 7 => ti3}, i2\n",
      "LET {real 0: r0 = i0; real 1: r0 <> 1; real 2: i0 > 2; real 3: i0 <= 2 => ti3}, i1\n",
      "LET {real 0: r0 ^ 1.5; real 1: i0 ^ 2; real 2: td0 + td1 => td2}, r1\n",
      "LET {real 0: i0 - 2; real 1: 10 / td0 => td1}, r2\n",
      "LET {real 0: i0 - 2; real 1: r0 \\ ti0 => ti1}, i2\n",
      "LET {real 0: i0 - 2; real 1: td0 ^ -1 => td1}, r2\n",
      "LET {real 0: i0 - 3; real 1: td0 ^ 0.5 => td1}, r2\n",
      "LET {real 0: i0 * -200; real 1: 10 ^ td0 => td1}, r2\n",
      "LET {real 0: i0 * 200; real 1: 10 ^ td0 => td1}, r2\n",
      "IF {real 0: r0 * 2; real 1: td0 > 3 => ti1}, skip\nLET 5, i2\nskip:\nIF r0, skip2\nLET 6, i1\nskip2:\n",
      "LET l0, r1\nLET r0, l1\nLET 2.75, ai0[1]\nLET i0, l1\nLET {real 0: r0 + 0 => td0}, ai0[2]\n",
      // Functions among the records: pure ones, one plain argument.
      "LET {real 0: r0 * 0.5; real 1: @SIN(r0) * @COS(td0); real 2: td1 + @ATN(td0) => td2}, r1\n",
      "LET {real 0: @INT(r0) + @FIX(r0); real 1: @ABS(td0) - @TAN(i0) => td1}, r2\nLET @INT(r2), i1\n",
      "LET {real 0: @SIN(r0) * i0 => ti0}, i1\nIF @FIX(r0), skip\nLET 3, i2\nskip:\n",
      "LET {real 0: @COS(r0) + 1; real 1: i0 - 2; real 2: td0 / td1 => td2}, r2\n",  // a zero divisor after a call
      "LET {real 0: r0 * 1e30; real 1: @SIN(td0) + 1 => td1}, r2\n",  // SIN of a huge number: an error
      // ... and a zero divisor after it in the same statement: its
      // diagnostic appears once.
      "LET {real 0: r0 * 1e30; real 1: @SIN(td0) + 1; real 2: i0 - 2; real 3: td1 / td2 => td3}, r2\n",
      "LET {real 0: l0 + @INT(r1) => td0}, l0\n",
      // String functions in numeric records and decoded string LETs: ASC of an
      // empty string (error 1004, trapped or not) in each, nested functions.
      "LET {real 0: @ASC(s0) + @LEN(s0) => td0}, r1\nLET {int 0: i0 + 64; real 0: s0 + @CHR(ti0) => ts0}, s0\n",
      "LET {int 0: i0 + 64; real 0: s0 + @CHR(ti0) => ts0}, s0\n"
      "LET {real 0: @INSTR(s0, \"B\") + @VAL(@STR(i0)) => td0}, r2\n"
      "LET {real 1: \"x\" + @MID(s0, i0, 2); real 1: ts1 + s0 => ts1}, s1\n"
      "IF {real 0: @INSTR3(2, s1, @LEFT(s0, 1)) > 0 => ti0}, skip\nLET {real 0: @ASC(@RIGHT(s1, 1)) * 2 => td0}, r1\nskip:\n",
      "LET {real 0: s0 + @CHR(@ASC(s1)) => ts0}, s0\nLET {real 0: @LEN(s0) - 1; real 1: 10 / td0 => td1}, r2\n",
      // Two single or double operands read by the operation itself: each
      // pair of types, the relations, a zero divisor on the third pass;
      // each pass adds to what the ones before left.
      "LET {real 0: r0 - 2.25; real 1: r0 / td0; real 2: td1 - r0; real 3: td2 * td0; real 4: td3 + r2 => td4}, r2\n",
      "LET {real 0: r0 - 1.5; real 1: td0 < r0; real 2: r0 = 1.5; int 3: ti1 + ti2; int 4: ti3 + i1 => ti4}, i1\n",
      "LET {real 0: r0 - 1.5; real 1: r0 < r0; real 2: td0 > td0; int 3: ti1 + ti2; int 4: ti3 + i2 => ti4}, i2\n",
      "LET {real 0: r0 - 2.25; real 1: r0 >= r0; real 2: r0 <= 1.5; int 3: ti1 + ti2; int 4: ti3 + i1 => ti4}, i1\n",
      "LET {real 0: r0 - 2.25; real 1: td0 > r0; real 2: td0 >= r0; int 3: ti1 + ti2; int 4: ti3 + i1 => ti4}, i1\n",
      "LET {real 0: r0 * 2; real 1: td0 <> r0; real 2: r0 <> td0; real 3: td0 = td0; int 4: ti1 + ti2; "
      "int 5: ti4 + ti3 => ti5}, i2\nLET {real 0: i2 + l1 => td0}, l1\n",
      "LET {real 0: r0 - 2.6; real 1: @INT(td0) + @ABS(td0); real 2: @FIX(td0) - @INT(l0); real 3: td1 + td2; "
      "real 4: td3 + r1 => td4}, r1\n",
      "LET {real 0: @ATN(l0) + @COS(i0); real 1: @TAN(td0) * @SIN(l0); real 2: @ABS(i0) - @FIX(r1); "
      "real 3: td2 + td1; real 4: td3 + r2 => td4}, r2\n",
      "LET {real 0: r0 * 1e30; real 1: 1 + @COS(td0) => td1}, r2\nLET {real 0: r0 * -1e30; real 1: @TAN(td0) + 0 => td1}, r1\n",
      // The functions run straight from their arguments: ASC(MID$) at, before
      // and past the ends (1004), VAL(STR$) of integers, INSTR3 with a MID$
      // needle (empty, past the end, starts of 0 and less), LEN of a literal.
      "LET {int 0: i0 + 64; real 0: s0 + @CHR(ti0) => ts0}, s0\n"
      "LET {real 0: @ASC(@MID(s0, i0, 1)) + @ASC(@MID(s0, 1, 9)) => td0}, r1\n"
      "LET {real 0: i0 - 2; real 1: @ASC(@MID(s0, td0, 1)) + 0 => td1}, r2\n"
      "LET {real 0: @ASC(@MID(\"xyz\", i0, 1)) + 0 => td0}, r2\n",
      // LEFT$, RIGHT$ and MID$ of stored strings in concatenations: counts
      // and positions below 1, fractional, past the end and huge.
      "LET {int 0: i0 + 64; real 0: s0 + @CHR(ti0) => ts0}, s0\n"
      "LET {real 0: i0 - 2; real 1: \"<\" + @LEFT(s0, td0); real 1: ts1 + @RIGHT(s0, r0); "
      "real 1: ts1 + @MID(s0, td0, r0) => ts1}, s1\n"
      "LET {real 0: r0 * 1e12; real 1: s1 + @MID(\"abcdef\", i0, td0); real 1: ts1 + @RIGHT(\"xyz\", td0); "
      "real 1: ts1 + @LEFT(s1, -1); real 1: ts1 + @MID(s0, 0, i0) => ts1}, s1\n"
      "LET {real 2: \"\" + @MID(s1, r0, 2); real 2: ts2 + @LEFT(s1, l0); real 2: ts2 + @RIGHT(s1, i0) => ts2}, s0\n",
      // v = v + CHR$ of each kind of number (wrapping past 255 and below 0).
      "LET {real 0: s0 + @CHR(r0) => ts0}, s0\nLET {real 0: r0 * -300; real 1: s1 + @CHR(td0) => ts1}, s1\n"
      "LET {real 0: @ASC(@RIGHT(s1, 1)) + @ASC(@MID(s0, i0, 1)) => td0}, r1\nLET {real 0: s1 + @CHR(l0) => ts0}, s1\n"
      "LET {real 0: s1 + @CHR(i0) => ts0}, s1\nLET {real 0: @ASC(@RIGHT(s1, 2)) + @LEN(s1) => td0}, r2\n",
      "LET {int 0: i0 * -11000 => ti0}, i1\nLET {real 0: @VAL(@STR(i1)) + @VAL(@STR(0)) => td0}, r1\n"
      "LET {real 0: @VAL(@STR(i2)) - @VAL(@STR(-7)) => td0}, i2\n",
      "LET {int 0: i0 + 64; real 0: s0 + @CHR(ti0) => ts0}, s0\nLET {real 1: s0 + s0; real 1: ts1 + \"AB\" => ts1}, s1\n"
      "LET {real 0: @INSTR3(i0, s1, @MID(s0, 2, i0)) + @INSTR3(0, s1, @MID(s0, 9, 2)) => td0}, r1\n"
      "LET {real 0: @INSTR3(-1, s1, \"\") + @INSTR3(r0, s1, @MID(s0, i0, 0)); real 1: td0 + @INSTR(\"ABCAB\", s0) => td1}, r2\n"
      "LET {real 0: @INSTR(s1, \"B\") * @LEN(\"hello\"); real 1: @LEN(s1) + @INSTR3(3, \"ABAB\", s0);"
      " real 2: td0 + td1 => td2}, r2\n",
  };
  for (const char* trap : {"", "TRAP 5\n"}) {
    for (const char* body : bodies) {
      std::string code = std::string(trap) + "DIM int 0, (3)\nLET 123456&, l0\nFOR 1, 4, 1, i0, done\n" +
                         "LET {real 0: i0 * 0.75 => td0}, r0\n" + body + "NEXT\ndone:\nEND\n" +
                         ".vars int=3 long=2 real=3 string=2\n";
      both(code);
    }
  }
}

TEST(Decoded, FileStatementsAsTheCodeRunsThem) {
  // PRINT # of every kind of number (FPRINT, a print zone, a new line),
  // then the file read back: INPUT # into integer, real, long and string
  // variables until EOF, LINE INPUT # of every line; the file's bytes, the
  // screen and the variables agree, with the forms on and off.
  const std::string program =
      "OPEN \"T.DAT\", 1, 0, 3, 0, 0\nLET 2.5, r0\nLET 70000&, l0\nDIM int 0, (3)\nLET -9, ai0[2]\n"
      "FOR 1, 12, 1, i0, written\n"
      "SELECTFILE 1\nFPRINT i0\nSELECTFILE 1\nFPRINTZONE {real 0: i0 * 0.37 => td0}\n"
      "SELECTFILE 1\nFPRINT {int 0: i0 * -3 => ti0}\nSELECTFILE 1\nFPRINTZONE l0\n"
      "SELECTFILE 1\nFPRINT ai0[2]\nSELECTFILE 1\nFPRINT r0\nSELECTFILE 1\nFPRINTLN {real 0: r0 - i0 => td0}\n"
      "NEXT\nwritten:\nCLOSE 1\nOPEN \"T.DAT\", 1, 0, 2, 0, 0\n"
      "items:\nIF {real 0: @EOF(1) = 0 => ti0}, itemsdone\n"
      "SELECTFILE 1\nFINPUT i1\nSELECTFILE 1\nFINPUT r1\nSELECTFILE 1\nFINPUT i2\nSELECTFILE 1\nFINPUT l1\n"
      "SELECTFILE 1\nFINPUT r2\nSELECTFILE 1\nFINPUT r2\nSELECTFILE 1\nFINPUT s0\n"
      "LET {real 0: r1 + i1; real 1: td0 + i2; real 2: td1 + l1; real 3: td2 + r2 => td3}, r3\nPRINT r3\nPRINTLN s0\n"
      "GOTO items\nitemsdone:\nCLOSE 1\nOPEN \"T.DAT\", 1, 0, 2, 0, 0\n"
      "lines:\nIF {real 0: @EOF(1) = 0 => ti0}, linesdone\nSELECTFILE 1\nFLINEINPUT s0\nPRINTLN s0\nGOTO lines\n"
      "linesdone:\nCLOSE 1\nEND\n.vars int=3 long=2 real=4 string=1\n";
  Outcome o = both(program, nullptr, "T.DAT");
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.file.substr(0, 8), " 1  0.37");
  // Trapped errors in the file statements (the number lands in r0): each
  // reported as the code reports it, and the run goes on the same way.
  const std::string trapped =
      "TRAP 5\nOPEN \"T.DAT\", 1, 0, 3, 0, 0\nFOR 1, 4, 1, i0, done\n"
      "SELECTFILE i0\nFPRINTLN i0\nLET {real 0: r1 + r0 => td0}, r1\nLET 0, r0\n"
      "SELECTFILE 1\nFINPUT i1\nLET {real 0: r2 + r0 => td0}, r2\nLET 0, r0\n"
      "SELECTFILE 1\nFPRINTZONE {real 0: @EOF(i0) + r0 => td0}\nLET {real 0: r3 + r0 => td0}, r3\nLET 0, r0\n"
      "NEXT\ndone:\nCLOSE 1\nEND\n.vars int=3 real=4\n";
  o = both(trapped, nullptr, "T.DAT");
  EXPECT_EQ(o.status, 0) << o.out;
  ASSERT_GE(o.reals.size(), 4u);
  float sums[3];
  std::memcpy(sums, &o.reals[1], sizeof sums);
  EXPECT_EQ(sums[0], 3 * 1002.0f);  // PRINT # to files 2, 3, 4: none open
  EXPECT_EQ(sums[1], 4 * 1010.0f);  // INPUT # from a file open for output
  EXPECT_EQ(sums[2], 3 * 1012.0f);  // EOF(2), EOF(3), EOF(4)
}

TEST(Decoded, BreakInsideATightDecodedLoop) {
  // A loop of decoded statements only, with no break-check point: a second
  // break request ends it at the next turn of the statement loop, after the
  // same number of statements either way.
  const std::string tight = "top:\nLET {int 0: i0 + 1 => ti0}, i0\nGOTO top\n.vars int=1\n";
  Outcome o = both(tight, [](zqtest::TestHost& h) {
    if (h.polls == 3) zq::pc::force_break();
  });
  EXPECT_EQ(o.status, zq::kBreakStatus);
  EXPECT_EQ(o.statements, 3u * zq::kPollInterval);
  // With a PRINT in the loop, one request is taken at its break check.
  const std::string printing =
      "top:\nLET {int 0: i0 + 1 => ti0}, i0\nIF {int 0: i0 \\ 1000; int 1: ti0 * 1000; int 2: ti1 = i0 => ti2}, top\n"
      "PRINT i0\nGOTO top\n.vars int=1\n";
  o = both(printing, [](zqtest::TestHost& h) {
    if (h.polls == 2) zq::pc::request_break();
  });
  EXPECT_EQ(o.status, zq::kBreakStatus);
  EXPECT_EQ(o.ints[0] % 1000, 0);
}

TEST(Decoded, ChainIntoOtherCodeAtTheSameOffsets) {
  // Both programs begin with a LET of the same length at offset 0 and an IF
  // behind it; the second's read other variables and constants. Forms of the
  // first program must not run in the second.
  const std::string second =
      ".common int=1\n"
      "LET {int 0: i0 - 7 => ti0}, i1\nIF {int 0: i1 > 900 => ti0}, low\nLET 1, i2\nlow:\nEND\n"
      ".vars int=3\n";
  zqtest::write_file("second.exe", zqtest::assemble(second));
  const std::string first =
      ".common int=1\n"
      "LET {int 0: i0 + 1 => ti0}, i0\nIF {int 0: i0 >= 1000 => ti0}, again\nCHAIN \"second.exe\"\n"
      "again:\nGOTO 0\n"
      ".vars int=2\n";
  std::string code = first;
  code.replace(code.find("GOTO 0"), 6, "GOTO start");
  code.insert(code.find("LET"), "start:\n");
  Outcome o = both(code);
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(o.ints.size(), 4u);
  EXPECT_EQ(o.ints[0], 1000);
  EXPECT_EQ(o.ints[1], 993);
  EXPECT_EQ(o.ints[2], 1);
  std::remove("second.exe");
}

TEST(Decoded, PairsRunAsOneForm) {
  // An IF of one comparison with the GOTO after it, a LET with the NEXT
  // after it, a loop whose body is one LET into an element: jumps that leave
  // loops, the loop record each way, an error on a later round.
  const char* programs[] = {
      // The GOTO leaves the loop on the third pass; the NEXT after it then
      // has no loop (an error either way, at the same place).
      "FOR 1, 5, 1, i0, d\nIF {int 0: i0 = 3 => ti0}, n\nGOTO out\nn:\nNEXT\nd:\nout:\nLET i0, i1\nNEXT\n",
      // The same IF inside loops of different ends, one of them left.
      "FOR 1, 3, 1, i2, a\nFOR 1, 4, 1, i0, b\nIF {int 0: i0 >= i2 => ti0}, n\nGOTO out\nn:\n"
      "LET {int 0: i1 + 1 => ti0}, i1\nNEXT\nb:\nout:\nNEXT\na:\nEND\n",
      // Every relation, true and false, into a count.
      "FOR -3, 3, 1, i0, d\nIF {int 0: i0 < 0 => ti0}, a\nGOTO b\na:\nLET {int 0: i1 + 1 => ti0}, i1\n"
      "b:\nIF {int 0: i0 <> 1 => ti0}, c\nGOTO e\nc:\nIF {int 0: i0 <= 2 => ti0}, e\nGOTO d2\n"
      "e:\nIF {int 0: 0 > i0 => ti0}, f\nGOTO d2\nf:\nLET {int 0: i1 * 3 => ti0}, i1\n"
      "d2:\nNEXT\nd:\nEND\n",
      // LET and NEXT: the LET into a variable and an element, loops of a real
      // variable and a real step (the general NEXT), a body of more than the LET.
      "DIM int 0, (9)\nFOR 1, 3, 0.5, r0, a\nLET 4, ai0[i1]\nNEXT\na:\nFOR 9, 0, -2, i1, b\nLET i1, ai0[i1]\nNEXT\nb:\n"
      "FOR 1, 2.5, 1, i0, c\nLET i0, i2\nNEXT\nc:\nFOR 0, 9, 1, i0, e\nLET {int 0: i0 * 7 => ti0}, i2\n"
      "LET i2, ai0[i0]\nNEXT\ne:\nEND\n",
      // An element filled from another element, descending, then past its
      // end on a later round.
      "DIM int 0, (99)\nDIM int 1, (50)\nFOR 0, 99, 1, i0, a\nLET i0, ai0[i0]\nNEXT\na:\n"
      "FOR 99, 50, -7, i0, b\nLET ai0[i0], ai1[i1]\nNEXT\nb:\nFOR 40, 60, 1, i0, c\nLET ai0[i0], ai1[i0]\nNEXT\nc:\nEND\n",
      "DIM int 0, (20)\nFOR 0, 30, 1, i0, a\nLET 5, ai0[i0]\nNEXT\na:\nEND\n",
      "DIM int 0, (20)\nLET 3, i1\nFOR 3, -5, -1, i0, a\nLET i1, ai0[i0]\nNEXT\na:\nEND\n",
      // The same filling loop again after its array was made smaller.
      "DIM int 0, (10)\ntop:\nFOR 0, 10, 1, i0, a\nLET 1, ai0[i0]\nNEXT\na:\nDIM int 0, (5)\nGOTO top\n",
  };
  for (const char* p : programs) both(std::string(p) + ".vars int=3 real=1\n");
}

TEST(Decoded, DivisionByAConstant) {
  // Integer division by positive constants, for dividends across the whole
  // range, the ends included; each quotient kept in an element.
  for (int divisor : {1, 2, 3, 7, 8, 10, 1000, 32767}) {
    std::string d = std::to_string(divisor);
    std::string code = "DIM int 0, (700)\nFOR -32768, 32600, 97, i0, a\nLET {int 0: i0 \\ " + d +
                       " => ti0}, ai0[i1]\nLET {int 0: i1 + 1 => ti0}, i1\nNEXT\na:\n"
                       "LET {int 0: 32767 / " + d + " => ti0}, ai0[i1]\nLET {int 0: -32768 \\ " + d +
                       "; int 1: ti0 + 1 => ti1}, i2\nEND\n.vars int=3\n";
    Outcome o = both(code);
    EXPECT_EQ(o.status, 0) << divisor;
    ASSERT_EQ(o.ints.size(), 4u);
    EXPECT_EQ(o.ints[2], int16_t(-32768 / divisor + 1)) << divisor;
  }
}

TEST(Decoded, FillLoopAcrossThePlatformsTurns) {
  // A loop whose body is one LET goes round in place: the platform's turn
  // still comes after exactly as many statements (between the LET and the
  // NEXT or between the NEXT and the LET), and a break there leaves the
  // same loop counter and elements.
  const std::string fill =
      "DIM int 0, (30000)\ntop:\nFOR 0, 30000, 1, i0, d\nLET i0, ai0[i0]\nNEXT\nd:\n"
      "LET {int 0: i1 + 1 => ti0}, i1\nGOTO top\n.vars int=2\n";
  for (int polls : {1, 2, 8, 16, 17}) {
    static int stop;
    stop = polls;
    Outcome o = both(fill, [](zqtest::TestHost& h) {
      if (h.polls == stop) zq::pc::force_break();
    });
    EXPECT_EQ(o.status, zq::kBreakStatus);
    EXPECT_EQ(o.statements, uint64_t(polls) * zq::kPollInterval);
  }
}

TEST(Decoded, LoopRunningAcrossChain) {
  // A loop begun before CHAIN is stepped by the next program's NEXT, whose
  // variables were made anew (more of them): the loop's record goes on as
  // code reads it.
  const std::string second = ".common int=1\nNEXT\n"
                             "END\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\n"
                             ".vars int=200\n";
  zqtest::write_file("second.exe", zqtest::assemble(second));
  Outcome o = both(".common int=1\nFOR 3, 3, 1, i0, d\nCHAIN \"second.exe\"\nNEXT\nd:\nEND\n.vars int=1\n");
  EXPECT_EQ(o.status, 0);
  ASSERT_FALSE(o.ints.empty());
  EXPECT_EQ(o.ints[0], 4);
  std::remove("second.exe");
}
