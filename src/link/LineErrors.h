#pragma once
// Line errors of a serial device as its driver counts them (Linux TIOCGICOUNT): every counter
// that rose since the last look raises its event once.
#include <cstdint>
#include <optional>

namespace tq {

class ReceiveQueue;

struct LineCounts {
    std::int64_t brk = 0, frame = 0, overrun = 0, bufOverrun = 0, parity = 0;
};

// The driver's counters of the open device fd; nullopt where it keeps none (a
// pseudo-terminal, a system without TIOCGICOUNT).
std::optional<LineCounts> ReadLineCounts(int fd);

class LineErrorCounters {
  public:
    // From the device's counters as they stand (at open): what it counted before raises
    // nothing. False, and check() does nothing, where the device has no counters.
    bool start(int fd);
    void start(const LineCounts& counts) { last_ = counts; }
    void stop() { last_.reset(); }
    bool active() const { return last_.has_value(); }
    // Looks at the device's counters again (after a read) and raises comEventBreak,
    // comEventFrame, comEventOverrun, comEventRxOver (the driver's buffer) and
    // comEventRxParity for the counters that rose.
    void check(int fd, ReceiveQueue& queue);
    void update(const LineCounts& now, ReceiveQueue& queue);

  private:
    std::optional<LineCounts> last_;
};

}  // namespace tq
