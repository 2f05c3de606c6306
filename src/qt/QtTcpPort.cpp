/*
 * Carries frames over a TCP connection behind the interface of a serial port. Received bytes go
 * from readyRead into queue_, post() is called to have them announced, and input() takes them out.
 * probe() can prepare a connection in the background, which setPortOpen() adopts if it is
 * connected and belongs to the current device; otherwise opening blocks while it connects. A lost
 * connection ends in onGone(), which keeps the reason, drops the socket and reports the loss
 * through the same queue.
 */
#include "QtTcpPort.h"

#include "link/TcpAddress.h"

namespace tq {

QtTcpPort::QtTcpPort(PortMap map, EventGate* gate, QObject* parent)
    : GatedCommPort(std::move(map), gate, parent) {}

QtTcpPort::~QtTcpPort() {
    closeSocket();
    probe_.reset();
}

bool QtTcpPort::setSettings(const std::string& settings) {
    const auto parsed = ParseSettings(settings);
    if (!parsed) return fail("invalid settings '" + settings + "' (expected e.g. 19200,N,8,1)");
    settings_ = *parsed;
    // While the port is closed nothing is noted here; a successful setPortOpen() notes the
    // settings in force by then.
    if (portOpen()) notice_.note(device(), settings_);
    return true;
}

bool QtTcpPort::probe() {
    if (portOpen()) return true;
    const std::string dev = device();
    // A probe counts only for the device it was started for. One that failed is back in
    // UnconnectedState and falls through to a fresh attempt.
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
    // Moving the socket leaves probe_ empty, so the connection has one owner. A probe still under
    // way is dropped below and the connection started anew.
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
    // Without Nagle's algorithm a small frame leaves without waiting for earlier data to be
    // acknowledged; keep-alive lets the system notice a peer that vanished while the line was
    // idle.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    queue_.clear();
    attach(socket.release());
    notice_.note(device(), settings_);
    // What the server sent before the port was open belongs to nobody.
    socket_->readAll();
    return true;
}

void QtTcpPort::attach(QTcpSocket* socket) {
    socket_.reset(socket);
    connect(socket, &QTcpSocket::readyRead, this, &QtTcpPort::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &QtTcpPort::onGone);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A wait that times out leaves the connection standing, so it is not a loss.
        if (e != QAbstractSocket::SocketTimeoutError) onGone();
    });
}

bool QtTcpPort::portOpen() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void QtTcpPort::closeSocket() {
    if (socket_) {
        // The signals are cut before abort(), which could otherwise call back into onGone().
        // deleteLater() is needed because this may run inside a signal of the same socket.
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
    // Must follow closeSocket(), which empties the queue and would wipe the event; the error text
    // above must be read before it, while the socket is still held.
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
    // Hands the system what it will take now, without waiting for the event loop; true does not
    // mean that the server has received the frame.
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

}  // namespace tq
