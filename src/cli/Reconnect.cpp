#include "cli/Reconnect.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "link/TcpAddress.h"
#include "ports/PortList.h"

namespace tq::cli {
namespace {

using Clock = std::chrono::steady_clock;
// How often the device is looked for while it is away.
constexpr std::chrono::milliseconds kLookEvery{50};

}  // namespace

Reconnect::Reconnect(Session& s) : s_(s), stable_(StablePathOf(s.port().inner().device())) {}

bool Reconnect::gone(const Exchange& ex) const {
    const bool closed = !s_.port().inner().portOpen();
    return closed &&
           (ex.outcome == Exchange::Outcome::PortGone || ex.outcome == Exchange::Outcome::Refused);
}

bool Reconnect::awaitReturn(const std::atomic<bool>& stop) {
    PumpedCommPort& port = s_.port().inner();
    const auto began = Clock::now();
    ++s_.outages;
    bool back = false;
    while (!stop && !back) {
        std::this_thread::sleep_for(kLookEvery);
#ifndef _WIN32  // a COM port that is not back yet just fails to open
        if (!IsTcpDevice(stable_) && ::access(stable_.c_str(), F_OK) != 0) continue;
#endif
        if (port.device() != stable_) port.setDeviceOverride(stable_);
        // A device node that udev has not yet given its group may refuse a moment longer.
        if (!port.setPortOpen(true)) continue;
        FrmMain& f = s_.frm();
        f.OpenOnComm();
        f.PortOK = true;
        if (f.traffic) f.traffic->portEvent(comEventDeviceBack, f.CmdState);  // the journal
        back = true;
    }
    s_.outageMicros +=
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
    return back;
}

}  // namespace tq::cli
