// Files: OPEN and CLOSE, the INPUT # item reader and LINE INPUT # line reader,
// PRINT # and WRITE # output, FIELD / LSET / GET / PUT, binary records, the
// directory functions and MKDIR / RMDIR / KILL, all run as programs in a
// scratch folder that is drive C:.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/dosfs.h"
#include "storage/storage.h"

using zqtest::run_source;
using zqtest::strvar;

namespace {

float real(unsigned n) { return zq::runtimedvars[n]; }

std::string slurp(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(char(c));
  std::fclose(f);
  return s;
}

void put(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class Files : public zqtest::ScratchTest {
 protected:
  void TearDown() override {
    chmod((dir + "/D/RO.TXT").c_str(), 0644);
    ScratchTest::TearDown();
  }
};

// Reads `reads` (s: string target, n: numeric target) from a file holding
// `file`; the values read, joined by |, and EOF afterwards.
struct ReadCase {
  std::string file, reads, want;
  float eof;
};

std::string runreads(const ReadCase& c, const char* op) {
  put("IN.TXT", c.file);
  std::string src = "TRAP 5\nOPEN \"IN.TXT\", 1, 0, 2, 0, 0\nSELECTFILE 1\n";
  for (size_t k = 0; k < c.reads.size(); ++k)
    src += std::string(op) + (c.reads[k] == 's' ? " s" : " r") + std::to_string(k + 1) + "\n";
  src += "LET @EOF(1), r20\n";
  EXPECT_EQ(run_source(src).status, 0);
  EXPECT_EQ(real(0), 0.0f) << "error " << real(0);
  EXPECT_EQ(real(20), c.eof);
  std::string got;
  for (size_t k = 0; k < c.reads.size(); ++k) {
    if (k) got += "|";
    if (c.reads[k] == 's') {
      got += strvar(unsigned(k + 1));
    } else {
      char num[32];
      std::snprintf(num, sizeof num, "%g", real(unsigned(k + 1)));
      got += num;
    }
  }
  return got;
}

TEST_F(Files, InputItemReader) {
  std::string x300(300, 'x');
  const ReadCase cases[] = {
      {"12 34\r\n\x1a", "nn", "12|34", -1},            // one line end is consumed with the last item
      {"\"12\",\"34\"\r\n", "ss", "12|34", -1},         // quotes dropped
      {"\"a,b\"\r\n", "ss", "a|b", -1},                 // quotes do not protect commas
      {"\"x y\" , z", "ss", "x y|z", -1},               // trailing blanks go, inner ones stay
      {"  lead, x\r\n", "ss", "  lead|x", -1},          // leading blanks of the first item stay
      {"1\r\n\r\n\r\n2\r\n", "nnnn", "1|0|0|2", -1},    // each further empty line is an empty item
      {"1\r\n\r 5\r\n", "nnn", "1|0|5", -1},            // after a leading line end a blank ends a number
      {"12,,34\r\n", "nn", "12|34", -1},                // commas between items are consumed
      {"1.5e2x 7", "nn", "150|7", -1},                  // conversion stops at the first odd character
      {"0x1A,inf\r\n", "nn", "0|0", -1},                // no hexadecimal, no INF
      {"7", "n", "7", -1},                              // physical end
      {"a\x1a" "b", "s", "a", -1},                      // 26 ends the file
      {"1,2,3\r\n", "nn", "1|2", 0},
      {x300 + "\r\n", "ss", std::string(256, 'x') + "|" + std::string(44, 'x'), -1},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(runreads(c, "FINPUT"), c.want) << c.file;
}

TEST_F(Files, LineInputReader) {
  std::string x300(300, 'y');
  const ReadCase cases[] = {
      {"ab\r\n\r\ncd\r\n\x1a", "sss", "ab||cd", -1},
      {"a\nb\n", "s", "a\nb\n", -1},  // 10 alone does not end a line
      {"a\n\rb\r\n", "s", "a\n\rb", -1},  // a 13 right after a 10 stays in the line
      {"ab", "s", "ab", -1},
      {"x\r\n\x1ayy", "s", "x", -1},
      {"  lead, \"q\"\r\nnext\r\n", "s", "  lead, \"q\"", 0},
      {x300 + "\r\n", "ss", std::string(255, 'y') + "|" + std::string(45, 'y'), -1},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(runreads(c, "FLINEINPUT"), c.want) << c.file;
}

TEST_F(Files, PrintAndWriteOutput) {
  std::string l71(71, 'w');
  ASSERT_EQ(run_source("OPEN \"out.txt\", 1, 0, 3, 0, 0\nSELECTFILE 1\n"
                       "FPRINT 5\nFPRINTLN -5\n"
                       "FPRINT \"abcdefghijklm\"\nFPRINTZONE \"n\"\nFPRINTZONE \"x\"\nFPRINTLN \"y\"\n"
                       "FPRINT \"" + l71 + "\"\nFPRINTZONE \"\"\nFPRINTLN \"z\"\n"
                       "WRITE \"AB\"\nWRITE 5\nWRITELN -1.5\n"
                       "FPRINTLN 1.5\nFPRINTLN \"two\\nlines\"\n"
                       "CLOSE 1\n")
                .status,
            0);
  EXPECT_EQ(slurp("out.txt"), " 5 -5 \r\n"
                              "abcdefghijklmnx" + std::string(13, ' ') + "y\r\n" +
                              l71 + "z\r\n"
                              "\"AB\",5,-1.5\r\n"
                              " 1.5 \r\n"
                              "two\r\nlines\r\n"
                              "\x1a");
}

TEST_F(Files, FieldLsetGetPut) {
  ASSERT_EQ(run_source(R"(
    TRAP 5
    OPEN "R.DAT", 1, 20, 1, 0, 0
    SELECTFILE 1
    FIELD 5, s0
    FIELDMORE 15, s1
    LET s0, s2
    LET s1, s3
    FIELDMORE 1, s4
    LET r0, r1
    LET 0, r0
    LSET "AB", s0
    LET s0, s5
    LSET "XYZ", s1
    PUTREC 1, 3
    LSET "ABCDEFG", s0
    LET s0, s6
    PUTREC 1, 1
    LET "q", s0
    LET "q", s1
    GETREC 1, 3
    LET s0, s7
    LET s1, s8
    LET @EOF(1), r2
    GETREC 1, 5
    LET @EOF(1), r3
    PUTREC 1, 2
    LET r0, r4
    GETREC 1, 0
    LET r0, r5
    PUTREC 1, 0
    LET r0, r6
    LET 0, r0
    GETREC 1, 1
    LET s0, s9
    LET @EOF(1), r7
    GETNEXT 1
    LET s1, s10
    CLOSE 1
    OPEN "R.DAT", 1, 20, 1, 0, 0
    LET "q", s0
    GETREC 1, 3
    LET s0, s11
    LET r0, r8
  )").status, 0);
  EXPECT_EQ(strvar(2), "     ");
  EXPECT_EQ(strvar(3), std::string(15, ' '));
  EXPECT_EQ(real(1), 1019.0f);
  EXPECT_EQ(strvar(5), "AB   ");
  EXPECT_EQ(strvar(6), "ABCDEFG");
  EXPECT_EQ(strvar(7), "AB   ");
  EXPECT_EQ(strvar(8), "XYZ" + std::string(12, ' '));
  EXPECT_EQ(real(2), 0.0f);
  EXPECT_EQ(real(3), -1.0f);   // GET beyond the end
  EXPECT_EQ(real(4), 1001.0f); // PUT after it
  EXPECT_EQ(real(5), 1020.0f);
  EXPECT_EQ(real(6), 1020.0f);
  EXPECT_EQ(strvar(9), "ABCDE");  // a later GET clears EOF
  EXPECT_EQ(real(7), 0.0f);
  EXPECT_EQ(strvar(10), std::string(15, '\0'));  // GET without a number: record 2, never written
  EXPECT_EQ(strvar(11), "q");     // reopened: no fields any more
  EXPECT_EQ(real(8), 0.0f);
  std::string rec1 = "ABCDEXYZ" + std::string(12, ' ');
  std::string rec3 = "AB   XYZ" + std::string(12, ' ');
  EXPECT_EQ(slurp("R.DAT"), rec1 + std::string(20, '\0') + rec3);
}

TEST_F(Files, FieldOnArrayElementsAndErrors) {
  ASSERT_EQ(run_source(R"(
    TRAP 5
    DIM str 0, (3)
    OPEN "R.DAT", 1, 8, 1, 0, 0
    SELECTFILE 1
    FIELD 3, as0[1]
    FIELDMORE 5, as0[2]
    LSET "hello", as0[2]
    LSET "hi", as0[1]
    PUTREC 1, 1
    FIELD 4, r1
    LET r0, r2
    FIELD -1, s0
    LET r0, r3
    SELECTFILE 7
    FIELD 1, s0
    LET r0, r4
    OPEN "S.TXT", 2, 0, 3, 0, 0
    SELECTFILE 2
    FIELD 1, s0
    LET r0, r5
    LET 0, r0
    SELECTFILE 1
    FOR 1, 126, 1, i0, bound
    FIELD 1, s1
    NEXT
bound:
    LET r0, r6
    FIELD 1, s1
    LET r0, r7
    GETREC 1, 9
    FIELD 1, s1
    LET r0, r8
  )").status, 0);
  EXPECT_EQ(slurp("R.DAT"), "hi hello");
  EXPECT_EQ(real(2), 1018.0f);
  EXPECT_EQ(real(3), 1019.0f);
  EXPECT_EQ(real(4), 1002.0f);
  EXPECT_EQ(real(5), 1010.0f);
  EXPECT_EQ(real(6), 0.0f);     // 2 + 126 entries: the table is full
  EXPECT_EQ(real(7), 1021.0f);  // a 129th has no room
  EXPECT_EQ(real(8), 1001.0f);  // after a short GET
}

TEST_F(Files, BinaryGetAndPut) {
  ASSERT_EQ(run_source(R"(
    TRAP 5
    OPEN "B.DAT", 2, 0, 4, 0, 0
    PUTRECS 2, 1, "0123456789"
    PUTRECS 2, 3, "ZZ"
    LET "abc", s0
    GETRECS 2, 5, s0
    LET @EOF(2), r1
    LET @EOF26(2), r2
    LET "xxxxxx", s1
    GETRECS 2, 8, s1
    LET @EOF(2), r3
    LET "", s2
    GETRECS 2, 1, s2
    LET "Q", s3
    GETRECS 2, 2.5, s3
    PUTRECS 2, 0, "no"
    LET r0, r4
    OPEN "B.DAT", 3, 0, 4, 1, 0
    PUTRECS 3, 1, "ro"
    LET r0, r5
  )").status, 0);
  EXPECT_EQ(strvar(0), "456");  // GET #2, 5, S$ with three characters: bytes 4..6
  EXPECT_EQ(real(1), 0.0f);
  EXPECT_EQ(real(2), 7.0f);
  EXPECT_EQ(strvar(1), "789");  // short read
  EXPECT_EQ(real(3), -1.0f);
  EXPECT_EQ(strvar(2), "");
  EXPECT_EQ(strvar(3), "1");    // position 2.5 is offset 1
  EXPECT_EQ(real(4), 1020.0f);
  EXPECT_EQ(real(5), 1013.0f);  // writing to a file opened read-only fails visibly
  EXPECT_EQ(slurp("B.DAT"), "01ZZ456789");
}

TEST_F(Files, OpenErrors) {
  put("HAVE.TXT", "x");
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "OPEN \"F" + std::to_string(i) + ".TXT\", " + std::to_string(i) + ", 0, 3, 0, 0\n";
  struct Case {
    std::string code;
    float error;
  } cases[] = {
      {"OPEN \"NONE.TXT\", 1, 0, 2, 0, 0", 1000},
      {"OPEN \"NO\\\\X.TXT\", 1, 0, 3, 0, 0", 1009},
      {"OPEN \"NONE.DAT\", 1, 20, 1, 1, 0", 1009},  // read-only random: nothing to open
      {"OPEN \"NUL\", 1, 0, 3, 0, 0", 1009},         // devices are refused
      {"OPEN \"X.TXT\", 1, 0, 9, 0, 0", 1009},       // no such mode
      {"OPEN \"1\", 1, 0, 6, 0, 0", 1009},           // the serial mode byte with a disk name
      {"OPEN \"COM1\", 1, 16, 6, 0, 0", 1009},
      {"OPEN \"" + std::string(130, 'L') + "\", 1, 0, 3, 0, 0", 1009},
      {"OPEN \"A\\x00.TXT\", 1, 0, 3, 0, 0", 1009},  // a name does not end at a 0 byte
      {"OPEN \"..\\\\..\\\\ESC.TXT\", 1, 0, 3, 0, 0", 0},  // .. stops at the drive's root
      {"OPEN \"X.DAT\", 1, 0, 1, 0, 0", 1017},
      {"OPEN \"X.DAT\", 1, -5, 1, 0, 0", 1017},
      {"OPEN \"X.TXT\", 0, 0, 3, 0, 0", 1007},       // 0 is the number of a free block
      {"OPEN \"X.TXT\", 1, 0, 3, 0, 0\nOPEN \"HAVE.TXT\", 1, 0, 2, 0, 0", 1007},
      {ten + "OPEN \"F11.TXT\", 11, 0, 3, 0, 0", 1008},
      {ten + "OPEN \"F11.TXT\", 5, 0, 3, 0, 0", 1007},  // even with no free block
      {"OPEN \"HAVE.TXT\", 1, 0, 2, 0, 0", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run_source("TRAP 5\n" + c.code + "\nLET r0, r1\n").status, 0) << c.code;
    EXPECT_EQ(real(1), c.error) << c.code;
  }
  // A refused OPEN leaves the block free and creates nothing.
  ASSERT_EQ(run_source("TRAP 5\nOPEN \"X.DAT\", 1, 0, 1, 0, 0\nLET 0, r0\nOPEN \"Y.TXT\", 1, 0, 3, 0, 0\n").status, 0);
  EXPECT_EQ(real(0), 0.0f);
  EXPECT_FALSE(exists("NONE.DAT"));
  EXPECT_FALSE(exists(std::string(130, 'L')));
  EXPECT_FALSE(exists("A"));
  EXPECT_TRUE(exists("ESC.TXT"));
  EXPECT_FALSE(exists("../../ESC.TXT"));
}

TEST_F(Files, CloseNumbersAndCleanup) {
  ASSERT_EQ(run_source(R"(
    TRAP 5
    OPEN "A.TXT", 1, 0, 3, 0, 0
    OPEN "B.TXT", 2, 0, 3, 0, 0
    OPEN "C.TXT", -3, 0, 3, 0, 0
    SELECTFILE 1
    FPRINTLN "one"
    CLOSE 0
    CLOSE -3
    CLOSE 7
    OPEN "D.TXT", 1, 0, 3, 0, 0
    LET r0, r1
    OPEN "E.TXT", -3, 0, 3, 0, 0
    LET r0, r2
    SELECTFILE -3
    FPRINTLN "neg"
    END
  )").status, 0);
  EXPECT_EQ(real(1), 0.0f);
  EXPECT_EQ(real(2), 1007.0f);  // -3 stayed open
  EXPECT_EQ(slurp("A.TXT"), "one\r\n\x1a");
  EXPECT_EQ(slurp("B.TXT"), "\x1a");
  EXPECT_EQ(slurp("C.TXT"), "neg\r\n\x1a");  // closed by the end of the run
  EXPECT_EQ(slurp("D.TXT"), "\x1a");
  // A fatal error closes the files too.
  EXPECT_EQ(run_source("OPEN \"F.TXT\", 1, 0, 3, 0, 0\nSELECTFILE 1\nFPRINTLN \"x\"\nRETURN\n").status, 526);
  EXPECT_EQ(slurp("F.TXT"), "x\r\n\x1a");
}

TEST_F(Files, AppendOverAFinal26) {
  struct Case {
    const char* before;  // nullptr: no file
    const char* after;
  } cases[] = {
      {"abc\x1a", "abcd\r\n\x1a"},
      {"abc", "abcd\r\n\x1a"},
      {"", "d\r\n\x1a"},
      {"a\x1a" "b", "a\x1a" "bd\r\n\x1a"},  // only a last byte 26 counts
      {nullptr, "d\r\n\x1a"},
  };
  for (const Case& c : cases) {
    std::remove("APP.TXT");
    if (c.before) put("APP.TXT", c.before);
    ASSERT_EQ(run_source("OPEN \"app.txt\", 1, 0, 5, 0, 0\nSELECTFILE 1\nFPRINTLN \"d\"\nCLOSE 1\n").status, 0);
    EXPECT_EQ(slurp(c.before ? "APP.TXT" : "app.txt"), c.after) << (c.before ? c.before : "(none)");
  }
}

TEST_F(Files, SequentialErrors) {
  put("I.TXT", "5\r\n");
  ASSERT_EQ(run_source(R"(
    TRAP 5
    SELECTFILE 4
    FPRINTLN "x"
    LET r0, r1
    OPEN "O.TXT", 1, 0, 3, 0, 0
    OPEN "I.TXT", 2, 0, 2, 0, 0
    SELECTFILE 2
    FPRINTLN "x"
    LET r0, r2
    WRITELN "x"
    LET r0, r3
    SELECTFILE 1
    FINPUT r9
    LET r0, r4
    SELECTFILE 2
    LET 0, r0
    FINPUT r9
    LET @EOF(2), r5
    FINPUT r9
    LET r0, r6
    FLINEINPUT s0
    LET r0, r7
    LET @EOF(9), r8
    LET r0, r10
    LET @EOF(0), r11
    LET r0, r12
    LET @EOF(2.5), r13
    LET r0, r14
  )").status, 0);
  EXPECT_EQ(real(1), 1002.0f);
  EXPECT_EQ(real(2), 1011.0f);
  EXPECT_EQ(real(3), 1011.0f);
  EXPECT_EQ(real(4), 1010.0f);
  EXPECT_EQ(real(5), -1.0f);
  EXPECT_EQ(real(9), 5.0f);     // a refused INPUT # stores nothing
  EXPECT_EQ(real(6), 1001.0f);
  EXPECT_EQ(real(7), 1001.0f);
  EXPECT_EQ(real(10), 1012.0f);
  EXPECT_EQ(real(12), 1012.0f);  // 0 never finds a free block
  EXPECT_EQ(real(14), 1012.0f);  // a number that is not whole finds nothing
  // An empty file, or one starting with 26, is at its end at once; the
  // position after OPEN is 1 (the lookahead byte is read).
  for (const char* text : {"", "\x1a" "abc"}) {
    put("E.TXT", text);
    ASSERT_EQ(run_source("TRAP 5\nOPEN \"E.TXT\", 1, 0, 2, 0, 0\nLET @EOF(1), r1\nSELECTFILE 1\nFINPUT s1\n").status, 0);
    EXPECT_EQ(real(1), -1.0f);
    EXPECT_EQ(real(0), 1001.0f);
  }
  put("E.TXT", "abc");
  ASSERT_EQ(run_source("OPEN \"E.TXT\", 1, 0, 2, 0, 0\nLET @EOF26(1), r1\n").status, 0);
  EXPECT_EQ(real(1), 1.0f);
}

TEST_F(Files, DirectorySearch) {
  mkdir("D", 0777);
  mkdir("D/SUB", 0777);
  put("D/B.BAS", "");
  put("D/a.bas", "");
  put("D/RO.TXT", "");
  chmod("D/RO.TXT", 0444);
  ASSERT_EQ(run_source(R"(
    LET @DIR111("D\\*.BAS"), s1
    LET @DIR110, s2
    LET @DIR110, s3
    LET @DIR112("d/*.*", 5), s4
    LET @DIR110, s5
    LET @DIR110, s6
    LET @DIR110, s7
    LET @DIR112("D\\*.*", 9), s8
    LET @DIR110, s9
    LET @DIR110, s10
    LET @DIR112("D\\*.*", 5), s11
    LET @DIR112("D\\*.*", -1), s12
    LET @DIR112("D\\*.*", 1), s13
    LET @DIR112("D\\*.*", 6), s14
    LET @DIR112("D\\*.*", 2.5), s15
    LET @DIR111("NOSUCH\\*.*"), s16
    LET @DIR110, s17
  )").status, 0);
  EXPECT_EQ(strvar(1), "A.BAS");
  EXPECT_EQ(strvar(2), "B.BAS");
  EXPECT_EQ(strvar(3), "");
  EXPECT_EQ(strvar(4), ".");
  EXPECT_EQ(strvar(5), "..");
  EXPECT_EQ(strvar(6), "SUB");
  EXPECT_EQ(strvar(7), "");
  EXPECT_EQ(strvar(8), "A.BAS");  // code 9 is code 0: the read-only file (33) is not listed
  EXPECT_EQ(strvar(9), "B.BAS");
  EXPECT_EQ(strvar(10), "");
  EXPECT_EQ(strvar(12), ".");     // -1 keeps the directory attribute
  EXPECT_EQ(strvar(13), "");      // read-only is exactly 1; RO.TXT is 33
  EXPECT_EQ(strvar(14), "A.BAS"); // archive
  EXPECT_EQ(strvar(15), "A.BAS"); // 2.5 keeps archive
  EXPECT_EQ(strvar(16), "");
  EXPECT_EQ(strvar(17), "");
}

TEST_F(Files, MkdirRmdirKill) {
  put("GONE.TXT", "x");
  ASSERT_EQ(run_source(R"(
    TRAP 5
    MKDIR "NewDir"
    LET r0, r1
    MKDIR "newdir"
    LET r0, r2
    RMDIR "NOPE"
    LET r0, r3
    KILL "NOPE.TXT"
    LET r0, r4
    OPEN "K.TXT", 1, 0, 3, 0, 0
    KILL "k.txt"
    LET r0, r5
    LET 0, r0
    CLOSE 1
    KILL "K.TXT"
    LET r0, r6
    KILL "*.TXT"
    LET r0, r7
    LET 0, r0
    RMDIR "NEWDIR"
    LET r0, r8
    KILL "gone.txt"
    LET r0, r9
    RMDIR "\\"
    LET r0, r10
  )").status, 0);
  EXPECT_EQ(real(1), 0.0f);
  EXPECT_EQ(real(2), 1015.0f);
  EXPECT_EQ(real(3), 1014.0f);
  EXPECT_EQ(real(4), 1016.0f);
  EXPECT_EQ(real(5), 1016.0f);  // an open file is not deleted
  EXPECT_EQ(real(6), 0.0f);
  EXPECT_EQ(real(7), 1016.0f);  // no wildcards
  EXPECT_EQ(real(8), 0.0f);
  EXPECT_EQ(real(9), 0.0f);
  EXPECT_EQ(real(10), 1014.0f);
  EXPECT_FALSE(exists("K.TXT"));
  EXPECT_FALSE(exists("NewDir"));
  EXPECT_FALSE(exists("GONE.TXT"));
}

}  // namespace

namespace {

TEST_F(Files, OpenFilesSurviveChain) {
  zqtest::write_file("second.exe", zqtest::assemble("SELECTFILE 1\nFPRINTLN \"b\"\nLET @EOF26(1), r1\n"));
  ASSERT_EQ(run_source("OPEN \"CH.TXT\", 1, 0, 3, 0, 0\nSELECTFILE 1\nFPRINTLN \"a\"\nCHAIN \"SECOND.EXE\"\n").status, 0);
  EXPECT_EQ(real(1), 6.0f);
  EXPECT_EQ(slurp("CH.TXT"), "a\r\nb\r\n\x1a");
}

}  // namespace

#include <signal.h>
#include <sys/resource.h>

namespace {

// A full disk: the host refuses to let the file grow. PRINT # and CLOSE
// report it instead of losing the data silently.
TEST_F(Files, WriteFailuresAreReported) {
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  std::vector<uint8_t> program = zqtest::assemble(R"(
    TRAP 5
    OPEN "BIG.TXT", 1, 0, 3, 0, 0
    SELECTFILE 1
    FOR 1, 500, 1, i0, written
    FPRINTLN "0123456789012345678901234567890123456789012345678901234567890123456789"
    NEXT
written:
    LET r0, r1
    LET 0, r0
    CLOSE 1
    LET r0, r2
  )");
  auto saved = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 24000;  // room for the program file (stub included), not for the output
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  zqtest::Result r = zqtest::run_file(program);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, saved);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(real(1), 1013.0f);
  EXPECT_EQ(real(2), 1013.0f);
}

TEST_F(Files, SerialNamesAreNotDiskFiles) {
  EXPECT_EQ(run_source("OPEN \" com2 :\", 1, 256, 1, 0, 0\n").status, 0);  // a serial port, COM2
  EXPECT_EQ(run_source("TRAP 5\nOPEN \"COM1\", 1, 0, 3, 0, 0\nOPEN \"COMX:\", 2, 0, 3, 0, 0\n").status, 0);
  EXPECT_EQ(real(0), 1009.0f);  // device names and colons are refused as disk files
  EXPECT_FALSE(exists("COM1"));
}

}  // namespace

namespace {

// A FIELD bound to an element of an array that CHAIN forgets (not COMMON):
// a later GET must not write a string into whatever now lies at that place.
TEST_F(Files, FieldOfAForgottenArrayStaysOutOfItsSuccessor) {
  zqtest::write_file("second.exe", zqtest::assemble(R"(
    DIM real 0, (20)
    LET 1.5, ar0[3]
    LET 2.5, ar0[4]
    LET "kept string", s1
    GETREC 1, 1
    LET ar0[3], r1
    LET ar0[4], r2
    LET "other", s2
  )"));
  ASSERT_EQ(run_source(R"(
    DIM str 0, (3)
    LET "kept string", s1
    OPEN "R.DAT", 1, 8, 1, 0, 0
    SELECTFILE 1
    FIELD 8, as0[2]
    LSET "ABCDEFGH", as0[2]
    PUTREC 1, 1
    CHAIN "SECOND.EXE"
  )").status, 0);
  EXPECT_EQ(real(1), 1.5f);
  EXPECT_EQ(real(2), 2.5f);
  EXPECT_EQ(strvar(1), "kept string");
  EXPECT_EQ(strvar(2), "other");
  // A COMMON array keeps its binding, wherever CHAIN moves it.
  zqtest::write_file("third.exe", zqtest::assemble(".common array=1\nGETREC 2, 1\nLET as0[2], s3\n"));
  ASSERT_EQ(run_source(R"(
    .common array=1
    DIM str 0, (3)
    OPEN "R.DAT", 2, 8, 1, 0, 0
    SELECTFILE 2
    FIELD 8, as0[2]
    LET "x", as0[2]
    CHAIN "THIRD.EXE"
  )").status, 0);
  EXPECT_EQ(strvar(3), "ABCDEFGH");
}

}  // namespace
