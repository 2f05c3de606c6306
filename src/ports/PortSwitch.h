#pragma once
// The window's port component when a port number may stand for a serial device or for a
// serial device server on TCP: it passes every operation to the serial port or to the TCP
// port, by what the number is mapped to when the port is opened, and raises their events as
// its own. Both inner ports are told the port number, the settings, thresholds and input
// length, so that either is ready when the mapping picks it.
//
// It also notes what a device that vanishes must be found again by: the stable name of the
// device it last opened (its /dev/serial/by-id link when udev gives one), and calls
// afterEvent after each event it raised (the window's return after an unplug watches for
// comEventDeviceGone there).
#include <functional>
#include <string>

#include "link/CommPort.h"
#include "link/PortSettings.h"

namespace tq {

class PortSwitch : public CommPort {
  public:
    // Both ports must outlive the switch; they keep their own copy of the map (the front end
    // gives each the same one).
    PortSwitch(CommPort& serial, CommPort& tcp, PortMap map);

    void setPortMap(PortMap map) { map_ = std::move(map); }
    const PortMap& portMap() const { return map_; }
    std::string device() const { return map_.deviceFor(port_); }
    // The port open now, or the one the next open takes.
    CommPort& active() { return *active_; }
    bool tcpActive() const { return active_ == &tcp_; }
    // The port that the window opened has closed by itself (the device vanished), also
    // before its event has been delivered.
    bool vanished() const { return opened_ && !active_->portOpen(); }
    // The device the last successful open opened, and its stable name.
    const std::string& openedDevice() const { return openedDevice_; }
    const std::string& stablePath() const { return stablePath_; }
    // After each event, with its code (inside the same dispatch as the window's handler).
    std::function<void(int code)> afterEvent;
    // After each open, with the device.
    std::function<void(const std::string& device)> afterOpen;
    std::function<void(const std::string& device)> afterOpenFailed;

    bool setCommPort(std::int16_t port) override;
    std::int16_t commPort() const override { return port_; }
    bool setSettings(const std::string& settings) override;
    bool setPortOpen(bool open) override;
    bool portOpen() const override { return active_->portOpen(); }
    bool setInputMode(int mode) override;
    bool setInputLen(int n) override;
    bool setInBufferCount(int n) override { return active_->setInBufferCount(n); }
    bool setOutBufferCount(int n) override { return active_->setOutBufferCount(n); }
    bool setSThreshold(int n) override;
    bool setRThreshold(int n) override;
    int rThreshold() const override { return active_->rThreshold(); }
    int inBufferCount() const override { return active_->inBufferCount(); }
    bool output(const Bytes& frame) override { return active_->output(frame); }
    Bytes input() override { return active_->input(); }
    int commEvent() const override { return active_->commEvent(); }
    std::string lastError() const override { return active_->lastError(); }

  private:
    void raise(CommPort& from);

    CommPort& serial_;
    CommPort& tcp_;
    CommPort* active_;
    PortMap map_;
    std::int16_t port_ = 1;
    bool opened_ = false;  // opened by the window and not closed by it since
    std::string openedDevice_;
    std::string stablePath_;
};

}  // namespace tq
