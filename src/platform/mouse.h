// The mouse driver of the emulated PC (the services of interrupt 33h) and
// the mouse as front ends feed it. Nothing here knows about the interpreter.
//
// Coordinates are the driver's: in text mode 640 x 200 whatever the cell
// size of the picture (8 x 8 per cell), in a graphics mode the mode's pixels.
// The pointer is never drawn into the cells or the framebuffer: the driver
// publishes it in display.pointer and whoever presents the picture draws it
// over (see pointer_cell for text mode).
#pragma once
#include <cstdint>

#include "platform/display.h"

namespace zq::pc {

// ---- the driver (interrupt 33h) ------------------------------------------------
// Whether a driver is installed at all (its interrupt vector is set); the
// command line can remove it (--mouse=none). Installed at power-on.
void mouse_install(bool installed);
bool mouse_installed();

// Function 0: reset and detect. True when a mouse is present (with no driver
// installed this is never called by a program that tests the vector first,
// and answers false). *buttons gets the number of buttons. The pointer is
// hidden (the show count starts at -1), the text pointer gets the driver's
// default masks; position and buttons are kept, clamped to the current
// mode's range.
bool mouse_reset(int* buttons);
void mouse_show();  // function 1: one hide less; shown when none is left
void mouse_hide();  // function 2: one hide more
// Function 3: buttons (bit 0 left, 1 right, 2 middle) and position.
void mouse_read(int* buttons, int* x, int* y);
// Function 3 for a caller that looks at the position only: a press or
// release it would show is not taken as read, and of the scripted events
// only moves take effect (so that a program reading the buttons and then
// the position sees them together).
void mouse_position(int* x, int* y);
// Function 0Ah: the text pointer. kind 0 is the software pointer: the cell
// under it shows (cell AND screen_mask) XOR pointer_mask, character in the
// low byte and attribute in the high byte. Kind 1 (hardware cursor) is taken
// as the software pointer with the default masks.
void mouse_text_pointer(int kind, uint16_t screen_mask, uint16_t pointer_mask);

// The range of the current mode: text 640 x 200, a graphics mode its pixels.
void mouse_range(int* width, int* height);

// ---- front ends ----------------------------------------------------------------
// The host's pointer over the picture, in driver coordinates (clamped to the
// mode's range), with the button bits held now. Called on every press,
// release and motion; cheap.
void mouse_host_event(int x, int y, int buttons);
// Whether the program has switched the mouse on (reset the driver): a front
// end hides the host's own pointer over the picture then, and reports motion.
bool mouse_enabled();

// The cell as the text pointer shows it.
inline Cell pointer_cell(const Pointer& p, Cell c) {
  uint16_t word = uint16_t(c.attr << 8 | c.ch);
  word = uint16_t((word & p.screen_mask) ^ p.pointer_mask);
  return Cell{uint8_t(word & 0xFF), uint8_t(word >> 8)};
}

// ---- scripted events (--keys) --------------------------------------------------
// Applied by the input script (see queue_input in pc.h): a negative value
// keeps that part of the state.
void mouse_script_state(int x, int y, int buttons);
// Whether the program has read the driver (function 3) since the last
// change of the buttons (always, while the program has not reset it).
bool mouse_change_seen();
void mouse_forget_change();  // take the last change as seen
uint32_t mouse_changes();    // button changes so far

void reset_mouse();

}  // namespace zq::pc
