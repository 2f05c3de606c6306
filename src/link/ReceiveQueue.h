#pragma once
// The receive side of every serial port of this program: the bytes waiting to be taken, the
// events waiting to be raised, and the rule that says which event is due. A port puts in what
// the driver delivered and asks for the next event; how it then raises that event (at once,
// from its pump, through the event loop) is the port's own affair.
//
// The rule:
// - Events other than receive (line errors, an overflow, a vanished device) wait in the order
//   they came and go first. A burst of the same condition is one event: a code that already
//   waits is not queued again.
// - A receive event (comEvReceive) is due when the threshold is above 0, at least threshold
//   bytes wait, and bytes arrived or were taken since the last receive event ("fresh"), so
//   that a handler that leaves the bytes waiting is not called again for the same bytes.
// - At most kMaxBytes wait: when more arrive, the oldest are dropped (as a driver whose buffer
//   overflows loses them) and one comEventRxOver waits.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "link/Bytes.h"

namespace tq {

class ReceiveQueue {
  public:
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;

    // Bytes that arrived, in order.
    void append(std::span<const std::uint8_t> bytes);
    // Input: the first InputLen bytes waiting (every byte when it is 0), taken away.
    Bytes take();
    // InBufferCount 0: the waiting bytes are dropped.
    void discard();
    // Opening and closing: no bytes, no events waiting, nothing fresh.
    void clear();
    // A non-receive event (CommEvent code) that waits behind the others.
    void raise(int code);

    void setThreshold(int n) { threshold_ = n; }  // RThreshold, from 0
    int threshold() const { return threshold_; }
    void setInputLen(int n) { inputLen_ = n; }  // InputLen, from 0
    std::size_t size() const { return bytes_.size(); }

    // True when next() would return an event.
    bool due() const;
    // The event to raise now, taken off the queue (a receive event clears "fresh");
    // 0 when nothing is due.
    int next();

  private:
    bool receiveDue() const;

    std::deque<std::uint8_t> bytes_;
    std::deque<int> events_;
    int threshold_ = 0;
    int inputLen_ = 0;
    bool fresh_ = false;  // bytes arrived or were taken since the last receive event
};

}  // namespace tq
