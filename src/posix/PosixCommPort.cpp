#include "posix/PosixCommPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/TcpAddress.h"
#include "posix/TcpConnect.h"

namespace tq {
namespace {

std::string Reason(int err) {
    return std::strerror(err);
}

// Standard rates only: a rate the driver cannot be asked for is refused, not rounded.
bool SpeedFor(std::int32_t baud, speed_t& speed) {
    static const struct {
        std::int32_t baud;
        speed_t speed;
    } table[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& e : table) {
        if (e.baud == baud) {
            speed = e.speed;
            return true;
        }
    }
    return false;
}

}  // namespace

PosixCommPort::PosixCommPort(PortMap map) : map_(std::move(map)) {}

PosixCommPort::~PosixCommPort() {
    closeDevice();
}

std::string PosixCommPort::device() const {
    return deviceOverride_.empty() ? map_.deviceFor(port_) : deviceOverride_;
}

bool PosixCommPort::setSettings(const std::string& settings) {
    auto parsed = ParseSettings(settings);
    if (!parsed) {
        error_ = "invalid settings '" + settings + "'";
        return false;
    }
    speed_t speed;
    if (!SpeedFor(parsed->baud, speed)) {
        error_ = "baud rate " + std::to_string(parsed->baud) + " is not supported";
        return false;
    }
    const LineSettings old = settings_;
    settings_ = *parsed;
    if (stream_) {
        notice_.note(device(), settings_);
        return true;
    }
    if (fd_ >= 0 && !applySettings()) {
        settings_ = old;
        return false;
    }
    return true;
}

bool PosixCommPort::applySettings() {
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) {
        error_ = device() + ": " + Reason(errno);
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    switch (settings_.dataBits) {
        case 5:
            tio.c_cflag |= CS5;
            break;
        case 6:
            tio.c_cflag |= CS6;
            break;
        case 7:
            tio.c_cflag |= CS7;
            break;
        default:
            tio.c_cflag |= CS8;
            break;
    }
    switch (settings_.parity) {
        case 'E':
            tio.c_cflag |= PARENB;
            break;
        case 'O':
            tio.c_cflag |= PARENB | PARODD;
            break;
        case 'M':
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 'S':
            tio.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (settings_.stopBits == 2) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t speed = B9600;
    SpeedFor(settings_.baud, speed);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) {
        error_ = device() + ": " + Reason(errno);
        return false;
    }
    return true;
}

bool PosixCommPort::setPortOpen(bool open) {
    if (!open) {
        closeDevice();
        return true;
    }
    if (fd_ >= 0) {
        error_ = "port already open";
        return false;
    }
    // One port, one user: the lock file that QSerialPort takes too, then the device opened
    // for this process alone (TIOCEXCL), as QSerialPort opens it.
    const std::string path = device();
    if (IsTcpDevice(path)) return openStream(path);
    if (!lock_.acquire(path, &error_)) return false;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        lock_.release();
        error_ = err == EBUSY ? InUseMessage(path) + " (" + Reason(err) + ")"
                              : path + ": " + Reason(err);
        return false;
    }
    fd_ = fd;
    if (!::isatty(fd)) {
        closeDevice();
        error_ = path + ": not a serial device";
        return false;
    }
    ::ioctl(fd_, TIOCEXCL);
    // Another of our ports that reached the same device under another name.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        closeDevice();
        error_ = err == EWOULDBLOCK ? InUseMessage(path) : path + ": " + Reason(err);
        return false;
    }
    if (!applySettings()) {
        closeDevice();
        return false;
    }
    ::tcflush(fd_, TCIOFLUSH);
    queue_.clear();
    lineErrors_.start(fd_);
    return true;
}

bool PosixCommPort::openStream(const std::string& device) {
    const auto address = ParseTcpAddress(device, &error_);
    if (!address) return false;
    const int fd = ConnectTcp(*address, kTcpConnectTimeoutMs, &error_);
    if (fd < 0) return false;
    fd_ = fd;
    stream_ = true;
    queue_.clear();
    notice_.note(device, settings_);
    return true;
}

void PosixCommPort::closeDevice() {
    // The lock goes first: the moment the device's last descriptor closes, its name may
    // belong to another device (a pseudo-terminal's number is handed to the next one made),
    // whose opener must not find this port's lock file.
    lock_.release();
    if (fd_ >= 0) {
        if (!stream_) ::ioctl(fd_, TIOCNXCL);  // the device may be opened again (also by others)
        ::close(fd_);
    }
    fd_ = -1;
    stream_ = false;
    queue_.clear();
    lineErrors_.stop();
}

// Bytes already in the driver are discarded too, except inside a receive event: pump() has
// just read what the driver held, and what comes after it is the next event's.
void PosixCommPort::discardDriverInput() {
    if (fd_ >= 0 && !inHandler_) {
        readAvailable();
        if (!stream_) ::tcflush(fd_, TCIFLUSH);
    }
}

// What a TCP stream has sent is on its way: nothing to take back.
void PosixCommPort::discardDriverOutput() {
    if (fd_ >= 0 && !stream_) ::tcflush(fd_, TCOFLUSH);
}

bool PosixCommPort::output(const Bytes& frame) {
    if (fd_ < 0) {
        error_ = "port not open";
        return false;
    }
    std::size_t done = 0;
    while (done < frame.size()) {
        // A stream whose far end closed fails with EPIPE, without a signal.
        const ssize_t n = stream_
                              ? ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL)
                              : ::write(fd_, frame.data() + done, frame.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The driver's send buffer is full: wait for room, but not for ever.
            pollfd p{fd_, POLLOUT, 0};
            const int r = ::poll(&p, 1, 2000);
            if (r > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
            error_ = device() + ": " + (r == 0 ? std::string("send timed out") : "device gone");
            return false;
        }
        error_ = device() + ": " + Reason(n < 0 ? errno : EIO);
        return false;
    }
    return true;
}

Bytes PosixCommPort::input() {
    // Inside a receive event pump() has just read what the driver held. Outside, no more is
    // read than the queue has room for: the queue never drops what was read for this call.
    if (fd_ >= 0 && !inHandler_ && queue_.size() < kMaxBuffer) {
        readAvailable(kMaxBuffer - queue_.size());
    }
    return queue_.take();
}

// Moves what the driver holds into the queue (up to limit bytes), with the line errors it
// counted meanwhile. Returns false when the device is gone.
bool PosixCommPort::readAvailable(std::size_t limit) {
    std::uint8_t chunk[65536];
    std::size_t taken = 0;  // a flood that never pauses still lets the caller go on
    bool ok = true;
    while (taken < limit) {
        const std::size_t want = std::min(sizeof chunk, limit - taken);
        const ssize_t n = ::read(fd_, chunk, want);
        if (n > 0) {
            queue_.append({chunk, static_cast<std::size_t>(n)});
            taken += static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(n) < want) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Raw mode with VMIN 0 reads 0 bytes when nothing is waiting; a hang-up shows in poll.
        // EIO (the far side of a pseudo-terminal closed) means the device is gone; so does
        // the end of a TCP stream (0 bytes) or its reset.
        ok = n == 0 ? !stream_ : errno == EAGAIN || errno == EWOULDBLOCK;
        if (!ok && stream_) {
            error_ = device() + ": " +
                     (n == 0 ? std::string("the server closed the connection") : Reason(errno));
        }
        break;
    }
    if (taken > 0 && !stream_) lineErrors_.check(fd_, queue_);
    return ok;
}

void PosixCommPort::gone() {
    closeDevice();
    raise(comEventDeviceGone);
}

int PosixCommPort::pump(std::chrono::milliseconds timeout) {
    if (inHandler_) return 0;  // never re-entered from a handler
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    int raised = 0;
    for (;;) {
        if (fd_ < 0) {
            // Nothing can arrive on a closed port: wait out the time as poll would.
            if (raised == 0 && timeout.count() > 0) {
                const auto left = deadline - Clock::now();
                if (left > Clock::duration::zero()) {
                    ::poll(nullptr, 0,
                           static_cast<int>(
                               std::chrono::ceil<std::chrono::milliseconds>(left).count()));
                }
            }
            return raised;
        }
        // Bytes that arrive during a handler are read by the next pump, so that a steady
        // stream cannot keep the caller from its own work.
        raised += deliverDue(true);
        if (raised > 0 || fd_ < 0) return raised;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (r < 0 && errno == EINTR) continue;
        if (r > 0) {
            const bool ok = readAvailable();
            if (!ok || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                // Deliver what came before the device went, then report it gone.
                raised += deliverDue(true);
                if (fd_ >= 0) {
                    gone();
                    ++raised;
                }
                return raised;
            }
            // A stream that never pauses ends the pump at its time like a quiet line, without
            // reading on until the queue overflows.
            if (left.count() <= 0) return raised + deliverDue(true);
            continue;
        }
        if (left.count() <= 0) return raised + deliverDue(true);
    }
}

bool PosixCommPort::waitReadable(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

}  // namespace tq
