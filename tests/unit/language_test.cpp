// The string space, assignment and DATA, control flow, arrays and CHAIN.
#include <gtest/gtest.h>

#include "harness.h"
#include "interp/interp.h"
#include "console/console.h"
#include "frontends/runner.h"
#include "loader/loader.h"
#include "platform/pc.h"
#include "storage/storage.h"

using zqtest::run_source;
using zqtest::strvar;

namespace {

unsigned usedblocks() {
  unsigned n = 0;
  for (size_t b = 0; b + 8 <= zq::svdata.size(); b += 8)
    if (zq::svdata[b] || zq::svdata[b + 1]) ++n;
  return n;
}

unsigned be16(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }


std::string many(char c, size_t n) { return std::string(n, c); }

}  // namespace

TEST(Strings, BlocksPerLength) {
  struct Case {
    size_t length;
    unsigned blocks;
  } cases[] = {{0, 0}, {3, 0}, {4, 1}, {6, 1}, {7, 2}, {12, 2}, {13, 3}};
  for (const Case& c : cases) {
    run_source("LET \"" + many('x', c.length) + "\", s0\n");
    EXPECT_EQ(usedblocks(), c.blocks) << c.length;
    EXPECT_EQ(strvar(0), many('x', c.length));
  }
}

TEST(Strings, EmptyStringFreesTheChain) {
  run_source("LET \"abc\", s1\nLET \"0123456789\", s0\nLET \"\", s0\n");
  EXPECT_EQ(usedblocks(), 0u);
  EXPECT_EQ(zq::firstemptyblock, 0u);
  EXPECT_EQ(strvar(1), "abc");
  // A chain given back is reused from the bottom.
  run_source("LET \"0123456789\", s0\nLET \"abcdefg\", s1\nLET \"\", s0\nLET \"wxyz\", s2\n");
  EXPECT_EQ(be16(&zq::svindex[2 * 6 + 4]), 0u);
  EXPECT_EQ(strvar(1), "abcdefg");
}

TEST(Strings, ConcatenationLayout) {
  run_source("LET \"abcde\", s0\nLET \"fghi\", s1\nLET {real 0: s0 + s1 => ts0}, s2\n");
  const uint8_t* d = &zq::ssvindex[0];
  ASSERT_EQ(be16(d + 1), 9u);
  unsigned first = be16(d + 4);
  const uint8_t* b1 = &zq::svdata[first * 8];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b1 + 2), 6), "abcdef");
  unsigned second = be16(b1);
  const uint8_t* b2 = &zq::svdata[second * 8];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b2 + 2), 3), "ghi");
  EXPECT_EQ(be16(b2), 0xFFFFu);
  EXPECT_EQ(strvar(2), "abcdefghi");
  // Empty plus two characters: one block, length 2.
  run_source("LET {real 3: \"\" + \"ab\" => ts3}, s0\n");
  EXPECT_EQ(be16(&zq::ssvindex[3 * 6 + 1]), 2u);
  EXPECT_EQ(strvar(0), "ab");
}

TEST(Strings, FullSpaceErrors) {
  // 100 bytes of memory: 50 for strings, of which blocks 0..4 are usable.
  std::string fill = "LET \"" + many('x', 30) + "\", s0\n";
  struct Case {
    std::string code;
    int status;
  } cases[] = {
      {fill + "LET \"abcd\", s1\n", 243},
      {fill + "LET \"abc\", s1\n", 0},
      {"DIM str 0, (1)\n" + fill + "LET \"abcd\", as0[1]\n", 241},
      {fill + "LET {real 0: \"ab\" + \"cd\" => ts0}, s1\n", 244},
      {"LET \"" + many('y', 36) + "\", s0\n", 242},
  };
  for (const Case& c : cases) {
    zqtest::Result r;
    zq::poweron();
    std::vector<uint8_t> file = zqtest::assemble(c.code);
    zqtest::write_file("full.exe", file);
    zq::poweron();
    zq::pc::set_free_memory(100);
    try {
      zq::runprogram("full.exe");
      r.status = 0;
    } catch (const zq::RunEnd& e) {
      r.status = e.status;
    }
    EXPECT_EQ(r.status, c.status) << c.code;
  }
  std::remove("full.exe");
}

TEST(Assignment, Conversions) {
  run_source(
      "LET -3, i0\nLET i0, r0\n"             // integer to real
      "LET -2.7, r1\nLET r1, i1\n"           // real to integer truncates
      "DIM int 0, (1)\n"
      "LET {real 0: 3.0 - 0.0000001 => td0}, i2\n"        // double 2.9999999 truncates to 2
      "LET {real 0: 3.0 - 0.0000001 => td0}, ai0[1]\n"   // via the single real 3.0
      "LET 1000, l0\n"
      "LET 40000.7, i3\n");
  EXPECT_EQ(zq::runtimedvars[0], -3.0f);
  EXPECT_EQ(zq::runtimeintvars[1], -2);
  EXPECT_EQ(zq::runtimeintvars[2], 2);
  uint32_t at = zq::arrayindex[0].apointer + 3 + 2;
  EXPECT_EQ(zq::peekint(at), 3);
  EXPECT_EQ(zq::runtimelongvars[0], 1000);
  EXPECT_EQ(zq::runtimeintvars[3], -25536);
}

TEST(Data, ItemsQuotesAndBlanks) {
  run_source(
      "READ r2\nREAD s0\nREAD s1\nREAD i1\nREAD i2\n"
      "TRAP 5\nREAD s2\nLET r0, r1\n"
      "RESTORE first\nREAD i0\n"
      "END\n"
      "first:\nDATA \"1,  hello ,\\\"a,b\\\"\"\n"
      "DATA \"3.7,-3.7\"\n");
  EXPECT_EQ(zq::runtimedvars[2], 1.0f);
  EXPECT_EQ(strvar(0), "hello ");
  EXPECT_EQ(strvar(1), "a,b");
  EXPECT_EQ(zq::runtimedvars[1], 1006.0f);
  EXPECT_EQ(zq::runtimeintvars[0], 1);
  EXPECT_EQ(zq::runtimeintvars[1], 3);
  EXPECT_EQ(zq::runtimeintvars[2], -3);
  EXPECT_EQ(run_source("READ i0\nREAD i0\nDATA \"5\"\n").status, 1006);
  // Blanks after a closing quote, and a quote inside an unquoted item: the
  // rest up to the comma is passed over and the link is read from its place.
  run_source(
      "READ s0\nREAD s1\nREAD s2\nREAD s3\nREAD s4\nEND\n"
      "DATA \"\\\"a\\\"  ,ab\\\"cd,ef\"\nDATA \"\\\"g\\\"  \"\nDATA \"h\"\n");
  EXPECT_EQ(strvar(0) + "|" + strvar(1) + "|" + strvar(2) + "|" + strvar(3) + "|" + strvar(4), "a|ab|ef|g|h");
}

TEST(ForNext, Variants) {
  // i9 counts the iterations of each loop.
  struct Case {
    const char* head;  // the FOR statement
    int iterations;
    const char* var;
    float value;
  } cases[] = {
      {"FOR 1, 0, 1, i0, out", 0, "i0", 1},
      {"FOR 10, 1, -1, i0, out", 10, "i0", 0},
      {"FOR 0, 1, 0.1, r0, out", 10, "r0", 0},  // value checked separately
      {"FOR 1, 5, 0, i0, out", 20, "i0", 1},    // step 0 never ends by itself
      {"FOR 1, 5, 0.5, i0, out", 20, "i0", 1},  // truncation keeps it at 1
      {"FOR 1.5, 3, 1, r0, out", 2, "r0", 3.5f},
  };
  for (const Case& c : cases) {
    std::string src = std::string(c.head) +
                      "\nLET {int 0: i9 + 1 => ti0}, i9\n"
                      "IF {int 0: i9 < 20 => ti0}, out\nNEXT\nout:\n";
    ASSERT_EQ(run_source(src).status, 0) << c.head;
    EXPECT_EQ(zq::runtimeintvars[9], c.iterations) << c.head;
    EXPECT_EQ(zq::fordepth(), 0) << c.head;
    if (c.var[0] == 'i') {
      EXPECT_EQ(zq::runtimeintvars[0], int(c.value)) << c.head;
    }
    if (c.var[0] == 'r' && c.value != 0) {
      EXPECT_EQ(zq::runtimedvars[0], c.value) << c.head;
    }
  }
  // Real accumulation in single precision.
  run_source("FOR 0, 1, 0.1, r0, out\nLET {int 0: i9 + 1 => ti0}, i9\nNEXT\nout:\n");
  float x = 0;
  int n = 0;
  while (x <= 1.0f) x = x + 0.1f, ++n;
  EXPECT_EQ(zq::runtimeintvars[9], n);
  EXPECT_EQ(zq::runtimedvars[0], x);
}

TEST(ForNext, NestedLoopsAndJumpsOut) {
  run_source(
      "FOR 1, 3, 1, i0, o1\n"
      "FOR 1, 4, 1, i1, o2\n"
      "LET {int 0: i9 + 1 => ti0}, i9\n"
      "NEXT\no2:\nNEXT\no1:\n"
      // Leaving a loop by GOTO 100 times must not fill the loop stack.
      "again:\nFOR 1, 10, 1, i2, o3\nGOTO away\nNEXT\no3:\n"
      "away:\nLET {int 0: i8 + 1 => ti0}, i8\nIF {int 0: i8 < 100 => ti0}, done\nGOTO again\ndone:\n");
  EXPECT_EQ(zq::runtimeintvars[9], 12);
  EXPECT_EQ(zq::runtimeintvars[0], 4);
  EXPECT_EQ(zq::runtimeintvars[8], 100);
  EXPECT_EQ(zq::fordepth(), 0);
  EXPECT_EQ(run_source("NEXT\n").status, 532);
}

TEST(Gosub, DepthAndErrors) {
  // 50 nested calls return in reverse order; a 51st is an error.
  std::string src =
      "GOSUB sub\nEND\n"
      "sub:\nLET {int 0: i0 + 1 => ti0}, i0\n"
      "IF {int 0: i0 < LIMIT => ti0}, back\nGOSUB sub\n"
      "back:\nLET {int 0: i1 + 1 => ti0}, i1\nRETURN\n";
  auto with = [&](int limit) {
    std::string s = src;
    s.replace(s.find("LIMIT"), 5, std::to_string(limit));
    return s;
  };
  EXPECT_EQ(run_source(with(50)).status, 0);
  EXPECT_EQ(zq::runtimeintvars[1], 50);
  EXPECT_EQ(zq::gosubdepth(), 0u);
  EXPECT_EQ(run_source(with(51)).status, 530);
  EXPECT_EQ(run_source("RETURN\n").status, 526);
  EXPECT_EQ(run_source("IF 1, skip\nPRINT \"T\"\nskip:\nIF -1, skip2\nPRINT \"F\"\nskip2:\n").status, 0);
  EXPECT_EQ(zqtest::screen_row(0), "F");
}

TEST(Arrays, LayoutAndElements) {
  struct Dim {
    const char* kind;
    uint32_t size;
  } dims[] = {{"real", 47}, {"int", 25}, {"str", 69}, {"long", 47}};
  for (const Dim& d : dims) {
    run_source(std::string("DIM ") + d.kind + " 7, (10)\n");
    EXPECT_EQ(zq::arrayindex[7].aend - zq::arrayindex[7].apointer, d.size) << d.kind;
    EXPECT_EQ(zq::freepointer, d.size);
  }
  run_source("DIM int 1, (2, 3)\nLET 42, ai1[1, 2]\n");
  EXPECT_EQ(zq::peekint(zq::arrayindex[1].apointer + 6 + 12), 42);
  run_source(
      "DIM int 2, (2, 2, 2)\nLET 9, ai2[1, 0, 0]\nLET 3, ai2[0, 1, 0]\n"
      "DIM real 3, (10.9)\nLET 7, ar3[2.7]\nLET 8, ar3[-0.5]\nLET 5, ar3[10]\n"
      "DIM str 4, (3)\nLET as4[2], s0\nLET ar3[9], r0\n");
  uint32_t p = zq::arrayindex[2].apointer + 9;
  EXPECT_EQ(zq::peekint(p + 9 * 2), 9);
  EXPECT_EQ(zq::peekint(p + 3 * 2), 3);
  uint32_t q = zq::arrayindex[3].apointer + 3;
  EXPECT_EQ(zq::peekreal(q + 2 * 4), 7.0f);
  EXPECT_EQ(zq::peekreal(q), 8.0f);
  EXPECT_EQ(zq::peekreal(q + 10 * 4), 5.0f);
  EXPECT_EQ(strvar(0), "");
  EXPECT_EQ(zq::runtimedvars[0], 0.0f);
  // Every one of the 27 triples reaches its own element.
  std::string fill = "DIM int 0, (2, 2, 2)\n";
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 3; ++c)
        fill += "LET " + std::to_string(a * 9 + b * 3 + c + 1) + ", ai0[" + std::to_string(a) + ", " +
                std::to_string(b) + ", " + std::to_string(c) + "]\n";
  run_source(fill);
  for (int e = 0; e < 27; ++e) EXPECT_EQ(zq::peekint(zq::arrayindex[0].apointer + 9 + 2 * e), e + 1);
  EXPECT_EQ(run_source("DIM int 0, (60000.0)\n").status, 524);
  // The element count is the product of the counts (B + 1): -2 and -1 make 2.
  EXPECT_EQ(run_source("DIM int 0, (-3, -2)\n").status, 0);
  EXPECT_EQ(zq::freepointer, 2u * 2 + 6);
  EXPECT_EQ(run_source("DIM int 0, (-3, 1)\n").status, 524);
}

TEST(Chain, CommonVariablesAndArrays) {
  // The first program: array 2 (not COMMON) lies first, then COMMON arrays
  // 0 and 1; real variable 1 (= the bound) survives, integer variable 1 does not.
  std::string first =
      ".common int=1 real=1 array=2 string=1\n"
      "DIM int 2, (9)\nDIM int 0, (1)\nDIM str 1, (1)\nDIM str 5, (1)\n"
      "LET 11, ai0[0]\nLET 22, ai0[1]\nLET \"kept string\", as1[1]\nLET \"gone string\", as5[0]\n"
      "LET 7, i0\nLET 8, i1\nLET 1.5, r1\nLET 2.5, r2\nLET \"common\", s0\nLET \"dropped\", s1\n"
      "GOSUB sub\nsub:\nCHAIN \"second.exe\"\n"
      ".vars int=3 real=3 string=3\n";
  std::string second =
      ".common int=1 real=1 array=2 string=1\n"
      "LET ai0[1], i2\nPRINT as1[1]\n"
      ".vars int=2 real=2 string=1\n";
  zqtest::write_file("second.exe", zqtest::assemble(second));
  zqtest::Result r = run_source(first);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zqtest::screen_row(0), "kept string");
  EXPECT_EQ(zq::runtimeintvars.size(), 3u);
  EXPECT_EQ(zq::runtimeintvars[0], 7);
  EXPECT_EQ(zq::runtimeintvars[1], 0);
  EXPECT_EQ(zq::runtimeintvars[2], 22);
  EXPECT_EQ(zq::runtimedvars[1], 1.5f);
  EXPECT_EQ(zq::runtimedvars[2], 0.0f);
  EXPECT_EQ(strvar(0), "common");
  EXPECT_EQ(zq::svindexmax, 2u);
  // The COMMON arrays moved down without gaps, in their old order.
  EXPECT_EQ(zq::arrayindex[0].apointer, 0u);
  EXPECT_EQ(zq::arrayindex[1].apointer, zq::arrayindex[0].aend);
  EXPECT_EQ(zq::freepointer, zq::arrayindex[1].aend);
  EXPECT_EQ(zq::arrayindex[2].atype, 0);
  EXPECT_EQ(zq::arrayindex[5].atype, 0);
  EXPECT_EQ(zq::gosubdepth(), 0u);
  EXPECT_EQ(zq::debuglevel, 0);  // the loader clears the trap mode
  // Only the kept strings still hold blocks: "common" and "kept string".
  EXPECT_EQ(usedblocks(), 1u + 2u);
  // A chained program starts with an empty GOSUB stack.
  zqtest::write_file("second.exe", zqtest::assemble("RETURN\n"));
  EXPECT_EQ(run_source("GOSUB x\nx:\nCHAIN \"second.exe\"\n").status, 526);
  EXPECT_EQ(run_source("CHAIN \"missing.exe\"\n").status, 235);
  std::remove("second.exe");
}

TEST(Strings, TemporaryCopiedOntoItself) {
  // T = "abcdefgh" in temporary 0, then T = T + "XY" and T = T (a copy).
  run_source(
      "LET {real 0: \"abcdefgh\" + \"\" => ts0}, s0\n"
      "LET {real 0: ts0 + \"XY\" => ts0}, s1\n"
      "LET {real 1: ts0 + \"\" => ts1}, s2\n");
  EXPECT_EQ(strvar(0), "abcdefgh");
  EXPECT_EQ(strvar(1), "abcdefghXY");
  EXPECT_EQ(strvar(2), "abcdefghXY");
  zq::poweron();
  zq::svdatamax = 800;
  zq::svdata.assign(800, 0);
  zq::ssvindexmax = 200;
  zq::ssvindex.assign(1600, 0);
  zq::stringtosv(0, zq::kind::Function, 0, 5, 0, "0123456789abcdef", 16);
  zq::stringtosv(0, zq::kind::StrTemp, 5, 5, 0, nullptr, 0);  // copy onto itself
  char text[zq::kTextBuf];
  double d;
  uint32_t len = 0, pos = 0;
  zq::getdata(zq::kind::StrTemp, 5, &d, text, &len, &pos);
  EXPECT_EQ(std::string(text, len), "0123456789abcdef");
}

TEST(ForNext, FiftiethActiveLoopIsAnError) {
  // Each level of a recursive subroutine opens one more loop.
  std::string src =
      "GOSUB sub\nEND\n"
      "sub:\nLET {int 0: i0 + 1 => ti0}, i0\nFOR 1, 1, 1, i1, out\n"
      "IF {int 0: i0 < DEPTH => ti0}, skip\nGOSUB sub\nskip:\nNEXT\nout:\nRETURN\n";
  auto depth = [&](int n) {
    std::string s = src;
    s.replace(s.find("DEPTH"), 5, std::to_string(n));
    return run_source(s).status;
  };
  EXPECT_EQ(depth(49), 0);
  EXPECT_EQ(depth(50), 531);
}

TEST(Arrays, WrongSubscriptCountIsReportedBeforeTheSubscripts) {
  // The message names the position just after the subscript count byte:
  // PRINT at 10, its reference at 13, the count at 16.
  for (const char* code : {"DIM int 3, (5)\nPRINT ai3[i0, i1]\n", "DIM int 2, (5)\nPRINT ai3[i0, i1]\n"}) {
    zqtest::Result r = run_source(code);
    EXPECT_EQ(r.status, 523) << code;
    EXPECT_EQ(r.out, " runtime error 523 at 17 \n\n Waiting for input... ") << code;
  }
}

TEST(Chain, EmptyStringArrayBeforeACommonArray) {
  // Array 5 (not COMMON) has no elements: its storage is its 3-byte header,
  // and the COMMON array 0 starts right behind it. Dropping array 5 must not
  // treat the header of array 0 as a string element of array 5.
  std::string first =
      ".common array=1 string=1\n"
      "DIM str 5, (-1)\nDIM int 0, (9)\n"
      "LET \"kept string\", s0\nLET 77, ai0[9]\n"
      "CHAIN \"second.exe\"\n";
  std::string second =
      ".common array=1 string=1\n"
      "LET \"new string\", s1\nLET ai0[9], i0\n"
      ".vars string=1\n";
  zqtest::write_file("second.exe", zqtest::assemble(second));
  zqtest::Result r = run_source(first);
  std::remove("second.exe");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zq::runtimeintvars[0], 77);
  EXPECT_EQ(strvar(0), "kept string");
  EXPECT_EQ(strvar(1), "new string");
  EXPECT_EQ(zq::arrayindex[0].apointer, 0u);
  EXPECT_EQ(zq::freepointer, 3u + 10 * 2);
}

TEST(Arrays, SubscriptsNestedWithoutEndAreAnError) {
  // ai0[ai0[ai0[...]]] thousands deep, written as raw bytes: each level is
  // an element reference with one subscript. The run ends with an error
  // instead of exhausting the stack.
  // Also alternating with function calls: ABS(ai0[ABS(ai0[...])]).
  for (const char* level : {", 7, 0, 0, 1", ", 253, 0, 24, 7, 0, 0, 1"}) {
    std::string src = "DIM int 0, (5)\n.intconst \"0\"\n.bytes 206, 0, 254";
    for (int i = 0; i < 3000; ++i) src += level;
    src += ", 8, 0, 0\nEND\n";
    EXPECT_EQ(run_source(src).status, 534) << level;
  }
  // A few levels are fine.
  EXPECT_EQ(run_source("DIM int 0, (5)\nLET 3, ai0[0]\nLET 4, ai0[ai0[ai0[0]]]\n").status, 0);
  EXPECT_EQ(zq::peekint(zq::arrayindex[0].apointer + 3), 4);  // ai0[ai0[3]] = ai0[0]
}

TEST(Input, StoresIntoVariablesAndElements) {
  zqtest::Result r = run_source(
      "DIM str 0, (2)\nDIM int 1, (2)\nLET \"old\", s0\n"
      "INPUTLN as0[1]\nINPUT ai1[2]\nINPUTLN l0\nINPUTLN s0\nPRINTLN as0[1]\n",
      "abcdefg{Enter}12abc{Enter}-70000.9{Enter}{Enter}");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zq::peekint(zq::arrayindex[1].apointer + 3 + 2 * 2), 12);
  EXPECT_EQ(zq::runtimelongvars[0], -70000);
  EXPECT_EQ(strvar(0), "");
  EXPECT_EQ(zqtest::screen_row(0), "abcdefg");
  EXPECT_EQ(zqtest::screen_row(1), "12abc-70000.9");
  EXPECT_EQ(zqtest::screen_row(2), "");
  EXPECT_EQ(zqtest::screen_row(3), "abcdefg");
}

TEST(Chain, NoCommonLeavesNothing) {
  // All COMMON bounds 0: every variable starts at 0 or empty, every string
  // block is given back (the last string variable's too), no array is left.
  zqtest::write_file("second.exe", zqtest::assemble("LET ai0[0], i0\n.vars int=1 real=1 string=2\n"));
  zqtest::Result r = run_source(
      "DIM str 0, (2)\nDIM int 1, (3)\nLET \"element string\", as0[2]\n"
      "LET 5, i1\nLET 2.5, r0\nLET 3.5, r1\nLET \"first string\", s0\nLET \"last string\", s2\n"
      "CHAIN \"second.exe\"\n.vars int=1 string=2\n");
  std::remove("second.exe");
  EXPECT_EQ(r.status, 523);  // array 0 is gone
  EXPECT_EQ(zq::runtimeintvars[1], 0);
  EXPECT_EQ(zq::runtimedvars[0], 2.5f);  // real variable 0, the bound itself, is kept
  EXPECT_EQ(zq::runtimedvars[1], 0.0f);
  EXPECT_EQ(usedblocks(), 0u);
  EXPECT_EQ(zq::freepointer, 0u);
  for (const auto& h : zq::arrayindex) EXPECT_EQ(h.atype, 0);
  EXPECT_EQ(zq::svindexmax, 3u);
  for (unsigned s = 0; s < 3; ++s) EXPECT_EQ(strvar(s), "") << s;
}
