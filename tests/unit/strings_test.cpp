// The string space in its two forms, the working form (bodies beside a
// bitmap of the block map) and the block form (links and characters in the
// blocks): the same blocks taken in the same order, the space exhausted at
// the same statement with the same error number, whichever form runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "frontends/runner.h"
#include "harness.h"
#include "interp/interp.h"
#include "platform/pc.h"
#include "storage/storage.h"
#include "test_host.h"

namespace {

// What a run leaves that the form of the string space could change.
struct Outcome {
  int status = 0;
  std::string out;
  uint64_t statements = 0;
  std::vector<uint8_t> links;  // every block's link (after a run that ended well)
  std::vector<uint8_t> descriptors;
  std::vector<std::string> strings;  // every variable's and every string element's value
  bool working = false;
};

std::string text(int kind, unsigned n, uint32_t pos = 0) {
  char buf[zq::kTextBuf];
  double d = 0;
  uint32_t len = 0;
  zq::getdata(kind, n, &d, buf, &len, &pos);
  return std::string(buf, len);
}

Outcome run(const std::vector<uint8_t>& file, uint32_t memory, bool blockform, bool decoded = true) {
  Outcome o;
  zq::stringblockform = blockform;
  zq::decodestatements = decoded;
  zq::poweron();
  zq::pc::set_free_memory(memory);
  {
    zqtest::TestHost host;
    try {
      zq::runimage(file.data(), file.size());
    } catch (const zq::RunEnd& end) {
      o.status = end.status;
    }
    o.out = host.out;
  }
  o.statements = zq::statementcount;
  o.working = zq::stringworkingform();
  zq::stringblockform = false;
  zq::decodestatements = true;
  for (size_t b = 0; b + 8 <= zq::svdata.size(); b += 8) {
    o.links.push_back(zq::svdata[b]);
    o.links.push_back(zq::svdata[b + 1]);
  }
  o.descriptors.assign(zq::svindex.begin(), zq::svindex.end());
  o.descriptors.insert(o.descriptors.end(), zq::ssvindex.begin(), zq::ssvindex.end());
  if (o.status == 0) {  // after a failed store its descriptor is half written
    for (unsigned v = 0; v + 1 < zq::svindexmax; ++v) o.strings.push_back(text(zq::kind::StrVar, v));
    for (const zq::arrayheader& h : zq::arrayindex) {
      if (h.atype != zq::kind::StrElem) continue;
      for (uint32_t p = h.apointer + 3u * uint32_t(h.adimensions); p + 6 <= h.aend; p += 6) {
        const uint8_t* d = &zq::freespace[p];
        o.descriptors.insert(o.descriptors.end(), d, d + 6);
        uint32_t len = uint32_t(d[1] << 8 | d[2]);
        if (len < 4) {
          o.strings.emplace_back(reinterpret_cast<const char*>(d + 3), len);
        } else {
          zq::StringRef r = zq::stringref(zq::kind::StrElem, 0, p, nullptr, 0, 0, 0);
          std::string s;
          for (uint32_t i = 0; i < r.length; ++i) s += char(r.at(i));
          o.strings.push_back(s);
        }
      }
    }
  }
  return o;
}

// Both forms, compared on everything a run leaves, and the working form with
// every statement run as code (no decoded statements); returns the working
// one's.
Outcome both(const std::vector<uint8_t>& file, uint32_t memory, const std::string& what) {
  Outcome w = run(file, memory, false);
  Outcome b = run(file, memory, true);
  Outcome c = run(file, memory, false, false);
  for (const Outcome* o : {&b, &c}) {
    const char* which = o == &b ? " (block form)" : " (as code)";
    EXPECT_EQ(w.status, o->status) << what << which;
    EXPECT_EQ(w.out, o->out) << what << which;
    EXPECT_EQ(w.statements, o->statements) << what << which;
    if (w.status == 0) {  // a store that fails ends the run half done
      EXPECT_TRUE(w.links == o->links) << what << which;
      EXPECT_TRUE(w.descriptors == o->descriptors) << what << which;
    }
    EXPECT_EQ(w.strings, o->strings) << what << which;
  }
  EXPECT_FALSE(b.working) << what;
  return w;
}

// Usable blocks of the string space when DOS has `memory` bytes: half of it
// is the space, of which the last 16 bytes are never used.
unsigned usableblocks(uint32_t memory) { return (memory / 2 - 16) / 8 + 1; }

}  // namespace

TEST(StringSpace, ExhaustionByLengthAndPoolSize) {
  // Forty stores of one string of `length` characters, each keeping its
  // blocks: into forty variables, forty array elements, forty temporaries.
  // The store that finds no free block fails with the "none free" error, the
  // one that runs out after filling a block with the "after a filled block"
  // error; the stores before it all succeed.
  // (The forty elements need an array space of 35% of at least 730 bytes.)
  struct Target {
    const char* name;
    int nonefree, afterfilled;
    unsigned before;  // statements before the stores
    std::vector<uint32_t> memories;
  } targets[] = {{"variable", 243, 242, 0, {100, 132, 164, 230, 500, 1000}},
                 {"element", 241, 525, 1, {760, 1000, 1096, 1300, 2000}},
                 {"temporary", 244, 245, 0, {100, 132, 164, 230, 500, 1000}}};
  const unsigned lengths[] = {4, 6, 7, 12, 13, 30, 50};
  for (const Target& t : targets) {
    for (unsigned length : lengths) {
      std::string s(length, 'q'), code;
      if (t.before) code += "DIM str 0, (39)\n";
      for (unsigned i = 0; i < 40; ++i) {
        std::string n = std::to_string(i);
        if (t.name[0] == 'v') code += "LET \"" + s + "\", s" + n + "\n";
        if (t.name[0] == 'e') code += "LET \"" + s + "\", as0[" + n + "]\n";
        if (t.name[0] == 't') code += "LET {real " + n + ": \"" + s + "\" + \"\"; int 0: 1 + 1 => ti0}, i0\n";
      }
      code += ".vars string=40 int=1\n";
      std::vector<uint8_t> file = zqtest::assemble(code);
      for (uint32_t memory : t.memories) {
        std::string what = std::string(t.name) + " length " + std::to_string(length) + " memory " + std::to_string(memory);
        unsigned n = usableblocks(memory), per = (length + 5) / 6, fits = n / per;
        Outcome o = both(file, memory, what);
        if (fits >= 40) {
          EXPECT_EQ(o.status, 0) << what;
          continue;
        }
        EXPECT_EQ(o.status, n % per == 0 ? t.nonefree : t.afterfilled) << what;
        EXPECT_EQ(o.statements, t.before + fits + 1) << what;
        EXPECT_NE(o.out.find(" runtime error " + std::to_string(o.status) + " at "), std::string::npos) << what;
      }
    }
  }
}

TEST(StringSpace, ExhaustionInsideDecodedStringStatements) {
  // String LETs that run decoded: a variable built by concatenation of a
  // variable, a literal and a text function in a temporary, then stored, on
  // pools that give out at each of the stores in turn (the temporary's copy,
  // its appends, the variable's store), so the same error comes at the same
  // statement and position whether the statement runs decoded or as code.
  const char* bodies[] = {
      "LET {int 0: i0 \\ 7; int 1: 65 + ti0; real 0: s0 + @CHR(ti1); real 0: ts0 + \"xyz\" => ts0}, s0\n",
      "LET {real 1: s0 + @LEFT(s1, 4); real 1: ts1 + @MID(s0, 2, i0) => ts1}, s1\n"
      "LET {real 2: \"<\" + s1 => ts2}, s2\n",
      "LET {real 0: s0 + @STR(i0) => ts0}, s0\nLET @RIGHT(s0, 9), s1\nLET s0, s2\n",
      // v = v + text: the copy, the append and the store on one path.
      "LET {int 0: i0 \\ 7; int 1: 65 + ti0; real 3: s0 + @CHR(ti1) => ts3}, s0\n"
      "LET {real 1: s1 + @LEFT(s0, i0) => ts1}, s1\nLET {real 2: s2 + @MID(s1, 3, 2) => ts2}, s2\n",
      // Strings emptied and built up again (a chain given up and taken again).
      "LET {real 0: s0 + @CHR(65) => ts0}, s0\nLET \"\", s2\nLET {real 2: s2 + s0 => ts2}, s2\n"
      "LET {real 3: s3 + s0; real 3: ts3 + s1 => ts3}, s1\nLET \"\", s3\n",
  };
  std::vector<int> statuses;
  for (const char* body : bodies) {
    std::string code = "LET \"ab\", s0\nLET \"\", s1\nFOR 1, 40, 1, i0, done\n" + std::string(body) +
                       "NEXT\ndone:\nEND\n.vars string=4 int=1\n";
    std::vector<uint8_t> file = zqtest::assemble(code);
    for (uint32_t memory = 100; memory <= 1200; memory += 22) {
      Outcome o = both(file, memory, std::string(body) + " memory " + std::to_string(memory));
      statuses.push_back(o.status);
    }
  }
  // Some pools last, some give out at a variable's store, some at a temporary's.
  auto seen = [&](int a, int b) {
    return std::count(statuses.begin(), statuses.end(), a) + std::count(statuses.begin(), statuses.end(), b) > 0;
  };
  EXPECT_TRUE(seen(0, 0));
  EXPECT_TRUE(seen(242, 243));
  EXPECT_TRUE(seen(244, 245));
}

TEST(StringSpace, MixedWorkSameBlocksInBothForms) {
  // Strings growing by concatenation, cut back, copied into elements and
  // temporaries and given back, so that the space fragments; on pools from
  // too small to ample. Every run must leave the same blocks, descriptors and
  // strings in both forms, and fail (if it fails) at the same statement.
  const std::string code =
      "DIM str 0, (12)\n"
      "LET \"\", s0\n"
      "FOR 1, 300, 1, i0, done\n"
      "LET {int 0: i0 \\ 13; int 1: ti0 * 13; int 2: i0 - ti1 => ti2}, i1\n"
      "LET {real 0: s0 + @MID(\"abcdefghijklmnopqrstuvwxyz0123456789\", i1, i0) => ts0}, s0\n"
      "LET @LEFT(s0, i1), as0[i1]\n"
      "LET {real 3: as0[i1] + s0; real 3: ts3 + as0[i1] => ts3}, s1\n"
      "LET {real 5: \"\" + s1; real 5: ts5 + ts5 => ts5}, s2\n"
      "IF {real 0: @LEN(s0) < 120 => ti0}, short\n"
      "LET @RIGHT(s0, 40), s0\n"
      "LET \"\", as0[3]\n"
      "short:\n"
      "NEXT\n"
      "done:\n"
      "END\n"
      ".vars string=3 int=2\n";
  std::vector<uint8_t> file = zqtest::assemble(code);
  std::vector<int> statuses;
  for (uint32_t memory = 200; memory <= 20000; memory = memory * 5 / 4) {
    Outcome o = both(file, memory, "memory " + std::to_string(memory));
    statuses.push_back(o.status);
    EXPECT_TRUE(o.working || o.status != 0);
  }
  // The pools range from exhausted early to never exhausted.
  EXPECT_NE(statuses.front(), 0);
  EXPECT_EQ(statuses.back(), 0);
}

TEST(StringSpace, AppendsToAVariableSameBlocksInBothForms) {
  // v = v + text on each of its paths: a variable empty, in the short form
  // (staying in it or leaving it), whose blocks come back unchanged, that
  // needs a block more, whose blocks move; with other strings stored between
  // the appends, through the same temporary (left holding a long string) and
  // another, so that the blocks fragment; on pools from too small to ample.
  const std::string code =
      "LET \"\", s0\n"
      "FOR 1, 400, 1, i0, done\n"
      "LET {int 0: i0 \\ 7; int 1: ti0 * 7; int 2: i0 - ti1; int 3: 65 + ti2 => ti3}, i1\n"
      "LET {real 0: s0 + @CHR(i1) => ts0}, s0\n"
      "LET {real 1: s1 + @MID(s0, 2, i0) => ts1}, s1\n"
      "IF {real 0: @LEN(s0) >= 23 => ti0}, short\n"
      "LET \"\", s0\n"
      "short:\n"
      "IF {real 0: @LEN(s1) >= 150 => ti0}, kept\n"
      "LET @RIGHT(s1, 11), s1\n"
      "kept:\n"
      "LET {real 0: s2 + s1 => ts0}, s2\n"
      "IF {real 0: @LEN(s2) >= 400 => ti0}, next\n"
      "LET @LEFT(s2, i1), s2\n"
      "next:\n"
      // Strings given up now and then below and among the others (holes
      // where the next search starts).
      "LET {int 0: i0 \\ 3; int 1: ti0 * 3; int 2: i0 - ti1 => ti2}, i2\n"
      "IF {int 0: i2 = 0 => ti0}, full3\n"
      "LET \"\", s3\n"
      "full3:\n"
      "IF {int 0: i2 = 1 => ti0}, full4\n"
      "LET \"\", s4\n"
      "LET @MID(s1, 3, i1), s3\n"
      "full4:\n"
      "IF {int 0: i2 = 2 => ti0}, again\n"
      "LET @LEFT(s2, 13), s4\n"
      "again:\n"
      "NEXT\n"
      "done:\n"
      "END\n"
      ".vars string=5 int=3\n";
  // A variable built up a character at a time, as reports and screens are,
  // with a store into an empty variable right after each append (it searches
  // from where the append left off) and strings given up below the
  // temporary's blocks.
  const std::string built =
      "LET \"\", s1\n"
      "FOR 1, 120, 1, i0, done\n"
      "LET \"\", s0\n"
      "LET {int 0: i0 \\ 5; int 1: ti0 * 5; int 2: i0 - ti1 => ti2}, i2\n"
      "FOR 1, 14, 1, i1, built\n"
      "LET {int 0: i1 + i0; int 1: ti0 \\ 26; int 2: ti1 * 26; int 3: ti0 - ti2; int 4: 65 + ti3 => ti4}, i3\n"
      "LET \"\", s5\n"
      "LET {real 3: s0 + @CHR(i3) => ts3}, s0\n"
      "LET @LEFT(s1, i1), s5\n"
      "IF {int 0: i1 = i2 => ti0}, kept\n"
      "LET @MID(s0, 2, i2), s6\n"
      "kept:\n"
      "NEXT\n"
      "built:\n"
      "LET {real 1: s1 + @LEFT(s0, 7) => ts1}, s1\n"
      "IF {real 0: @LEN(s1) >= 200 => ti0}, short\n"
      "LET @RIGHT(s1, 50), s1\n"
      "short:\n"
      "NEXT\n"
      "done:\n"
      "END\n"
      ".vars string=7 int=4\n";
  // Each path once, by hand: a string given up below the temporary's
  // blocks between two appends (the temporary must move down), a store
  // into an empty variable right after an append (it searches from where
  // the append left firstemptyblock), a variable stored again longer and
  // shorter in place.
  const std::string steps =
      "LET \"abcdefgh\", s7\nLET \"wxyzwxyz\", s8\nLET \"\", s8\nLET \"abcdefghijklmno\", s7\n"
      "LET \"qrstuvwxy\", s8\n"
      "LET \"abcdefgh\", s3\nLET \"abcdefghijklmno\", s3\nLET \"a\", s0\n"
      "LET {real 3: s0 + @CHR(66) => ts3}, s0\nLET \"\", s3\n"
      "LET {real 3: s0 + @CHR(67) => ts3}, s0\nLET \"ijklmnopq\", s4\n"
      "LET \"abcd\", s1\nLET {real 4: s1 + @CHR(69) => ts4}, s1\nLET \"\", s4\n"
      "LET {real 4: s1 + @CHR(70) => ts4}, s1\nLET \"wxyzwxyz\", s4\n"
      "LET {real 4: s1 + @CHR(71) => ts4}, s1\nLET \"xyzw\", s2\n"
      "LET \"\", s0\nLET {real 3: s0 + @CHR(72) => ts3}, s0\nLET \"qrstu\", s5\n"
      "LET {real 3: s0 + @CHR(73) => ts3}, s0\nLET {real 3: s0 + @CHR(74) => ts3}, s0\n"
      "LET \"\", s2\nLET {real 3: s0 + @CHR(75) => ts3}, s0\nLET \"klmnop\", s6\n"
      "LET {real 4: s1 + @CHR(76) => ts4}, s1\nLET {real 4: s1 + @CHR(77) => ts4}, s1\n"
      "LET \"\", s5\nLET {real 4: s1 + @CHR(78) => ts4}, s1\nLET \"klmnopq\", s2\n"
      "LET \"klmnopqrstuvwxyz\", s2\nLET \"klmno\", s2\nLET \"klmnopqrstuvwxyzabcdefg\", s2\n"
      "END\n"
      ".vars string=9\n";
  // Appends past a first bitmap word that is full, then with blocks given
  // back in it (a string cut back in place): the searches from block 0 start
  // in the first word with a free block.
  const std::string fullword = [] {
    std::string f;
    for (int v = 0; v < 13; ++v) f += "LET \"abcdefghijklmnopqrstuvwxyz1234\", s" + std::to_string(v) + "\n";
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 8; ++i) f += "LET {real 3: s13 + @CHR(" + std::to_string(65 + i) + ") => ts3}, s13\n";
      f += "LET \"abcdefgh\", s" + std::to_string(2 + 5 * round) + "\n";
    }
    f += "LET {real 1: s1 + \"y\" => ts1}, s14\n";
    return f + "END\n.vars string=16\n";
  }();
  const struct {
    const char* name;
    const std::string& program;
  } programs[] = {{"code", code}, {"built", built}, {"steps", steps}, {"fullword", fullword}};
  for (const auto& p : programs) {
    std::vector<uint8_t> file = zqtest::assemble(p.program);
    std::vector<int> statuses;
    for (uint32_t memory = 200; memory <= 40000; memory = memory * 9 / 8) {
      Outcome o = both(file, memory, std::string(p.name) + ", memory " + std::to_string(memory));
      statuses.push_back(o.status);
    }
    if (&p.program == &code || &p.program == &built) {
      EXPECT_NE(statuses.front(), 0) << p.name;  // a pool too small for the loops
    }
    EXPECT_EQ(statuses.back(), 0) << p.name;
  }
}

TEST(StringSpace, NumericFunctionsReadStringsWhereTheyLie) {
  // LEN, ASC(MID$), INSTR and INSTR3 with a MID$ needle of a decoded
  // statement read their strings where they lie in the working form, and
  // through their chains in the block form: the same numbers both ways, up to
  // the ASC of an empty slice at the end (trapped or not).
  for (const char* trap : {"", "TRAP 5\n"}) {
    const std::string code =
        std::string(trap) +
        "LET \"\", s0\n"
        "FOR 1, 60, 1, i0, done\n"
        "LET {int 0: i0 \\ 7; int 1: ti0 * 7; int 2: i0 - ti1; int 3: 65 + ti2 => ti3}, i1\n"
        "LET {real 0: s0 + @CHR(i1) => ts0}, s0\n"
        "LET {real 0: @LEN(s0) + @ASC(@MID(s0, i0, 1)); real 1: td0 + @INSTR3(2, s0, @MID(s0, 3, 2)); "
        "real 2: td1 + @INSTR(s0, \"CD\"); real 3: l0 + td2 => td3}, l0\n"
        "NEXT\n"
        "done:\n"
        "LET {real 0: @ASC(@MID(s0, 61, 1)) + 1 => td0}, l1\n"
        "LET {real 0: \"SUM\" + @STR(l0); real 0: ts0 + @STR(l1) => ts0}, s1\n"
        "END\n"
        ".vars string=2 int=2 long=2\n";
    std::vector<uint8_t> file = zqtest::assemble(code);
    Outcome o = both(file, 8000, std::string("functions ") + trap);
    EXPECT_EQ(o.status, *trap ? 0 : 1004);
    if (*trap) {
      ASSERT_GE(o.strings.size(), 2u);
      EXPECT_EQ(o.strings[1], "SUM 6202 1");
    }
  }
}

TEST(StringSpace, DescriptorOverwrittenThroughANumericView) {
  // Writing integers over a string element's descriptor (the array seen as
  // integers) leaves a descriptor that names no chain the working form
  // knows: from there the run goes on in the block form, reading svdata as
  // it stands, with the same results as a run in the block form throughout.
  const std::string code =
      "DIM str 0, (3)\n"
      "LET \"first string\", as0[0]\n"
      "LET \"second string\", as0[1]\n"
      "LET \"0123456789\", s0\n"
      "LET 5, ai0[1]\n"  // element 0's length (bytes 1-2 of its descriptor) becomes 5
      "LET as0[0], s1\n"
      "LET \"x\", as0[0]\n"  // gives back the first of its two blocks only
      "LET \"something else\", s2\n"
      "LET as0[1], s3\n"
      "END\n"
      ".vars string=4\n";
  Outcome o = both(zqtest::assemble(code), 4000, "overwritten");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.strings[1], "first");
  EXPECT_FALSE(o.working);
}

TEST(StringSpace, ChainKeepsCommonStringArraysInTheWorkingForm) {
  // A COMMON string array that lies behind a dropped one moves down at
  // CHAIN; its strings move with it and stay readable and storable.
  const std::string second =
      ".common array=1 string=1\n"
      "LET as0[1], s1\nLET {real 0: as0[2] + \"!\" => ts0}, as0[2]\nLET as0[2], s2\n"
      ".vars string=3\n";
  zqtest::write_file("second.exe", zqtest::assemble(second));
  const std::string first =
      ".common array=1 string=1\n"
      "DIM str 1, (5)\nDIM str 0, (2)\n"
      "LET \"dropped with array 1\", as1[4]\nLET \"kept element\", as0[1]\nLET \"another kept\", as0[2]\n"
      "LET \"common\", s0\nCHAIN \"second.exe\"\n"
      ".vars string=1\n";
  Outcome o = both(zqtest::assemble(first), 4000, "chain");
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.working);
  EXPECT_EQ(o.strings, (std::vector<std::string>{"common", "kept element", "another kept!", "", "kept element",
                                                 "another kept!"}));
  std::remove("second.exe");
}
