#pragma once
// The serial port on QSerialPort, behind the core's port interface.
//
// Port numbers map to devices through a PortMap (on Linux /dev/ttyS{n-1} unless mapped).
// Received bytes are read into the ReceiveQueue as soon as they arrive, with the line errors
// the driver counted (on ports whose driver counts them); the events that its rule makes due
// are raised through the event gate (GatedCommPort), so that each waits for a running handler
// to end, also while that handler has a message box open. A device that vanishes (it hung up)
// raises comEventDeviceGone, after which the port reports closed; any other read error is counted
// (readErrors()) and reported in lastError(), and the port stays open.
// QSerialPort takes the device's lock file and opens it exclusively: a device that another
// program (the command-line tool, another window) holds is refused, naming the holder.
// Nothing throws: a failing operation returns false and lastError() says why.
#include <QObject>
#include <QSerialPort>
#include <cstddef>
#include <string>

#include "GatedCommPort.h"
#include "link/LineErrors.h"
#include "link/PortSettings.h"

namespace tq {

class QtCommPort : public GatedCommPort {
    Q_OBJECT
  public:
    // The receive buffer keeps at most this many bytes (the newest).
    static constexpr std::size_t kMaxBuffer = ReceiveQueue::kMaxBytes;

    // gate: where the events are raised; nullptr is EventGate::instance().
    explicit QtCommPort(PortMap map = {}, EventGate* gate = nullptr, QObject* parent = nullptr);
    ~QtCommPort() override;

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
    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void closeSerial();
    void closeDevice();
    bool hungUp() const;
    int counterFd() const;

    QSerialPort serial_;
    LineSettings settings_;
    LineErrorCounters lineErrors_;
    bool gone_ = false;  // the device vanished; closed until opened again
    bool opening_ = false;
    bool discarded_ = false;  // input discarded since the last read
    int readErrors_ = 0;
};

}  // namespace tq
