// The assembler, the disassembler and the shared statement decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "asm.h"
#include "code/decode.h"
#include "code/opcodes.h"
#include "zqstub.h"
#include "limits.h"

namespace zq {
namespace {

using asmb::assemble;
using asmb::disassemble;

// A failed assembly is recorded with EXPECT_TRUE, because GoogleTest's ASSERT macros work only in
// functions that return void. The test then goes on with whatever file came back, so one broken
// source can bring further failures after the first message.
std::vector<uint8_t> must_assemble(const std::string& src) {
  asmb::Assembled a = assemble(src, "t.zqs");
  EXPECT_TRUE(a.ok()) << (a.errors.empty() ? "" : a.errors[0]) << "\n" << src;
  return a.file;
}

// The image behind the stub, and its code (the last `code_size` bytes).
std::vector<uint8_t> image_of(const std::vector<uint8_t>& file) {
  // The start iterator is moved by kStubSize without a check, so the file must be at least that
  // long.
  return std::vector<uint8_t>(file.begin() + kStubSize, file.end());
}

// Appends a four-byte record: two zero bytes, then the low 16 bits of n, high byte first. For
// example 80 becomes 0 0 0 80, and a value above 65535 would lose its upper bits.
void count(std::vector<uint8_t>& v, unsigned n) {
  v.insert(v.end(), {0, 0, uint8_t(n >> 8), uint8_t(n)});
}

// Pins the image layout byte by byte, independent of the disassembler. Round-trip tests alone
// could not see a mistake that the assembler and the disassembler share, so a deliberate format
// change has to be made here by hand too.
TEST(Assembler, MinimalHiImageMatchesTheHandBuiltBytes) {
  std::vector<uint8_t> want = launcher_stub();
  count(want, 0);
  // These four records are the default screen area, 1 1 80 25. The 30 zero bytes after them are
  // the window name field, which is stored at its full width even when no name is given.
  for (unsigned v : {1u, 1u, 80u, 25u}) count(want, v);
  want.insert(want.end(), 30, 0);
  for (int i = 0; i < 5 + 5 + 3; ++i) count(want, 0);  // COMMON, variable counts, constant counts
  // The literal text and the descriptors are sized in bytes, not entries: 2 for the text HI, then
  // 6 for its one descriptor.
  count(want, 2);
  want.insert(want.end(), {'H', 'I'});
  count(want, 6);
  want.insert(want.end(), {0, 0, 0, 0, 0, 2});
  // A data pointer of 0 stands for a program without DATA. The code size 7 that follows is six
  // bytes of PRINT, ending in the literal's index 0 0, and the single byte 0 of END.
  count(want, 0);
  count(want, 7);
  want.insert(want.end(), {206, 0, 254, 31, 0, 0, 0});
  EXPECT_EQ(must_assemble("PRINT \"HI\"   ; no new line\nEND\n"), want);
}

// Walks the image with a running offset p, so each step relies on the sizes checked before it. A
// changed table width or a new section moves all the later offsets.
TEST(Assembler, PoolsConstantsComputesCountsAndDataLinks) {
  std::vector<uint8_t> f = must_assemble(R"(
        .window "W"
        LET {int 0: 2 + 3 => ti0}, i4      ; ic0 ic1
        LET 2, s1                          ; ic0 again: a string target is fine for the assembler
        LET 70000&, l2
        LET 0.1, r0
        DATA "1,2"
again:  DATA "x"
        RESTORE again
)");
  std::vector<uint8_t> img = image_of(f);
  // Skips five four-byte records, the header and the four screen values, to reach the window name.
  // The next step passes its 30 bytes and the five COMMON counts and stops at the variable counts.
  size_t p = 4 * 5;
  EXPECT_EQ(img[p], 'W');
  p += 30 + 4 * 5;
  // Reads the low 16 bits of a count record, high byte first. The two bytes in front are left out,
  // so a count is compared modulo 65536.
  auto cnt = [&](size_t at) { return unsigned(img[at + 2] << 8 | img[at + 3]); };
  EXPECT_EQ(cnt(p), 4u);       // NI: highest integer variable used
  EXPECT_EQ(cnt(p + 4), 2u);   // NL
  EXPECT_EQ(cnt(p + 8), 0u);   // NF
  EXPECT_EQ(cnt(p + 16), 1u);  // NS
  p += 20;
  // Three uses of integer constants give two entries, because the 2 of the second LET shares the
  // entry made by the first. Each entry is right-aligned text of 10 bytes, hence the step of 4 +
  // 20 = 24 to the next table.
  EXPECT_EQ(cnt(p), 2u);
  EXPECT_EQ(std::string(img.begin() + long(p) + 4, img.begin() + long(p) + 24), "         2         3");
  p += 24;
  EXPECT_EQ(cnt(p), 1u);
  // Long constants are 15 bytes wide and real constants 13, which gives the steps of 19 and 17
  // with the count record included.
  EXPECT_EQ(std::string(img.begin() + long(p) + 4, img.begin() + long(p) + 19), "          70000");
  p += 19;
  EXPECT_EQ(cnt(p), 1u);
  EXPECT_EQ(std::string(img.begin() + long(p) + 4, img.begin() + long(p) + 17), "          0.1");
  p += 17;
  // The program holds strings, yet both literal sections are empty: DATA texts are stored inside
  // the code, and the window name has its own field.
  EXPECT_EQ(cnt(p), 0u);      // no literal text
  EXPECT_EQ(cnt(p + 4), 0u);  // no descriptors
  p += 8;
  // The stored data pointer is the code offset of the first DATA plus one, which leaves 0 free to
  // mean none. The ASSERT_GT comes before the subtraction because dp is unsigned and 0 - 1 would
  // wrap to a huge index.
  unsigned dp = cnt(p), csize = cnt(p + 4);
  std::vector<uint8_t> code(img.begin() + long(p) + 8, img.end());
  ASSERT_EQ(code.size(), csize);
  ASSERT_GT(dp, 0u);
  unsigned first = dp - 1;
  ASSERT_EQ(code[first], 223);
  // First DATA: "1,2" 0, then its link to the second DATA.
  unsigned second = first + 1 + 4 + 4;
  EXPECT_EQ(code[first + 4], 0);
  // The link is a four-byte offset after the closing zero of the text. Opcode 1, text 4 and link 4
  // make the first DATA nine bytes long, so the low half of its link sits at first + 7 and first +
  // 8.
  EXPECT_EQ(unsigned(code[first + 7] << 8 | code[first + 8]), second);
  ASSERT_EQ(code[second], 223);
  // The second DATA is opcode, 'x', zero and link, seven bytes in all. Its link ends at second +
  // 6, a value of 0 closes the chain, and RESTORE begins at second + 7.
  EXPECT_EQ(unsigned(code[second + 5] << 8 | code[second + 6]), 0u);  // last link
  // RESTORE names the second DATA's opcode.
  EXPECT_EQ(code[second + 7], 224);
  EXPECT_EQ(unsigned(code[second + 10] << 8 | code[second + 11]), second);
}

// Compares a part of the first message only, so a case may produce more errors after it. Some
// cases include the line number: the empty first line in the GOTO case counts, and a duplicate
// label is reported at its second definition.
TEST(Assembler, ErrorsNameTheLineAndFailTheRun) {
  struct Case {
    const char* src;
    const char* want;
  } cases[] = {
      {"PRNT \"x\"", "t.zqs:1: unknown statement 'PRNT'"},
      {"\nGOTO nowhere", "t.zqs:2: undefined label 'nowhere'"},
      {"LET 1, i0, i1", "t.zqs:1: too many operands: LET takes 2 operands: expression, expression"},
      {"LET 1", "t.zqs:1: too few operands: LET takes 2"},
      {"PRINT 1 2", "PRINT: expected ',' before '2' (PRINT takes 1 operand: expression)"},
      {"END 5", "END takes no operands, found '5'"},
      {"x: FOR 1, 5, 1, i0 + 1, x", "FOR: an operation such as '+' cannot stand here: this operand is a reference"},
      {"PRINT i0 OR", "expected an operand after 'OR' at the end of the line"},
      {"PRINT (i0 + 1", "expected ')' at the end of the line"},
      {"PRINT i0 + {int 0: i0 + 1 => ti0}", "records in braces make an expression of their own"},
      {"PRINT r\"C:\\X", "unterminated raw string"},
      {"INPUT \"Name\"; s0", "INPUT stores into '\"Name\"', which is a string literal, not a variable or array element: "
                             "the value is lost; the ';' before 's0' starts a comment: put a prompt in a PRINT of its "
                             "own, then INPUT s0"},
      {"LOCATE 1 2, 3", "expected ',' before '2' (LOCATE takes 3 operands"},
      {"PRINT .5", "write a real with a digit before its point, 0.5"},
      {"DIM int \"a\", (1)", "expected a number for array number, not the string \"a\""},
      {"PRINT \"a\\q\"", "unknown escape \\q"},
      {"PRINT 1e50", "'1e50' is outside the single-precision range"},
      {"PRINT 99999999999", "outside the long range too"},
      {"PRINT \"abc", "t.zqs:1: unterminated string"},
      {"LET 99999, i0", "outside -32768..32767"},
      {"PRINT @LEFT(s0)", "@LEFT takes 2 argument(s) before ')'"},
      {"PRINT @LEFT(s0,", "@LEFT takes 2 argument(s); the line ends before its ')'"},
      {"PRINT @LEFT(s0, 3", "@LEFT takes 2 argument(s); the line ends before its ')'"},
      {"PRINT @LEFT(s0, 3, 4)", "@LEFT takes 2 argument(s) before ','"},
      {"PRINT @NOSUCH(1)", "unknown function '@NOSUCH'"},
      {"PRINT q7", "unknown operand 'q7'"},
      {"PRINT {int 0: i0 % 2 => ti0}", "unexpected character '%'"},
      {"x: END\nx: END", "t.zqs:2: label 'x' is defined twice"},
      {".intconst \"12345678901\"", "more than 10 bytes"},
      {".vars ints=3", "unknown field 'ints'"},
      {".truncate 99999999", "beyond the file's"},
      {"DIM float 1, (3)", "DIM: expected int, long, real, str"},
  };
  // This source stays in its own variable because the case table holds bare char pointers. It must
  // outlive the loop below and must not change once its c_str() has been stored.
  std::string big;
  for (int i = 0; i < 8192; ++i) big += "GOTO 0\n";  // 40960 bytes of code
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({big.c_str(), "programs hold at most 32767"});
  for (const Case& c : all) {
    asmb::Assembled a = assemble(c.src, "t.zqs");
    // ASSERT rather than EXPECT, since the next line reads errors[0], which would not exist if the
    // source had assembled.
    ASSERT_FALSE(a.ok()) << c.src;
    EXPECT_NE(a.errors[0].find(c.want), std::string::npos) << c.src << "\n got: " << a.errors[0];
    EXPECT_TRUE(a.file.empty());
  }
}

// The width is what makes this hard. For the smallest normal negative single, -1.1754944e-38 takes
// 14 characters and does not fit, while -11754944e-45 is the same value in exactly 13.
TEST(Assembler, RealConstantTextsReadBackBitForBit) {
  // 13 bytes read as the loader reads them: text to double, then to the
  // nearest single. Long negatives with small exponents need the form
  // without a point.
  for (float v : {0.1f, -0.0f, 1e-45f, -1.4e-45f, 3.4028235e38f, -3.4028235e38f, -1.2345678e-38f,
                  -1.17549435e-38f, 123456792.0f, -0.00012345678f}) {
    std::string text;
    ASSERT_TRUE(asmb::real_text(v, text)) << v;
    ASSERT_EQ(text.size(), 13u) << text;
    float back = float(std::strtod(text.c_str(), nullptr));
    // Compares the bytes, not the values, because -0.0f == 0.0f holds and a lost sign would pass
    // unnoticed.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
  }
}

TEST(Assembler, ReadsWholeFilesAndRefusesDirectories) {
  // A directory used to assemble as an empty program (and abort zqdis).
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_FALSE(asmb::read_whole_file(".", bytes, why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(asmb::read_whole_file("no-such-file.zqs", bytes, why));
  std::string path = testing::TempDir() + "asm_read.zqs";
  // The explicit length 6 keeps the zero byte and the x after it; a string built from the literal
  // alone would end at the zero. The check below thus proves that reading goes by file size and
  // does not stop at a zero byte.
  std::ofstream(path, std::ios::binary) << std::string("END\n\0x", 6);
  ASSERT_TRUE(asmb::read_whole_file(path.c_str(), bytes, why)) << why;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("END\n\0x", 6));
  std::remove(path.c_str());
}

// Where each record's result lands decides whether a later record or the
// final reference names a temporary that the expression left elsewhere.
TEST(Assembler, WarnsWhenAnExpressionReadsATemporaryItsRecordsLeftElsewhere) {
  // The result's place depends on the mode, the operator and the operand kinds. In {real 0: i0 -
  // 1; real 1: ti0 * 2 => td1} the constant operand sends the difference to td0, so the second
  // record reads a ti0 that the expression did not write and the warning names record 2.
  struct Case {
    const char* expr;
    const char* want;  // in the warning; nullptr: no warning
  } cases[] = {
      // integer mode
      {"{int 0: i0 * i0; int 1: ti0 * i0 => ti1}", nullptr},
      {"{int 0: i0 + 1 => td0}", "reads td0, which no earlier record of the expression writes: record 1 "
                                 "(int 0: i0 + 1) leaves its result in ti0"},
      {"{int 0: 2 ^ 15 => td0}", nullptr},
      {"{int 0: 2 ^ 15 => ti0}", nullptr},
      {"{int 0: 2 ^ 3 => ts0}", "leaves its result in ti0 and td0"},
      // real mode, +
      {"{real 0: s0 + \"!\" => ts0}", nullptr},
      {"{real 0: @LEFT(s0, 1) + \"x\" => ti0}", "in ts0"},
      {"{real 0: 2 + 3 => ti0}", nullptr},
      {"{real 0: ti4 + ai1[0] => td0}", "in ti0"},
      {"{real 0: i0 + r0 => td0}", nullptr},
      {"{real 0: @LEN(s0) + 1 => ti0}", "in td0"},
      // -, /: integer variables and elements only
      {"{real 0: i0 - ai1[2] => ti0}", nullptr},
      {"{real 0: i0 - 1 => ti0}", "in td0"},
      {"{real 0: i0 / i1 => ti0}", nullptr},
      {"{real 0: i0 / 2 => ti0}", "in td0"},
      // *: the second operand an integer variable, or two integer elements
      {"{real 0: r0 * i1 => ti0}", nullptr},
      {"{real 0: ai1[0] * ai2[1] => ti0}", nullptr},
      {"{real 0: i0 * r1 => ti0}", "in td0 (real-mode * gives an integer only when"},
      {"{real 0: i1 * ai2[1] => ti0}", "in td0"},
      {"{real 0: r0 * i1 => td0}", "in ti0"},
      // \, ^, relations, OR, AND
      {"{real 0: r0 \\ 0.5 => ti0}", nullptr},
      {"{real 0: r0 \\ 2 => td0}", "in ti0"},
      {"{real 0: i0 ^ i1 => ti0}", "in td0"},
      {"{real 0: s0 < \"b\" => ti0}", nullptr},
      {"{real 0: s0 = \"b\" => td0}", "in ti0"},
      {"{real 0: r0 OR 1 => td0}", "in ti0"},
      {"{real 0: r0 AND 1 => ti0}", nullptr},
      // records, subscripts and what no record touched
      {"{real 0: i0 - 1; real 1: ti0 * 2 => td1}", "record 2 (real 1: ti0 * 2) reads ti0"},
      {"{real 0: r0 + r1; real 1: ai1[ti0] + 1 => ti1}", "record 2 (real 1: ai1[ti0] + 1) reads ti0"},
      {"{real 0: r0 + r1; real 0: i0 + i1 => ti0}", nullptr},
      {"{real 3: ti0 + r0 => td3}", nullptr},  // ti0 of an earlier statement
      {"{real 0: r0 op(1) r1 => ti0}", nullptr},
      {"ti0", nullptr},
  };
  for (const Case& c : cases) {
    std::string src = std::string("LET 1, i9\nPRINT ") + c.expr + "\n";
    asmb::Assembled a = assemble(src, "t.zqs");
    ASSERT_TRUE(a.ok()) << c.expr;
    EXPECT_FALSE(a.file.empty());
    if (!c.want) {
      // The text after << is evaluated only when the check fails, so warnings[0] is not read on an
      // empty list. The same pattern recurs in the other tests of this kind.
      EXPECT_TRUE(a.warnings.empty()) << c.expr << "\n got: " << a.warnings[0];
      continue;
    }
    ASSERT_EQ(a.warnings.size(), 1u) << c.expr;
    // rfind with position 0 looks for a match at the very start and nowhere else, so this is a
    // starts-with test.
    EXPECT_EQ(a.warnings[0].rfind("t.zqs:2: warning: ", 0), 0u) << a.warnings[0];
    EXPECT_NE(a.warnings[0].find(c.want), std::string::npos) << c.expr << "\n got: " << a.warnings[0];
  }
}

// An expression written the BASIC way assembles to the records one would
// write by hand: integer mode for two integer operands, real mode otherwise
// and for / and ^, temporaries from 0 up in the statement (passing over the
// ones it names), records in the order the values are needed.
TEST(Assembler, ExpressionOperandsAssembleAsHandWrittenRecords) {
  // Precedence is visible in the records: 2 ^ 3 ^ 2 groups from the left as (2 ^ 3) ^ 2, and -r0 ^
  // 2 negates the finished power. Minus on a variable becomes 0 - x, while -5 stays a constant. A
  // statement that names ti0, ti1 and td2 itself gets its new temporaries from 3 up.
  struct Case {
    const char* infix;
    const char* records;
  } cases[] = {
      {"LET i0 + 1, i1", "LET {int 0: i0 + 1 => ti0}, i1"},
      {"PRINTLN @LEFT(s0, i0 + 1)", "PRINTLN {int 0: i0 + 1 => @LEFT(s0, ti0)}"},
      {"LET 5, ai3[i0 * 2, i1 - 1]", "LET 5, {int 0: i0 * 2; int 1: i1 - 1 => ai3[ti0, ti1]}"},
      {"PRINTLN s0 + \"!\" + @STR(r0 / 2)", "PRINTLN {real 0: s0 + \"!\"; real 1: r0 / 2; real 2: ts0 + @STR(td1) => ts2}"},
      {"x: IF i0 < 10 AND s0 <> \"\", x", "x: IF {int 0: i0 < 10; real 1: s0 <> \"\"; int 2: ti0 AND ti1 => ti2}, x"},
      {"PRINTLN -r0 ^ 2", "PRINTLN {real 0: r0 ^ 2; real 1: 0 - td0 => td1}"},
      {"PRINTLN -i0", "PRINTLN {int 0: 0 - i0 => ti0}"},
      {"PRINTLN -5 + - 2", "PRINTLN {int 0: -5 + -2 => ti0}"},
      {"PRINTLN (i0 + 1) * (i1 + 2)", "PRINTLN {int 0: i0 + 1; int 1: i1 + 2; int 2: ti0 * ti1 => ti2}"},
      {"PRINTLN 1 + 2 * 3 - 4", "PRINTLN {int 0: 2 * 3; int 1: 1 + ti0; int 2: ti1 - 4 => ti2}"},
      {"PRINTLN 2 ^ 3 ^ 2", "PRINTLN {real 0: 2 ^ 3; real 1: td0 ^ 2 => td1}"},
      {"PRINTLN i0 / 2", "PRINTLN {real 0: i0 / 2 => td0}"},
      {"PRINTLN 7 \\ r0 OR i1 = 2", "PRINTLN {real 0: 7 \\ r0; int 1: i1 = 2; int 2: ti0 OR ti1 => ti2}"},
      {"PRINTLN l0 * 2 + i0", "PRINTLN {real 0: l0 * 2; real 1: td0 + i0 => td1}"},
      {"LET ti0 + 1, ai2[ti1 + td2]", "LET {int 3: ti0 + 1 => ti3}, {real 4: ti1 + td2 => ai2[td4]}"},
      {"DIM int 3, (i0 + 1, 10)", "DIM int 3, ({int 0: i0 + 1 => ti0}, 10)"},
      {"PRINTLN @MID(s0, @INSTR(s0, \" \") + 1, 3)", "PRINTLN {real 0: @INSTR(s0, \" \") + 1 => @MID(s0, td0, 3)}"},
      {"PRINTLN @LEN(@LEFT(s0 + s1, i0 - 1))", "PRINTLN {real 0: s0 + s1; int 1: i0 - 1 => @LEN(@LEFT(ts0, ti1))}"},
      {"LOCATE i0 + 1, 2 * i1, 1", "LOCATE {int 0: i0 + 1 => ti0}, {int 1: 2 * i1 => ti1}, 1"},
      {"LET ar1[ai0[i0 + 1]] * 0.5, r0", "LET {int 0: i0 + 1; real 1: ar1[ai0[ti0]] * 0.5 => td1}, r0"},
      {"OPEN r\"C:\\DATA\\X.TXT\", 1, 0, 2, 0, 0", "OPEN \"C:\\\\DATA\\\\X.TXT\", 1, 0, 2, 0, 0"},
      {"PRINTLN ((i0))", "PRINTLN i0"},
  };
  // The small integers in the tables first, whichever record names them first.
  const std::string prelude = ".intconst \"         0\"\n.intconst \"         1\"\n.intconst \"         2\"\n"
                              ".intconst \"         3\"\n.intconst \"         4\"\n";
  for (const Case& c : cases) {
    asmb::Assembled a = assemble(prelude + c.infix + "\n", "t.zqs");
    ASSERT_TRUE(a.ok()) << c.infix << "\n" << a.errors[0];
    EXPECT_TRUE(a.warnings.empty()) << c.infix << "\n" << a.warnings[0];
    asmb::Assembled b = assemble(prelude + c.records + "\n", "t.zqs");
    ASSERT_TRUE(b.ok()) << c.records << "\n" << b.errors[0];
    EXPECT_TRUE(b.warnings.empty()) << c.records << "\n" << b.warnings[0];  // the result places are right
    // Whole files are compared, so the constant tables and counts must agree along with the code.
    // On a mismatch the disassembly of the infix form is printed, to be read against the expected
    // records.
    EXPECT_EQ(a.file, b.file) << c.infix << "\nvs " << c.records << "\n" << disassemble(a.file).source;
  }
  // More records than temporaries.
  std::string sum = "PRINTLN i0";
  // A hundred additions need a hundred records, each with a temporary of its own because numbers
  // count up and are not reused within a statement. That is one more than the 99 the message
  // allows, so a shorter chain would not reach the limit.
  for (int k = 0; k < 100; ++k) sum += " + i0";
  asmb::Assembled big = assemble(sum + "\n", "t.zqs");
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.errors[0].find("more than 99 numeric temporaries"), std::string::npos) << big.errors[0];
}

// Statements that store a value warn when their target cannot hold it.
TEST(Assembler, WarnsWhenATargetIsNotAVariable) {
  // The last cases concern the semicolon, not the target. Directly after an operand and followed
  // by more text it draws a warning, as in PRINT "a"; s0, while a space before it or a second
  // semicolon marks a meant comment.
  struct Case {
    const char* src;
    const char* want;  // nullptr: no warning
  } cases[] = {
      {"INPUT s0", nullptr},
      {"INPUT ai3[i0 + 1]", nullptr},
      {"READ i0 + 1", "READ stores into 'i0 + 1', which is the result of an expression, not a variable"},
      {"INPUTLN \"x\"", "INPUTLN stores into '\"x\"', which is a string literal"},
      {"FLINEINPUT ts0", "FLINEINPUT stores into 'ts0', which is a temporary"},
      {"FINPUT 3", "which is a constant"},
      {"LET 1, @LEFT(s0, 1)", "a function (only @MID takes a value)"},
      {"LET \"ab\", @MID(s0, 2, 1)", nullptr},
      {"LET 1, {int 0: i0 + 1 => ti0}", "the result of an expression"},
      {"LET 1, {int 0: i0 + 1 => ai2[ti0]}", nullptr},
      {"LET 1, ref(34, 0)", nullptr},  // a raw reference is taken as meant
      {"LSET s0, \"x\"", "LSET stores into '\"x\"'"},
      {"PRINT \"a\"; s0", "';' right after the operands starts a comment, so 's0' is not assembled"},
      {"PRINT \"a\" ; s0", nullptr},
      {"PRINT \"a\";;", nullptr},
  };
  for (const Case& c : cases) {
    asmb::Assembled a = assemble(std::string(c.src) + "\n", "t.zqs");
    ASSERT_TRUE(a.ok()) << c.src << "\n" << a.errors[0];
    if (!c.want) {
      EXPECT_TRUE(a.warnings.empty()) << c.src << "\n got: " << a.warnings[0];
      continue;
    }
    // Exactly one warning is wanted, so a second check that fires for the same mistake fails the
    // case too. ASSERT also protects the warnings[0] below.
    ASSERT_EQ(a.warnings.size(), 1u) << c.src;
    EXPECT_NE(a.warnings[0].find(c.want), std::string::npos) << c.src << "\n got: " << a.warnings[0];
  }
}

// Programs that together use every opcode, every function and every operand
// form. Each must come back byte for byte through the disassembler.
const char* kPrograms[] = {
    // Control flow, assignment, PRINT, expressions of every operation and mode.
    R"(
        .window "ROUND TRIP"
        .common int=1 long=2 real=3 array=4 string=5
        .header 7
        .screen 2 3 70 20
start:  LET {int 0: 2 + 3 => ti0}, i0
        LET {real 1: i0 * r2; real 2: td1 + 1 => td2}, r1
        LET {lead=9 int 0: i0 - 1; int 1: ti0 * 2; int 2: ti1 / 3; int 3: ti2 \ 4 => ti3}, i1
        LET {int 4: i0 ^ 2; int 5: i0 < 1; int 6: i0 = 1; int 7: i0 > 1 => ti7}, i2
        LET {real 8: r0 >= 1.5; real 9: r0 <= -2.5; real 10: r0 <> 0.25 => ti10}, i3
        LET {int 11: i0 OR 1; int 12: i0 AND -1; mode(7) 13: i0 op(1) i1; real 14: i0 op(255) 1 => ti14}, i4
        LET {lead=3 => i0}, l0
        LET 123456&, l1
        LET -70000&, l2
        LET 1e10, r3
        LET 2!, r4
        LET -0.001, r5
        LET "text with \"quotes\" \\ and \t\x01", s0
        LET {real 0: s0 + "!" => ts0}, s1
        PRINTLN ts0
        PRINTZONE td0
        PRINT ti0
        IF {int 0: i0 < 10 => ti0}, start
        GOTO 0
        GOSUB sub
        NEWLINE
        FOR 1, 10, 1, i0, after
        NEXT
after:  LPRINTON
        LPRINTOFF
        TRAP 5
        STOP
sub:    RETURN
        CHAIN "NEXT.EXE"
        END
)",
    // Arrays, functions, DIM, DATA/READ/RESTORE, raw references and bytes.
    R"(
        DIM int 3, (10, 5)
        DIM long 4, ({int 0: i0 + 1 => ti0})
        DIM real 5, ()
        DIM str 6, (3, 3, 3)
        DIM 9 7, (1)
        LET 7, ai3[i0, 2]
        LET al4[ai3[1, 2]], ar5[]
        LET as6[0, i1, ic0], s2
        LET ref(9, 300), ref(200, 1)
        PRINT @ASC(s0)
        PRINT @INT(r0)
        PRINT @LEN(s0)
        PRINT @VAL("12")
        PRINT @CSRLIN
        PRINT @POS(0)
        PRINT @RND
        PRINT @EOF(1)
        PRINT @FREEMEM
        PRINT @TIMER
        PRINT @OSTYPE
        PRINT @INSTR3(1, s0, "a")
        PRINT @INSTR(s0, "a")
        PRINT @ABS(-1)
        PRINT @FIX(r0)
        PRINT @EOF26(1)
        PRINT @COMSTAT(1)
        PRINT @MOUSEON
        PRINT @MOUSEX
        PRINT @MOUSEY
        PRINT @MOUSEB
        PRINT @POINT(1, 2)
        PRINT @POINT1(0)
        PRINT @FONTQ(1)
        PRINT @SYSTEM(3)
        PRINT @LENPIX(s0)
        PRINT @COS(0.5)
        PRINT @SIN(0.5)
        PRINT @TAN(0.5)
        PRINT @ATN(0.5)
        PRINT @INKEY
        PRINT @CHR(65)
        PRINT @RIGHT(s0, 2)
        PRINT @LEFT(@UCASE(s0), @LEN(s1))
        PRINT @MID(s0, 2, 3)
        PRINT @STR(i0)
        PRINT @STRING(3, "*")
        PRINT @SPACE(4)
        PRINT @TIME
        PRINT @DATE
        PRINT @DIR110
        PRINT @DIR111("*.*")
        PRINT @DIR112("*.*", 16)
        PRINT @UCASE("x")
        PRINT @TAB(10)
        PRINT @INPUTD115(3)
        PRINT @INPUTD116(3, 1)
        PRINT @FONTD(0)
        PRINT @7
        PRINT @0
        LET "new", @MID(s0, 2, 3)
first:  DATA "1,  hello ,\"a,b\""
        READ i0
        READ as6[1, 1, 1]
        DATA ""
        RESTORE first
        .bytes 0 0xFF "raw"
        END
)",
    // Screen, console, files, serial, graphics, buttons, menus, fonts.
    R"(
        CLS
        BEEP
        LOCATE 1, 2, 0
        SCROLLAREA 1, 1, 80, 25
        COLOR 14
        COLOR2 15, 1
        INPUTLN s0
        INPUT ai3[i0, 1]
        USING "##.##"
        PRINTU r0
        PRINTULN 3.25
        OPEN "F.DAT", 1, 128, 1, 2, 0
        SELECTFILE 1
        FIELD 10, s1
        FIELDMORE 20, as2[0]
        LSET "abc", s1
        PUTREC 1, 1.0
        PUTRECS 1, 2.0, s3
        PUTNEXT 1
        GETREC 1, 1.0
        GETRECS 1, 2.0, s3
        GETNEXT 1
        FPRINTLN s0
        FPRINT i0
        FPRINTZONE r0
        WRITELN s0
        WRITE i0
        FINPUT s0
        FLINEINPUT s0
        CLOSE 1
        MKDIR "D"
        RMDIR "D"
        KILL "F.DAT"
        OPEN "COM1:2400,N,8,1", 2, 512, 6, 2, 0
        SETCOM 2, "9600"
        SCREEN 12, 0, 0, 0
        PALETTE 1, 4128831&
        LINE 0, 1, 2, 1, 3, 4, 32001, 1, 0
        CIRCLE 1, 100, 100, 50.0, 2, 0.0, 3.1416, 32001.0
        PAINT 0, 10, 10, 4, 32001, 0
        PSET 0, 5, 5, 15
        PRESET 1, 6, 6, 32001
        GETBLOCK 0, 0, 0, 1, 10, 10, ai3[0, 0]
        PUTBLOCK 0, 20, 20, ai3[0, 0], 4
        POSITION 1, 2, 3, 4, 5
        MKFONT 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, "Face"
        FONT 1
        ONPAINT paint
        RANDOMIZE @TIMER
        MKBUTTON "OK", 13, 0, 1, 0, 10, 10, 8, 2, 15, 1
        BUTTON12 13
        BUTTON13 13
        BUTTON14 13
        MAINMENU "A", "B", "C", "D", "E", "F"
        SUBMENU 1, "Sub", 2
        MENUITEM 3
        MENUITEM2 4
paint:  END
)",
    // Explicit tables that inline values could not rebuild.
    R"(
        .intconst "     70000"
        .intconst "5"
        .intconst "         5"
        .longconst "1"
        .realconst "0.10"
        .literal "HI"
        .literal "HI"
        .literal ""
        .datapointer 3
        .vars int=9 long=0 real=0 string=0 reserved=4
        PRINT ic0
        PRINT ic2
        PRINT lc0
        PRINT rc0
        PRINT lit1
        PRINT 5
        PRINT lit7
)",
    // Raw literal blocks, DATA links given, code left undecodable.
    R"(
        .littext "ABCDEF"
        .litdesc 0 0 2 0 0 3
        .litdesc 0 0 0 0 0 6 1 2
        DATA "a", 0
d2:     DATA "b", d2
        DATA "c", jump(1, 0)
        GOSUB jump(4660, d2)
        GOTO 99
        .bytes 1 2 3
)",
};

// Does not ask which lines assemble, only that a refusal carries a message starting with the file
// name. A crash or a sanitizer report is the other way to fail.
TEST(Assembler, RandomTokensGiveMessagesNotCrashes) {
  const char* toks[] = {"PRINT", "LET", "DIM", "DATA", "FOR", "IF", "GOTO", "END", "@LEFT", "@RND", "@7", "(",
                        ")", "[", "]", "{", "}", ",", ":", ";", "=>", "int", "real", "ai3", "i0", "ti0", "1",
                        "-", "70000&", "0.5", "\"x\"", "x:", "x", ".bytes", ".intconst", "ref", "jump", "+"};
  // The fixed seed makes each run try the same lines, so a failure can be repeated. Values are
  // taken from bit 16 up, because the low bits of such a generator repeat after very few steps.
  uint32_t seed = 7;
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    seed = seed * 1103515245u + 12345u;
    // Gives 0 to 8 tokens, so the empty line is tried as well.
    for (unsigned n = (seed >> 16) % 9; n > 0; --n) {
      seed = seed * 1103515245u + 12345u;
      line += std::string(toks[(seed >> 16) % (sizeof toks / sizeof *toks)]) + " ";
    }
    asmb::Assembled a = assemble(line + "\n", "t.zqs");
    if (!a.ok()) {
      EXPECT_EQ(a.errors[0].rfind("t.zqs:", 0), 0u) << line;
    }
  }
  // Every prefix of every line of the coverage programs: a statement cut
  // short anywhere (inside arguments, subscripts, records) gets a message.
  for (const char* prog : kPrograms) {
    std::istringstream in(prog);
    std::string line;
    while (std::getline(in, line)) {
      // Drops the comment before cutting prefixes. On a line without a semicolon find returns
      // npos, and substr then keeps the whole line.
      line = line.substr(0, line.find(';'));
      for (size_t n = 1; n < line.size(); ++n) {
        // The label in front and the END line behind place the cut statement inside a program, so
        // a parser that ran past the line end would meet real text there instead of the end of the
        // source.
        asmb::Assembled a = assemble("l: " + line.substr(0, n) + "\nEND\n", "t.zqs");
        if (!a.ok()) {
          EXPECT_EQ(a.errors[0].rfind("t.zqs:", 0), 0u) << line.substr(0, n);
        }
      }
    }
  }
}

// Compares the file with the one built from its own disassembly, so the source text may differ as
// long as the bytes agree. A new statement or operand form is covered by adding it to kPrograms.
TEST(Disassembler, EveryProgramComesBackByteForByte) {
  for (const char* src : kPrograms) {
    std::vector<uint8_t> f = must_assemble(src);
    EXPECT_TRUE(assemble(src).warnings.empty()) << assemble(src).warnings[0];
    asmb::Disassembled d = disassemble(f);
    std::vector<uint8_t> again = must_assemble(d.source);
    EXPECT_EQ(again, f) << d.source;
    asmb::DisOptions opt;
    opt.offsets = true;
    asmb::Disassembled withoffsets = disassemble(f, opt);
    // With offsets on, the source carries an extra "; @" comment on its statement lines. It must
    // still assemble to the same bytes, so the marks may not disturb labels, strings or operands.
    EXPECT_EQ(must_assemble(withoffsets.source), f) << withoffsets.source;
  }
}

// The listing's code offsets are the statements' offsets as zqdis
// --offsets gives them, and its bytes are the code.
TEST(Assembler, ListingOffsetsAgreeWithTheDisassembler) {
  std::vector<std::string> programs(std::begin(kPrograms), std::end(kPrograms));
  programs.push_back("  PRINTLN @MID(s0, @INSTR(s0, \" \") + 1, 3) + @STR(ar1[i0 * 2] / 3)\n; a comment\n"
                     "x: .vars int=3\n  IF i0 < 10 AND s0 <> \"\", x\n  DATA \"1,2\"\n  END\n");
  for (const std::string& src : programs) {
    asmb::Assembled a = assemble(src, "t.zqs");
    ASSERT_TRUE(a.ok()) << src;
    std::string list = asmb::listing(src, a);
    // Rows that start a statement: offset, bytes, line number, source.
    std::vector<long> listed;
    std::vector<uint8_t> bytes;
    std::istringstream in(list);
    std::string row;
    std::getline(in, row);  // the heading
    int lines = 0;
    bool raw = false;
    while (std::getline(in, row)) {
      long off = row.size() > 6 ? std::strtol(row.substr(0, 6).c_str(), nullptr, 10) : -1;
      // strtol gives 0 for a blank field, which looks like the real offset 0 of the first
      // statement. This flag tells the two apart.
      bool has_offset = row.size() > 6 && row.substr(0, 6).find_first_not_of(' ') != std::string::npos;
      std::string hex = row.size() > 8 ? row.substr(8, 24) : "";
      std::string line = row.size() > 32 ? row.substr(32, 6) : "";
      // A row without a line number continues the bytes of the row above. Its bytes are collected,
      // but it counts neither as a source line nor as the start of a statement.
      bool starts_line = line.find_first_not_of(' ') != std::string::npos;
      if (starts_line) ++lines;
      // Raw bytes decode as whatever they make: statements up to the first of them.
      if (row.find(".bytes") != std::string::npos) raw = true;
      // The raw flag is set before this test, so the .bytes row itself is already left out, and so
      // is all that follows it.
      if (has_offset && starts_line && !raw) listed.push_back(off);
      std::istringstream h(hex);
      for (std::string b; h >> b;) bytes.push_back(uint8_t(std::strtol(b.c_str(), nullptr, 16)));
    }
    EXPECT_EQ(bytes, a.code) << list;
    // Counts source lines as newlines plus one for an unfinished last line: "a\nb\n" and "a\nb"
    // both give 2. Lines that make no code must therefore appear in the listing too.
    EXPECT_EQ(lines, int(std::count(src.begin(), src.end(), '\n')) + (src.back() == '\n' ? 0 : 1)) << list;
    asmb::DisOptions opt;
    opt.offsets = true;
    std::string dis = disassemble(a.file, opt).source;
    std::vector<long> shown;
    for (size_t at = dis.find("; @"); at != std::string::npos; at = dis.find("; @", at + 1))
      shown.push_back(std::strtol(dis.c_str() + at + 3, nullptr, 10));
    // Without raw bytes both lists must match in number and order. With them the disassembler may
    // show further offsets inside or behind the raw part, so the listed ones need only be found
    // among those shown.
    if (src.find(".bytes") == std::string::npos) {
      EXPECT_EQ(listed, shown) << list << dis;
    } else {
      for (long off : listed) EXPECT_NE(std::find(shown.begin(), shown.end(), off), shown.end()) << off << "\n" << dis;
    }
  }
}

// The expected offsets follow from the statement sizes: PRINT with a literal takes 6 bytes and
// GOTO 5, so GOTO starts at 6 and the raw bytes at 11. The label top comes back as L0, since names
// are not kept in the file.
TEST(Disassembler, OffsetsEndEachStatementLine) {
  std::vector<uint8_t> f = must_assemble("top: PRINT \"HI\"\nGOTO top\n.bytes 9 1\n");
  asmb::DisOptions opt;
  opt.offsets = true;
  std::string s = disassemble(f, opt).source;
  auto line = [](std::string text, const char* offset) {  // the comment stands in column 49
    // resize pads a short text with blanks to 48 characters, but it would also cut a longer one,
    // so the lines passed in must stay below that length.
    text.resize(48, ' ');
    return text + "; @" + offset + "\n";
  };
  EXPECT_NE(s.find(line("L0:     PRINT \"HI\"", "0")), std::string::npos) << s;
  EXPECT_NE(s.find(line("        GOTO L0", "6")), std::string::npos) << s;
  EXPECT_NE(s.find(line("        .bytes 9 1", "11")), std::string::npos) << s;
  EXPECT_EQ(disassemble(f).source.find("; @"), std::string::npos);
}

// The team's own programs (examples and program tests) come back too.
TEST(Disassembler, RepositoryProgramsComeBackByteForByte) {
  namespace fs = std::filesystem;
  // Going up twice reaches the root only if the fixtures path is two levels below it and has no
  // trailing slash, because parent_path of "a/b/" is "a/b".
  fs::path root = fs::path(ZQ_TEST_FIXTURES).parent_path().parent_path();
  int seen = 0;
  for (const fs::path& dir : {root / "examples", root / "tests" / "programs"}) {
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.path().extension() != ".zqs") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      asmb::Assembled a = assemble(ss.str(), e.path().string());
      if (!a.ok()) continue;  // the program's own test reports that
      ++seen;
      for (const std::string& w : a.warnings) ADD_FAILURE() << w;
      asmb::Disassembled d = disassemble(a.file);
      // Other problems are tolerated here, for a program may hold raw bytes on purpose. One that
      // speaks of "reproduce" comes from the disassembler's own check that its source gives the
      // file back.
      for (const std::string& p : d.problems) EXPECT_EQ(p.find("reproduce"), std::string::npos) << e.path() << p;
      EXPECT_EQ(must_assemble(d.source), a.file) << e.path();
    }
  }
  // Missing folders and programs that do not assemble are skipped above, so without this check the
  // test would pass having compared nothing.
  EXPECT_GT(seen, 0);
}

// Walks each image to its code and decodes it statement by statement, collecting the opcodes and
// function numbers met. It reads the image directly, so it depends on the section order and widths
// pinned in the first assembler tests.
TEST(Disassembler, ProgramsCoverEveryOpcodeAndFunction) {
  std::set<int> ops, funcs;
  for (const char* src : kPrograms) {
    std::vector<uint8_t> img = image_of(must_assemble(src));
    // Walk the fields to the code.
    size_t p = 4 * 5 + 30 + 4 * 10;
    // Integer, long and real constants take 10, 15 and 13 bytes an entry, so these counts are
    // multiplied. The two literal sections after them already count bytes and are added as they
    // are; the four bytes after those are the data pointer.
    for (size_t w : {10u, 15u, 13u}) {
      unsigned n = unsigned(img[p + 2] << 8 | img[p + 3]);
      p += 4 + n * w;
    }
    for (int k = 0; k < 2; ++k) p += 4 + unsigned(img[p + 2] << 8 | img[p + 3]);
    p += 4;
    unsigned c = unsigned(img[p + 2] << 8 | img[p + 3]);
    const uint8_t* code = img.data() + p + 4;
    for (uint32_t pos = 0; pos < c;) {
      code::Decoded d = code::decode_statement(code, c, pos);
      // Raw bytes that make no statement end the walk of that program, so a statement placed after
      // them in kPrograms would not count as covered.
      if (!d.ok) break;
      ops.insert(code[pos]);
      // Kind 253 marks a function call, with the function number as the second part of the pair.
      for (auto& r : d.refs)
        if (r.first == 253) funcs.insert(int(r.second));
      pos = d.next;
    }
  }
// Expands to one check for each entry of the shared opcode list, and likewise for functions below.
// Adding an entry to either list makes this test fail until a program in kPrograms uses it.
#define X(c, n, s, h) EXPECT_TRUE(ops.count(c)) << #n;
  ZQ_OPCODES(X)
#undef X
#define F(c, n, s, h) EXPECT_TRUE(funcs.count(c)) << #n;
  ZQ_FUNCTIONS(F)
#undef F
}

// Both directions matter: values stand inline when reassembling them gives the same tables, and
// explicit tables appear when it would not. The 70000 in the integer table is such a case, since
// an inline integer must lie in -32768..32767.
TEST(Disassembler, UsesInlineValuesWhenTheyRebuildTheTables) {
  std::vector<uint8_t> f = must_assemble("PRINT \"HI\"\nLET {real 0: 2 * 0.5 => td0}, r0\nLET 70000&, l0\n");
  asmb::Disassembled d = disassemble(f);
  EXPECT_TRUE(d.ok()) << d.problems[0];
  EXPECT_NE(d.source.find("PRINT \"HI\""), std::string::npos) << d.source;
  EXPECT_NE(d.source.find("{real 0: 2 * 0.5 => td0}"), std::string::npos) << d.source;
  EXPECT_NE(d.source.find("LET 70000&, l0"), std::string::npos) << d.source;
  EXPECT_EQ(d.source.find(".intconst"), std::string::npos) << d.source;

  // A constant text that is not the assembler's own, and a literal used twice
  // under two indexes: index forms and explicit tables.
  f = must_assemble(".intconst \"     70000\"\n.literal \"A\"\n.literal \"A\"\nPRINT ic0\nPRINT lit1\nPRINT lit0\n");
  d = disassemble(f);
  EXPECT_NE(d.source.find(".intconst \"     70000\""), std::string::npos) << d.source;
  EXPECT_NE(d.source.find("PRINT ic0"), std::string::npos) << d.source;
  EXPECT_NE(d.source.find("PRINT lit1"), std::string::npos) << d.source;
  EXPECT_EQ(must_assemble(d.source), f);
}

// The loader ignores the first two bytes of every count record; whatever a
// file holds there comes back too.
TEST(Disassembler, UnusedCountBytesComeBack) {
  std::vector<uint8_t> f = must_assemble("PRINT \"HI\"\n");
  // A field is four bytes, and those after the fifth also lie behind the 30-byte window name:
  // field 14 is at 56 + 30 = 86 and field 18 at 72 + 30 = 102. This holds because the program has
  // no numeric constants, so the three constant tables are bare counts.
  for (size_t field : {0u, 5u + 5u + 4u, 5u + 5u + 5u + 3u})  // header, string variable count, literal text size
    f[kStubSize + 4 * field + 30 * (field > 4)] = 0x12, f[kStubSize + 4 * field + 30 * (field > 4) + 1] = 0x34;
  asmb::Disassembled d = disassemble(f);
  EXPECT_TRUE(d.ok()) << d.problems[0];
  // The header record now reads 12 34 00 00 in hex, high byte first, which is 4660 * 65536 =
  // 305397760.
  EXPECT_NE(d.source.find(".header 305397760"), std::string::npos) << d.source;
  EXPECT_EQ(must_assemble(d.source), f) << d.source;
}

TEST(Disassembler, CorruptImagesDisassemblePartlyAndSayWhere) {
  // The code is 12 bytes: PRINT 6, GOTO 5 and END 1. Dropping three from the end leaves the 9 of
  // 12 that the last case expects. The explicit constant gives the case before it a table entry to
  // be cut in, three bytes into its ten.
  std::vector<uint8_t> good = must_assemble(".intconst \"1\"\nPRINT \"HELLO\"\nGOTO 0\nEND\n");
  struct Case {
    size_t keep;       // bytes of the file kept
    const char* want;  // in the first problem
  } cases[] = {
      {100, "the file ends inside the 19995-byte stub"},
      {kStubSize + 2, "offset 19997: the file ends inside the header record"},
      {kStubSize + 4 * 5 + 12, "inside the window name"},
      {kStubSize + 4 * 5 + 30 + 4 * 10 + 4 + 3, "inside integer constant 0"},
      {good.size() - 3, "inside the code (9 of its 12 bytes present)"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f(good.begin(), good.begin() + long(c.keep));
    asmb::Disassembled d = disassemble(f);
    ASSERT_FALSE(d.ok()) << c.keep;
    EXPECT_NE(d.problems[0].find(c.want), std::string::npos) << d.problems[0];
    // The source still gives the file back (the check of the disassembler
    // itself would say otherwise).
    for (const std::string& p : d.problems) EXPECT_EQ(p.find("reproduce"), std::string::npos) << p;
    // The source must rebuild the shortened file, not the complete one, so a cut is itself
    // expressed in the disassembly.
    EXPECT_EQ(must_assemble(d.source), f) << d.source;
  }

  // An unknown opcode: the rest of the code as bytes, the place named.
  std::vector<uint8_t> f = must_assemble("PRINT 1\n.bytes 9 1 2\nEND\n");
  asmb::Disassembled d = disassemble(f);
  ASSERT_FALSE(d.ok());
  // PRINT 1 fills offsets 0 to 5, so the unknown opcode 9 stands at 6. The END behind it is not
  // recognised any more, as the length of an unknown statement cannot be told, yet its byte must
  // survive the round trip below.
  EXPECT_NE(d.problems[0].find("(code offset 6): unknown opcode 9 at offset 6"), std::string::npos) << d.problems[0];
  EXPECT_NE(d.source.find("PRINT 1\n"), std::string::npos) << d.source;
  EXPECT_EQ(must_assemble(d.source), f);
}

TEST(Decoder, StaysInsideTheCodeAndTracesWithoutTables) {
  std::vector<uint8_t> f = must_assemble(kPrograms[1]);
  std::vector<uint8_t> img = image_of(f);
  // Every prefix of some statement code, in a buffer of exactly that size
  // (the sanitizer build catches any read beyond it).
  const uint8_t stmt[] = {61, 0, 43, 1, 0, 7, 0, 3, 2, 6, 0, 0, 8, 0, 1, 8, 0, 2, 254, 34, 0, 0, 0, 254, 6, 0, 0};
  // Starts at 0, so an empty buffer must be refused too. On failure next may not exceed n, or a
  // caller that goes on from there would leave the code.
  for (size_t n = 0; n < sizeof stmt; ++n) {
    std::vector<uint8_t> code(stmt, stmt + n);
    code::Decoded d = code::decode_statement(code.data(), uint32_t(n), 0);
    EXPECT_FALSE(d.ok) << n;
    EXPECT_LE(d.next, n);
  }
  code::Decoded d = code::decode_statement(stmt, sizeof stmt, 0);
  ASSERT_TRUE(d.ok) << d.error;
  // No tables are passed, so constants show as indexes. The bytes 7 0 3 2 read as integer array 3
  // with two subscripts, then 6 0 0 is i0, 8 0 1 is ic1 and 8 0 2 is ic2, while 34 0 0 is the
  // temporary ti0.
  EXPECT_EQ(d.text, "LET {int 0: ai3[i0, ic1] + ic2 => ti0}, i0");
  EXPECT_EQ(d.next, sizeof stmt);

  const uint8_t prog[] = {206, 0, 254, 31, 0, 3, 201, 0, 0, 0, 0, 1};
  EXPECT_EQ(code::trace_line(prog, sizeof prog, 0), "    0: PRINT lit3");
  EXPECT_EQ(code::trace_line(prog, sizeof prog, 6), "    6: GOTO 0");
  EXPECT_EQ(code::trace_line(prog, sizeof prog, 11), "   11: ?? unknown opcode 1 at offset 11");
  // Four entries are needed because the statement names index 3, which selects "HI". The context
  // holds a pointer to this vector, so it has to live as long as the context is used.
  std::vector<std::string> lits = {"a", "b", "c", "HI"};
  code::DecodeContext ctx;
  ctx.literals = &lits;
  EXPECT_EQ(code::trace_line(prog, sizeof prog, 0, &ctx), "    0: PRINT \"HI\"");
}


TEST(Decoder, RandomBytesNeverReadOutsideTheCode) {
  // Random code in buffers of exactly its size (the sanitizer build catches
  // any stray read), decoded from every offset; and every prefix of random
  // images behind a real header through the whole disassembler.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return uint8_t(seed >> 16);
  };
  for (int round = 0; round < 300; ++round) {
    size_t n = 1 + next() % 48;
    std::unique_ptr<uint8_t[]> code(new uint8_t[n]);
    // Odd rounds use plain random bytes. Even rounds draw about five in eight from 0 to 39, where
    // reference kinds such as 6, 7, 8 and 34 lie, so that decoding gets deeper into a statement
    // before it fails.
    for (size_t k = 0; k < n; ++k) code[k] = round % 2 ? next() : uint8_t(next() % 8 < 5 ? next() % 40 : next());
    // pos runs up to n itself, one past the last byte, where there is no statement to decode and a
    // failure is required.
    for (uint32_t pos = 0; pos <= n; ++pos) {
      code::Decoded d = code::decode_statement(code.get(), uint32_t(n), pos);
      if (pos == n) {
        EXPECT_FALSE(d.ok);
      }
      if (d.ok) {
        // A decoded statement must move forward, since loops that continue at d.next, as the
        // coverage test does, would otherwise not end.
        EXPECT_GT(d.next, pos);
        EXPECT_LE(d.next, n);
      }
    }
  }
  std::vector<uint8_t> base = must_assemble("PRINT \"HI\"\nDATA \"1\"\nEND\n");
  for (int round = 0; round < 8; ++round) {
    std::vector<uint8_t> f = base;
    // Damage starts within the first 120 bytes of the image and then hits one byte in every 1 to
    // 9, so counts, tables and code can all be struck. The stub stays whole.
    for (size_t k = kStubSize + next() % 120; k < f.size(); k += 1 + next() % 9) f[k] = next();
    for (int extra = next() % 16; extra > 0; --extra) f.push_back(next());
    // Tries each length from the bare stub to the full damaged file, so the end falls once at
    // every place in the image. The source only has to be non-empty here; that it rebuilds the
    // file is checked in the corrupt image test.
    for (size_t keep = kStubSize; keep <= f.size(); ++keep) {
      std::vector<uint8_t> g(f.begin(), f.begin() + long(keep));
      asmb::Disassembled d = disassemble(g);
      EXPECT_FALSE(d.source.empty());
    }
  }
}

}  // namespace
}  // namespace zq
