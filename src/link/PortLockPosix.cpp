// The port lock on POSIX (see PortLock.h).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "link/LockFilePosix.h"
#include "link/PortLock.h"

namespace tq {
namespace {

constexpr const char* kLockFolders[] = {
    "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock",
};
constexpr std::time_t kStaleSeconds = 30;  // QLockFile's default, which QSerialPort keeps

// At most n bytes from the start of a file; empty when it cannot be read (missing set when it
// does not exist).
std::string Head(const char* path, std::size_t n, bool* missing = nullptr) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (missing) *missing = fd < 0 && errno == ENOENT;
    if (fd < 0) return {};
    std::string s(n, '\0');
    const ssize_t got = ::read(fd, s.data(), n);
    ::close(fd);
    s.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return s;
}

// The program a process runs, as the base name of its executable ("tq4710k-cli"); empty when
// it cannot be told, "/gone/" when the process does not exist.
std::string ProgramOf(long long pid) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%lld/exe", pid);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return errno == ENOENT ? "/gone/" : "";
    std::string path(target, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.resize(path.size() - deleted.size());
    }
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string HostName() {
    utsname u{};
    return ::uname(&u) == 0 ? std::string(u.nodename) : std::string();
}

std::string MachineId() {
    // Where QSysInfo::machineUniqueId() looks, so that both read the same lock file alike.
    bool missing = false;
    std::string id = Head("/var/lib/dbus/machine-id", 32, &missing);
    if (missing) id = Head("/usr/local/var/lib/dbus/machine-id", 32);
    return id;
}

std::string BootId() {
    const std::string id = Head("/proc/sys/kernel/random/boot_id", 36);
    return id.size() == 36 ? id : std::string();
}

struct LockInfo {
    long long pid = 0;
    std::string program, host, machine, boot;
};

std::string NextLine(const std::string& text, std::size_t& at) {
    const auto end = text.find('\n', at);
    if (end == std::string::npos) {
        const std::string rest = text.substr(at);
        at = text.size();
        return rest;
    }
    std::string line = text.substr(at, end - at);
    at = end + 1;
    return line;
}

std::optional<LockInfo> ReadLockInfo(const std::string& path) {
    const std::string text = Head(path.c_str(), 4096);
    std::size_t at = 0;
    LockInfo info;
    const std::string pidLine = NextLine(text, at);
    char* end = nullptr;
    errno = 0;
    info.pid = std::strtoll(pidLine.c_str(), &end, 10);
    if (pidLine.empty() || errno != 0 || *end != '\0' || info.pid <= 0) return std::nullopt;
    info.program = NextLine(text, at);
    info.host = NextLine(text, at);
    info.machine = NextLine(text, at);
    info.boot = NextLine(text, at);
    return info;
}

bool ProcessRuns(const LockInfo& info) {
    if (::kill(static_cast<pid_t>(info.pid), 0) == -1 && errno == ESRCH) return false;
    const std::string program = ProgramOf(info.pid);
    if (program == "/gone/") return false;
    // A pid now running another program was reused: the holder is gone.
    if (!program.empty() && !info.program.empty()) {
        const auto slash = info.program.rfind('/');
        const std::string wrote =
            slash == std::string::npos ? info.program : info.program.substr(slash + 1);
        if (program != wrote) return false;
    }
    return true;
}

// QLockFile's rule: left by a process of this machine that no longer runs, by an earlier boot,
// or older than kStaleSeconds.
bool LooksStale(const std::string& path) {
    if (const auto info = ReadLockInfo(path)) {
        bool sameHost = info->host.empty() || info->host == HostName();
        if (!info->machine.empty()) {
            const std::string ours = MachineId();
            if (!ours.empty()) sameHost = ours == info->machine;
        }
        if (sameHost) {
            if (!info->boot.empty() && info->boot != BootId()) return true;
            if (!ProcessRuns(*info)) return true;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const std::time_t age = std::time(nullptr) - st.st_mtime;
    return age > kStaleSeconds || age < -kStaleSeconds;
}

// Removes a stale lock file unless somebody still holds its flock.
bool RemoveStale(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

std::string Contents() {
    const long long pid = ::getpid();
    return std::to_string(pid) + '\n' + ProgramOf(pid) + '\n' + HostName() + '\n' + MachineId() +
           '\n' + BootId() + '\n';
}

enum class Taken { Yes, Held, Failed };

// Creates the lock file as QLockFile does, taking over a stale one. depth guards the
// ".rmlock" beside it that keeps two processes from removing the same stale file.
Taken TakeLockFile(const std::string& path, int& fd, int& err, int depth = 0) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);  // nobody may remove it while we hold it
            const std::string text = Contents();
            if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
                err = errno ? errno : EIO;
                ::close(fd);
                fd = -1;
                ::unlink(path.c_str());
                return Taken::Failed;
            }
            ::fdatasync(fd);
            return Taken::Yes;
        }
        if (errno != EEXIST) {
            err = errno;
            return Taken::Failed;
        }
        if (attempt > 0 || depth > 0 || !LooksStale(path)) break;
        int guard = -1, guardErr = 0;
        const std::string guardPath = path + ".rmlock";
        if (TakeLockFile(guardPath, guard, guardErr, depth + 1) != Taken::Yes) break;
        const bool removed = LooksStale(path) && RemoveStale(path);
        ::close(guard);
        ::unlink(guardPath.c_str());
        if (!removed) break;
    }
    return Taken::Held;
}

std::string LockName(const std::string& device) {
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return "/LCK.." + name;
}

// What a path reaches, whatever its spelling: a device node by the device's number (any node
// or link that reaches it), anything else by its file.
struct Identity {
    bool device = false;
    dev_t rdev = 0, dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity& o) const {
        return device == o.device && (device ? rdev == o.rdev : dev == o.dev && ino == o.ino);
    }
};

std::optional<Identity> IdentityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
    return Identity{device, st.st_rdev, st.st_dev, st.st_ino};
}

// Somebody holds the flock of the lock file (its holder while the port is open).
bool FlockHeld(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Whether the process has the device open; nullopt where its descriptors cannot be read (a
// process of another user).
std::optional<bool> HasOpen(long long pid, const Identity& id) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) return std::nullopt;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const auto other = IdentityOf(fds + "/" + e->d_name);
        if (other && *other == id) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The paths a lock file's name may stand for: the name after "LCK.." is the path without
// "/dev/", each '/' as '_' ("pts_3": /dev/pts/3, "_tmp_x": /tmp/x). A '_' may be one of the
// name's own ("serial_by-id_usb-FTDI_FT232R..."): it is taken for a '/' only where the path
// so far is a folder, so that the paths tried stay few.
void PathsOfLockName(const std::string& prefix, std::string_view rest,
                     std::vector<std::string>& out) {
    if (out.size() >= 64) return;
    const auto cut = rest.find('_');
    if (cut == std::string_view::npos) {
        out.push_back(prefix + std::string(rest));
        return;
    }
    const std::string upTo = prefix + std::string(rest.substr(0, cut));
    struct stat st {};
    if (::stat(upTo.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        PathsOfLockName(upTo + "/", rest.substr(cut + 1), out);
    }
    PathsOfLockName(upTo + "_", rest.substr(cut + 1), out);
}

// A lock file other than `except` whose live holder has the device open under another name.
std::optional<std::string> OtherLockOfDevice(const std::string& device, const std::string& except) {
    const auto id = IdentityOf(device);
    if (!id) return std::nullopt;
    // The lock folders may be one folder under two names (/var/lock, /run/lock).
    const auto own = except.empty() ? std::nullopt : IdentityOf(except);
    for (const char* folder : kLockFolders) {
        DIR* dir = ::opendir(folder);
        if (!dir) continue;
        std::optional<std::string> found;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind("LCK..", 0) != 0 || name.find(".rmlock") != std::string::npos) continue;
            const std::string path = std::string(folder) + "/" + name;
            if (own && IdentityOf(path) == own) continue;
            const auto info = ReadLockInfo(path);
            // Held: its holder keeps the flock while the port is open (QLockFile does too); a
            // file left behind, or one that names a process but is not held, is no holder.
            if (!info || !FlockHeld(path)) continue;
            std::vector<std::string> paths;
            const std::string_view rest = std::string_view(name).substr(5);
            if (!rest.empty() && rest[0] == '_') {
                PathsOfLockName("/", rest.substr(1), paths);
            } else {
                PathsOfLockName("/dev/", rest, paths);
            }
            bool same = false;
            for (const std::string& p : paths) {
                const auto other = IdentityOf(p);
                same = same || (other && *other == *id);
            }
            // A pseudo-terminal's number comes back for a new one: the name alone may be an
            // older device's, so its holder must have this one open, where that can be seen.
            if (same && HasOpen(info->pid, *id).value_or(true)) {
                found = path;
                break;
            }
        }
        ::closedir(dir);
        if (found) return found;
    }
    return std::nullopt;
}

}  // namespace

std::string PortLockPath(const std::string& device) {
    const std::string name = LockName(device);
    for (const char* folder : kLockFolders) {
        if (::access(folder, R_OK) != 0) continue;
        const std::string path = folder + name;
        if (::access(path.c_str(), F_OK) == 0 || ::access(folder, W_OK) == 0) return path;
    }
    return {};
}

std::optional<LockHolder> PortLockHolder(const std::string& device) {
    const std::string path = PortLockPath(device);
    auto info = path.empty() ? std::nullopt : ReadLockInfo(path);
    // Held under another name: the lock file of whoever has the same device open.
    if (!info) {
        if (const auto other = OtherLockOfDevice(device, path)) info = ReadLockInfo(*other);
    }
    if (!info) return std::nullopt;
    return LockHolder{info->pid, info->program};
}

std::string InUseMessage(const std::string& device) {
    const auto holder = PortLockHolder(device);
    if (!holder) return device + ": in use by another program";
    std::string text = device + ": in use by process " + std::to_string(holder->pid);
    if (!holder->program.empty()) text += " (" + holder->program + ")";
    return text;
}

bool PortLock::acquire(const std::string& device, std::string* error) {
    release();
    const std::string path = PortLockPath(device);
    if (path.empty()) {
        if (error) *error = device + ": no folder takes its lock file (/var/lock, /tmp, ...)";
        return false;
    }
    int fd = -1, err = 0;
    switch (TakeLockFile(path, fd, err)) {
        case Taken::Yes:
            fd_ = fd;
            path_ = path;
            // The lock file is named after the spelling of the path: a holder that reached the
            // device by another (a link, another node) holds it all the same.
            if (const auto other = OtherLockOfDevice(device, path)) {
                release();
                if (error) *error = InUseMessage(device) + "; its lock file is " + *other;
                return false;
            }
            return true;
        case Taken::Held:
            if (error) *error = InUseMessage(device) + "; its lock file is " + path;
            return false;
        case Taken::Failed:
            break;
    }
    if (error)
        *error = device + ": cannot create its lock file " + path + ": " + std::strerror(err);
    return false;
}

void PortLock::release() {
    ReleaseLockFile(fd_, path_);
}

}  // namespace tq
