#pragma once
// A port that raises its events from the caller's thread, when the caller pumps it: the
// command-line tool and the integration tests drive one so. PosixCommPort (termios),
// WinCommPort (Windows' COM ports) and the simulator's LoopbackCommPort (a module inside the
// process) are such ports; the tool's Session works on any of them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "link/QueuedCommPort.h"

namespace tq {

class PumpedCommPort : public QueuedCommPort {
  public:
    // Waits up to timeout for bytes or line events and raises OnComm by the threshold rule
    // (one event at a time, never re-entered). Returns the number of events raised.
    virtual int pump(std::chrono::milliseconds timeout) = 0;
    // Waits up to timeout until the device has something for pump() (bytes, a line event, the
    // device gone). True then; false when the time ran out or the port is closed.
    virtual bool waitReadable(std::chrono::milliseconds timeout) = 0;

    // Opens this device instead of the mapped one (the command-line tool's --port PATH).
    virtual void setDeviceOverride(std::string device) = 0;
    // The device that opening the port opens.
    virtual std::string device() const = 0;
    // What the port has to tell once (the line settings of a TCP device), then empty.
    virtual std::string takeNotice() { return {}; }
    // What an event loop waits on for pump() to have work while the port is open: the
    // descriptor (POSIX), or the event of the pending read (Windows: a HANDLE); -1 when there
    // is nothing to wait on (the caller then pumps on a short timer).
    virtual std::intptr_t waitHandle() const { return -1; }

    // 1 is COM1; refused while the port is open.
    bool setCommPort(std::int16_t port) override {
        if (portOpen()) return fail("port is open");
        if (port < 1) return fail("invalid port number " + std::to_string(port));
        port_ = port;
        return true;
    }
    std::int16_t commPort() const override { return port_; }

  protected:
    std::int16_t port_ = 1;
};

// A step machine's wait on the port (the scan, the line scheduler): pumps it until wake, at most
// slice at a time (so that the caller can look at a stop or other work in between). The pump
// waits in whole milliseconds; less than one is slept.
inline void PumpTowards(PumpedCommPort& port, std::chrono::steady_clock::time_point wake,
                        std::chrono::milliseconds slice = std::chrono::milliseconds(100)) {
    const auto now = std::chrono::steady_clock::now();
    if (wake <= now) return;
    const auto whole = std::chrono::floor<std::chrono::milliseconds>(wake - now);
    if (whole.count() > 0) {
        port.pump(std::min(whole, slice));
    } else {
        port.pump(std::chrono::milliseconds(0));
        std::this_thread::sleep_until(wake);
    }
}

}  // namespace tq
