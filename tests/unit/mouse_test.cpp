// The mouse driver model and the input script's ordering of keys and
// mouse events; the pointer around screen output and at the end of a run.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "harness.h"
#include "interp/interp.h"
#include "platform/gfx.h"
#include "platform/pc.h"
#include "platform/render.h"
#include "storage/storage.h"
#include "test_host.h"
#include "ui/ui.h"

namespace zq {
namespace {

class Mouse : public ::testing::Test {
 protected:
  zqtest::TestHost host;
  void SetUp() override {
    pc::reset();
    reset_ui();
    reset_console();
  }
  static int buttons() {
    int b, x, y;
    pc::mouse_read(&b, &x, &y);
    return b;
  }
  static void queue(const std::string& text) {
    std::string error;
    ASSERT_TRUE(pc::queue_input(text, &error)) << error;
  }
};

TEST_F(Mouse, ScriptKeepsKeysAndEventsInOrder) {
  queue("a{Click:8,8}b");
  int b;
  EXPECT_TRUE(pc::mouse_reset(&b));
  // The click waits for the key written before it...
  EXPECT_EQ(buttons(), 0);
  EXPECT_EQ(pc::key_read() & 0xFF, 'a');
  // ...then its press and its release are each read once, and the key behind
  // the click comes only after the release was read.
  EXPECT_FALSE(pc::key_waiting());
  EXPECT_EQ(buttons(), 1);
  EXPECT_FALSE(pc::key_waiting());
  EXPECT_EQ(buttons(), 0);
  EXPECT_EQ(pc::key_read() & 0xFF, 'b');
  EXPECT_FALSE(pc::input_can_arrive());
}

TEST_F(Mouse, ProgramNotLookingAtTheMouseDoesNotHoldTheScript) {
  // The driver is never reset: after a whole wait without a look at the
  // mouse the click takes effect unseen and the key behind it arrives.
  queue("{Click:0,0}x");
  for (int i = 0; i < 8 && !pc::key_waiting(); ++i) pc::host_idle();
  EXPECT_EQ(pc::key_read() & 0xFF, 'x');
  EXPECT_FALSE(pc::script_pending());
}

TEST_F(Mouse, ResetKeepsPositionAndButtonsClamped) {
  queue("{Press:9999,9999,2}");
  int b, x, y;
  ASSERT_TRUE(pc::mouse_reset(&b));
  pc::mouse_read(&b, &x, &y);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(x, 639);
  EXPECT_EQ(y, 199);
  ASSERT_TRUE(pc::mouse_reset(&b));
  pc::mouse_read(&b, &x, &y);
  EXPECT_EQ(b, 2);  // still held
}

TEST_F(Mouse, HostClicksAreEachReadOnce) {
  int b;
  ASSERT_TRUE(pc::mouse_reset(&b));
  // A press and a release reported before the program looks.
  pc::mouse_host_event(16, 8, 1);
  pc::mouse_host_event(16, 8, 0);
  EXPECT_EQ(buttons(), 1);
  EXPECT_EQ(buttons(), 0);
}

TEST_F(Mouse, BadEventsAreRefused) {
  std::string error;
  for (const char* bad : {"{Click:1}", "{Press:1,2}", "{Press:1,2,8}", "{Move:-1,2}", "{Click:1,99999}"}) {
    error.clear();
    EXPECT_FALSE(pc::queue_input(bad, &error)) << bad;
    EXPECT_NE(error.find("mouse event"), std::string::npos) << error;
  }
  EXPECT_FALSE(pc::script_pending());
  EXPECT_FALSE(pc::parse_keys("{Release}", &error, [](uint16_t) {}));
}

TEST_F(Mouse, PointerAroundOutputAndAtTheEnd) {
  float r;
  rtfmouseon(&r);
  ASSERT_EQ(r, -1.0f);
  EXPECT_TRUE(pc::display.pointer.shown);
  // The text pointer inverts every bit of the attribute; the cell keeps its own.
  pc::Cell cell{'A', 0x1F};
  EXPECT_EQ(pc::pointer_cell(pc::display.pointer, cell).attr, 0xE0);
  EXPECT_EQ(pc::pointer_cell(pc::display.pointer, cell).ch, 'A');
  dcursoroff();
  EXPECT_FALSE(pc::display.pointer.shown);
  printstring(2, "hi");  // its own bracket nests inside
  EXPECT_FALSE(pc::display.pointer.shown);
  dcursoron();
  EXPECT_TRUE(pc::display.pointer.shown);
  printstring(2, "hi");
  EXPECT_TRUE(pc::display.pointer.shown);
  EXPECT_EQ(pc::display.cells[0][0].attr, 7);  // never drawn into the cells
  cleanup();
  EXPECT_FALSE(pc::display.pointer.shown);
}

TEST_F(Mouse, RendererDrawsThePointerWithTheMasks) {
  pc::bios_set_cursor(0, 1);
  pc::bios_write_char_attr(219, 0x17);  // a full block, light grey on blue
  float r;
  rtfmouseon(&r);  // the pointer at 0, 0 inverts every bit of the attribute
  pc::Image image;
  pc::render(pc::display, pc::RenderOptions{}, &image);
  EXPECT_EQ(image.at(0, 0), pc::rgb_value(pc::kTextColors[7]));  // a blank, 07: background 7
  pc::mouse_host_event(8, 0, 0);
  pc::render(pc::display, pc::RenderOptions{}, &image);
  EXPECT_EQ(image.at(8, 0), pc::rgb_value(pc::kTextColors[8]));  // the block, E8: ink 8
  EXPECT_EQ(pc::display.cells[0][1].attr, 0x17);
}

TEST_F(Mouse, NoDriver) {
  pc::mouse_install(false);
  float r;
  rtfmouseon(&r);
  EXPECT_EQ(r, 0.0f);
  rtfmousex(&r);
  EXPECT_EQ(r, -1.0f);
  rtfmouseb(&r);
  EXPECT_EQ(r, 0.0f);
  EXPECT_FALSE(pc::mouse_enabled());
}

// Graphics modes: positions in pixels, the rectangle filled by the kit, a
// frame only when the height leaves room for it, the kit's colours put back;
// a mode change resets the driver, which keeps the position within range.
TEST(MouseGraphics, ButtonsAndPositionsInPixels) {
  zqtest::Result r = zqtest::run_source(R"(
    LET @MOUSEON, r0
    SCREEN 12, 0, 0, 0
    COLOR 3
    MKBUTTON "OK", 13, 0, 1, 0, 80, 64, 96, 48, 15, 1
    MKBUTTON "Flat", 70, 0, 1, 0, 200, 64, 96, 16, 14, 4
    LET @INKEY(), s0
    LET @INKEY(), s1
    LET @MOUSEX, r1
    LET @MOUSEY, r2
    BUTTON12 70
    SCREEN 0, 0, 0, 0
    LET @MOUSEX, r3
    LET @MOUSEY, r4
    SCREEN 12, 0, 0, 0
    END
  )", "{Click:100,100}{Move:639,479}");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(runtimedvars[1], 639.0f);
  EXPECT_EQ(runtimedvars[2], 479.0f);
  EXPECT_EQ(zqtest::strvar(0), "\r");  // the click on OK
  EXPECT_EQ(zqtest::strvar(1), "");    // reported once
  EXPECT_EQ(runtimedvars[3], 80.0f);   // 639, 199 in text mode: column 80, row 25
  EXPECT_EQ(runtimedvars[4], 25.0f);
}

TEST(MouseGraphics, ButtonPixels) {
  zqtest::run_source(R"(
    SCREEN 12, 0, 0, 0
    COLOR 3
    MKBUTTON "OK", 13, 0, 1, 0, 80, 64, 96, 48, 15, 1
    MKBUTTON "Flat", 70, 0, 1, 0, 200, 64, 96, 16, 14, 4
    MKBUTTON "Gone", 71, 0, 1, 0, 200, 160, 96, 48, 15, 2
    BUTTON12 71
    END
  )");
  auto px = [](int x, int y) { return int(pc::display.pixel(x, y)); };
  EXPECT_EQ(px(80, 64), 1);    // the fill reaches the corner
  // The frame, one pixel in, in the colour as the text attribute reduces it
  // (15 is 7 with the intensity bit).
  EXPECT_EQ(px(81, 65), 7);
  EXPECT_EQ(px(175, 111), 7);
  EXPECT_EQ(px(176, 100), 0);
  EXPECT_EQ(px(90, 100), 1);
  EXPECT_EQ(px(201, 65), 4);   // 16 high: no frame
  EXPECT_EQ(px(210, 200), 0);  // removed: erased in the background colour
  EXPECT_EQ(pc::gfx::getcolor(), 3);
}

}  // namespace
}  // namespace zq
