#pragma once
// A port that is a serial device server in raw TCP mode (tcp://HOST:PORT), on QTcpSocket,
// behind the core's port interface: the same RTU frames over the TCP stream, the same receive
// rule (ReceiveQueue) and the same delivery through the event gate (GatedCommPort) as
// QtCommPort, so that the
// window cannot tell it from a serial line. Opening connects within kTcpConnectTimeoutMs; the
// connection closing is the device vanishing (comEventDeviceGone, then closed). The line
// settings are the server's: a change is taken without effect, and notice() says so once.
// probe() looks for a server that has gone without holding up the window.
#include <QObject>
#include <QTcpSocket>
#include <memory>
#include <string>
#include <utility>

#include "GatedCommPort.h"
#include "link/PortSettings.h"

namespace tq {

class QtTcpPort : public GatedCommPort {
    Q_OBJECT
  public:
    explicit QtTcpPort(PortMap map = {}, EventGate* gate = nullptr, QObject* parent = nullptr);
    ~QtTcpPort() override;

    // What the port has to tell once (the line settings), then empty.
    std::string takeNotice() { return notice_.take(); }
    // While the port is closed: true once a connection to the device has been made in the
    // background (the next open takes it over at once); each call that finds none starts one.
    bool probe();

    bool setSettings(const std::string& settings) override;
    bool setPortOpen(bool open) override;
    bool portOpen() const override;
    bool output(const Bytes& frame) override;
    Bytes input() override;

  private:
    void discardDriverInput() override;
    void attach(QTcpSocket* socket);
    void onReadyRead();
    void onGone();
    void closeSocket();

    std::unique_ptr<QTcpSocket> socket_;  // the open connection
    std::unique_ptr<QTcpSocket> probe_;   // a connection being made by probe()
    std::string probeDevice_;
    LineSettings settings_;
    SettingsNotice notice_;
};

}  // namespace tq
