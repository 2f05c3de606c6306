#pragma once
// A serial port for tests: records every operation and every frame written, lets a test
// feed received bytes, and raises OnComm by the receive rule of every port (ReceiveQueue):
// synchronously, inside feed(), flush() and raiseEvent(), one event at a time and never
// while its handler runs.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/LineErrors.h"
#include "link/QueuedCommPort.h"

namespace tq::test {

class FakeCommPort : public QueuedCommPort {
  public:
    // Configuration for tests.
    std::set<int> absentPorts;       // opening these fails ("absent")
    std::set<int> refusedPorts;      // setCommPort refuses these numbers
    bool refuseSettings = false;     // setSettings fails
    bool stayOpenOnClose = false;    // closing does not close (a port held open)
    bool refuseWhileClosed = false;  // buffer and threshold settings fail while closed
    // The driver's line-error counters as they now stand; nullopt: a device without them
    // (a pseudo-terminal). Read at open and after every feed, as the real ports read theirs.
    std::optional<LineCounts> driverCounts;
    // Called with each frame written; the bytes it returns are received once flush() is
    // called (never inside the handler that wrote the frame).
    std::function<Bytes(const Bytes&)> responder;

    // What happened: one entry per operation, e.g. "CommPort=4", "Settings=19200,N,8,1",
    // "PortOpen=true", "InputMode=1", "InputLen=0", "InBufferCount=0", "OutBufferCount=0",
    // "SThreshold=0", "RThreshold=13", "Output=01 03 00 00 00 01 84 0A", "Input", "PortOpen?".
    mutable std::vector<std::string> log;
    std::vector<Bytes> written;
    std::string settings;

    // Feed received bytes; raises OnComm as the receive rule says.
    void feed(const Bytes& bytes);
    // Feed what the responder answered since the last flush.
    void flush();
    // Raise a non-receive event (line error, device gone) with this CommEvent code.
    void raiseEvent(int code);
    // The device vanishes: the port reports closed and one comEventDeviceGone is raised.
    void vanish();
    void clearLog() { log.clear(); }
    // Operations only, without the "PortOpen?" queries.
    std::vector<std::string> operations() const;

    bool setCommPort(std::int16_t port) override;
    std::int16_t commPort() const override { return port_; }
    bool setSettings(const std::string& s) override;
    bool setPortOpen(bool open) override;
    bool portOpen() const override;
    bool setInputMode(int mode) override;
    bool setInputLen(int n) override;
    bool setInBufferCount(int n) override;
    bool setOutBufferCount(int n) override;
    bool setSThreshold(int n) override;
    bool setRThreshold(int n) override;
    bool output(const Bytes& frame) override;
    Bytes input() override;

    int inputMode() const { return inputMode_; }

  private:
    void deliver();
    bool settable(const char* what);

    std::int16_t port_ = 1;
    bool open_ = false;
    int inputMode_ = 0;
    LineErrorCounters lineErrors_;
    Bytes replies_;
};

}  // namespace tq::test
