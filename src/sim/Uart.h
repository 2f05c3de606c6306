#pragma once
// A serial line at the level of its bits, for what a receiver makes of characters that were
// sent at another rate, or by several senders at once. Plain C++, no I/O.
//
// A character is 10 bits: a start bit (low), 8 data bits, least significant first, and a stop
// bit (high); the idle line is high. A sender sends its bytes back to back. Where senders
// drive the line together, a bit is low when any of them drives it low. The receiver is a
// UART at its own rate: it takes the first low level as a start bit, checks it half a bit
// later (still high: a glitch, not a character), reads the data bits at their middles and the
// stop bit; a character without its stop bit (a framing error) is delivered as read, as a
// terminal in raw mode delivers it, and the receiver looks for the next start from there.
#include <cstdint>
#include <vector>

#include "link/Bytes.h"

namespace tq::sim {

// Bytes that one sender sends back to back, starting offsetTenths tenths of a bit (at the
// sender's rate) after the first sender's time zero.
struct Burst {
    int offsetTenths = 0;
    Bytes bytes;
};

// Highest rate the model takes (bits per second); rates at or below 0 read nothing.
constexpr int kMaxBaud = 4'000'000;

// The rates a serial port can be set to by name (300, 600, 1200 ... 9600, 19200 ... 921600).
bool IsStandardRate(int baud);
extern const int kStandardRates[14];

// What a receiver at receiveBaud reads from the senders, all at sendBaud.
Bytes ReadLine(const std::vector<Burst>& senders, int sendBaud, int receiveBaud);

// What a receiver at receiveBaud reads from bytes sent at sendBaud: the bytes themselves
// when the rates agree.
Bytes Garble(const Bytes& bytes, int sendBaud, int receiveBaud);

}  // namespace tq::sim
