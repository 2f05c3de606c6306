#pragma once
// A port that the caller pumps (PumpedCommPort: the core's own serial ports) as the window's
// serial port: its events are raised from the event loop through the event gate, as the Qt
// ports raise theirs. The event loop waits on what the port names (waitHandle(): its
// descriptor, or on Windows the event of its pending read) and pumps the port through the
// gate when that is ready; a port that names nothing is pumped on a short timer while open.
//
// On Windows the window's serial port is the core's WinCommPort so: QSerialPort's Windows back
// end waits for a comm event that Wine never delivers on a pseudo-terminal, so it never
// receives there; WinCommPort's overlapped read does, and it is the same port the command-line
// tool uses on Windows.
//
// Port numbers map to devices through a PortMap, as for the Qt ports; the device of the port
// number is handed to the inner port when the port is opened.
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "link/PortSettings.h"
#include "link/PumpedCommPort.h"

class QTimer;

namespace tq {

class EventGate;

class QtPumpedPort : public QObject, public CommPort {
    Q_OBJECT
  public:
    // gate: where the events are raised; nullptr is EventGate::instance().
    QtPumpedPort(std::unique_ptr<PumpedCommPort> inner, PortMap map, EventGate* gate = nullptr,
                 QObject* parent = nullptr);
    // Events still waiting in the gate find the port gone and do nothing.
    ~QtPumpedPort() override;

    std::string deviceFor(std::int16_t port) const { return map_.deviceFor(port); }
    std::string device() const { return deviceFor(port_); }
    void setPortMap(PortMap map) { map_ = std::move(map); }
    PumpedCommPort& inner() { return *inner_; }

    bool setCommPort(std::int16_t port) override;
    std::int16_t commPort() const override { return port_; }
    bool setSettings(const std::string& settings) override;
    bool setPortOpen(bool open) override;
    bool portOpen() const override { return inner_->portOpen(); }
    bool setInputMode(int mode) override;
    bool setInputLen(int n) override;
    bool setInBufferCount(int n) override;
    bool setOutBufferCount(int n) override;
    bool setSThreshold(int n) override;
    bool setRThreshold(int n) override;
    int rThreshold() const override { return inner_->rThreshold(); }
    int inBufferCount() const override { return inner_->inBufferCount(); }
    bool output(const Bytes& frame) override;
    Bytes input() override;
    int commEvent() const override { return inner_->commEvent(); }
    std::string lastError() const override { return inner_->lastError(); }

  private:
    // Pumps the port through the gate, from the event loop (never from inside an operation
    // or a handler); at most one pump waits at a time.
    void post();
    void pump();
    // Waits on the port's handle while it is open.
    void watch(bool on);
    template <typename Op>
    bool then(Op op);

    struct Watcher;
    std::unique_ptr<PumpedCommPort> inner_;
    PortMap map_;
    std::int16_t port_ = 1;
    EventGate& gate_;
    std::unique_ptr<Watcher> watcher_;
    std::shared_ptr<bool> alive_;
    bool posted_ = false;
    bool inEvent_ = false;  // OnComm raised by a pump runs
};

}  // namespace tq
