// The PC's two serial ports as the run-time sees them: 8250-type UARTs at
// 3F8h (COM1, IRQ4, vector 0Ch) and 2F8h (COM2, IRQ3, vector 0Bh), reached by
// port reads and writes, the interrupt controller's mask (21h) and
// end-of-interrupt (20h) ports, and the interrupt vectors of the two lines.
// Behind each UART sits a host backend: nothing, a pseudo-terminal, a host
// serial device, a TCP connection or a pair of files.
//
// Interrupts are raised at uart_service(), which the statement loop calls at
// each platform turn and the serial readers call before they look at their
// ring: while the UART's IER bit 0 and OUT2 are set, the line is unmasked at
// the controller and no interrupt of the line is in service, each byte the
// backend has waiting is put into the receive buffer register and the
// installed vector is called. One byte per interrupt; the handler must read
// RBR and send EOI. Otherwise the bytes wait in the backend.
// Nothing here knows about the interpreter.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace zq::pc {

inline constexpr uint16_t kCom1Base = 0x3F8;
inline constexpr uint16_t kCom2Base = 0x2F8;
inline constexpr uint16_t kPicCommand = 0x20;  // write 20h: end of interrupt
inline constexpr uint16_t kPicMask = 0x21;     // bit n set: IRQ n masked
inline constexpr uint8_t kPicPowerOnMask = 0xB8;  // IRQ 3, 4, 5, 7 masked, as after the BIOS start
inline constexpr uint32_t kUartBaseRate = 115200;  // the UART clock divided by 16

// Register offsets from the base.
namespace uartreg {
inline constexpr int RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, LCR = 3, MCR = 4, LSR = 5, MSR = 6;
}

// The serial line as a backend carries it.
struct LineSettings {
  uint32_t baud = 0;   // 0: divisor 0, the UART stands still
  int databits = 8;    // 5 to 8
  char parity = 'N';   // N, O, E, M (mark), S (space)
  int stopbits = 1;    // 1, or 2 (1.5 with 5 data bits is given as 2)
  bool operator==(const LineSettings& o) const {
    return baud == o.baud && databits == o.databits && parity == o.parity && stopbits == o.stopbits;
  }
};

// What a UART talks to.
class SerialBackend {
 public:
  virtual ~SerialBackend() = default;
  virtual void configure(const LineSettings&) {}
  virtual void set_lines(bool dtr, bool rts) {}
  // Send one byte; false when it was dropped (nothing connected, stalled, gone).
  virtual bool write(uint8_t b) = 0;
  // The next received byte without waiting, or -1.
  virtual int read() = 0;
  // Modem status lines as MSR bits 4-7: CTS 10h, DSR 20h, RI 40h, DCD 80h.
  virtual uint8_t lines() = 0;
  // LSR error bits 1-4 (overrun, parity, framing, break) seen since the last call.
  virtual uint8_t take_errors() { return 0; }
  // A descriptor that becomes readable when a byte arrives, or -1 (nothing
  // to wait on: uart_wait just sleeps).
  virtual int wait_fd() const { return -1; }
};

// In-memory backend for tests: bytes queued in `input` are received, written
// bytes are appended to `output`.
class MemoryBackend final : public SerialBackend {
 public:
  std::deque<uint8_t> input;
  std::string output;
  uint8_t msr = 0xB0;  // CTS, DSR, DCD
  uint8_t errors = 0;
  LineSettings settings;
  bool dtr = false, rts = false;
  void configure(const LineSettings& s) override { settings = s; }
  void set_lines(bool d, bool r) override { dtr = d, rts = r; }
  bool write(uint8_t b) override { output.push_back(char(b)); return true; }
  int read() override {
    if (input.empty()) return -1;
    int b = input.front();
    input.pop_front();
    return b;
  }
  uint8_t lines() override { return msr; }
  uint8_t take_errors() override { uint8_t e = errors; errors = 0; return e; }
};

// Build a backend from its command-line form: none, pty, dev:PATH,
// tcp:HOST:PORT, file:IN,OUT. `name` (COM1, COM2) prefixes messages. Null
// with *error set when the text is not one of these forms; a backend that
// cannot be opened is returned dead (messages on stderr, nothing connected).
std::unique_ptr<SerialBackend> make_serial_backend(const std::string& link, const std::string& name,
                                                   std::string* error);
// Wire port 0 (COM1) or 1 (COM2) to a backend; null means nothing connected.
// The wiring survives reset(): it is the cable, not the machine's state.
void set_com_backend(int port, std::unique_ptr<SerialBackend> backend);
SerialBackend* com_backend(int port);

// Port I/O (IN / OUT instructions) for the UARTs and the interrupt controller.
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

// Interrupt vectors 0Bh and 0Ch and the interrupt flag.
using InterruptHandler = void (*)();
InterruptHandler get_vector(int n);
void set_vector(int n, InterruptHandler handler);
void disable_interrupts();
void enable_interrupts();

// Receive what the backends have and raise the interrupts (see above).
void uart_service();
// Wait up to ms milliseconds for a backend to receive something (sooner when
// a byte arrives), then uart_service().
void uart_wait(int ms);

// True when a port is wired to a backend that is connected (its modem lines
// show DSR or DCD): bytes may still arrive there.
bool uart_input_possible();

// Registers, controller mask and vectors to power-on state (the wiring stays).
void reset_uart();

// Read-only views for tests: the divisor latch of port 0 / 1.
uint16_t uart_divisor(int port);

}  // namespace zq::pc
