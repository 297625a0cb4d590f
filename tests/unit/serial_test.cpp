// Serial ports: what OPEN and the COM settings statement program into the
// UART, the receive ring, the status word and its latch, the errors, the
// release of the port whatever ends the run, and the host backends.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "files/files.h"
#include "harness.h"
#include "frontends/runner.h"
#include "loader/loader.h"
#include "platform/dosfs.h"
#include "platform/uart.h"
#include "serial/serial.h"
#include "storage/storage.h"

using zqtest::run_source;
using zqtest::strvar;
namespace pc = zq::pc;

namespace {

float real(unsigned n) { return zq::runtimedvars[n]; }

// Records what the UART holds each time a byte is sent through it.
struct Probe final : pc::SerialBackend {
  int port = 0;
  int mcr = -1, lcr = -1, ier = -1, mask = -1, divisor = -1;
  std::string sent;
  bool write(uint8_t b) override {
    uint16_t base = port ? pc::kCom2Base : pc::kCom1Base;
    mcr = pc::port_in(base + 4);
    lcr = pc::port_in(base + 3);
    ier = pc::port_in(base + 1);
    mask = pc::port_in(pc::kPicMask);
    divisor = pc::uart_divisor(port);
    sent.push_back(char(b));
    return true;
  }
  int read() override { return -1; }
  uint8_t lines() override { return 0xB0; }
};

class Serial : public zqtest::ScratchTest {
 protected:
  void TearDown() override {
    pc::set_com_backend(0, nullptr);
    pc::set_com_backend(1, nullptr);
    ScratchTest::TearDown();
  }
  Probe* probe(int port) {
    auto p = std::make_unique<Probe>();
    p->port = port;
    Probe* raw = p.get();
    pc::set_com_backend(port, std::move(p));
    return raw;
  }
  pc::MemoryBackend* memory(int port) {
    auto m = std::make_unique<pc::MemoryBackend>();
    pc::MemoryBackend* raw = m.get();
    pc::set_com_backend(port, std::move(m));
    return raw;
  }
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

TEST_F(Serial, OpenAndSettingsProgramTheUart) {
  struct Case {
    const char* name;
    const char* setcom;  // COM settings statement after OPEN, or null
    int port, divisor, lcr, mcr;
  };
  const Case cases[] = {
      {"COM1:2400,N,8,1", nullptr, 0, 48, 0x03, 0x0B},
      {"COM1:1200,O,7,2", nullptr, 0, 96, 0x0E, 0x0B},
      {"com2:", nullptr, 1, 48, 0x1A, 0x0B},              // 2400, even, 7 data, 1 stop, DTR and RTS
      {"  COM1 :,,,1.5", nullptr, 0, 48, 0x1E, 0x0B},     // only the stop bits change
      {"COM1:2400,N,8,1,,", nullptr, 0, 48, 0x03, 0x0B},  // empty DTR and RTS keep them raised
      {"COM1:2400,N,8,1,0,11", nullptr, 0, 48, 0x03, 0x0A},
      {"COM1:2400,N,8,1,1,10", nullptr, 0, 48, 0x03, 0x09},  // plain 1 raises; 10 drops
      {"COM1:2400,N,8,1,01,x", nullptr, 0, 48, 0x03, 0x09},
      {"COM1:300,S,5,2", nullptr, 0, 384, 0x3C, 0x0B},
      {"COM1:4800,M,6,1", nullptr, 0, 24, 0x29, 0x0B},
      {"COM1:9 6 00,e", nullptr, 0, 12, 0x1A, 0x0B},      // blanks dropped; a small e is even
      {"COM1:110", nullptr, 0, 1047, 0x1A, 0x0B},
      {"COM1:X", nullptr, 0, 16, 0x1A, 0x0B},             // speed 0
      {"COM1:99999999999", nullptr, 0, 16, 0x1A, 0x0B},
      {"COM1:2400,N,8,1,0,0,1,1", nullptr, 0, 48, 0x03, 0x08},  // fields after the sixth ignored
      {"COM1:2400,N,8,1", "1200,O,7,2", 0, 96, 0x0E, 0x0B},
      {"COM2:2400,N,8,1", ",,,,0", 1, 48, 0x03, 0x0A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe* p = probe(c.port);
    std::string src = "OPEN " + quoted(c.name) + ", 1, 64, 2, 0, 0\n";
    if (c.setcom) src += "SETCOM 1, " + quoted(c.setcom) + "\n";
    src += "SELECTFILE 1\nFPRINT \"A\"\nEND\n";
    ASSERT_EQ(run_source(src).status, 0);
    EXPECT_EQ(p->sent, "A");
    EXPECT_EQ(p->divisor, c.divisor);
    EXPECT_EQ(p->lcr, c.lcr);
    EXPECT_EQ(p->mcr, c.mcr);
    EXPECT_EQ(p->ier, 0x01);
    EXPECT_EQ(p->mask & (c.port ? 0x08 : 0x10), 0);  // the line is unmasked
  }
}

TEST_F(Serial, OpenErrors) {
  struct Case {
    const char* src;
    int status;
  };
  const Case cases[] = {
      {"OPEN \"COM1:\", 1, 8, 2, 0, 0\nOPEN \"COM1:\", 2, 8, 2, 0, 0\nEND\n", 1},  // already owned
      {"OPEN \"COM3:\", 1, 8, 2, 0, 0\nEND\n", 1},
      {"OPEN \"COM0:\", 1, 8, 2, 0, 0\nEND\n", 1},
      {"OPEN \"COM1:\", 1, 0, 2, 0, 0\nEND\n", 1017},   // no ring
      {"OPEN \"COM1:\", 1, -5, 2, 0, 0\nEND\n", 1017},
      {"SETCOM 4, \"1200\"\nEND\n", 1012},
      {"LET @COMSTAT(4), r1\nEND\n", 1012},
      // COM1 and COM2 are two ports; a refused OPEN leaves its block free.
      {"OPEN \"COM1:\", 1, 8, 2, 0, 0\nOPEN \"COM2:\", 2, 8, 2, 0, 0\nTRAP 5\n"
       "OPEN \"COM1:\", 3, 0, 2, 0, 0\nCLOSE 1\nOPEN \"COM1:\", 3, 8, 2, 0, 0\nEND\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(run_source(c.src).status, c.status);
  }
}

// Whatever ends the run releases the port: MCR 0 (OUT2 off, so no more
// interrupts), the vector as it was, the port free for the next program.
TEST_F(Serial, EndOfRunReleasesThePort) {
  pc::MemoryBackend* m = memory(0);
  const char* ends[] = {
      "OPEN \"COM1:\", 1, 8, 2, 0, 0\nOPEN \"COM3:\", 2, 8, 2, 0, 0\nEND\n",  // fatal error 1
      "OPEN \"COM1:\", 1, 8, 2, 0, 0\nEND\n",
      "OPEN \"COM1:\", 1, 8, 2, 0, 0\nCLOSE 1\nOPEN \"COM1:\", 2, 8, 2, 0, 0\nCLOSE 0\nEND\n",
  };
  for (const char* src : ends) {
    SCOPED_TRACE(src);
    zq::poweron();
    pc::InterruptHandler before = pc::get_vector(0x0C);
    run_source(src);
    EXPECT_EQ(pc::get_vector(0x0C), before);
    EXPECT_EQ(zq::com1fcb[0], 255);
    EXPECT_EQ(pc::port_in(pc::kCom1Base + 4), 0);
    EXPECT_FALSE(m->dtr || m->rts);
    // A byte arriving now goes nowhere (and the next program can open the port).
    m->input.push_back('x');
    pc::uart_service();
    EXPECT_EQ(run_source("OPEN \"COM1:\", 1, 8, 2, 0, 0\nEND\n").status, 0);
    m->input.clear();
  }
}

TEST_F(Serial, ReceiveRing) {
  struct Case {
    int ring, received;
    const char* take;
    const char* got;
    float waitingbefore, waitingafter;
  };
  const Case cases[] = {
      {8, 5, "3", "ABC", 5, 2},
      {8, 8, "3", "", 0, 0},        // the write index caught up: reads as empty
      {8, 10, "8", "IJ", 2, 0},     // the two newest overwrote the oldest
      {8, 3, "0", "", 3, 3},        // a count of 0 takes nothing
      {1, 1, "1", "", 0, 0},
      {8, 5, "2.5", "ABC", 5, 2},   // taken while fewer than 2.5: three
      {8, 5, "0.5", "A", 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    pc::MemoryBackend* m = memory(0);
    for (int k = 0; k < c.received; ++k) m->input.push_back(uint8_t('A' + k));
    std::string src = "OPEN \"COM1:\", 1, " + std::to_string(c.ring) +
                      ", 2, 0, 0\nLET @EOF26(1), r1\nLET @INPUTD116(" + std::string(c.take) +
                      ", 1), s1\nLET @EOF26(1), r2\nEND\n";
    ASSERT_EQ(run_source(src).status, 0);
    EXPECT_EQ(real(1), c.waitingbefore);
    EXPECT_EQ(strvar(1), c.got);
    EXPECT_EQ(real(2), c.waitingafter);
  }
}

// The status word: modem status bits 4-7, line status bits 1-4 as bits 0-3.
// Counted input that meets an empty ring latches it; the status function
// returns a latched word once, then reads the port again.
TEST_F(Serial, StatusWordAndLatch) {
  pc::MemoryBackend* m = memory(0);
  m->msr = 0x90;     // CTS and DCD
  m->errors = 0x08;  // a framing error
  ASSERT_EQ(run_source("OPEN \"COM1:\", 1, 8, 2, 0, 0\nLET @INPUTD116(5, 1), s1\n"
                       "LET @COMSTAT(1), r1\nLET @COMSTAT(1), r2\nEND\n")
                .status,
            0);
  EXPECT_EQ(real(1), float(0x90 | 0x04));
  EXPECT_EQ(real(2), float(0x90));

  // Nothing connected: every line low.
  pc::set_com_backend(0, nullptr);
  ASSERT_EQ(run_source("OPEN \"COM1:\", 1, 8, 2, 0, 0\nLET @COMSTAT(1), r1\nEND\n").status, 0);
  EXPECT_EQ(real(1), 0.0f);
}

TEST_F(Serial, DiskFileIsNoSerialFile) {
  ASSERT_EQ(run_source("OPEN \"DATA.TXT\", 1, 0, 3, 0, 0\nSETCOM 1, \"1200,O,7,2\"\n"
                       "LET @COMSTAT(1), r1\nSELECTFILE 1\nFPRINT \"ok\"\nCLOSE 1\nEND\n")
                .status,
            0);
  EXPECT_EQ(real(1), 0.0f);
  FILE* f = fopen("DATA.TXT", "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 3u);
  fclose(f);
  EXPECT_EQ(std::string(buf, 3), "ok\x1a");
  EXPECT_EQ(pc::uart_divisor(0), 0);  // the port was never programmed
}

// An interrupt is raised only with IER bit 0, OUT2 and the line unmasked,
// and the previous handler of the vector is called behind the driver's.
int chained = 0;
void previous() { ++chained; }

TEST_F(Serial, InterruptConditionsAndChaining) {
  pc::MemoryBackend* m = memory(0);
  zq::poweron();
  pc::set_vector(0x0C, previous);
  chained = 0;
  zq::fcbs[0].fcomnumber = 0;
  zq::fcbs[0].fspeed = 2400;
  zq::fcbs[0].fparity = 'N';
  zq::fcbs[0].fdata = '8';
  zq::fcbs[0].fstop = '0';
  zq::fcbs[0].fdtr = zq::fcbs[0].frts = '1';
  uint8_t ring[4] = {};
  zq::fcbs[0].fbuffer = ring;
  zq::fcbs[0].flength = 4;
  zq::fcbs[0].fin = zq::fcbs[0].fout = 0;
  ASSERT_EQ(zq::startcom(0, 0), 0);
  EXPECT_EQ(zq::startcom(0, 0), 1);  // owned
  EXPECT_EQ(zq::startcom(0, 1), 0);  // reprogramming needs no ownership

  pc::port_out(pc::kPicMask, pc::port_in(pc::kPicMask) | 0x10);  // masked: the byte waits in RBR
  m->input = {'a', 'b'};
  pc::uart_service();
  EXPECT_EQ(zq::comloc(0), 0u);
  pc::port_out(pc::kPicMask, pc::port_in(pc::kPicMask) & ~0x10);
  pc::uart_service();
  EXPECT_EQ(zq::comloc(0), 2u);
  EXPECT_EQ(chained, 2);  // one interrupt per byte
  char buf[8];
  EXPECT_EQ(zq::cominput(2.9f, 0, buf), 2u);
  EXPECT_STREQ(buf, "ab");

  zq::stopcom(0);
  EXPECT_EQ(pc::get_vector(0x0C), previous);
  m->input = {'c'};
  pc::uart_service();  // OUT2 is off: nothing arrives
  EXPECT_EQ(zq::fcbs[0].fin, zq::fcbs[0].fout);
  zq::fcbs[0].fbuffer = nullptr;
  zq::fcbs[0].flength = 0;
  zq::poweron();
}

TEST_F(Serial, BackendSpecs) {
  std::string error;
  for (const char* bad : {"bogus", "tcp:host", "tcp:host:0", "tcp::23", "file:only", "dev:"}) {
    error.clear();
    EXPECT_EQ(pc::make_serial_backend(bad, "COM1", &error), nullptr) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  error.clear();
  EXPECT_EQ(pc::make_serial_backend("none", "COM1", &error), nullptr);
  EXPECT_TRUE(error.empty());
  // One that cannot be opened is there but dead: nothing sent, nothing received, lines low.
  auto dead = pc::make_serial_backend("file:no/such/IN,OUT", "COM1", &error);
  ASSERT_NE(dead, nullptr);
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(dead->write('x'));
  EXPECT_EQ(dead->read(), -1);
  EXPECT_EQ(dead->lines(), 0);
}

// A TCP peer: bytes both ways; when it goes away the port carries on with
// nothing connected.
TEST_F(Serial, TcpPeerComesAndGoes) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  std::string error;
  auto b = pc::make_serial_backend("tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), "COM2", &error);
  ASSERT_NE(b, nullptr);
  int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(b->lines(), 0xB0);
  EXPECT_TRUE(b->write('Q'));
  char c = 0;
  EXPECT_EQ(recv(peer, &c, 1, 0), 1);
  EXPECT_EQ(c, 'Q');
  ASSERT_EQ(send(peer, "Z", 1, 0), 1);
  int got = -1;
  for (int k = 0; k < 200 && got < 0; ++k) {
    got = b->read();
    if (got < 0) usleep(5000);
  }
  EXPECT_EQ(got, 'Z');
  close(peer);
  for (int k = 0; k < 200 && b->lines() != 0; ++k) {
    b->read();
    usleep(5000);
  }
  EXPECT_EQ(b->lines(), 0);
  EXPECT_FALSE(b->write('x'));  // no SIGPIPE, no hang
  close(listener);
}

// A host device that hangs up (here the slave side of a pseudo-terminal
// whose master goes away) reads as the end of its data for ever: the port
// carries on with nothing connected and every line low. A FIFO given as the
// input or output file of file: is opened without waiting for its other side.
TEST_F(Serial, DeviceHangsUpAndFifosDoNotBlock) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string error;
  auto b = pc::make_serial_backend(std::string("dev:") + ptsname(master), "COM1", &error);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->read(), -1);
  close(master);
  EXPECT_EQ(b->read(), -1);
  EXPECT_EQ(b->lines(), 0);
  EXPECT_EQ(b->wait_fd(), -1);
  EXPECT_FALSE(b->write('x'));

  ASSERT_EQ(mkfifo("IN", 0600), 0);
  ASSERT_EQ(mkfifo("OUT", 0600), 0);
  alarm(10);  // a blocking open would hang here
  auto f = pc::make_serial_backend("file:IN,", "COM1", &error);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->read(), -1);
  auto g = pc::make_serial_backend("file:,OUT", "COM1", &error);  // no reader: dead, not stuck
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->write('x'));
  alarm(0);
}

// A pseudo-terminal whose other side is not open yet, then opened and
// closed: sending never hangs (what nobody takes is dropped after a short
// wait), and the line stays usable for the next program that connects.
TEST_F(Serial, PtyWithoutAndWithAPeer) {
  std::string error;
  auto b = pc::make_serial_backend("pty", "COM1", &error);
  ASSERT_NE(b, nullptr);
  ASSERT_GE(b->wait_fd(), 0);
  const char* slave = ptsname(b->wait_fd());
  ASSERT_NE(slave, nullptr);
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < 100000; ++k) b->write('x');
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(b->read(), -1);
  for (int round = 0; round < 2; ++round) {
    int peer = open(slave, O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::write(peer, "Z", 1), 1);
    int got = -1;
    for (int k = 0; k < 200 && got < 0; ++k) {
      got = b->read();
      if (got < 0) usleep(5000);
    }
    EXPECT_EQ(got, 'Z');
    close(peer);
    EXPECT_EQ(b->read(), -1);
    EXPECT_EQ(b->lines(), 0xB0);
  }
}

// A byte arrives, and the carrier comes up, a fifth of a second after the
// first look at the line.
struct Late final : pc::SerialBackend {
  std::chrono::steady_clock::time_point first{};
  bool sent = false;
  bool late() {
    auto now = std::chrono::steady_clock::now();
    if (first == std::chrono::steady_clock::time_point{}) first = now;
    return now - first >= std::chrono::milliseconds(200);
  }
  bool write(uint8_t) override { return true; }
  int read() override {
    if (sent || !late()) return -1;
    sent = true;
    return 'K';
  }
  uint8_t lines() override { return late() ? 0xB0 : 0x30; }
};

double cpuseconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// A program that does nothing but wait for a byte, or for the carrier,
// leaves the processor alone.
TEST_F(Serial, WaitingForTheLineIsNoBusyLoop) {
  const char* waits[] = {"LET @EOF26(1), r1\n        IF {real 0: r1 = 0 => ti0}, got\n",
                         "LET @INPUTD116(1, 1), s1\n        IF {real 0: s1 = \"\" => ti0}, got\n",
                         "LET @COMSTAT(1), r1\n        IF {real 0: r1 < 128 => ti0}, got\n"};
  for (const char* w : waits) {
    SCOPED_TRACE(w);
    pc::set_com_backend(0, std::make_unique<Late>());
    double before = cpuseconds();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_source(std::string("        OPEN \"COM1:\", 1, 8, 2, 0, 0\nwait:   ") + w +
                         "        GOTO wait\ngot:    END\n")
                  .status,
              0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_LT(cpuseconds() - before, 0.1);
  }
}

}  // namespace

namespace {

// Bytes that come in before the port is opened wait for it, however long
// the program runs first (platform turns included): none is lost to the
// receive buffer register that OPEN empties.
TEST_F(Serial, BytesBeforeOpenWait) {
  pc::MemoryBackend* m = memory(0);
  m->input = {'A', 'B', 'C'};
  ASSERT_EQ(run_source("        FOR 1, 20000, 1, i0, done\n        NEXT\n"
                       "done:   OPEN \"COM1:\", 1, 8, 2, 0, 0\n        LET @INPUTD116(9, 1), s1\n        END\n")
                .status,
            0);
  EXPECT_EQ(strvar(1), "ABC");
}

}  // namespace
