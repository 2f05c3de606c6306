#pragma once
// The serial port on POSIX termios, without Qt: for the command-line tool and the core's
// integration tests. Received bytes, line errors (on devices whose driver counts them) and the
// receive rule are the ReceiveQueue's; events are raised from pump(), on the caller's thread.
// An open port holds the device's lock (PortLock, the one QSerialPort takes) and has it open
// exclusively (TIOCEXCL): the window and another tool are refused it until it is closed.
// A device written tcp://HOST:PORT is a serial device server in raw TCP mode: the port opens
// a TCP stream to it (within kTcpConnectTimeoutMs) and treats it exactly as a serial line (the
// same receive rule; the connection closing is the device vanishing); the line settings are
// the server's, so a settings change is taken without effect, and notice() says so once.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "link/LineErrors.h"
#include "link/PortLock.h"
#include "link/PortSettings.h"
#include "link/PumpedCommPort.h"

namespace tq {

class PosixCommPort : public PumpedCommPort {
  public:
    // The receive buffer keeps at most this many bytes (the newest). One read from the driver
    // takes at most this much.
    static constexpr std::size_t kMaxBuffer = ReceiveQueue::kMaxBytes;

    explicit PosixCommPort(PortMap map = {});
    ~PosixCommPort() override;

    void setDeviceOverride(std::string device) override { deviceOverride_ = std::move(device); }
    std::string device() const override;

    int pump(std::chrono::milliseconds timeout) override;
    bool waitReadable(std::chrono::milliseconds timeout) override;
    int fd() const { return fd_; }
    std::intptr_t waitHandle() const override { return fd_; }
    // True while the open device is a TCP stream.
    bool stream() const { return stream_; }
    // What the port has to tell once (the line settings of a TCP device), then empty.
    std::string takeNotice() override { return notice_.take(); }

    bool setSettings(const std::string& settings) override;
    bool setPortOpen(bool open) override;
    bool portOpen() const override { return fd_ >= 0; }
    bool output(const Bytes& frame) override;
    Bytes input() override;

  private:
    void discardDriverInput() override;
    void discardDriverOutput() override;
    bool applySettings();
    bool openStream(const std::string& device);
    // Moves what the driver holds into the queue, at most `limit` bytes; false when the device
    // is gone.
    bool readAvailable(std::size_t limit = kMaxBuffer);
    void gone();
    void closeDevice();

    PortMap map_;
    std::string deviceOverride_;
    LineSettings settings_;
    int fd_ = -1;
    LineErrorCounters lineErrors_;
    PortLock lock_;
    bool stream_ = false;  // the open device is a TCP stream
    SettingsNotice notice_;
};

}  // namespace tq
