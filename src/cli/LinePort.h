#pragma once
// The port the window talks to in the command-line tool: passes every operation on to the
// POSIX port and notes what the tool needs to know about an exchange (when the frame went
// out, when its reply was decoded, which bytes came in), and prints the traffic for
// --verbose.
#include <chrono>
#include <cstdio>
#include <optional>

#include "link/CommPort.h"
#include "posix/PosixCommPort.h"

namespace tq::cli {

class LinePort : public CommPort {
  public:
    using Clock = std::chrono::steady_clock;

    LinePort(PosixCommPort& inner, bool verbose);

    // Forget what the last exchange left.
    void beginExchange();

    // While set, the port reports closed to the window, so a handler runs its checks and
    // builds its frame without sending it.
    bool dryRun = false;

    // What happened since beginExchange().
    int framesWritten = 0;
    Bytes lastWritten;
    std::optional<Clock::time_point> sentAt;     // just before the first byte was written
    std::optional<Clock::time_point> decodedAt;  // after the first receive event was handled
    Bytes received;                              // every byte taken from the port, in order
    int receiveEvents = 0;

    PosixCommPort& inner() { return inner_; }

    bool setCommPort(std::int16_t port) override { return inner_.setCommPort(port); }
    std::int16_t commPort() const override { return inner_.commPort(); }
    bool setSettings(const std::string& s) override { return inner_.setSettings(s); }
    bool setPortOpen(bool open) override { return inner_.setPortOpen(open); }
    bool portOpen() const override { return !dryRun && inner_.portOpen(); }
    bool setInputMode(int mode) override { return inner_.setInputMode(mode); }
    bool setInputLen(int n) override { return inner_.setInputLen(n); }
    bool setInBufferCount(int n) override { return inner_.setInBufferCount(n); }
    bool setOutBufferCount(int n) override { return inner_.setOutBufferCount(n); }
    bool setSThreshold(int n) override { return inner_.setSThreshold(n); }
    bool setRThreshold(int n) override { return inner_.setRThreshold(n); }
    int rThreshold() const override { return inner_.rThreshold(); }
    int inBufferCount() const override { return inner_.inBufferCount(); }
    bool output(const Bytes& frame) override;
    Bytes input() override;
    int commEvent() const override { return inner_.commEvent(); }
    std::string lastError() const override { return inner_.lastError(); }

  private:
    PosixCommPort& inner_;
    bool verbose_;
};

}  // namespace tq::cli
