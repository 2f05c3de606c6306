#include "QtTcpPort.h"

#include <QMetaObject>

#include "EventGate.h"
#include "link/TcpAddress.h"

namespace tq {

QtTcpPort::QtTcpPort(PortMap map, EventGate* gate, QObject* parent)
    : QObject(parent),
      map_(std::move(map)),
      gate_(gate ? *gate : EventGate::instance()),
      alive_(std::make_shared<bool>(true)) {}

QtTcpPort::~QtTcpPort() {
    alive_.reset();
    closeSocket();
    probe_.reset();
}

bool QtTcpPort::setCommPort(std::int16_t port) {
    if (portOpen()) return fail(device() + ": cannot change the port while it is open");
    if (port < 1) return fail("invalid port number " + std::to_string(port));
    port_ = port;
    return true;
}

bool QtTcpPort::setSettings(const std::string& settings) {
    const auto parsed = ParseSettings(settings);
    if (!parsed) return fail("invalid settings '" + settings + "' (expected e.g. 19200,N,8,1)");
    settings_ = *parsed;
    if (portOpen()) noteSettings();
    return true;
}

void QtTcpPort::noteSettings() {
    if (noticed_) return;
    noticed_ = true;
    notice_ = device() + ": the line settings are the device server's; " +
              std::to_string(settings_.baud) + "," + settings_.parity + "," +
              std::to_string(settings_.dataBits) + "," + std::to_string(settings_.stopBits) +
              " is not applied";
}

bool QtTcpPort::probe() {
    if (portOpen()) return true;
    const std::string dev = device();
    if (probe_ && probeDevice_ == dev) {
        if (probe_->state() == QAbstractSocket::ConnectedState) return true;
        if (probe_->state() != QAbstractSocket::UnconnectedState) return false;  // under way
    }
    const auto address = ParseTcpAddress(dev);
    if (!address) return false;
    probe_ = std::make_unique<QTcpSocket>();
    probeDevice_ = dev;
    probe_->connectToHost(QString::fromStdString(address->host), address->port);
    return false;
}

bool QtTcpPort::setPortOpen(bool open) {
    if (!open) {
        closeSocket();
        return true;
    }
    if (portOpen()) return fail(device() + ": port already open");
    const std::string dev = device();
    std::string why;
    const auto address = ParseTcpAddress(dev, &why);
    if (!address) return fail(why);
    std::unique_ptr<QTcpSocket> socket;
    if (probe_ && probeDevice_ == dev && probe_->state() == QAbstractSocket::ConnectedState) {
        socket = std::move(probe_);
    } else {
        probe_.reset();
        socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QString::fromStdString(address->host), address->port);
        if (!socket->waitForConnected(kTcpConnectTimeoutMs)) {
            const std::string reason =
                socket->error() == QAbstractSocket::SocketTimeoutError
                    ? "no connection within " + std::to_string(kTcpConnectTimeoutMs) + " ms"
                    : socket->errorString().toStdString();
            return fail(dev + ": cannot connect: " + reason);
        }
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    queue_.clear();
    attach(socket.release());
    noteSettings();
    // What the server sent before the port was open belongs to nobody.
    socket_->readAll();
    return true;
}

void QtTcpPort::attach(QTcpSocket* socket) {
    socket_.reset(socket);
    connect(socket, &QTcpSocket::readyRead, this, &QtTcpPort::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &QtTcpPort::onGone);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::SocketTimeoutError) onGone();
    });
}

bool QtTcpPort::portOpen() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void QtTcpPort::closeSocket() {
    if (socket_) {
        QTcpSocket* s = socket_.release();
        disconnect(s, nullptr, this, nullptr);
        s->abort();
        s->deleteLater();
    }
    queue_.clear();
}

void QtTcpPort::onGone() {
    if (!socket_) return;
    error_ = device() + ": " +
             (socket_->error() == QAbstractSocket::RemoteHostClosedError
                  ? std::string("the server closed the connection")
                  : socket_->errorString().toStdString());
    // Bytes that came before the end are not delivered: the device is gone.
    closeSocket();
    queue_.raise(comEventDeviceGone);
    post();
}

void QtTcpPort::discardDriverInput() {
    if (portOpen()) socket_->readAll();
}

bool QtTcpPort::output(const Bytes& frame) {
    if (!portOpen()) return fail(device() + ": cannot write: port not open");
    if (frame.empty()) return true;
    const QByteArray data(reinterpret_cast<const char*>(frame.data()),
                          static_cast<qsizetype>(frame.size()));
    if (socket_->write(data) != data.size()) {
        return fail(device() + ": cannot write: " + socket_->errorString().toStdString());
    }
    socket_->flush();
    return true;
}

Bytes QtTcpPort::input() {
    return queue_.take();
}

void QtTcpPort::onReadyRead() {
    if (!socket_) return;
    const QByteArray data = socket_->readAll();
    queue_.append({reinterpret_cast<const std::uint8_t*>(data.constData()),
                   static_cast<std::size_t>(data.size())});
    post();
}

// As QtCommPort: what is due is raised from the event loop through the gate, one event per
// pass.
void QtTcpPort::post() {
    if (posted_) return;
    posted_ = true;
    std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        this,
        [this, alive] {
            if (alive.expired()) return;
            posted_ = false;
            schedule();
        },
        Qt::QueuedConnection);
}

void QtTcpPort::schedule() {
    if (!queue_.due()) return;
    std::weak_ptr<bool> alive = alive_;
    gate_.dispatch(
        [this, alive] {
            if (!alive.expired()) deliver();
        },
        this);
}

void QtTcpPort::deliver() {
    const int code = queue_.next();
    if (code == 0) return;
    event_ = code;
    std::weak_ptr<bool> alive = alive_;
    if (OnComm) OnComm();
    if (!alive.expired()) schedule();
}

}  // namespace tq
