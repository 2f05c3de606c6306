#pragma once
// What the Qt ports (QtCommPort, QtTcpPort) do alike: the port number and the PortMap that
// turns it into a device, and the delivery: the events that the ReceiveQueue makes due are
// raised from the event loop through the event gate, one event per pass, so that each waits
// for a running handler to end, also while that handler has a message box open. A port calls
// post() when bytes or an event came; a change of RThreshold posts by itself.
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "link/PortSettings.h"
#include "link/QueuedCommPort.h"

namespace tq {

class EventGate;

class GatedCommPort : public QObject, public QueuedCommPort {
    Q_OBJECT
  public:
    // gate: where the events are raised; nullptr is EventGate::instance().
    explicit GatedCommPort(PortMap map, EventGate* gate = nullptr, QObject* parent = nullptr);
    // Events still waiting in the gate find the port gone and do nothing.
    ~GatedCommPort() override;

    // The device that port n stands for.
    std::string deviceFor(std::int16_t port) const { return map_.deviceFor(port); }
    std::string device() const { return deviceFor(port_); }
    // The devices the port numbers stand for from the next open on.
    void setPortMap(PortMap map) { map_ = std::move(map); }

    bool setCommPort(std::int16_t port) override;
    std::int16_t commPort() const override { return port_; }

  protected:
    // Raises what is due from the event loop, never from inside the operation that made it due.
    void post();

  private:
    void thresholdChanged() override { post(); }
    void schedule();
    void deliver();

    PortMap map_;
    std::int16_t port_ = 1;
    EventGate& gate_;
    std::shared_ptr<bool> alive_;
    bool posted_ = false;  // a call of schedule() waits in the event loop
};

}  // namespace tq
