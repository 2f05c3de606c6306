// The port lock on Windows: Windows itself gives a serial port to one program at a time (the
// first CreateFileW holds it; any other is refused with ERROR_ACCESS_DENIED), and QSerialPort
// takes no lock file there. So there is no lock file, and taking the lock always succeeds.
#include "link/PortLock.h"

namespace tq {

std::string PortLockPath(const std::string&) {
    return {};
}

std::optional<LockHolder> PortLockHolder(const std::string&) {
    return std::nullopt;
}

std::string InUseMessage(const std::string& device) {
    return device + ": in use by another program";
}

bool PortLock::acquire(const std::string& device, std::string*) {
    path_.clear();
    (void)device;
    return true;
}

void PortLock::release() {
    path_.clear();
}

}  // namespace tq
