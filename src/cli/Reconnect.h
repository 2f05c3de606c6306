#pragma once
// poll --reconnect: when the device vanishes (an adapter unplugged, a device server's
// connection dropped), wait for the same device to come back and open it again.
#include <atomic>
#include <string>

#include "cli/Session.h"

namespace tq::cli {

class Reconnect {
  public:
    // Notes the stable name of the device the session has open now (its /dev/serial/by-id
    // link when udev gives one, so that the adapter is found again in any USB socket).
    explicit Reconnect(Session& s);

    // Whether the exchange ended because the device is gone.
    bool gone(const Exchange& ex) const;
    // Waits until the device is back and opens it again with the same settings, the window's
    // state as a port selection leaves it. Counts the outage in the session. False when stop
    // was set first.
    bool awaitReturn(const std::atomic<bool>& stop);

  private:
    Session& s_;
    std::string stable_;
};

}  // namespace tq::cli
