#pragma once
// A port whose far end is a simulated module inside this process: no pseudo-terminal, no
// thread. The module hears each frame as it is written and its answer arrives as the line
// would bring it, after the request's and the answer's time on the line at the port's rate;
// a partial request is dropped after the line's silence, as the module does. The command-line
// tool's --simulate on Windows, where there are no pseudo-terminals.
#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "link/PortSettings.h"
#include "link/PumpedCommPort.h"
#include "sim/Bus.h"
#include "sim/Options.h"

namespace tq::sim {

class LoopbackCommPort : public PumpedCommPort {
  public:
    using Clock = std::chrono::steady_clock;

    explicit LoopbackCommPort(const Options& options = {});

    // The modules, to look at or change in a test.
    Bus& bus() { return bus_; }

    void setDeviceOverride(std::string) override {}
    std::string device() const override { return "simulated module"; }
    int pump(std::chrono::milliseconds timeout) override;
    bool waitReadable(std::chrono::milliseconds timeout) override;

    bool setSettings(const std::string& settings) override;
    bool setPortOpen(bool open) override;
    bool portOpen() const override { return open_; }
    bool output(const Bytes& frame) override;
    Bytes input() override;

  private:
    struct Arrival {
        Clock::time_point at;
        Bytes bytes;
    };

    void discardDriverInput() override;
    Clock::duration lineTime(std::size_t bytes) const;
    void answer(const std::vector<BusExchange>& exchanges, Clock::time_point requestEnd);
    // The module's side up to now: a partial request dropped after the silence, arrived
    // answers moved into the queue.
    void advance();
    std::optional<Clock::time_point> nextEvent() const;

    Bus bus_;
    Clock::time_point started_ = Clock::now();
    LineSettings settings_;
    bool open_ = false;
    std::deque<Arrival> arrivals_;
    std::optional<Clock::time_point> silenceAt_;  // when the module drops a partial request
};

}  // namespace tq::sim
