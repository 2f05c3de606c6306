// Files that grow by whole records, on POSIX.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "link/AppendFile.h"
#include "link/LockFilePosix.h"

namespace tq {

AppendFile::~AppendFile() {
    close();
}

FileResult AppendFile::open(const std::string& path) {
    close();
    // Never blocks on a pipe without a reader or a device; a plain file's descriptor blocks
    // afterwards, a device's or pipe's stays non-blocking (append waits on it, at most waitMs).
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        if (errno == ENXIO) return {FileFailure::NoReader, errno};
        return FileResultOfErrno(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return FileResultOfErrno(err);
    }
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        return {S_ISDIR(st.st_mode) ? FileFailure::IsFolder : FileFailure::NotAFile, 0};
    }
    plain_ = S_ISREG(st.st_mode);
    if (plain_) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    size_ = plain_ ? static_cast<std::uint64_t>(st.st_size) : 0;
    return {};
}

namespace {

// Into a device or a pipe on its non-blocking descriptor: each piece (whole lines of at most
// PIPE_BUF bytes, which a pipe takes whole or not at all) as soon as there is room for it,
// waiting at most waitMs for the device to take anything.
FileResult AppendToStream(int fd, std::string_view bytes, int waitMs,
                          const std::function<bool()>& stopWaiting) {
    using Clock = std::chrono::steady_clock;
    auto giveUpAt = Clock::now() + std::chrono::milliseconds(waitMs);
    while (!bytes.empty()) {
        const std::string_view piece = StreamPiece(bytes, PIPE_BUF);
        const ssize_t n = ::write(fd, piece.data(), piece.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            giveUpAt = Clock::now() + std::chrono::milliseconds(waitMs);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return FileResultOfErrno(errno);
        }
        if (n == 0) return FileResultOfErrno(ENOSPC);
        // Nothing was taken: wait for room, in steps, so that a stop is heard soon.
        for (;;) {
            if (stopWaiting && stopWaiting()) return {FileFailure::Other, EINTR};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - Clock::now());
            if (left.count() <= 0) return {FileFailure::NotTaking, EAGAIN, waitMs};
            pollfd p{fd, POLLOUT, 0};
            const int ready =
                ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
            if (ready > 0) break;
            if (ready < 0 && errno != EINTR) return FileResultOfErrno(errno);
        }
    }
    return {};
}

}  // namespace

FileResult AppendFile::append(std::string_view bytes) {
    if (fd_ < 0) return {FileFailure::Other, EBADF};
    if (!plain_) return AppendToStream(fd_, bytes, waitMs, stopWaiting);
    off_t before = 0;
    if (plain_) {
        struct stat st {};
        if (::fstat(fd_, &st) == 0) before = st.st_size;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int err = n < 0 ? errno : ENOSPC;
        // Take back the part that went in: the file ends with its last whole record.
        if (plain_ && done > 0) {
            while (::ftruncate(fd_, before) != 0 && errno == EINTR) {
            }
        }
        return FileResultOfErrno(err);
    }
    if (plain_) size_ = static_cast<std::uint64_t>(before) + done;
    return {};
}

FileResult AppendFile::sync() {
    if (fd_ < 0 || !plain_) return {};
    if (::fdatasync(fd_) != 0) return FileResultOfErrno(errno);
    return {};
}

void AppendFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    plain_ = false;
    size_ = 0;
}

FileLock::~FileLock() {
    release();
}

FileLock::Outcome FileLock::acquire(const std::string& path, FileResult* why) {
    release();
    // The lock file may be removed by the holder that releases it between our open and our
    // flock: then the lock we got is on a file nobody else will find, and we try again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) {
            if (why) *why = FileResultOfErrno(errno);
            return Outcome::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) return Outcome::Busy;
            if (why) *why = FileResultOfErrno(err);
            return Outcome::Failed;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            path_ = path;
            return Outcome::Held;
        }
        ::close(fd);
    }
    if (why) *why = {FileFailure::Other, EAGAIN};
    return Outcome::Failed;
}

void FileLock::release() {
    ReleaseLockFile(fd_, path_);
}

}  // namespace tq
