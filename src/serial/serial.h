// Serial communications: the COM1 / COM2 port driver (UART programming,
// interrupt-driven receive rings, polled sending), the option text parser,
// the COM settings statement and the status function.
#pragma once
#include <cstdint>

#include "platform/uart.h"

namespace zq {

// The vectors 0Ch (COM1) and 0Bh (COM2) as they were before the port was opened.
extern pc::InterruptHandler oldcom1handler, oldcom2handler;

// Program port fcbs[newfcbnum].fcomnumber from the block's settings.
// opentype 0: open (program it, install the handler, take ownership);
// 1: reprogram the settings of an open port. 0 on success, 1 on failure.
int startcom(int newfcbnum, int opentype);
// Release the port owned by block newfcbnum.
void stopcom(int newfcbnum);
// Send one byte.
void writecom(uint8_t c, int thefcb);
// The interrupt handlers, and the receive step they share.
void com1handler();
void com2handler();
void getcomchar(int comnum, uint16_t paddress);
// Bytes waiting in the block's receive ring.
unsigned comloc(int thefcb);
// Take up to n waiting bytes (never waits) into name1p, 0-terminated; the count.
uint32_t cominput(float n, int thefcb, char* name1p);
// The status word: latched one if any (then cleared), else read from the port.
uint16_t getcomstat(int thefcb);
// Parse the option text (speed, parity, data, stop, DTR, RTS); absent or
// empty fields keep the values given.
void getcomdata(uint32_t length, const char* statement, uint32_t* lspeed, int16_t* iparity, int16_t* idata,
                int16_t* istop, int16_t* idtr, int16_t* irts);
// The divisor programmed for a speed.
uint16_t comdivisor(uint32_t speed);

// COM settings statement (opcode 10) and status function (27).
void rtsetcom(int rtcmd);
void rtfcomstat(float* number1p);

void reset_serial();

}  // namespace zq
