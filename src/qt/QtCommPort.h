#pragma once
// The serial port on QSerialPort, behind the core's port interface.
//
// Port numbers map to devices through a PortMap (on Linux /dev/ttyS{n-1} unless mapped).
// Received bytes are read into a buffer as soon as they arrive; when the buffer holds
// RThreshold (> 0) or more bytes and bytes arrived or were taken since the last receive
// event, a receive event (CommEvent 2) is raised through the event gate, so that it waits
// for a running handler to end, also while that handler has a message box open. Line errors
// (on ports whose driver counts them), an overflow of the buffer and a device that vanishes
// are raised as events of their own; after comEventDeviceGone the port reports closed.
// Nothing throws: a failing operation returns false and lastError() says why.
#include <QObject>
#include <QSerialPort>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "link/CommPort.h"
#include "link/PortSettings.h"

namespace tq {

class EventGate;

class QtCommPort : public QObject, public CommPort {
    Q_OBJECT
  public:
    // The receive buffer keeps at most this many bytes; older ones are dropped (and one
    // comEventRxOver raised) when a flood outruns the handlers.
    static constexpr std::size_t kMaxBuffer = std::size_t{1} << 20;

    // gate: where the events are raised; nullptr is EventGate::instance().
    explicit QtCommPort(PortMap map = {}, EventGate* gate = nullptr, QObject* parent = nullptr);
    ~QtCommPort() override;

    // The device that port n stands for.
    std::string deviceFor(std::int16_t port) const { return map_.deviceFor(port); }
    std::string device() const { return deviceFor(port_); }

    bool setCommPort(std::int16_t port) override;
    std::int16_t commPort() const override { return port_; }
    bool setSettings(const std::string& settings) override;
    bool setPortOpen(bool open) override;
    bool portOpen() const override;
    bool setInputMode(int mode) override;
    bool setInputLen(int n) override;
    bool setInBufferCount(int n) override;
    bool setOutBufferCount(int n) override;
    bool setSThreshold(int n) override;
    bool setRThreshold(int n) override;
    int rThreshold() const override { return rThreshold_; }
    int inBufferCount() const override { return static_cast<int>(buffer_.size()); }
    bool output(const Bytes& frame) override;
    Bytes input() override;
    int commEvent() const override { return event_; }
    std::string lastError() const override { return error_; }

  private:
    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void append(const QByteArray& data);
    void checkLineErrors();
    void resetLineCounters();
    void queueEvent(int code);
    bool receiveDue() const;
    void post();
    void schedule();
    void deliver();
    void closeSerial();
    bool hungUp() const;
    bool fail(const std::string& what);

    QSerialPort serial_;
    PortMap map_;
    EventGate& gate_;
    std::shared_ptr<bool> alive_;
    std::int16_t port_ = 1;
    LineSettings settings_;
    int inputLen_ = 0;
    int rThreshold_ = 0;
    int event_ = 0;
    std::deque<std::uint8_t> buffer_;
    bool fresh_ = false;  // bytes arrived or were taken since the last receive event
    std::deque<int> pendingEvents_;
    bool gone_ = false;  // the device vanished; closed until opened again
    bool opening_ = false;
    bool posted_ = false;  // a call of schedule() waits in the event loop
    std::string error_;
    // Line-error counters of the driver at the last look (Linux TIOCGICOUNT), when it has them.
    bool haveCounters_ = false;
    int frame_ = 0, overrun_ = 0, parity_ = 0, brk_ = 0, bufOverrun_ = 0;
};

}  // namespace tq
