#pragma once
// The serial port on Windows' communications functions, without Qt: for the command-line tool.
// COMn is opened as \\.\COMn (CreateFileW, overlapped, unshared: Windows gives a port to one
// program at a time), the line settings go through the DCB, and one overlapped read is always
// pending, completed by the driver at the first pause on the line (COMMTIMEOUTS: an interval
// time-out only): waiting for bytes never polls. Received bytes, line errors (ClearCommError)
// and the receive rule are the ReceiveQueue's; events are raised from pump(), on the caller's
// thread. A read or a status query that fails because the device went (a USB adapter pulled
// out) closes the port and raises comEventDeviceGone, as the other ports do.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "link/LineErrors.h"
#include "link/PortSettings.h"
#include "link/PumpedCommPort.h"

namespace tq {

// Whether a Windows error code of a read or a status query on an open port means that the
// device is gone (ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED, ... and every
// error that is not a time-out); ERROR_OPERATION_ABORTED is decided by asking the device.
bool PortErrorMeansGone(unsigned long winError);

// The line errors that ClearCommError reported (its CE_ flags) added to the counts.
void AddLineErrorFlags(unsigned long flags, LineCounts& counts);

class WinCommPort : public PumpedCommPort {
  public:
    explicit WinCommPort(PortMap map = {});
    ~WinCommPort() override;
    WinCommPort(const WinCommPort&) = delete;
    WinCommPort& operator=(const WinCommPort&) = delete;

    void setDeviceOverride(std::string device) override { deviceOverride_ = std::move(device); }
    std::string device() const override;

    int pump(std::chrono::milliseconds timeout) override;
    bool waitReadable(std::chrono::milliseconds timeout) override;
    // The event of the pending read: signalled when bytes came or the read failed (the port
    // is pumped then); the same handle for the port's life.
    std::intptr_t waitHandle() const override;

    bool setSettings(const std::string& settings) override;
    bool setPortOpen(bool open) override;
    bool portOpen() const override;
    bool output(const Bytes& frame) override;
    Bytes input() override;

  private:
    struct Io;

    void discardDriverInput() override;
    void discardDriverOutput() override;
    bool applySettings();
    // Waits up to ms for the pending read (starting one when none is), and takes what it
    // brought; true when it completed (bytes, or the device gone), false when the time ran out.
    bool awaitRead(unsigned long ms);
    void cancelRead();
    void checkLineErrors();
    void gone();
    void closeDevice();

    PortMap map_;
    std::string deviceOverride_;
    LineSettings settings_;
    std::unique_ptr<Io> io_;
    LineCounts counts_;
    LineErrorCounters lineErrors_;
    bool goneSeen_ = false;  // a read or status query failed: reported by the next pump
};

}  // namespace tq
