// The 8250 register model, the interrupt controller as far as the serial
// lines use it, and the host backends behind the two UARTs.
#include "platform/uart.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zq::pc {

namespace {

// How long one byte may wait for a backend that does not take it before it
// is dropped; while a backend stays stalled, further bytes are dropped at once.
constexpr int kWriteTimeoutMs = 50;
// Bytes delivered per port and service call at most: a peer that floods the
// line cannot keep the statement loop from running.
constexpr int kMaxBytesPerService = 65536;
constexpr int kTcpConnectTimeoutMs = 3000;

// ---- host backends ---------------------------------------------------------------
enum class Kind { Pty, Device, Tcp, File };

class FdBackend final : public SerialBackend {
 public:
  FdBackend(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
  ~FdBackend() override {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0 && out_ != in_) ::close(out_);
    if (keep_ >= 0) ::close(keep_);
  }
  int in_ = -1, out_ = -1, keep_ = -1;  // keep_: a pty's own slave side, held open

  void fail(const char* what, int err) {
    if (!dead_) std::fprintf(stderr, "zqlib11: %s: %s%s%s; nothing is connected from now on\n", name_.c_str(), what,
                             err ? ": " : "", err ? std::strerror(err) : "");
    dead_ = true;
  }
  bool dead() const { return dead_; }
  // A regular file at its end reads as ready at once; such a wait just sleeps.
  int wait_fd() const override { return dead_ || kind_ == Kind::File ? -1 : in_; }

  void configure(const LineSettings& s) override {
    if (kind_ != Kind::Device || dead_ || s.baud == 0) return;  // 0: not programmed yet
    struct termios t;
    if (tcgetattr(in_, &t) != 0) return;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CMSPAR
    t.c_cflag &= ~CMSPAR;
#endif
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[(s.databits < 5 ? 5 : s.databits > 8 ? 8 : s.databits) - 5];
    if (s.parity != 'N') t.c_cflag |= PARENB;
    if (s.parity == 'O' || s.parity == 'M') t.c_cflag |= PARODD;
#ifdef CMSPAR
    if (s.parity == 'M' || s.parity == 'S') t.c_cflag |= CMSPAR;
#endif
    if (s.stopbits > 1) t.c_cflag |= CSTOPB;
    speed_t sp = nearest_speed(s.baud);
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
    tcsetattr(in_, TCSANOW, &t);
  }

  void set_lines(bool dtr, bool rts) override {
    if (kind_ != Kind::Device || dead_) return;
    int bits = 0;
    if (ioctl(in_, TIOCMGET, &bits) != 0) return;  // not every device has modem lines
    bits = (bits & ~(TIOCM_DTR | TIOCM_RTS)) | (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    ioctl(in_, TIOCMSET, &bits);
  }

  bool write(uint8_t b) override {
    if (dead_ || out_ < 0) return false;
    for (;;) {
      ssize_t n = kind_ == Kind::Tcp ? ::send(out_, &b, 1, MSG_NOSIGNAL) : ::write(out_, &b, 1);
      if (n == 1) {
        stalled_ = false;
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        struct pollfd p = {out_, POLLOUT, 0};
        if (!stalled_ && ::poll(&p, 1, kWriteTimeoutMs) > 0) continue;
        if (!stalled_)
          std::fprintf(stderr, "zqlib11: %s: the other side takes nothing; bytes are dropped\n", name_.c_str());
        stalled_ = true;
        return false;
      }
      fail("cannot send", n < 0 ? errno : 0);
      return false;
    }
  }

  int read() override {
    if (dead_ || in_ < 0) return -1;
    for (;;) {
      uint8_t b;
      ssize_t n = ::read(in_, &b, 1);
      if (n == 1) return b;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
      if (n == 0) {
        if (kind_ == Kind::Tcp) fail("the peer closed the connection", 0);
        if (kind_ == Kind::Device || kind_ == Kind::Pty) fail("the line was hung up", 0);
        return -1;  // the end of an input file, for now
      }
      fail("cannot receive", errno);
      return -1;
    }
  }

  uint8_t lines() override {
    if (dead_) return 0;
    if (kind_ != Kind::Device) return 0xB0;  // a connected peer: CTS, DSR, DCD
    int bits = 0;
    if (ioctl(in_, TIOCMGET, &bits) != 0) return 0xB0;  // no modem lines: as if wired high
    return uint8_t((bits & TIOCM_CTS ? 0x10 : 0) | (bits & TIOCM_DSR ? 0x20 : 0) | (bits & TIOCM_RNG ? 0x40 : 0) |
                   (bits & TIOCM_CAR ? 0x80 : 0));
  }

 private:
  static speed_t nearest_speed(uint32_t baud) {
    static const struct {
      uint32_t rate;
      speed_t code;
    } table[] = {{50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},
                 {200, B200},   {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
                 {2400, B2400}, {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
                 {57600, B57600}, {115200, B115200}};
    speed_t best = B9600;
    uint32_t bestdiff = UINT32_MAX;
    for (const auto& e : table) {
      uint32_t d = e.rate > baud ? e.rate - baud : baud - e.rate;
      if (d < bestdiff) bestdiff = d, best = e.code;
    }
    return best;
  }

  Kind kind_;
  std::string name_;
  bool dead_ = false, stalled_ = false;
};

void nonblocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

int connect_tcp(const std::string& host, const std::string& port, int* err) {
  struct addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || !res) {
    *err = EHOSTUNREACH;
    return -1;
  }
  int fd = -1;
  *err = ECONNREFUSED;
  for (struct addrinfo* a = res; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    nonblocking(fd);
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    if (errno == EINPROGRESS) {
      struct pollfd p = {fd, POLLOUT, 0};
      int e = 0;
      socklen_t len = sizeof e;
      if (::poll(&p, 1, kTcpConnectTimeoutMs) > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) == 0 && e == 0)
        break;
      *err = e ? e : ETIMEDOUT;
    } else {
      *err = errno;
    }
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  return fd;
}

// ---- the UARTs and the controller --------------------------------------------------
struct Uart {
  uint8_t rbr = 0, ier = 0, lcr = 0, mcr = 0, dll = 0, dlm = 0, msrlast = 0, errors = 0;
  bool ready = false;       // LSR bit 0: a byte waits in RBR
  bool inservice = false;   // its interrupt was raised and not yet ended
  LineSettings applied;
  std::unique_ptr<SerialBackend> backend;
};

Uart uarts[2];
uint8_t picmask = kPicPowerOnMask;
bool interrupts = true;

void unusedinterrupt() {}  // what the vectors of the serial lines hold at power-on
InterruptHandler vectors[2] = {unusedinterrupt, unusedinterrupt};  // 0Bh, 0Ch

constexpr int kIrq[2] = {4, 3};       // COM1, COM2
constexpr int kVector[2] = {0x0C, 0x0B};

int portof(uint16_t port, int* reg) {
  if (port >= kCom1Base && port < kCom1Base + 8) {
    *reg = port - kCom1Base;
    return 0;
  }
  if (port >= kCom2Base && port < kCom2Base + 8) {
    *reg = port - kCom2Base;
    return 1;
  }
  return -1;
}

LineSettings settingsof(const Uart& u) {
  LineSettings s;
  uint16_t div = uint16_t(u.dlm << 8 | u.dll);
  s.baud = div ? kUartBaseRate / div : 0;
  s.databits = 5 + (u.lcr & 3);
  s.stopbits = u.lcr & 4 ? 2 : 1;
  static const char parities[8] = {'N', 'O', 'N', 'E', 'N', 'M', 'N', 'S'};
  s.parity = parities[(u.lcr >> 3) & 7];
  return s;
}

// Line control or divisor changed: the backend follows once divisor access is over.
void apply(Uart& u) {
  if (u.lcr & 0x80) return;
  LineSettings s = settingsof(u);
  if (s == u.applied) return;
  u.applied = s;
  if (u.backend) u.backend->configure(s);
}

}  // namespace

std::unique_ptr<SerialBackend> make_serial_backend(const std::string& link, const std::string& name,
                                                   std::string* error) {
  auto starts = [&](const char* p) { return link.compare(0, std::strlen(p), p) == 0; };
  if (link == "none") return nullptr;
  std::unique_ptr<FdBackend> b;
  if (link == "pty") {
    b = std::make_unique<FdBackend>(Kind::Pty, name);
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    const char* slave = nullptr;
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0 || !(slave = ptsname(m))) {
      b->in_ = m;
      b->fail("no pseudo-terminal", errno);
      return b;
    }
    b->in_ = b->out_ = m;
    nonblocking(m);
    // Held open so that the line stays up while no other program has it;
    // raw, so that bytes pass both ways unchanged.
    b->keep_ = ::open(slave, O_RDWR | O_NOCTTY);
    struct termios t;
    if (b->keep_ >= 0 && tcgetattr(b->keep_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(b->keep_, TCSANOW, &t);
    }
    std::fprintf(stderr, "zqlib11: %s is the pseudo-terminal %s\n", name.c_str(), slave);
    return b;
  }
  if (starts("dev:") && link.size() > 4) {
    b = std::make_unique<FdBackend>(Kind::Device, name);
    int fd = ::open(link.c_str() + 4, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      b->fail(("cannot open " + link.substr(4)).c_str(), errno);
      return b;
    }
    b->in_ = b->out_ = fd;
    return b;
  }
  if (starts("tcp:")) {
    std::string rest = link.substr(4);
    size_t colon = rest.rfind(':');
    std::string host = colon == std::string::npos ? "" : rest.substr(0, colon);
    std::string port = colon == std::string::npos ? "" : rest.substr(colon + 1);
    if (!host.empty() && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    char* end = nullptr;
    long p = port.empty() ? 0 : std::strtol(port.c_str(), &end, 10);
    if (host.empty() || p < 1 || p > 65535 || *end != 0) {
      *error = "tcp: wants HOST:PORT";
      return nullptr;
    }
    b = std::make_unique<FdBackend>(Kind::Tcp, name);
    int err = 0;
    int fd = connect_tcp(host, port, &err);
    if (fd < 0) {
      b->fail(("cannot connect to " + rest).c_str(), err);
      return b;
    }
    b->in_ = b->out_ = fd;
    return b;
  }
  if (starts("file:")) {
    std::string rest = link.substr(5);
    size_t comma = rest.find(',');
    if (comma == std::string::npos) {
      *error = "file: wants IN,OUT (either may be empty)";
      return nullptr;
    }
    std::string in = rest.substr(0, comma), out = rest.substr(comma + 1);
    b = std::make_unique<FdBackend>(Kind::File, name);
    // Without waiting: a FIFO is opened at once (no writer yet reads as the
    // end of the input; no reader yet fails).
    if (!in.empty() && (b->in_ = ::open(in.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      b->fail(("cannot read " + in).c_str(), errno);
      return b;
    }
    if (!out.empty() &&
        (b->out_ = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666)) < 0) {
      b->fail(("cannot write " + out).c_str(), errno);
      return b;
    }
    return b;
  }
  *error = "'" + link + "' is none of none, pty, dev:PATH, tcp:HOST:PORT, file:IN,OUT";
  return nullptr;
}

void set_com_backend(int port, std::unique_ptr<SerialBackend> backend) {
  if (port < 0 || port > 1) return;
  Uart& u = uarts[port];
  u.backend = std::move(backend);
  if (u.backend) {
    u.backend->configure(u.applied);
    u.backend->set_lines(u.mcr & 1, u.mcr & 2);
  }
}

SerialBackend* com_backend(int port) { return port >= 0 && port <= 1 ? uarts[port].backend.get() : nullptr; }

uint8_t port_in(uint16_t port) {
  if (port == kPicMask) return picmask;
  int reg;
  int n = portof(port, &reg);
  if (n < 0) return 0xFF;  // nothing answers
  Uart& u = uarts[n];
  switch (reg) {
    case uartreg::RBR:
      if (u.lcr & 0x80) return u.dll;
      u.ready = false;
      return u.rbr;
    case uartreg::IER:
      return u.lcr & 0x80 ? u.dlm : u.ier;
    case 2:  // interrupt identification: received data, or nothing pending
      return u.ready && (u.ier & 1) ? 0x04 : 0x01;
    case uartreg::LCR:
      return u.lcr;
    case uartreg::MCR:
      return u.mcr;
    case uartreg::LSR: {
      if (u.backend) u.errors |= u.backend->take_errors() & 0x1E;
      // The transmitter is always empty again: a byte is handed on at once.
      uint8_t v = uint8_t(0x60 | u.errors | (u.ready ? 1 : 0));
      u.errors = 0;
      return v;
    }
    case uartreg::MSR: {
      uint8_t now = u.backend ? uint8_t(u.backend->lines() & 0xF0) : 0;
      uint8_t changed = now ^ u.msrlast;
      uint8_t delta = uint8_t((changed & 0x10 ? 1 : 0) | (changed & 0x20 ? 2 : 0) |
                              ((u.msrlast & 0x40) && !(now & 0x40) ? 4 : 0) | (changed & 0x80 ? 8 : 0));
      u.msrlast = now;
      return uint8_t(now | delta);
    }
    default:
      return 0;  // scratch register
  }
}

void port_out(uint16_t port, uint8_t value) {
  if (port == kPicMask) {
    picmask = value;
    return;
  }
  if (port == kPicCommand) {
    // Non-specific end of interrupt: the line of highest priority in
    // service (IRQ3, COM2, ranks above IRQ4, COM1).
    if (value == 0x20) {
      if (uarts[1].inservice) uarts[1].inservice = false;
      else uarts[0].inservice = false;
    }
    return;
  }
  int reg;
  int n = portof(port, &reg);
  if (n < 0) return;
  Uart& u = uarts[n];
  switch (reg) {
    case uartreg::THR:
      if (u.lcr & 0x80) {
        u.dll = value;
        apply(u);
      } else if (u.backend) {
        u.backend->write(value);
      }
      break;
    case uartreg::IER:
      if (u.lcr & 0x80) {
        u.dlm = value;
        apply(u);
      } else {
        u.ier = value & 0x0F;
      }
      break;
    case uartreg::LCR:
      u.lcr = value;
      apply(u);
      break;
    case uartreg::MCR:
      u.mcr = value & 0x1F;
      if (u.backend) u.backend->set_lines(value & 1, value & 2);
      break;
    default:
      break;
  }
}

InterruptHandler get_vector(int n) {
  if (n == 0x0B) return vectors[0];
  if (n == 0x0C) return vectors[1];
  return nullptr;
}

void set_vector(int n, InterruptHandler handler) {
  if (!handler) handler = unusedinterrupt;
  if (n == 0x0B) vectors[0] = handler;
  if (n == 0x0C) vectors[1] = handler;
}

void disable_interrupts() { interrupts = false; }
void enable_interrupts() { interrupts = true; }

void uart_service() {
  if (!interrupts) return;
  for (int n = 0; n < 2; ++n) {
    Uart& u = uarts[n];
    for (int count = 0; count < kMaxBytesPerService; ++count) {
      // OUT2 connects the UART to its interrupt line. While no interrupt can
      // be raised, bytes wait in the backend (the host buffers them) rather
      // than in RBR, where opening the port would discard one.
      bool raise = (u.ier & 1) && (u.mcr & 0x08) && !(picmask & (1 << kIrq[n])) && !u.inservice;
      if (!raise) break;
      if (!u.ready) {
        if (!u.backend) break;
        int b = u.backend->read();
        if (b < 0) break;
        u.rbr = uint8_t(b);
        u.ready = true;
      }
      u.inservice = true;
      get_vector(kVector[n])();
      if (u.ready || u.inservice) break;  // a handler that did not take the byte or end the interrupt
    }
  }
}

void uart_wait(int ms) {
  struct pollfd fds[2];
  nfds_t n = 0;
  for (const Uart& u : uarts) {
    int fd = u.backend ? u.backend->wait_fd() : -1;
    if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
  }
  ::poll(fds, n, ms);
  uart_service();
}

bool uart_input_possible() {
  for (const Uart& u : uarts)
    if (u.backend && (u.backend->lines() & 0xA0)) return true;
  return false;
}

void reset_uart() {
  for (Uart& u : uarts) {
    std::unique_ptr<SerialBackend> keep = std::move(u.backend);
    u = Uart();
    u.backend = std::move(keep);
    if (u.backend) u.backend->set_lines(false, false);
  }
  picmask = kPicPowerOnMask;
  interrupts = true;
  vectors[0] = vectors[1] = unusedinterrupt;
}

uint16_t uart_divisor(int port) {
  return port >= 0 && port <= 1 ? uint16_t(uarts[port].dlm << 8 | uarts[port].dll) : 0;
}

}  // namespace zq::pc
