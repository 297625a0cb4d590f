// The text screen driver, PRINT, PRINT USING, the INPUT editor, INKEY$ and
// COLOR, driven directly against the emulated BIOS screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "graphics/graphics.h"
#include "interp/interp.h"
#include "platform/pc.h"
#include "storage/storage.h"
#include "test_host.h"
#include "ui/ui.h"

namespace zq {
namespace {

class Console : public ::testing::Test {
 protected:
  zqtest::TestHost host;

  void SetUp() override {
    pc::reset();
    reset_storage();
    reset_console();
    reset_ui();
    screenmode = 0;
    charxsize = charysize = 8;
    runtime.assign(kCodeSpace, 0);
    runpoint = 0;
  }

  // Screen row as text, trailing blanks removed.
  static std::string row(int r) {
    std::string s;
    for (int c = 0; c < pc::kCols; ++c) s.push_back(char(pc::display.cells[r][c].ch));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  static void put(const std::string& s) {
    for (unsigned char ch : s) pendingscroll = cprint2(attribute, ch, pendingscroll);
  }
  static void fill_rows() {  // every row shows its number
    for (int r = 0; r < pc::kRows; ++r) {
      pc::bios_set_cursor(r, 0);
      pc::bios_write_char_attr(uint8_t('A' + r), 7);
    }
  }
  static std::pair<int, int> cursor() { return {pc::display.row, pc::display.col}; }

  // Code-area helpers: operands as the compiler lays them out.
  std::vector<uint8_t> code;
  void ref(int kind, unsigned index) {
    code.push_back(uint8_t(kind));
    code.push_back(uint8_t(index >> 8));
    code.push_back(uint8_t(index));
  }
  void expr(int kind, unsigned index) {  // an expression without records
    code.push_back(0);
    code.push_back(kEndRecords);
    ref(kind, index);
  }
  unsigned literal(const std::string& text) {
    unsigned n = unsigned(sliteralpbuf.size() / 6), off = unsigned(sliteralbuf.size());
    sliteralbuf.insert(sliteralbuf.end(), text.begin(), text.end());
    uint8_t d[6] = {0, uint8_t(off >> 8), uint8_t(off), 0, uint8_t(text.size() >> 8), uint8_t(text.size())};
    sliteralpbuf.insert(sliteralpbuf.end(), d, d + 6);
    sliteralpbufmax = sliteralpbufp = uint32_t(sliteralpbuf.size());
    sliteralbufp = uint32_t(sliteralbuf.size());
    return n;
  }
  unsigned realconst(float v) {
    runtimefloatc.push_back(v);
    return unsigned(runtimefloatc.size() - 1);
  }
  void load() {
    std::copy(code.begin(), code.end(), runtime.begin());
    runpoint = 0;
  }
};

// ---- cprint2 -------------------------------------------------------------------

TEST_F(Console, FullLineWrapsAndSwallowsTheNewLine) {
  put(std::string(80, 'x'));
  EXPECT_EQ(pendingscroll, 2);
  EXPECT_EQ(cursor(), std::make_pair(1, 0));
  put("\r");
  EXPECT_EQ(cursor(), std::make_pair(1, 0));  // no empty line
  put("\ry");
  EXPECT_EQ(row(2), "y");
}

TEST_F(Console, BottomRightCellDefersTheScroll) {
  fill_rows();
  pc::bios_set_cursor(24, 0);
  put(std::string(80, 'z'));
  EXPECT_EQ(pendingscroll, 1);
  EXPECT_EQ(row(0), "A");  // not scrolled yet
  EXPECT_EQ(cursor(), std::make_pair(24, 79));
  put("Q");
  EXPECT_EQ(row(0), "B");
  EXPECT_EQ(row(23), std::string(80, 'z'));
  EXPECT_EQ(row(24), "Q");
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

TEST_F(Console, NewLineAfterDeferredScrollLeavesNoEmptyLine) {
  fill_rows();
  pc::bios_set_cursor(24, 0);
  put(std::string(80, 'z') + "\r");
  EXPECT_EQ(row(0), "B");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(cursor(), std::make_pair(24, 0));
  EXPECT_EQ(pendingscroll, 0);
  put("k");
  EXPECT_EQ(row(24), "k");
}

TEST_F(Console, ScrollFillsWithAttributeInTextAndZeroInGraphics) {
  for (int mode : {0, 9}) {
    screenmode = mode;
    pc::bios_set_cursor(24, 0);
    pendingscroll = 0;
    attribute = 0x1E;
    put(std::string(80, 'z') + "\n");
    EXPECT_EQ(pc::display.cells[24][5].attr, mode == 0 ? 0x1E : 0) << "mode " << mode;
  }
}

TEST_F(Console, ControlCharactersStayInsideTheWindow) {
  iminrow = 5, imincol = 10, imaxrow = 8, imaxcol = 20;  // BIOS rows 4..7, cols 9..19
  struct Case {
    int row, col;
    std::string text;
    int want_row, want_col;
  } cases[] = {
      {5, 9, "\x1d\x1d", 5, 9},     // left stops at the window's left column
      {5, 12, "\x1d", 5, 11},
      {4, 12, "\x1e", 4, 12},       // up stops at the top row
      {6, 12, "\x1e\x1e\x1e", 4, 12},
      {7, 12, "\x1f", 7, 12},       // down stops at the bottom row
      {5, 12, "\x1f\x1f\x1f", 7, 12},
      {7, 15, "\x0b", 4, 9},        // home is the window's top-left cell
      {6, 12, "\x07", 6, 12},       // the bell does not move the cursor
      {6, 12, "\x1c", 6, 13},       // 28 prints a space
      {5, 19, "ab", 6, 10},         // wrap inside the window
  };
  for (const Case& c : cases) {
    pc::bios_set_cursor(c.row, c.col);
    pendingscroll = 0;
    put(c.text);
    EXPECT_EQ(cursor(), std::make_pair(c.want_row, c.want_col)) << "text " << int(c.text[0]);
  }
  EXPECT_EQ(pc::display.cells[6][12].ch, ' ');
  EXPECT_NE(host.out.find('\x07'), std::string::npos);  // the bell went to DOS
}

TEST_F(Console, FormFeedBlanksOnlyTheWindow) {
  fill_rows();
  iminrow = 3, imincol = 1, imaxrow = 4, imaxcol = 80;
  attribute = 0x47;
  pc::bios_set_cursor(3, 5);
  put("\x0c");
  EXPECT_EQ(row(1), "B");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(4), "E");
  EXPECT_EQ(pc::display.cells[2][0].attr, 0x47);
  EXPECT_EQ(cursor(), std::make_pair(2, 0));
}

TEST_F(Console, ClsClearsTheWholeScreenWhateverTheWindow) {
  fill_rows();
  iminrow = 3, imaxrow = 4;
  pc::bios_set_cursor(10, 10);
  cls(0x17);
  for (int r : {0, 12, 24}) EXPECT_EQ(row(r), "");
  EXPECT_EQ(pc::display.cells[24][79].attr, 0x17);
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
}

TEST_F(Console, LocateHidesCursorAndClearsDeferredScroll) {
  pendingscroll = 1;
  rtlocate(7, 3, 0);
  EXPECT_FALSE(pc::display.cursor_visible);
  EXPECT_EQ(pendingscroll, 0);
  EXPECT_EQ(cursor(), std::make_pair(2, 6));
  rtlocate(1, 1, 1);
  EXPECT_TRUE(pc::display.cursor_visible);
  screenmode = 1000;
  rtlocate(24, 16, 1);  // pixels: row 16, column 24
  EXPECT_EQ(currentrow, 3);
  EXPECT_EQ(currentcol, 4);
  EXPECT_EQ(cursor(), std::make_pair(2, 3));
}

// ---- PRINT -----------------------------------------------------------------------------

TEST_F(Console, NumberFormats) {
  struct Case {
    int how;  // 0 printinteger 16-bit, 1 printinteger 32-bit, 2 printfloat
    double v;
    const char* want;
  } cases[] = {
      {0, 42, " 42 "},        {0, -7, "-7 "},           {0, -32768, "-32768 "},
      {1, 123456789, " 123456789 "},                    {2, 1.5, " 1.5 "},
      {2, 0.1, " 0.1 "},      {2, -2, "-2 "},           {2, 100000, " 100000 "},
      {2, 12345678, " 1.234568e+07 "},                  {2, 0.00001, " 1e-05 "},
      {2, 0, " 0 "},          {2, 123456789, " 1.234568e+08 "},
      {2, -0.0, " -0 "},  // a negative zero is 0 or more: the blank, then its sign (STR$ agrees)
  };
  for (const Case& c : cases) {
    pc::reset();
    pendingscroll = 0;
    if (c.how == 2)
      printfloat(float(c.v));
    else
      printinteger(int32_t(c.v), c.how);
    EXPECT_EQ(row(0) + std::string(size_t(pc::display.col) - row(0).size(), ' '), c.want) << c.v;
  }
}

TEST_F(Console, PrintItemsAndZones) {
  rtprint(209, kind::StrLit, 0, "AB", 2, 0);
  EXPECT_EQ(pc::display.col, 14);  // the next item starts in column 15
  rtprint(200, kind::StrLit, 0, "C", 1, 0);
  EXPECT_EQ(row(0), "AB            C");
  EXPECT_EQ(cursor(), std::make_pair(1, 0));
  // Kinds decide the number format.
  rtprint(206, kind::IntVar, -32768, nullptr, 0, 0);
  rtprint(206, kind::LongVar, 123456789, nullptr, 0, 0);
  rtprint(200, kind::LongConst, 123456789, nullptr, 0, 0);
  EXPECT_EQ(row(1), "-32768  123456789  1.234568e+08");
  // A comma from columns 15, 16 and 72..80.
  struct Case {
    int col1, want1;
  } zones[] = {{15, 15}, {16, 29}, {71, 71}, {72, 72}, {80, 80}};
  for (const Case& z : zones) {
    pc::bios_set_cursor(5, z.col1 - 1);
    pendingscroll = 0;
    rtprint(209, kind::StrLit, 0, "", 0, 0);
    EXPECT_EQ(pc::display.col + 1, z.want1) << "from column " << z.col1;
  }
  // CHR$(12) clears the window.
  rtprint(206, kind::StrLit, 0, "\x0c", 1, 0);
  EXPECT_EQ(row(0), "");
}

TEST_F(Console, PrinterColumnThroughZonesTabAndNewLine) {
  cprinterflag = 1;
  rtprint(209, kind::StrLit, 0, "AB", 2, 0);
  EXPECT_EQ(host.printer, "AB" + std::string(12, ' '));
  EXPECT_EQ(pcurrentcol, 15);
  rtprint(200, kind::IntVar, 5, nullptr, 0, 0);
  EXPECT_EQ(pcurrentcol, 1);
  EXPECT_EQ(host.printer.substr(14), " 5 \r\n");
  EXPECT_EQ(row(0), "");  // nothing reached the screen
  // TAB(5) then TAB(3): the second one starts a new line.
  host.printer.clear();
  code.clear();
  unsigned five = realconst(5), three = realconst(3);
  ref(kind::RealConst, five);
  ref(kind::RealConst, three);
  load();
  uint32_t len = 99;
  char buf[kTextBuf];
  rtftab(0, &len, buf);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(pcurrentcol, 5);
  rtftab(0, &len, buf);
  EXPECT_EQ(host.printer, "    \r\n  ");
  EXPECT_EQ(pcurrentcol, 3);
}

TEST_F(Console, TabPosAndCsrlinOnTheScreen) {
  unsigned zero = realconst(0), neg = realconst(-3), ten = realconst(10), any = realconst(1);
  ref(kind::RealConst, zero);
  ref(kind::RealConst, neg);
  ref(kind::RealConst, ten);
  ref(kind::RealConst, any);
  load();
  char buf[kTextBuf];
  uint32_t len;
  pc::bios_set_cursor(3, 14);  // column 15
  rtftab(0, &len, buf);
  rtftab(0, &len, buf);
  EXPECT_EQ(cursor(), std::make_pair(3, 14));  // TAB(0) and TAB(-3) do nothing
  rtftab(0, &len, buf);                         // TAB(10) from column 15
  EXPECT_EQ(cursor(), std::make_pair(4, 9));
  float pos = 0, line = 0;
  rtfpos(&pos);
  rtfcsrlin(&line);
  EXPECT_EQ(pos, 10.0f);
  EXPECT_EQ(line, 5.0f);
  EXPECT_EQ(runpoint, 12);  // every argument consumed
}

// ---- PRINT USING -----------------------------------------------------------------------

TEST_F(Console, PrintUsingFields) {
  struct Case {
    const char* format;
    float value;
    const char* want;  // what the format statement and the item print together
  } cases[] = {
      {"Total: ###.##", 3.14159f, "Total:   3.14"},
      {"#,###.##", 1234.567f, "1,234.57"},
      {"#,###.##", 34.5f, "   34.50"},
      {"##", 2.7f, " 2"},
      {"##", 123, "12"},
      {"##.##", 9.996f, "10.00"},
      {"##.##", -9.996f, "-10.0"},
      {"###.#######", 3.14159f, "  3.1415900"},
      {"no fields", 5, "no fields"},
      {"#.#", 0.96f, "1.0"},
      {"##.# end", 99.96f, "100. end"},
  };
  for (const Case& c : cases) {
    SetUp();
    code.clear();
    expr(kind::StrLit, literal(c.format));
    size_t item = code.size();
    code.push_back(227);  // not read by the routine; marks the split
    expr(kind::RealConst, realconst(c.value));
    load();
    rtprintu(226);
    EXPECT_EQ(runpoint, item);
    ++runpoint;
    rtprintuc(227);
    EXPECT_EQ(row(0), c.want) << c.format << " with " << c.value;
  }
}

TEST_F(Console, PrintUsingStringsAndNewLines) {
  expr(kind::StrLit, literal("[##] and [##]!"));
  expr(kind::StrLit, literal("long text"));
  expr(kind::RealConst, realconst(7));
  expr(kind::RealConst, realconst(8));  // beyond the last field: prints nothing
  load();
  rtprintu(226);
  rtprintuc(227);
  rtprintuc(230);
  EXPECT_EQ(row(0), "[long text] and [ 7]!");  // the text after a field stays on its line
  EXPECT_EQ(cursor(), std::make_pair(1, 0));
  rtprintuc(227);
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(using_[usingp], 10);
}

TEST_F(Console, PrintUsingPrintsAZeroByteOfItsLiteralText) {
  expr(kind::StrLit, literal(std::string("<\0>#|", 5)));
  expr(kind::RealConst, realconst(4));
  load();
  rtprintu(226);
  rtprintuc(227);
  EXPECT_EQ(row(0), std::string("<\0>4|", 5));
}

// ---- keyboard and INPUT ----------------------------------------------------------------

TEST_F(Console, InputEditing) {
  struct Case {
    const char* keys;
    int stype;
    const char* want;
    const char* screen;
  } cases[] = {
      {"ABC{Left}{Left}X{Enter}", 1, "AXC", "AXC"},
      {"AB{Left}{Left}{Del}{Enter}", 1, "B", "B"},
      {"AB{Left}{Right}{Right}{Enter}", 1, "AB ", "AB"},
      {"12,34{Enter}", 0, "12", "12,"},
      {"A\"B{Enter}", 1, "AB", "A\"B"},
      {"A\"B{Enter}", 0, "A\"B", "A\"B"},
      {"{F1}7{Enter}", 0, "7", "7"},
      {"ABC{Bksp}{Enter}", 1, "AB", "AB"},
      {"ABC{Left}{Bksp}{Enter}", 1, "AC", "AC"},  // the entry matches the screen
      {"{Bksp}{Left}Q{Enter}", 1, "Q", "Q"},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string err;
    ASSERT_TRUE(pc::parse_keys(c.keys, &err, [](uint16_t k) { pc::key_push(k); })) << err;
    char buf[kInputBuf];
    std::memset(buf, 'x', sizeof buf);
    rtinputstring(buf, c.stype);
    EXPECT_STREQ(buf, c.want) << c.keys;
    EXPECT_EQ(row(0), c.screen) << c.keys;
  }
}

TEST_F(Console, KeyTextCharactersAreCodePage437) {
  // UTF-8 characters of the key text are one key each, the code page 437
  // character shown the same way; bytes that are not UTF-8 pass as they are.
  struct Case {
    const char* keys;
    std::vector<uint8_t> want;
  } cases[] = {
      {"M\xC3\xBCller", {'M', 0x81, 'l', 'l', 'e', 'r'}},
      {"\xE2\x95\x94\xC3\xA9{Enter}", {0xC9, 0x82, 13}},
      {"a\xE9" "b", {'a', 0xE9, 'b'}},
      {"\xC3", {0xC3}},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string err;
    ASSERT_TRUE(pc::parse_keys(c.keys, &err, [](uint16_t k) { pc::key_push(k); })) << err;
    std::vector<uint8_t> got;
    while (uint16_t k = pc::key_read()) got.push_back(uint8_t(k & 0xFF));
    EXPECT_EQ(got, c.want) << c.keys;
  }
  std::string err;
  EXPECT_FALSE(pc::parse_keys("\xE2\x82\xAC", &err, [](uint16_t) {}));  // the euro sign
  EXPECT_EQ(err, "no code page 437 character for U+20AC");
}

TEST_F(Console, InputEndsAfter255Characters) {
  for (int i = 0; i < 300; ++i) pc::key_push(pc::key_for_char('a'));
  char buf[kInputBuf];
  rtinputstring(buf, 1);
  EXPECT_EQ(std::strlen(buf), 255u);
  int left = 0;
  while (pc::key_read()) ++left;
  EXPECT_EQ(left, 45);
}

TEST_F(Console, InputWithNoKeyEverComingBreaks) {
  char buf[kInputBuf];
  pc::key_push(pc::key_for_char('a'));
  EXPECT_THROW(rtinputstring(buf, 1), RunEnd);
}

TEST_F(Console, ButtonShortcutEndsTheEntryAndStaysQueued) {
  buttoncount = 1;
  mybuttons[0].buttontype = 1;
  mybuttons[0].kbchar = 1000 + pc::scan::F1;
  pc::key_push(pc::key_for_char('a'));
  pc::key_push(pc::scan::F1 << 8);
  char buf[kInputBuf];
  rtinputstring(buf, 1);
  EXPECT_STREQ(buf, "a");
  EXPECT_EQ(pc::key_peek(), pc::scan::F1 << 8);
}

TEST_F(Console, Inkey) {
  char buf[kTextBuf];
  uint32_t len = 99;
  rtfinkey(&len, buf);
  EXPECT_EQ(len, 0u);
  pc::key_push(pc::scan::F1 << 8);
  pc::key_push(pc::key_for_char('z'));
  rtfinkey(&len, buf);
  ASSERT_EQ(len, 2u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 59);
  rtfinkey(&len, buf);
  ASSERT_EQ(len, 1u);
  EXPECT_EQ(buf[0], 'z');
}

TEST_F(Console, InkeyPollingLoopWaitsForTheHost) {
  char buf[kTextBuf];
  uint32_t len;
  host.input_can_come = true;
  for (int i = 0; i < 200; ++i) rtfinkey(&len, buf);
  EXPECT_GT(host.idles, 100);  // a tight loop gives the host its waits
  EXPECT_GT(host.polls, 0);
  host.input_can_come = false;  // and ends when no key can ever come
  EXPECT_THROW(
      {
        for (int i = 0; i < 200; ++i) rtfinkey(&len, buf);
      },
      RunEnd);
}

TEST_F(Console, InkeyInALoopThatPrintsIsNotAWait) {
  // "Press Esc to stop" loops print between their polls: full speed, and the
  // run goes on even where no key can ever come.
  char buf[kTextBuf];
  uint32_t len;
  for (int i = 0; i < 500; ++i) {
    rtfinkey(&len, buf);
    put("x");
  }
  EXPECT_EQ(host.idles, 0);
  EXPECT_GT(host.polls, 0);
  // Nor is a loop that computes between its polls and shows nothing.
  runtimedvars.assign(4, 0.0f);
  for (int i = 0; i < 500; ++i) {
    rtfinkey(&len, buf);
    runtimedvars[2] += 1.0f;
  }
  EXPECT_EQ(host.idles, 0);
  // A loop that shows the same text again and again (a clock while it waits)
  // is waiting all the same.
  host.input_can_come = true;
  for (int i = 0; i < 200; ++i) {
    rtfinkey(&len, buf);
    rtlocate(1, 1, 1);
    put("12:00");
  }
  EXPECT_GT(host.idles, 100);
}

// ---- COLOR -----------------------------------------------------------------------------

TEST_F(Console, ColorAttributes) {
  struct Case {
    int fore, back, opcode, want;
  } cases[] = {
      {14, 1, 228, 30}, {30, 1, 228, 158}, {9, 0, 22, 25}, {40, 9, 228, 152}, {7, 0, 228, 7},
  };
  for (const Case& c : cases) {
    rtcolor(c.fore, c.back, c.opcode);
    EXPECT_EQ(attribute, c.want) << c.fore << "," << c.back;
  }
  rtcolor(14, 1, 228);
  EXPECT_EQ(forergb, 6);
  EXPECT_EQ(backrgb, 1);
}

TEST_F(Console, ColorErrorsInGraphicsModes) {
  screenmode = 9;
  topcolorf = 15;
  try {
    rtcolor(16, 0, 22);  // above the mode's highest foreground
    ADD_FAILURE() << "no error";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status & 0xFF, 1029 & 0xFF);
  }
  EXPECT_EQ(forergb, 16);
  screenmode = 2;  // a mode without a colour rule
  try {
    rtcolor(1, 0, 22);
    ADD_FAILURE() << "no error";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status & 0xFF, 265 & 0xFF);
  }
}

}  // namespace
}  // namespace zq
