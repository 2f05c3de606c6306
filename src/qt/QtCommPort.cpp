#include "QtCommPort.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <cstdio>

#include "install/SerialAccess.h"
#include "link/PortLock.h"

namespace tq {
namespace {

QSerialPort::Parity ToQt(char parity) {
    switch (parity) {
        case 'E':
            return QSerialPort::EvenParity;
        case 'O':
            return QSerialPort::OddParity;
        case 'M':
            return QSerialPort::MarkParity;
        case 'S':
            return QSerialPort::SpaceParity;
        default:
            return QSerialPort::NoParity;
    }
}

// Puts the settings into the port (applied at once when it is open, at open otherwise).
bool Apply(QSerialPort& port, const LineSettings& s) {
    return port.setBaudRate(s.baud) &&
           port.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)) &&
           port.setParity(ToQt(s.parity)) &&
           port.setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
           port.setFlowControl(QSerialPort::NoFlowControl);
}

// Why the port refused the last operation. Qt reports a setting that the driver silently
// altered (a pseudo-terminal keeps 8 data bits and no parity) as no error at all.
std::string Reason(const QSerialPort& port) {
    if (port.error() == QSerialPort::NoError) return "not supported by the device";
    return port.errorString().toStdString();
}

}  // namespace

QtCommPort::QtCommPort(PortMap map, EventGate* gate, QObject* parent)
    : GatedCommPort(std::move(map), gate, parent), serial_(this) {
    // Qt's own buffer only holds what arrived since the last readyRead; the bound keeps it
    // finite should readyRead ever be held back (Qt then leaves the rest in the driver).
    serial_.setReadBufferSize(static_cast<qint64>(kMaxBuffer));
    connect(&serial_, &QSerialPort::readyRead, this, &QtCommPort::onReadyRead);
    connect(&serial_, &QSerialPort::errorOccurred, this, &QtCommPort::onErrorOccurred);
}

QtCommPort::~QtCommPort() {
    disconnect(&serial_, nullptr, this, nullptr);
    closeDevice();
}

bool QtCommPort::setSettings(const std::string& settings) {
    const auto parsed = ParseSettings(settings);
    if (!parsed) return fail("invalid settings '" + settings + "' (expected e.g. 19200,N,8,1)");
    if (!Apply(serial_, *parsed)) {
        const std::string reason = Reason(serial_);
        serial_.clearError();
        Apply(serial_, settings_);  // back to what was in force
        return fail(device() + ": cannot apply settings " + settings + ": " + reason);
    }
    settings_ = *parsed;
    return true;
}

bool QtCommPort::setPortOpen(bool open) {
    if (!open) {
        closeSerial();
        return true;
    }
    if (portOpen()) return fail(device() + ": port already open");
    closeDevice();  // what a vanished device left behind
    const std::string dev = device();
    serial_.setPortName(QString::fromStdString(dev));
    Apply(serial_, settings_);
    opening_ = true;
    const bool ok = serial_.open(QIODevice::ReadWrite);
    opening_ = false;
    if (!ok) {
        // QSerialPort takes the device's lock file (PortLock.h) and opens it exclusively: a
        // device that another program holds is refused, and its lock file names the holder.
        const bool locked =
            serial_.error() == QSerialPort::PermissionError && PortLockHolder(dev).has_value();
        const std::string reason = serial_.errorString().toStdString();
        serial_.clearError();
        if (locked) return fail(InUseMessage(dev) + " (" + reason + ")");
        // The window's own message stays as it is; how to get access goes to stderr.
        if (const auto hint = SerialAccessHint(dev))
            std::fprintf(stderr, "tq4710k: %s\n", hint->c_str());
        return fail(dev + ": cannot open: " + reason);
    }
    if (!Apply(serial_, settings_)) {
        const std::string reason = Reason(serial_);
        closeDevice();
        serial_.clearError();
        return fail(dev + ": cannot apply settings " + SettingsText(settings_) + ": " + reason);
    }
    gone_ = false;
    queue_.clear();
    lineErrors_.start(counterFd());
    return true;
}

bool QtCommPort::portOpen() const {
    return serial_.isOpen() && !gone_;
}

void QtCommPort::discardDriverInput() {
    if (!portOpen()) return;
    serial_.clear(QSerialPort::Input);
    discarded_ = true;
}

void QtCommPort::discardDriverOutput() {
    if (portOpen()) serial_.clear(QSerialPort::Output);
}

bool QtCommPort::output(const Bytes& frame) {
    if (!portOpen()) return fail(device() + ": cannot write: port not open");
    if (frame.empty()) return true;
    const QByteArray data(reinterpret_cast<const char*>(frame.data()),
                          static_cast<qsizetype>(frame.size()));
    const qint64 n = serial_.write(data);
    if (n != data.size()) {
        const std::string reason = serial_.errorString().toStdString();
        serial_.clearError();
        return fail(device() + ": cannot write: " + reason);
    }
    // Hands the bytes to the driver now; what it cannot take yet Qt writes from the event loop.
    serial_.flush();
    return true;
}

Bytes QtCommPort::input() {
    return queue_.take();
}

void QtCommPort::onReadyRead() {
    discarded_ = false;
    const QByteArray data = serial_.readAll();
    queue_.append({reinterpret_cast<const std::uint8_t*>(data.constData()),
                   static_cast<std::size_t>(data.size())});
    lineErrors_.check(counterFd(), queue_);
    post();
}

void QtCommPort::onErrorOccurred(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || opening_) return;
    if (error == QSerialPort::UnsupportedOperationError) {
        // Modem-line and serial-driver ioctls that a pseudo-terminal does not have.
        serial_.clearError();
        return;
    }
    if (error == QSerialPort::WriteError && serial_.isOpen()) {
        // A frame that Qt could not pass on later, from its event loop.
        error_ = device() + ": cannot write: " + serial_.errorString().toStdString();
        return;
    }
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError) return;
    if (gone_ || !serial_.isOpen()) return;
    if (!hungUp()) {
        // The device is still there. A read that found nothing because the bytes that raised
        // the notification were discarded (InBufferCount 0) before Qt read them is no error:
        // raw mode returns 0, which Qt reports as a read error. Any other read error is
        // counted and reported, and the port stays open.
        const std::string reason = serial_.errorString().toStdString();
        serial_.clearError();
        if (!(error == QSerialPort::ReadError && discarded_)) {
            ++readErrors_;
            error_ = device() + ": read error: " + reason;
        }
        // Qt stops reading after a resource error; this starts it again.
        serial_.setReadBufferSize(static_cast<qint64>(kMaxBuffer));
        return;
    }
    // The device vanished. Qt keeps reporting ReadError at full speed while the descriptor
    // stays open, so close at the first one and report it once.
    gone_ = true;
    error_ = device() + ": device gone: " + serial_.errorString().toStdString();
    closeSerial();
    queue_.raise(comEventDeviceGone);
    post();
}

// The descriptor whose driver counts line errors (Linux); none on Windows, where the handle is
// no descriptor.
int QtCommPort::counterFd() const {
#ifdef _WIN32
    return -1;
#else
    return static_cast<int>(serial_.handle());
#endif
}

// True when the device has hung up or its descriptor failed (poll says so at once). On Windows
// a read that fails is the device gone: Qt reads only what the driver said was there.
bool QtCommPort::hungUp() const {
#ifdef _WIN32
    return true;
#else
    pollfd p{static_cast<int>(serial_.handle()), POLLIN, 0};
    if (p.fd < 0) return true;
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#endif
}

void QtCommPort::closeSerial() {
    closeDevice();
    serial_.clearError();
    queue_.clear();
    lineErrors_.stop();
}

// QSerialPort closes the device and then removes its lock file. The moment the device's last
// descriptor closes, its name may belong to another device (a pseudo-terminal's number goes
// to the next one made), whose opener must not find the lock: a second descriptor keeps the
// device until the lock is gone.
void QtCommPort::closeDevice() {
    if (!serial_.isOpen()) return;
#ifndef _WIN32
    const int held = ::fcntl(static_cast<int>(serial_.handle()), F_DUPFD_CLOEXEC, 0);
    serial_.close();
    if (held >= 0) ::close(held);
#else
    serial_.close();
#endif
}

}  // namespace tq
