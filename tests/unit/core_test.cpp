// Loader, statement loop, errors and trap mode, value conversions.
#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "interp/interp.h"
#include "limits.h"
#include "console/console.h"
#include "frontends/runner.h"
#include "loader/loader.h"
#include "platform/pc.h"
#include "storage/storage.h"

using zqtest::run_file;
using zqtest::run_source;
using Bytes = std::vector<uint8_t>;

namespace {

// Appends a number as four bytes, high byte first, with the upper two fixed at zero: 80 becomes 0,
// 0, 0, 80. A value over 65535 loses its higher bits.
void count(Bytes& b, unsigned v) {
  b.insert(b.end(), {0, 0, uint8_t(v >> 8), uint8_t(v)});
}

// A program file built field by field: constants as texts, literals, code.
struct Image {
  // Kept as plain texts of any length; file() pads or cuts them to the fixed widths of the format.
  std::vector<std::string> ints, longs, reals;
  std::string literals;
  Bytes descriptors;
  Bytes code;
  // Numbers of variables, not of constants. The loaded tables come out one larger than these, so
  // index 0 exists even when a number stays 0.
  unsigned ni = 0, nl = 0, nf = 0, ns = 0;
  // Writes the fields strictly in the order of the format. A block's length stands directly before
  // its bytes, so one field left out or moved would shift all that follows.
  Bytes file() const {
    Bytes b(zq::kStubSize, 0);
    count(b, 0);
    count(b, 1), count(b, 1), count(b, 80), count(b, 25);
    b.insert(b.end(), 30, 'W');
    for (int i = 0; i < 5; ++i) count(b, 0);
    count(b, ni), count(b, nl), count(b, nf), count(b, 0), count(b, ns);
    auto consts = [&](const std::vector<std::string>& v, size_t width) {
      count(b, unsigned(v.size()));
      for (std::string s : v) {
        // The loop works on a copy, so padding leaves the Image as it was: "2" becomes a 2 and
        // nine blanks in the integer block.
        s.resize(width, ' ');
        b.insert(b.end(), s.begin(), s.end());
      }
    };
    consts(ints, 10);
    consts(longs, 15);
    consts(reals, 13);
    // This length and the next one are in bytes, not in entries.
    count(b, unsigned(literals.size()));
    b.insert(b.end(), literals.begin(), literals.end());
    count(b, unsigned(descriptors.size()));
    b.insert(b.end(), descriptors.begin(), descriptors.end());
    count(b, 0);
    count(b, unsigned(code.size()));
    b.insert(b.end(), code.begin(), code.end());
    return b;
  }
};

}  // namespace

TEST(Loader, MinimalImageBuiltByHandPrintsHi) {
  // Every byte as the image format lays it out, no assembler involved.
  Bytes b(zq::kStubSize, 0);
  // The last four numbers are the values of the .screen line in the source at the end of this
  // test.
  for (unsigned v : {0u, 1u, 1u, 80u, 25u}) count(b, v);
  b.insert(b.end(), 30, 0);
  // Thirteen zero counts: five that file() also writes as zero, five numbers of variables, and
  // three empty constant blocks.
  for (int i = 0; i < 5 + 5 + 3; ++i) count(b, 0);
  count(b, 2);
  b.insert(b.end(), {'H', 'I'});
  count(b, 6);
  b.insert(b.end(), {0, 0, 0, 0, 0, 2});
  count(b, 0);
  count(b, 7);
  b.insert(b.end(), {206, 0, 254, 31, 0, 0, 0});
  zqtest::Result r = run_file(b);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zqtest::screen_row(0), "HI");
  EXPECT_EQ(zq::leftcol, 1);
  EXPECT_EQ(zq::toprow, 1);
  // The assembler builds the same bytes from source (with a zero stub in
  // place of the launcher, as here).
  EXPECT_EQ(zqtest::assemble(".stub 19995\n.window \"\"\n.screen 1 1 80 25\nPRINT \"HI\"\nEND\n"), b);
}

// The code adds the constants 2 and 3 and stores the sum in integer variable 0. The image asks for
// no integer variables, but that slot is there all the same.
TEST(Loader, AssignmentExampleStoresFive) {
  Image im;
  im.ints = {"2", "3"};
  im.code = {61, 0, 43, 1, 0, 8, 0, 0, 8, 0, 1, 254, 34, 0, 0, 0, 254, 6, 0, 0};
  zqtest::Result r = run_file(im.file());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(zq::runtimeintvars[0], 5);
}

TEST(Loader, ConstantTextsAndTables) {
  Image im;
  im.ints = {"     70000", "40000", "-7x"};
  im.longs = {"  -2147483648"};
  im.reals = {"0.1", " -1.5e2"};
  im.ni = 3;
  run_file(im.file());
  // Integer constants wrap to 16 bits: 70000 - 65536 is 4464, and 40000 - 65536 is -25536. The
  // text "-7x" is read up to the x.
  EXPECT_EQ(zq::runtimeintc[0], 4464);
  EXPECT_EQ(zq::runtimeintc[1], -25536);
  EXPECT_EQ(zq::runtimeintc[2], -7);
  EXPECT_EQ(zq::runtimelongc[0], INT32_MIN);
  EXPECT_EQ(zq::runtimefloatc[0], 0.1f);
  // Shows that the constant was narrowed to single precision, which a comparison with 0.1f alone
  // makes less plain.
  EXPECT_NE(double(zq::runtimefloatc[0]), 0.1);
  EXPECT_EQ(zq::runtimefloatc[1], -150.0f);
  // Three variables give four slots, and the kinds with none still get one.
  EXPECT_EQ(zq::runtimeintvars.size(), 4u);
  EXPECT_EQ(zq::runtimelongvars.size(), 1u);
  EXPECT_EQ(zq::svindexmax, 1u);
  EXPECT_EQ(zq::ssvindexmax, 200u);
}

// The array pool is 35% of free memory and the string pool 50%, both capped at 65535. So 100000
// gives 35000 and 50000, while 400000 would give 140000 and 200000 and meets the cap twice.
TEST(Loader, PoolSizes) {
  struct Case {
    uint32_t memory, arrays, strings;
  } cases[] = {{400000, 65535, 65535}, {100000, 35000, 50000}, {1000, 350, 500}};
  for (const Case& c : cases) {
    Image im;
    zq::poweron();
    // Must come before readrt, which sizes the pools from this figure.
    zq::pc::set_free_memory(c.memory);
    zqtest::write_file("pools.exe", im.file());
    zq::readrt("pools.exe", 0);
    EXPECT_EQ(zq::maxfreespace, c.arrays) << c.memory;
    EXPECT_EQ(zq::svdatamax, c.strings) << c.memory;
    EXPECT_EQ(zq::freespace.size(), c.arrays);
  }
  std::remove("pools.exe");
}

TEST(Loader, FailuresEndWithErrorNumber) {
  Image im;
  im.code = {206, 0, 254, 31, 0, 0, 0};
  // Both cut cases are taken from this file. One ends 30 bytes after the stub, which is five
  // counts and 10 bytes of the 30-byte field; the other lacks the last 3 of the 7 code bytes its
  // count promises.
  Bytes whole = im.file();
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty file", {}},
      {"shorter than the stub", Bytes(100, 0)},
      {"stub only", Bytes(zq::kStubSize, 0)},
      {"cut in the counts", Bytes(whole.begin(), whole.begin() + zq::kStubSize + 30)},
      {"cut in the code", Bytes(whole.begin(), whole.end() - 3)},
  };
  for (const Case& c : cases) {
    zqtest::Result r = run_file(c.file);
    EXPECT_EQ(r.status, 235) << c.what;
    EXPECT_EQ(r.out, "Error #235\n") << c.what;
  }
  // 65,535 string variables leave the 16-bit descriptor count at 0.
  im.ns = 65535;
  // One descriptor is added to the number of variables, so 65535 + 1 = 65536 wraps to 0 in 16
  // bits.
  zqtest::Result r = run_file(im.file());
  EXPECT_EQ(r.status, 236);
  EXPECT_EQ(r.out, "Error #236\n");
  zq::poweron();
  try {
    // A load failure arrives as a RunEnd exception, so a plain return is a failed test.
    zq::runprogram("no-such-file.exe");
    FAIL();
  } catch (const zq::RunEnd& e) {
    EXPECT_EQ(e.status, 235);
  }
}

TEST(Loader, HostPathLongerThanADosPath) {
  // The first program is named by the host's command line, whose paths may
  // be far longer than the 95 characters of a DOS path.
  std::string dir = "long-path-" + std::string(60, 'd');
  // The whole path is 70 + 1 + 64 = 135 characters.
  std::string path = dir + "/" + std::string(60, 'p') + ".exe";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  zqtest::write_file(path, zqtest::assemble("PRINT \"LONG\"\n"));
  zq::poweron();
  // The run may end by returning or by throwing RunEnd with status 0; both count as success below.
  int status = -1;
  try {
    zq::runprogram(path.c_str());
    status = 0;
  } catch (const zq::RunEnd& e) {
    status = e.status;
  }
  // A directory left behind would make mkdir fail on the next run.
  std::remove(path.c_str());
  rmdir(dir.c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(zqtest::screen_row(0), "LONG");
}

TEST(Interp, EmptyCodeEndsAtOnce) {
  Image im;
  zqtest::Result r = run_file(im.file());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(zqtest::screen_row(0), "");
}

// Positions in messages count from 1, so an error in the first code byte is reported at 1.
TEST(Interp, UnknownOpcodesAre999AtPositionOne) {
  for (uint8_t op : {1, 9, 35, 60, 62, 199, 203, 205, 208, 216, 220, 233, 253, 255}) {
    Image im;
    im.code = {op};
    zqtest::Result r = run_file(im.file());
    EXPECT_EQ(r.status, 999) << int(op);
    EXPECT_EQ(r.out, " runtime error 999 at 1 \n\n Waiting for input... ") << int(op);
  }
}

TEST(Interp, TrapMode) {
  // READ with no DATA left is 1006; in mode 5 it lands in real variable 0.
  struct Case {
    int mode;
    int status;
    float r0;
  } cases[] = {{5, 0, 1006}, {7, 1006, 0}, {3, 1006, 0}, {0, 1006, 0}};
  for (const Case& c : cases) {
    zqtest::Result r = run_source("TRAP " + std::to_string(c.mode) + "\nREAD i0\nPRINT \"GO\"\n");
    EXPECT_EQ(r.status, c.status) << c.mode;
    EXPECT_EQ(zq::runtimedvars[0], c.r0) << c.mode;
    // Compares two truths: GO is on the screen exactly when the error was trapped and the run went
    // on.
    EXPECT_EQ(zqtest::screen_row(0) == "GO", c.status == 0) << c.mode;
  }
  // Below 1000 never traps.
  EXPECT_EQ(run_source("TRAP 5\nRETURN\n").status, 526);
  // The mode was still 5 when error 526 ended the run, so the number decided, not the mode.
  EXPECT_EQ(zq::debuglevel, 5);
}

TEST(Storage, PutdataConversions) {
  struct Case {
    int kind;
    double value;
    // The value as read back: fractions are cut toward zero, then integers wrap to 16 bits and
    // longs to 32. Thus 40000.7 becomes 40000 and then -25536.
    double stored;
  } cases[] = {
      {zq::kind::IntVar, -1.9, -1},          {zq::kind::IntVar, 65537.0, 1},
      {zq::kind::IntVar, 40000.7, -25536},   {zq::kind::IntVar, 1e19, 0},
      {zq::kind::LongVar, 2147483648.0, -2147483648.0},
      {zq::kind::LongVar, -2.5, -2},         {zq::kind::RealVar, 0.1, double(0.1f)},
  };
  for (const Case& c : cases) {
    zq::poweron();
    // One slot for each numeric kind stands in for a loaded program.
    zq::runtimeintvars.assign(1, 0);
    zq::runtimelongvars.assign(1, 0);
    zq::runtimedvars.assign(1, 0);
    zq::putdata(c.kind, 0, c.value);
    double got = 0;
    uint32_t len = 0, pos = 0;
    char text[zq::kTextBuf];
    zq::getdata(c.kind, 0, &got, text, &len, &pos);
    EXPECT_EQ(got, c.stored) << c.kind << " " << c.value;
  }
  // Kinds that name no storable number leave every table alone.
  for (int k : {1, 8, 12, 32, 34, 2, 31}) {
    // The slot is still 0 from the last case above, so a stray 99 would show.
    zq::putdata(k, 0, 99);
    EXPECT_EQ(zq::runtimeintvars[0], 0);
  }
}

// The numbers tell the checks apart: 523 is an array without DIM or with the wrong number of
// subscripts, 528 a subscript outside its bound, such as 6 or -1 against (5), and 529 an array
// number as high as 150.
TEST(Interp, IndexesBeyondTheTablesAreErrors) {
  struct Case {
    const char* code;
    int status;
  } cases[] = {
      {"PRINT i5\n.vars int=2", 527},        {"PRINT ref(8, 40)", 527},
      {"PRINT ref(34, 99)", 527},             {"PRINT ref(31, 3)", 522},
      {"PRINT ref(2, 9)\n.vars string=1", 516}, {"PRINT ref(33, 300)", 515},
      {"LET 1, ref(6, 300)\n.vars int=1", 527},            {"PRINT ai150[0]", 529},
      {"PRINT ai3[0]", 523},                  {"DIM int 3, (5)\nPRINT ai3[6]", 528},
      {"DIM int 3, (5)\nPRINT ai3[-1]", 528}, {"DIM int 3, (5)\nPRINT as3[5]", 528},
      {"DIM int 3, (5)\nPRINT ai3[1, 1]", 523},
  };
  for (const Case& c : cases) EXPECT_EQ(run_source(c.code).status, c.status) << c.code;
}

TEST(Storage, NumberTexts) {
  // The conversion of constant texts, INPUT lines and DATA items.
  struct Real {
    const char* text;
    double value;
  } reals[] = {{"  12abc", 12},  {"-.5", -0.5},       {"1.5E+2x", 150}, {"e5", 0},  {"", 0},
               {"1e", 1},        {"2e+", 2},          {"\t7", 7},       {"1e0000005", 1e5},
               {"3E-0000002", 0.03}, {"1e99999999", HUGE_VAL}, {"1e-99999999", 0}};
  // Reading stops at the first character that does not fit, and an exponent without digits is
  // ignored, so "1e" is 1. Leading zeros in an exponent do no harm, and enormous exponents end in
  // infinity or 0.
  for (const Real& c : reals) EXPECT_EQ(zq::textreal(c.text), c.value) << c.text;
  struct Long {
    const char* text;
    int32_t value;
  } longs[] = {{" -2147483648", INT32_MIN}, {"4294967297", 1}, {"+12x", 12}, {"x1", 0}};
  // Longs wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1. A text that does not start with a
  // number gives 0.
  for (const Long& c : longs) EXPECT_EQ(zq::textlong(c.text), c.value) << c.text;
}
