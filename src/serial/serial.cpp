// The COM port driver. A serial file owns its port: OPEN programs the UART
// and installs the receive interrupt handler, which puts every byte into the
// block's ring; PRINT # sends by polling the transmitter; CLOSE (and the end
// of every run, which closes all files) releases the port and its vector.
#include "serial/serial.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "expr/expr.h"
#include "files/files.h"
#include "interp/run.h"
#include "platform/pc.h"
#include "storage/storage.h"

namespace zq {

pc::InterruptHandler oldcom1handler = nullptr, oldcom2handler = nullptr;

namespace {

constexpr uint16_t kBase[2] = {pc::kCom1Base, pc::kCom2Base};
constexpr int kVector[2] = {0x0C, 0x0B};
constexpr uint8_t kMaskBit[2] = {0x10, 0x08};
// An option field is examined in a work area of this size: a leading blank,
// the characters and a terminating zero. Characters beyond are ignored.
constexpr unsigned kFieldArea = 96;

bool portindex(int n) { return n == 0 || n == 1; }

// The block of the file whose number equals the real value v (the functions
// compare the operand's real value).
int findfcbreal(double v) {
  for (int i = 0; i < maxfcb; ++i)
    if (fcbs[i].usernumber != 0 && double(fcbs[i].usernumber) == v) return i;
  return -1;
}

bool validblock(int i) { return i >= 0 && i < int(kMaxFcb); }

// A program that asks for received bytes again and again and finds none,
// with hardly any work in between and neither the screen nor a numeric
// variable changing, is waiting for the line: after a short run of such polls
// each one waits up to kEmptyPollWaitMs for a byte (ending as soon as one
// arrives) and gives the host its turn (keys, Ctrl-Break, redraw), so that
// the loop does not burn a processor. Polls further apart, or with a change
// between them (a loop that works and checks the port now and then), cost
// nothing.
constexpr uint64_t kEmptyPollGapUs = 500;
constexpr int kEmptyPollStreak = 32;
constexpr int kEmptyPollWaitMs = 2;
uint64_t lastemptypoll = 0;  // microseconds, pc::steady_microseconds()
uint64_t lastpollstate = 0;
int emptypollstreak = 0;

uint64_t hashbytes(uint64_t h, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t k = 0; k < n; ++k) h = (h ^ b[k]) * 0x100000001B3ull;
  return h;
}

void emptypoll() {
  uint64_t h = hashbytes(0xCBF29CE484222325ull, &pc::display.generation, sizeof pc::display.generation);
  h = hashbytes(h, runtimeintvars.data(), runtimeintvars.size() * sizeof(int16_t));
  h = hashbytes(h, runtimelongvars.data(), runtimelongvars.size() * sizeof(int32_t));
  h = hashbytes(h, runtimedvars.data(), runtimedvars.size() * sizeof(float));
  bool quiet = h == lastpollstate;
  lastpollstate = h;
  uint64_t now = pc::steady_microseconds();
  emptypollstreak = quiet && now - lastemptypoll < kEmptyPollGapUs ? emptypollstreak + 1 : 0;
  if (emptypollstreak >= kEmptyPollStreak) {
    pc::uart_wait(kEmptyPollWaitMs);
    pc::host_poll();
    now = pc::steady_microseconds();
  }
  lastemptypoll = now;
}

}  // namespace

// 300, 1200, 2400 and 4800 bits per second get 115200 / speed, and so does
// every speed that 115200 divides evenly (9600 gives 12, 19200 gives 6,
// 115200 gives 1). Other speeds from 2 to 115200 get the divisor nearest to
// 115200 / speed (110 gives 1047); speed 0, 1 and speeds above 115200, which
// no divisor gives, are programmed with 16 (7200 bits per second).
uint16_t comdivisor(uint32_t speed) {
  if (speed < 2 || speed > pc::kUartBaseRate) return 16;
  return uint16_t((pc::kUartBaseRate + speed / 2) / speed);
}

void getcomdata(uint32_t length, const char* statement, uint32_t* lspeed, int16_t* iparity, int16_t* idata,
                int16_t* istop, int16_t* idtr, int16_t* irts) {
  uint32_t p = 0;
  for (int field = 0; field < 6 && p <= length; ++field) {
    while (p < length && statement[p] == ' ') ++p;
    // Work area: a leading blank, the field's characters without blanks, 0.
    char work[kFieldArea];
    unsigned n = 1;
    work[0] = ' ';
    for (; p < length && statement[p] != ','; ++p)
      if (statement[p] != ' ' && n < kFieldArea - 1) work[n++] = statement[p];
    work[n] = 0;
    ++p;  // past the comma (or the end)
    const char* f = work + 1;
    unsigned len = n - 1;
    if (len == 0) continue;  // an empty field changes nothing
    switch (field) {
      case 0: {
        uint64_t v = 0;
        for (const char* q = f; *q >= '0' && *q <= '9'; ++q) {
          v = v * 10 + unsigned(*q - '0');
          if (v > UINT32_MAX) v = UINT32_MAX;  // no wrap to a small speed
        }
        *lspeed = uint32_t(v);
        break;
      }
      case 1: {
        // Lower-case letters are taken as their capitals: "n" is no parity,
        // not the mark parity that every unknown letter means.
        char c = f[0];
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        *iparity = int16_t(uint8_t(c));
        break;
      }
      case 2:
        *idata = int16_t(uint8_t(f[0]));
        break;
      case 3:
        *istop = f[1] == '.' ? int16_t('1') : int16_t(uint8_t(f[0]) - 1);
        break;
      default: {
        // A field raises the line when its second character is the digit 1
        // ("11", "01", as the original parser reads it) and also when it is
        // exactly "1", which the original read as dropping the line; any
        // other text drops it.
        bool raise = (len == 1 && f[0] == '1') || (len >= 2 && f[1] == '1');
        (field == 4 ? *idtr : *irts) = raise ? int16_t('1') : int16_t('0');
        break;
      }
    }
  }
}

int startcom(int newfcbnum, int opentype) {
  if (!validblock(newfcbnum)) return 1;
  fcblayout& b = fcbs[newfcbnum];
  int port = b.fcomnumber;
  if (!portindex(port)) return 1;
  uint8_t modem = uint8_t((b.fdtr == '1' ? 0x01 : 0) | (b.frts == '1' ? 0x02 : 0));
  uint8_t line = 0;
  switch (b.fparity) {
    case 'N': line = 0x00; break;
    case 'E': line = 0x18; break;
    case 'O': line = 0x08; break;
    case 'S': line = 0x38; break;
    default: line = 0x28; break;  // mark
  }
  line |= b.fdata == '5' ? 0 : b.fdata == '6' ? 1 : b.fdata == '7' ? 2 : 3;
  if (b.fstop != '0') line |= 0x04;
  b.flinecontrol = line;
  uint16_t divisor = comdivisor(b.fspeed);
  if (opentype == 0 && com1fcb[port] != 255) return 1;  // already owned

  uint16_t base = kBase[port];
  pc::port_in(base + pc::uartreg::RBR);  // discard a pending byte
  pc::port_out(base + pc::uartreg::LCR, 0x80);
  pc::port_out(base + pc::uartreg::DLL, uint8_t(divisor & 0xFF));
  pc::port_out(base + pc::uartreg::DLM, uint8_t(divisor >> 8));
  pc::port_out(base + pc::uartreg::LCR, 0);
  pc::port_out(base + pc::uartreg::LCR, line);
  pc::port_out(base + pc::uartreg::MCR, uint8_t(modem | 0x08));  // OUT2: the interrupt line
  if (opentype != 0) return 0;

  pc::disable_interrupts();
  pc::port_out(pc::kPicMask, uint8_t(pc::port_in(pc::kPicMask) & ~kMaskBit[port]));
  pc::port_out(base + pc::uartreg::IER, 0x01);  // received data only
  if (port == 0) {
    oldcom1handler = pc::get_vector(kVector[0]);
    pc::set_vector(kVector[0], com1handler);
  } else {
    oldcom2handler = pc::get_vector(kVector[1]);
    pc::set_vector(kVector[1], com2handler);
  }
  com1fcb[port] = newfcbnum;
  pc::enable_interrupts();
  return 0;
}

void stopcom(int newfcbnum) {
  if (!validblock(newfcbnum)) return;
  int port = fcbs[newfcbnum].fcomnumber;
  if (!portindex(port) || com1fcb[port] != newfcbnum) return;  // not this block's port
  pc::disable_interrupts();
  pc::port_out(kBase[port] + pc::uartreg::MCR, 0);
  pc::enable_interrupts();
  pc::set_vector(kVector[port], port == 0 ? oldcom1handler : oldcom2handler);
  com1fcb[port] = 255;
}

void writecom(uint8_t c, int thefcb) {
  if (!validblock(thefcb) || !portindex(fcbs[thefcb].fcomnumber)) return;
  uint16_t base = kBase[fcbs[thefcb].fcomnumber];
  // The port model hands each byte on at once and reports the transmitter
  // empty again, so this wait ends (a stalled backend drops bytes instead).
  while ((pc::port_in(base + pc::uartreg::LSR) & 0x60) != 0x60) {
  }
  pc::port_out(base + pc::uartreg::THR, c);
}

void getcomchar(int comnum, uint16_t paddress) {
  uint8_t c = pc::port_in(paddress + pc::uartreg::RBR);
  int i = portindex(comnum) ? com1fcb[comnum] : 255;
  if (validblock(i)) {
    fcblayout& b = fcbs[i];
    if (b.fbuffer && b.flength > 0) {
      if (b.fin >= uint32_t(b.flength)) b.fin = 0;
      b.fbuffer[b.fin] = c;
      if (++b.fin >= uint32_t(b.flength)) b.fin = 0;
    }
  }
  pc::port_in(paddress + pc::uartreg::LSR);  // clears its error bits
  pc::port_out(pc::kPicCommand, 0x20);        // end of interrupt
}

void com1handler() {
  getcomchar(0, pc::kCom1Base);
  if (oldcom1handler) oldcom1handler();
}

void com2handler() {
  getcomchar(1, pc::kCom2Base);
  if (oldcom2handler) oldcom2handler();
}

unsigned comloc(int thefcb) {
  pc::uart_service();
  const fcblayout& b = fcbs[thefcb];
  if (b.fin > b.fout) return b.fin - b.fout;
  if (b.fin == b.fout) {
    emptypoll();
    return 0;
  }
  return unsigned(b.flength) - b.fout + b.fin;
}

uint32_t cominput(float n, int thefcb, char* name1p) {
  pc::uart_service();
  fcblayout& b = fcbs[thefcb];
  // Bytes are taken while fewer than n have been (2.5 takes three), at most
  // the longest string.
  double limit = std::ceil(double(n));
  if (limit > double(kMaxString)) limit = kMaxString;
  uint32_t count = 0;
  while (double(count) < limit) {
    if (b.fin == b.fout || !b.fbuffer || b.flength <= 0) {
      if (count == 0) emptypoll();
      b.comstat = getcomstat(thefcb);
      break;
    }
    name1p[count++] = char(b.fbuffer[b.fout]);
    if (++b.fout >= uint32_t(b.flength)) b.fout = 0;
  }
  name1p[count] = 0;
  return count;
}

uint16_t getcomstat(int thefcb) {
  fcblayout& b = fcbs[thefcb];
  if (b.comstat != 0) {
    uint16_t latched = b.comstat;
    b.comstat = 0;
    return latched;
  }
  if (!portindex(b.fcomnumber)) return 0;
  uint16_t base = kBase[b.fcomnumber];
  uint8_t msr = pc::port_in(base + pc::uartreg::MSR);
  uint8_t lsr = pc::port_in(base + pc::uartreg::LSR);
  return uint16_t((msr & 0xF0) | ((lsr >> 1) & 0x0F));
}

void rtsetcom(int rtcmd) {
  evaluate(rtcmd);
  int number = getintresult();
  char text[kTextBuf];
  uint32_t len = 0;
  evaluate(rtcmd);
  getstringresult(text, &len);
  int i = findfcb(number);
  if (i < 0) {
    displayrterror(err::FileNotOpen);
    return;
  }
  fcblayout& b = fcbs[i];
  if (b.opentype != 6) return;
  // The block's settings are the defaults the option text changes.
  getcomdata(len, text, &b.fspeed, &b.fparity, &b.fdata, &b.fstop, &b.fdtr, &b.frts);
  startcom(i, 1);
}

void rtfcomstat(float* number1p) {
  int k = rd8();
  unsigned idx = rd16();
  double v = 0;
  char text[kTextBuf];
  uint32_t len = 0, pos = 0;
  getdata(k, idx, &v, text, &len, &pos);
  *number1p = 0;
  int i = findfcbreal(v);
  if (i < 0) {
    displayrterror(err::FileNotOpen);
    return;
  }
  if (fcbs[i].opentype == 6) {
    if (fcbs[i].fin == fcbs[i].fout) emptypoll();  // a wait for a line to change, maybe
    *number1p = float(getcomstat(i));
  }
}

void reset_serial() {
  pc::reset_uart();
  oldcom1handler = oldcom2handler = nullptr;
  emptypollstreak = 0;
  lastpollstate = 0;
  lastemptypoll = 0;
}

}  // namespace zq
