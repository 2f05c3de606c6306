#pragma once
// One port, one user: the lock a serial device is taken with, the same one QSerialPort takes on
// Linux, so that the window and the command-line tool refuse each other's port.
//
// The lock is a file "LCK..<name>" (<name>: the device path without a leading "/dev/", each
// '/' as '_') in the first lock folder that can be read and that holds the file or takes new
// ones (/var/lock, /etc/locks, /var/spool/locks, /var/spool/uucp, /tmp, /var/tmp,
// /var/lock/lockdev, /run/lock). It is written and held as QLockFile holds it: created
// exclusively, five lines (pid, program name, host name, machine id, boot id), an flock on it
// for as long as the port is open, removed at release. A lock file whose process no longer
// runs (another boot, a pid that is gone or now runs another program) or that is older than
// 30 seconds is stale and taken over, but only when nobody holds its flock: a live holder
// always keeps its lock. The file is named after the path given, as QSerialPort names it; a
// device reached by another path (a link, another node of the same device) is held all the
// same: a live lock file whose name stands for the same device (compared by the device's
// number, or the file's) refuses it and names its holder. PortLockPosix.cpp implements it.
#include <optional>
#include <string>

namespace tq {

struct LockHolder {
    long long pid = 0;
    std::string program;  // as the holder wrote it; may be empty
};

// The lock file of the device; empty when no lock folder can be used.
std::string PortLockPath(const std::string& device);
// The holder named in the device's lock file, when there is one that can be read.
std::optional<LockHolder> PortLockHolder(const std::string& device);
// "<device>: in use by process 1234 (tq4710k-cli)", or "<device>: in use by another
// program" when the lock file names nobody.
std::string InUseMessage(const std::string& device);

class PortLock {
  public:
    PortLock() = default;
    ~PortLock() { release(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the lock of the device. False, with a reason that names the device (and the
    // holder, where known) in error, when another holds it or no lock file can be made.
    bool acquire(const std::string& device, std::string* error);
    void release();
    bool held() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace tq
