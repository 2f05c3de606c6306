// The file operations on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "link/AtomicFile.h"

namespace tq {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows in one path

FileResult FromErrno(int err) {
    return FileResultOfErrno(err);
}

FileResult Errno() {
    return FromErrno(errno);
}

std::string DirOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& dir, const std::string& name) {
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The descriptor number when path names a descriptor of this process in its descriptor folder
// (/proc/self/fd/N, /dev/fd/N, and /dev/stdout, which leads there): -1 otherwise. Such a name
// is no ordinary link (its text may be "pipe:[1234]"), and what it stands for is the open
// descriptor itself.
int OwnDescriptor(const std::string& path) {
    const std::string base = BaseOf(path);
    if (!AllDigits(base) || base.size() > 9) return -1;
    char* real = ::realpath(DirOf(path).c_str(), nullptr);
    if (!real) return -1;
    const std::string dir = real;
    std::free(real);
    const std::string self = "/proc/" + std::to_string(::getpid());
    bool own = dir == self + "/fd";
    if (!own && dir.rfind(self + "/task/", 0) == 0 && dir.size() > 3 &&
        dir.compare(dir.size() - 3, 3, "/fd") == 0) {
        own = AllDigits(
            std::string_view(dir).substr(self.size() + 6, dir.size() - 3 - self.size() - 6));
    }
    return own ? std::stoi(base) : -1;
}

// Where a name leads once its symbolic links are followed.
struct Target {
    std::string path;  // the name that holds the data, links followed
    bool exists = false;
    struct stat st {};
    int ownDescriptor = -1;
};

FileResult Resolve(const std::string& name, Target& t) {
    std::string p = name;
    for (int hops = 0;; ++hops) {
        t.path = p;
        if (::lstat(p.c_str(), &t.st) != 0) {
            if (errno != ENOENT) return Errno();
            t.exists = false;  // a new file (its folder is looked at when it is created)
            return {};
        }
        t.exists = true;
        if (!S_ISLNK(t.st.st_mode)) return {};
        t.ownDescriptor = OwnDescriptor(p);
        if (t.ownDescriptor >= 0) return {};
        if (hops == kMaxLinks) return {FileFailure::LinkLoop, ELOOP};
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n < 0) return Errno();
        if (n == 0 || static_cast<std::size_t>(n) >= link.size()) {
            return {FileFailure::Other, ENAMETOOLONG};
        }
        link.resize(static_cast<std::size_t>(n));
        p = link[0] == '/' ? link : Join(DirOf(p), link);
    }
}

// Blocks SIGPIPE for this thread while it lives, so that writing into a pipe whose reader
// went away fails with EPIPE instead of ending the program; a SIGPIPE raised meanwhile is
// taken away before the old mask comes back.
class NoSigpipe {
  public:
    NoSigpipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~NoSigpipe() {
        if (raised && !wasPending_) {
            const timespec none{};
            while (sigtimedwait(&pipe_, nullptr, &none) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;
    bool raised = false;

  private:
    sigset_t pipe_, old_;
    bool wasPending_ = false;
};

// Writes all bytes from offset 0 on (or, for a device or pipe, as they go). A descriptor that
// takes nothing is waited for up to kDeviceWaitMs each time.
FileResult WriteAll(int fd, std::string_view bytes, bool positioned) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = positioned ? ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                                static_cast<off_t>(done))
                                     : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, kDeviceWaitMs);
            if (ready == 0) return {FileFailure::NotTaking, EAGAIN};
            if (ready < 0 && errno != EINTR) return Errno();
            continue;
        }
        return Errno();
    }
    return {};
}

// Flushes a file to disk. A file system that cannot (EINVAL) has nothing to flush.
FileResult Flush(int fd) {
    if (::fsync(fd) != 0 && errno != EINVAL) return Errno();
    return {};
}

// Into a device, a pipe or a descriptor of this process, as it goes.
FileResult WriteStream(int fd, std::string_view bytes) {
    NoSigpipe guard;
    const FileResult r = WriteAll(fd, bytes, false);
    guard.raised = r.err == EPIPE;
    return r;
}

FileResult WriteOwnDescriptor(int fd, std::string_view bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Errno();
    if (S_ISDIR(st.st_mode)) return {FileFailure::IsFolder, EISDIR};
    if (S_ISBLK(st.st_mode)) return {FileFailure::NotAFile, 0};
    const FileResult r = WriteStream(fd, bytes);
    if (!r || !S_ISREG(st.st_mode)) return r;
    return Flush(fd);
}

FileResult WriteDevice(const std::string& path, std::string_view bytes) {
    // Non-blocking, so that a pipe without a reader fails at once instead of waiting for one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO) return {FileFailure::NoReader, ENXIO};
        return Errno();
    }
    struct stat st {};
    FileResult r;
    if (::fstat(fd, &st) != 0) {
        r = Errno();
    } else if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        r = {FileFailure::NotAFile, 0};  // changed since it was looked at
    } else {
        r = WriteStream(fd, bytes);
    }
    if (::close(fd) != 0 && r && errno != EINTR) r = Errno();
    return r;
}

// ---- Plain files ---------------------------------------------------------------------------

// Test hook for power-cut tests, never set in use: when the environment variable
// TQ_TEST_PAUSE_BEFORE_RENAME names a file, a write whose temporary file is complete and on
// disk creates that file (holding the temporary file's path) and then waits for ever instead
// of renaming, so that a test can kill the process between the write and the rename.
void PauseBeforeRenameForTests(const std::string& tmp) {
    const char* marker = std::getenv("TQ_TEST_PAUSE_BEFORE_RENAME");
    if (!marker || !*marker) return;
    const int fd = ::open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, tmp.data(), tmp.size());
        ::close(fd);
    }
    for (;;) ::pause();
}

// Flushes the directory entry of a file that was just renamed into place, so that the new
// name survives a power cut too. Failure here leaves the old or the new file, never a mix.
void SyncDirectoryOf(const std::string& path) {
    const int fd = ::open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The temporary files of a save of base: stem ".tmp" pid "-" number, the stem being base, or
// for a name too long for that suffix (a folder takes 255 bytes) its first 231 bytes, never
// cut inside a UTF-8 character. A save holds an exclusive lock on its temporary file from its
// creation until it is renamed or removed, so a temporary file whose lock can be taken belongs
// to a save that was killed.
constexpr std::size_t kLongestStem = 255 - 24;  // ".tmp", 7 digits, "-", 8 digits, and spare

std::string TemporaryStem(const std::string& base) {
    if (base.size() <= kLongestStem) return base;
    std::size_t cut = kLongestStem;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    return base.substr(0, cut);
}

std::string TemporaryName(const std::string& path) {
    std::random_device rd;
    return Join(DirOf(path), TemporaryStem(BaseOf(path))) + ".tmp" + std::to_string(::getpid()) +
           "-" + std::to_string(rd() & 0xFFFFFF);
}

bool IsTemporaryNameOf(std::string_view name, std::string_view base) {
    const std::string_view tag = ".tmp";
    if (name.size() <= base.size() + tag.size() || name.substr(0, base.size()) != base ||
        name.substr(base.size(), tag.size()) != tag) {
        return false;
    }
    const std::string_view rest = name.substr(base.size() + tag.size());
    const auto dash = rest.find('-');
    return dash != std::string_view::npos && AllDigits(rest.substr(0, dash)) &&
           AllDigits(rest.substr(dash + 1));
}

// Removes what saves of path that were killed part-way left beside it.
void RemoveLeftovers(const std::string& path) {
    const std::string dir = DirOf(path);
    const std::string base = TemporaryStem(BaseOf(path));
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        if (!IsTemporaryNameOf(e->d_name, base)) continue;
        const std::string tmp = Join(dir, e->d_name);
        const int fd = ::open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        // Taking the lock proves that no save holds it; the name must still be this file.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(tmp.c_str(), &named) == 0 &&
            SameFile(held, named)) {
            ::unlink(tmp.c_str());
        }
        ::close(fd);
    }
    ::closedir(d);
}

// Writes an existing file in place: for a folder that takes no new files. Room for the new
// bytes is taken first, so that a full disk fails before anything changes.
FileResult WriteInPlace(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Errno();
    struct stat st {};
    FileResult r;
    if (::fstat(fd, &st) != 0) {
        r = Errno();
    } else if (!S_ISREG(st.st_mode)) {
        r = {FileFailure::NotAFile, 0};
    } else {
        if (static_cast<off_t>(bytes.size()) > st.st_size) {
            const int err = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
            if (err != 0 && err != EOPNOTSUPP && err != EINVAL) r = FromErrno(err);
        }
        if (r) r = WriteAll(fd, bytes, true);
        if (r && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) r = Errno();
        if (r) r = Flush(fd);
    }
    if (::close(fd) != 0 && r && errno != EINTR) r = Errno();
    return r;
}

// Creates a temporary file beside path and locks it; -1 with result set on failure.
int CreateTemporary(const std::string& path, std::string& tmp, FileResult& result) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = TemporaryName(path);
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            result = Errno();
            return -1;
        }
        // Between the creation and the lock another save may have found the file unlocked
        // and removed it: then the name no longer leads here, and a new name is taken.
        struct stat held {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(tmp.c_str(), &named) == 0 && SameFile(held, named)) {
            return fd;
        }
        ::close(fd);
    }
    result = {FileFailure::Other, EEXIST};
    return -1;
}

// Replaces (or creates) a plain file whole. old is the file's status when it exists.
FileResult ReplaceWhole(const std::string& path, std::string_view bytes, const struct stat* old) {
    RemoveLeftovers(path);
    std::string tmp;
    FileResult r;
    const int fd = CreateTemporary(path, tmp, r);
    if (fd < 0) {
        const bool folderTakesNoNewFiles = r.err == EACCES || r.err == EPERM;
        if (old && folderTakesNoNewFiles) return WriteInPlace(path, bytes);
        return r;
    }
    if (old) {
        // The new file keeps the old one's permissions and, as far as allowed, its owner.
        (void)!::fchown(fd, old->st_uid, old->st_gid);
        (void)!::fchmod(fd, old->st_mode & 07777);
    }
    r = WriteAll(fd, bytes, true);
    if (r) r = Flush(fd);
    if (r) {
        PauseBeforeRenameForTests(tmp);
        if (::rename(tmp.c_str(), path.c_str()) != 0) r = Errno();
    }
    if (!r) ::unlink(tmp.c_str());
    ::close(fd);  // only now: the lock says that the save is in progress
    if (r) SyncDirectoryOf(path);
    return r;
}

// Whether an existing file may be written: one made read-only (or another user's) is kept
// as it is, even where its folder would take a replacement.
FileResult MayBeWritten(const std::string& path) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return {};
    return Errno();
}

// Whether an existing file may be written, and whether its folder takes new files (else the
// file is written in place).
FileResult CheckWritable(const std::string& path, bool exists) {
    if (exists) {
        if (FileResult r = MayBeWritten(path); !r) return r;
    }
    if (::faccessat(AT_FDCWD, DirOf(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
    const FileResult folder = Errno();
    return exists ? FileResult{} : folder;
}

}  // namespace

FileResult SaveFile(const std::string& path, std::string_view bytes) {
    Target t;
    if (FileResult r = Resolve(path, t); !r) return r;
    if (t.ownDescriptor >= 0) return WriteOwnDescriptor(t.ownDescriptor, bytes);
    if (!t.exists) return ReplaceWhole(t.path, bytes, nullptr);
    if (S_ISREG(t.st.st_mode)) {
        if (FileResult r = MayBeWritten(t.path); !r) return r;
        return ReplaceWhole(t.path, bytes, &t.st);
    }
    if (S_ISCHR(t.st.st_mode) || S_ISFIFO(t.st.st_mode)) return WriteDevice(t.path, bytes);
    if (S_ISDIR(t.st.st_mode)) return {FileFailure::IsFolder, EISDIR};
    return {FileFailure::NotAFile, 0};
}

FileResult CheckSaveTarget(const std::string& path) {
    Target t;
    if (FileResult r = Resolve(path, t); !r) return r;
    if (t.ownDescriptor >= 0) {
        struct stat st {};
        if (::fstat(t.ownDescriptor, &st) != 0) return Errno();
        if (S_ISDIR(st.st_mode)) return {FileFailure::IsFolder, EISDIR};
        if (S_ISBLK(st.st_mode)) return {FileFailure::NotAFile, 0};
        return {};
    }
    if (!t.exists) return CheckWritable(t.path, false);
    if (S_ISREG(t.st.st_mode)) return CheckWritable(t.path, true);
    if (S_ISCHR(t.st.st_mode) || S_ISFIFO(t.st.st_mode)) {
        if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) return Errno();
        return {};
    }
    if (S_ISDIR(t.st.st_mode)) return {FileFailure::IsFolder, EISDIR};
    return {FileFailure::NotAFile, 0};
}

bool NamesDeviceOrPipe(const std::string& path) {
    Target t;
    if (!Resolve(path, t)) return false;
    struct stat st = t.st;
    if (t.ownDescriptor >= 0) {
        if (::fstat(t.ownDescriptor, &st) != 0) return false;
    } else if (!t.exists) {
        return false;
    }
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode);
}

// ---- Reading -------------------------------------------------------------------------------

FileReader::~FileReader() {
    close();
}

FileResult FileReader::open(const std::string& path) {
    close();
    // The kind is looked at before anything is opened: opening a pipe would wait for a
    // writer, and opening a device may act on it. The open itself does not wait either, and
    // what it opened is looked at again.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Errno();
    if (S_ISDIR(st.st_mode)) return {FileFailure::IsFolder, EISDIR};
    if (!S_ISREG(st.st_mode)) return {FileFailure::NotAFile, 0};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Errno();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const FileResult r = S_ISDIR(st.st_mode) ? FileResult{FileFailure::IsFolder, EISDIR}
                                                 : FileResult{FileFailure::NotAFile, 0};
        ::close(fd);
        return r;
    }
    handle_ = fd;
    return {};
}

FileResult FileReader::read(char* buf, std::size_t size, std::size_t& got) {
    got = 0;
    if (handle_ < 0) return {FileFailure::Other, EBADF};
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buf, size);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR) return Errno();
    }
}

void FileReader::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace tq
