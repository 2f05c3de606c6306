/*
 * Routes each operation to one of two inner ports and relays their events. The choice falls in
 * setPortOpen(true), which looks up the device and points active_ at the TCP or the serial port;
 * it then stays there until another open. Modes and thresholds go to both ports, but the active
 * one's answer is returned.
 */
#include "ports/PortSwitch.h"

#include "link/TcpAddress.h"
#include "ports/PortList.h"

namespace tq {

PortSwitch::PortSwitch(CommPort& serial, CommPort& tcp, PortMap map)
    : serial_(serial), tcp_(tcp), active_(&serial), map_(std::move(map)) {
    serial_.OnComm = [this] { raise(serial_); };
    tcp_.OnComm = [this] { raise(tcp_); };
}

void PortSwitch::raise(CommPort& from) {
    if (&from != active_) return;  // a port that is not in use has nothing to say
    // Read before the handler runs, because the handler may use the port and change its current
    // event; afterEvent still gets the code that was raised.
    const int code = from.commEvent();
    if (OnComm) OnComm();
    if (afterEvent) afterEvent(code);
}

bool PortSwitch::setCommPort(std::int16_t port) {
    if (portOpen()) return active_->setCommPort(port);  // refused, with its reason
    const bool ok = serial_.setCommPort(port);
    tcp_.setCommPort(port);
    if (ok) port_ = port;
    return ok;
}

bool PortSwitch::setSettings(const std::string& settings) {
    // The serial port judges the text (the TCP port takes any it can read).
    const bool serialOk = serial_.setSettings(settings);
    const bool tcpOk = tcp_.setSettings(settings);
    return active_ == &tcp_ ? tcpOk : serialOk;
}

bool PortSwitch::setPortOpen(bool open) {
    if (!open) {
        opened_ = false;
        return active_->setPortOpen(false);
    }
    if (portOpen()) return active_->setPortOpen(true);  // refused, with its reason
    const std::string dev = device();
    // Cleared before the attempt, so that a failed open does not leave vanished() true on account
    // of the earlier device.
    opened_ = false;  // this open replaces what was open before
    active_ = IsTcpDevice(dev) ? &tcp_ : &serial_;
    if (!active_->setPortOpen(true)) {
        if (afterOpenFailed) afterOpenFailed(dev);
        return false;
    }
    opened_ = true;
    openedDevice_ = dev;
    // Looked up while the device is present: after an unplug its by-id link can no longer be
    // resolved.
    stablePath_ = StablePathOf(dev);
    if (afterOpen) afterOpen(dev);
    return true;
}

bool PortSwitch::setInputMode(int mode) {
    const bool ok = active_->setInputMode(mode);
    (active_ == &tcp_ ? serial_ : tcp_).setInputMode(mode);
    return ok;
}

bool PortSwitch::setInputLen(int n) {
    const bool ok = active_->setInputLen(n);
    (active_ == &tcp_ ? serial_ : tcp_).setInputLen(n);
    return ok;
}

bool PortSwitch::setSThreshold(int n) {
    const bool ok = active_->setSThreshold(n);
    (active_ == &tcp_ ? serial_ : tcp_).setSThreshold(n);
    return ok;
}

bool PortSwitch::setRThreshold(int n) {
    const bool ok = active_->setRThreshold(n);
    (active_ == &tcp_ ? serial_ : tcp_).setRThreshold(n);
    return ok;
}

}  // namespace tq
