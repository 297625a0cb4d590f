// The emulated PC under the run-time: the display (display.h), the BIOS
// keyboard buffer, the DOS console and printer, the clock, free memory, and
// the hook through which a front end presents the machine and feeds it input.
// Nothing here knows about the interpreter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/display.h"
#include "platform/mouse.h"

namespace zq::pc {

// ---- BIOS keyboard (interrupt 16h) ------------------------------------------
// Key words: scan code in the high byte, character code in the low byte.
bool key_waiting();             // function 01h: is a key waiting?
uint16_t key_peek();            // the next key, left in the buffer; 0 if none
uint16_t key_read();            // the next key, removed; 0 if none (never waits)
bool key_push(uint16_t word);   // a front end or the command line types a key
void key_clear();

// The key word a PC keyboard gives for an ASCII character (0 if none).
uint16_t key_for_char(uint8_t ch);
// Parse --keys text ("AB{Enter}{F1}{{") into key words; false on a bad name
// (mouse events included: they need queue_input).
bool parse_keys(const std::string& text, std::string* error, void (*sink)(uint16_t));

// The input script of the command line: keys as parse_keys reads them and
// mouse events in driver coordinates, {Click:X,Y} (move there, press the
// left button, release it), {Press:X,Y,B} (move there and hold the button
// bits B: 1 left, 2 right, 4 middle), {Release} (all buttons up) and
// {Move:X,Y}. They happen in the order written: an event takes effect once
// the program has switched the mouse on and taken every key written before
// it; keys written after an event are queued once it has taken effect; a
// press or release is read by the program (driver function 3) at least once
// before the next event takes effect or a key behind it is queued. A program
// that leaves the mouse alone for a whole wait does not hold the script up:
// the event takes effect, the change counts as read. The whole text is
// queued, or nothing and false with a message.
bool queue_input(const std::string& text, std::string* error);
// Whether scripted input is still to come (what may take effect now does).
bool script_pending();
// Scripted moves at the head of the script take effect (a read of the
// mouse position only).
void script_moves();

// Scan codes of the special keys.
namespace scan {
inline constexpr uint8_t Esc = 1, Bksp = 14, Tab = 15, Enter = 28, F1 = 59, F10 = 68, Home = 71,
                         Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81,
                         Ins = 82, Del = 83, F11 = 133, F12 = 134;
}

// ---- DOS ---------------------------------------------------------------------
// Standard output: onto the screen at the cursor ("\n" as CR LF, like the C
// library on DOS) and, when the host wants it, to the host's stdout as is.
void dos_write(const char* bytes, size_t n);
void dos_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Standard error: the console too, so onto the screen the same way, and to
// the host's stderr when the host wants it.
void dos_write_stderr(const char* bytes, size_t n);
// Function 02h, console output of one character.
void dos_putchar(uint8_t ch);
// One character of standard input (the wait after a run-time error); -1 at end.
int dos_read_stdin();
// Function 05h, printer output: to the sink the runner sets (none: lost).
void dos_printer(uint8_t byte);
using PrinterSink = void (*)(uint8_t byte, void* context);
void set_printer_sink(PrinterSink sink, void* context);

// Clock.
struct DateTime {
  int year, month, day, hour, minute, second, hundredths;
};
DateTime dos_now();
uint32_t bios_ticks();          // ticks since midnight, 18.2 per second
uint32_t calendar_seconds();    // seconds since 1970
// Steady time in microseconds, for the run-time's own pacing (polls close
// together).
uint64_t steady_microseconds();
// A stopped clock, for runs that must repeat exactly (tests, comparing two
// runs of one program): while set, every clock above stands at `at`; null
// starts the host's clock again. Power-on leaves it as it is.
void stop_clock(const DateTime* at);

// Free memory as DOS would report it, in bytes. Settable so that tests and
// users can run a program with the memory of a smaller machine.
uint32_t dos_free_memory();
void set_free_memory(uint32_t bytes);

// ---- Ctrl-Break --------------------------------------------------------------
// A request is delivered at the program's break-check points. A second
// request before the first was delivered forces it at the next turn of the
// statement loop (a runaway loop can always be stopped).
void request_break();           // signal handlers and front ends
void force_break();             // SIGTERM, SIGHUP: end at the next turn
bool break_pending();
bool break_forced();
void clear_break();

// ---- The host (a front end) --------------------------------------------------
class Host {
 public:
  virtual ~Host() = default;
  // A turn for the front end while the program runs: pick up events, redraw
  // what changed (it rate-limits itself).
  virtual void poll() = 0;
  // The program waits for input and none is queued: block until something
  // may have arrived (a key, a break) or a short while passed. Returns false
  // when no input will ever come.
  virtual bool idle() = 0;
  // Bytes of DOS standard output, for hosts that mirror them.
  virtual void stdout_bytes(const char* bytes, size_t n) = 0;
  // Bytes of DOS standard error, likewise (none by default).
  virtual void stderr_bytes(const char* bytes, size_t n) {}
  // One byte of standard input for the wait after an error; -1 at its end.
  virtual int stdin_byte() = 0;
  // Present the final screen (the run is ending).
  virtual void flush() = 0;
};
void set_host(Host* host);
Host* host();
inline void host_poll() { if (Host* h = host()) h->poll(); }
bool host_idle();

// Whether input can still arrive without a user: keys queued, scripted
// input left, a break requested, a connected serial line the program may be
// serving. A front end with nobody at it (headless) ends a wait when this
// is false.
bool input_can_arrive();

// Back to power-on state: blank screen, empty keyboard, no break.
void reset();

// Code page 437 to Unicode, for dumps and front ends.
char32_t cp437_to_unicode(uint8_t ch);
void append_utf8(std::string* out, char32_t cp);

}  // namespace zq::pc
