#pragma once
// The serial port on QSerialPort, behind the core's port interface.
//
// Port numbers map to devices through a PortMap (on Linux /dev/ttyS{n-1} unless mapped).
// Received bytes are read into the ReceiveQueue as soon as they arrive, with the line errors
// the driver counted (on ports whose driver counts them); the events that its rule makes due
// are raised through the event gate, so that each waits for a running handler to end, also
// while that handler has a message box open. A device that vanishes (it hung up) raises
// comEventDeviceGone, after which the port reports closed; any other read error is counted
// (readErrors()) and reported in lastError(), and the port stays open.
// QSerialPort takes the device's lock file and opens it exclusively: a device that another
// program (the command-line tool, another window) holds is refused, naming the holder.
// Nothing throws: a failing operation returns false and lastError() says why.
#include <QObject>
#include <QSerialPort>
#include <cstddef>
#include <memory>
#include <string>

#include "link/LineErrors.h"
#include "link/PortSettings.h"
#include "link/QueuedCommPort.h"

namespace tq {

class EventGate;

class QtCommPort : public QObject, public QueuedCommPort {
    Q_OBJECT
  public:
    // The receive buffer keeps at most this many bytes (the newest).
    static constexpr std::size_t kMaxBuffer = ReceiveQueue::kMaxBytes;

    // gate: where the events are raised; nullptr is EventGate::instance().
    explicit QtCommPort(PortMap map = {}, EventGate* gate = nullptr, QObject* parent = nullptr);
    ~QtCommPort() override;

    // The device that port n stands for.
    std::string deviceFor(std::int16_t port) const { return map_.deviceFor(port); }
    std::string device() const { return deviceFor(port_); }
    // The devices the port numbers stand for from the next open on.
    void setPortMap(PortMap map) { map_ = std::move(map); }

    bool setCommPort(std::int16_t port) override;
    std::int16_t commPort() const override { return port_; }
    bool setSettings(const std::string& settings) override;
    bool setPortOpen(bool open) override;
    bool portOpen() const override;
    bool output(const Bytes& frame) override;
    Bytes input() override;
    // Read errors of a device that stayed there, since the port was made.
    int readErrors() const { return readErrors_; }

  private:
    void discardDriverInput() override;
    void discardDriverOutput() override;
    void thresholdChanged() override { post(); }
    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void post();
    void schedule();
    void deliver();
    void closeSerial();
    void closeDevice();
    bool hungUp() const;
    int counterFd() const;

    QSerialPort serial_;
    PortMap map_;
    EventGate& gate_;
    std::shared_ptr<bool> alive_;
    std::int16_t port_ = 1;
    LineSettings settings_;
    LineErrorCounters lineErrors_;
    bool gone_ = false;  // the device vanished; closed until opened again
    bool opening_ = false;
    bool posted_ = false;     // a call of schedule() waits in the event loop
    bool discarded_ = false;  // input discarded since the last read
    int readErrors_ = 0;
};

}  // namespace tq
