#include "win/WinCommPort.h"

#include <windows.h>

#include <algorithm>

#include "link/PortLock.h"
#include "link/Win32.h"

namespace tq {

namespace {

constexpr DWORD kReadSize = 65536;
// The driver completes the pending read once the line has paused this long after a byte.
constexpr DWORD kReadIntervalMs = 1;
constexpr DWORD kWriteTimeoutMs = 2000;

std::wstring OpenName(const std::string& device) {
    std::string name = device;
    const bool devicePath = name.size() > 4 && (name[0] == '\\' || name[0] == '/') &&
                            (name[1] == '\\' || name[1] == '/') && name[2] == '.';
    if (!devicePath) name = "\\\\.\\" + name;  // COM10 and above are reached only this way
    std::wstring w;
    win::Widen(name, w);
    return w;
}

}  // namespace

bool PortErrorMeansGone(unsigned long winError) {
    switch (winError) {
        case ERROR_SUCCESS:
        case ERROR_IO_PENDING:
        case ERROR_IO_INCOMPLETE:
        case ERROR_COUNTER_TIMEOUT:
        case ERROR_TIMEOUT:
        case ERROR_SEM_TIMEOUT:
        case ERROR_OPERATION_ABORTED:  // ours, or a line error: the device is asked
            return false;
        default:
            // ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED, ERROR_GEN_FAILURE,
            // ERROR_DEVICE_NOT_CONNECTED, ERROR_NO_SUCH_DEVICE, ERROR_INVALID_HANDLE,
            // ERROR_BROKEN_PIPE (Wine, when the far end of its tty closed) and the like: a port
            // that cannot read any more.
            return true;
    }
}

void AddLineErrorFlags(unsigned long flags, LineCounts& counts) {
    if (flags & CE_BREAK) ++counts.brk;
    if (flags & CE_FRAME) ++counts.frame;
    if (flags & CE_OVERRUN) ++counts.overrun;
    if (flags & CE_RXOVER) ++counts.bufOverrun;
    if (flags & CE_RXPARITY) ++counts.parity;
}

struct WinCommPort::Io {
    HANDLE h = INVALID_HANDLE_VALUE;
    OVERLAPPED read{};
    OVERLAPPED write{};
    bool reading = false;  // the read is pending
    std::unique_ptr<std::uint8_t[]> buf = std::make_unique<std::uint8_t[]>(kReadSize);
    int aborted = 0;  // reads aborted in a row without our asking

    Io() {
        read.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        write.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Io() {
        if (read.hEvent) ::CloseHandle(read.hEvent);
        if (write.hEvent) ::CloseHandle(write.hEvent);
    }
    bool open() const { return h != INVALID_HANDLE_VALUE; }
};

WinCommPort::WinCommPort(PortMap map) : map_(std::move(map)), io_(std::make_unique<Io>()) {}

WinCommPort::~WinCommPort() {
    closeDevice();
}

std::string WinCommPort::device() const {
    return deviceOverride_.empty() ? map_.deviceFor(port_) : deviceOverride_;
}

bool WinCommPort::portOpen() const {
    return io_->open();
}

bool WinCommPort::setSettings(const std::string& settings) {
    auto parsed = ParseSettings(settings);
    if (!parsed) return fail("invalid settings '" + settings + "'");
    const LineSettings old = settings_;
    settings_ = *parsed;
    if (io_->open() && !applySettings()) {
        settings_ = old;
        return false;
    }
    return true;
}

bool WinCommPort::applySettings() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(io_->h, &dcb)) {
        return fail(device() + ": " + win::WinErrorText(::GetLastError()));
    }
    dcb.BaudRate = static_cast<DWORD>(settings_.baud);
    dcb.ByteSize = static_cast<BYTE>(settings_.dataBits);
    switch (settings_.parity) {
        case 'E':
            dcb.Parity = EVENPARITY;
            break;
        case 'O':
            dcb.Parity = ODDPARITY;
            break;
        case 'M':
            dcb.Parity = MARKPARITY;
            break;
        case 'S':
            dcb.Parity = SPACEPARITY;
            break;
        default:
            dcb.Parity = NOPARITY;
            break;
    }
    dcb.StopBits = settings_.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = settings_.parity != 'N';
    // No handshake; DTR and RTS on, as an RS-485 adapter expects them.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;  // a line error is reported, reading goes on
    if (!::SetCommState(io_->h, &dcb)) {
        return fail(device() + ": cannot apply settings " + std::to_string(settings_.baud) + "," +
                    settings_.parity + "," + std::to_string(settings_.dataBits) + "," +
                    std::to_string(settings_.stopBits) + ": " +
                    win::WinErrorText(::GetLastError()));
    }
    return true;
}

bool WinCommPort::setPortOpen(bool open) {
    if (!open) {
        closeDevice();
        return true;
    }
    if (io_->open()) return fail("port already open");
    const std::string name = device();
    const HANDLE h = ::CreateFileW(OpenName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) {
            return fail(InUseMessage(name));
        }
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            return fail(name + ": no such port");
        }
        return fail(name + ": " + win::WinErrorText(err));
    }
    if (::GetFileType(h) != FILE_TYPE_CHAR) {
        ::CloseHandle(h);
        return fail(name + ": not a serial port");
    }
    io_->h = h;
    goneSeen_ = false;
    io_->aborted = 0;
    if (!applySettings()) {
        closeDevice();
        return false;
    }
    ::SetupComm(h, kReadSize, kReadSize);
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = kReadIntervalMs;  // no total time-out: a read waits for the line
    t.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    ::SetCommTimeouts(h, &t);
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    DWORD errors = 0;
    ::ClearCommError(h, &errors, nullptr);  // what the line held before counts for nothing
    queue_.clear();
    counts_ = {};
    lineErrors_.start(counts_);
    return true;
}

void WinCommPort::cancelRead() {
    if (!io_->reading) return;
    ::CancelIoEx(io_->h, &io_->read);
    DWORD n = 0;
    // What the read had taken before it was cancelled is kept.
    if (::GetOverlappedResult(io_->h, &io_->read, &n, TRUE) || n > 0) {
        if (n > 0) queue_.append({io_->buf.get(), n});
    }
    io_->reading = false;
}

void WinCommPort::closeDevice() {
    if (io_->open()) {
        cancelRead();
        ::CloseHandle(io_->h);
        io_->h = INVALID_HANDLE_VALUE;
    }
    io_->reading = false;
    queue_.clear();
    lineErrors_.stop();
}

void WinCommPort::checkLineErrors() {
    DWORD errors = 0;
    COMSTAT stat{};
    if (!::ClearCommError(io_->h, &errors, &stat)) {
        const DWORD err = ::GetLastError();
        if (PortErrorMeansGone(err)) {
            error_ = device() + ": device gone: " + win::WinErrorText(err);
            goneSeen_ = true;
        }
        return;
    }
    if (errors == 0) return;
    AddLineErrorFlags(errors, counts_);
    lineErrors_.update(counts_, queue_);
}

bool WinCommPort::awaitRead(unsigned long ms) {
    if (!io_->open() || goneSeen_) return goneSeen_;
    DWORD n = 0;
    BOOL done = FALSE;
    if (!io_->reading) {
        ::ResetEvent(io_->read.hEvent);
        io_->read.Offset = io_->read.OffsetHigh = 0;
        done = ::ReadFile(io_->h, io_->buf.get(), kReadSize, nullptr, &io_->read);
        if (!done && ::GetLastError() == ERROR_IO_PENDING) {
            io_->reading = true;
        } else {
            done = TRUE;  // completed at once, with bytes or with an error: looked at below
        }
    }
    if (io_->reading) {
        if (::WaitForSingleObject(io_->read.hEvent, ms) != WAIT_OBJECT_0) return false;
        io_->reading = false;
    }
    (void)done;
    const BOOL ok = ::GetOverlappedResult(io_->h, &io_->read, &n, FALSE);
    const DWORD err = ok ? ERROR_SUCCESS : ::GetLastError();
    if (n > 0) {
        queue_.append({io_->buf.get(), n});
        io_->aborted = 0;
        checkLineErrors();
        return true;
    }
    if (ok || !PortErrorMeansGone(err)) {
        // Nothing read: a time-out, or a read that a line error aborted. The device is asked
        // whether it is still there; a driver that keeps aborting counts as gone.
        if (!ok && err == ERROR_OPERATION_ABORTED) ++io_->aborted;
        checkLineErrors();
        if (!goneSeen_ && io_->aborted > 3) {
            error_ = device() + ": device gone: " + win::WinErrorText(err);
            goneSeen_ = true;
        }
        if (!goneSeen_ && ms > 0) ::Sleep(1);  // never a loop at full speed on an odd driver
        return goneSeen_;
    }
    error_ = device() + ": device gone: " + win::WinErrorText(err);
    goneSeen_ = true;
    return true;
}

void WinCommPort::discardDriverInput() {
    // Inside a receive event the pending read stays: what comes after the event's bytes is the
    // next event's.
    if (!io_->open() || inHandler_) return;
    cancelRead();
    ::PurgeComm(io_->h, PURGE_RXCLEAR);
}

void WinCommPort::discardDriverOutput() {
    if (io_->open()) ::PurgeComm(io_->h, PURGE_TXCLEAR);
}

bool WinCommPort::output(const Bytes& frame) {
    if (!io_->open()) return fail("port not open");
    std::size_t done = 0;
    while (done < frame.size()) {
        ::ResetEvent(io_->write.hEvent);
        io_->write.Offset = io_->write.OffsetHigh = 0;
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(frame.size() - done);
        if (!::WriteFile(io_->h, frame.data() + done, want, nullptr, &io_->write) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return fail(device() + ": cannot write: " + win::WinErrorText(::GetLastError()));
        }
        // The driver's own time-out ends the write; this wait is only a backstop.
        if (::WaitForSingleObject(io_->write.hEvent, kWriteTimeoutMs + 1000) != WAIT_OBJECT_0) {
            ::CancelIoEx(io_->h, &io_->write);
            ::GetOverlappedResult(io_->h, &io_->write, &n, TRUE);
            return fail(device() + ": send timed out");
        }
        if (!::GetOverlappedResult(io_->h, &io_->write, &n, FALSE)) {
            return fail(device() + ": cannot write: " + win::WinErrorText(::GetLastError()));
        }
        if (n == 0) return fail(device() + ": send timed out");
        done += n;
    }
    return true;
}

Bytes WinCommPort::input() {
    // Inside a receive event pump() has just taken what the driver held.
    if (io_->open() && !inHandler_) awaitRead(0);
    return queue_.take();
}

void WinCommPort::gone() {
    closeDevice();
    goneSeen_ = false;
    raise(comEventDeviceGone);
}

std::intptr_t WinCommPort::waitHandle() const {
    return reinterpret_cast<std::intptr_t>(io_->read.hEvent);
}

bool WinCommPort::waitReadable(std::chrono::milliseconds timeout) {
    if (!io_->open()) return false;
    if (queue_.due()) return true;
    return awaitRead(static_cast<unsigned long>(std::max<long long>(0, timeout.count())));
}

int WinCommPort::pump(std::chrono::milliseconds timeout) {
    if (inHandler_) return 0;  // never re-entered from a handler
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    int raised = 0;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const DWORD ms = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
        if (!io_->open()) {
            // Nothing can arrive on a closed port: wait out the time.
            if (raised == 0 && ms > 0) ::Sleep(ms);
            return raised;
        }
        raised += deliverDue(true);
        if (raised > 0 || !io_->open()) return raised;
        awaitRead(ms);
        if (goneSeen_) {
            // Deliver what came before the device went, then report it gone.
            raised += deliverDue(true);
            if (io_->open()) {
                gone();
                ++raised;
            }
            return raised;
        }
        // At its time the pump ends, also on bytes that never pause.
        if (ms == 0) return raised + deliverDue(true);
    }
}

}  // namespace tq
