#pragma once
// A port that is a serial device server in raw TCP mode (tcp://HOST:PORT), on QTcpSocket,
// behind the core's port interface: the same RTU frames over the TCP stream, the same receive
// rule (ReceiveQueue) and the same delivery through the event gate as QtCommPort, so that the
// window cannot tell it from a serial line. Opening connects within kTcpConnectTimeoutMs; the
// connection closing is the device vanishing (comEventDeviceGone, then closed). The line
// settings are the server's: a change is taken without effect, and notice() says so once.
// probe() looks for a server that has gone without holding up the window.
#include <QObject>
#include <QTcpSocket>
#include <memory>
#include <string>
#include <utility>

#include "link/PortSettings.h"
#include "link/QueuedCommPort.h"

namespace tq {

class EventGate;

class QtTcpPort : public QObject, public QueuedCommPort {
    Q_OBJECT
  public:
    explicit QtTcpPort(PortMap map = {}, EventGate* gate = nullptr, QObject* parent = nullptr);
    ~QtTcpPort() override;

    void setPortMap(PortMap map) { map_ = std::move(map); }
    std::string device() const { return map_.deviceFor(port_); }
    // What the port has to tell once (the line settings), then empty.
    std::string takeNotice() { return std::exchange(notice_, {}); }
    // While the port is closed: true once a connection to the device has been made in the
    // background (the next open takes it over at once); each call that finds none starts one.
    bool probe();

    bool setCommPort(std::int16_t port) override;
    std::int16_t commPort() const override { return port_; }
    bool setSettings(const std::string& settings) override;
    bool setPortOpen(bool open) override;
    bool portOpen() const override;
    bool output(const Bytes& frame) override;
    Bytes input() override;

  private:
    void discardDriverInput() override;
    void thresholdChanged() override { post(); }
    void attach(QTcpSocket* socket);
    void onReadyRead();
    void onGone();
    void post();
    void schedule();
    void deliver();
    void closeSocket();
    void noteSettings();

    std::unique_ptr<QTcpSocket> socket_;  // the open connection
    std::unique_ptr<QTcpSocket> probe_;   // a connection being made by probe()
    std::string probeDevice_;
    PortMap map_;
    EventGate& gate_;
    std::shared_ptr<bool> alive_;
    std::int16_t port_ = 1;
    LineSettings settings_;
    bool posted_ = false;
    bool noticed_ = false;
    std::string notice_;
};

}  // namespace tq
