#include "link/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tq {
namespace {

std::string Reason(int err) {
    return std::strerror(err);
}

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
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void SetError(std::string* error, const std::string& path, int err) {
    if (error) *error = path + ": " + Reason(err);
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string* error,
                     int* errorCode) {
    auto fail = [&](int err) {
        SetError(error, path, err);
        if (errorCode) *errorCode = err;
        return false;
    };
    std::random_device rd;
    const std::string tmp =
        path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(rd() & 0xFFFFFF);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail(errno);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 && errno != EINVAL) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(err);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fail(err);
    }
    PauseBeforeRenameForTests(tmp);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fail(err);
    }
    SyncDirectoryOf(path);
    return true;
}

bool ReadFileChunks(const std::string& path, const std::function<bool(std::string_view)>& sink,
                    std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetError(error, path, EINVAL);
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            SetError(error, path, err);
            return false;
        }
        if (n == 0 || !sink(std::string_view(buf, static_cast<std::size_t>(n)))) break;
    }
    ::close(fd);
    return true;
}

bool ReadFileLimited(const std::string& path, std::size_t maxBytes, std::string& out,
                     std::string* error) {
    out.clear();
    bool tooBig = false;
    const auto keep = [&](std::string_view piece) {
        tooBig = out.size() + piece.size() > maxBytes;
        if (!tooBig) out.append(piece);
        return !tooBig;
    };
    if (!ReadFileChunks(path, keep, error)) return false;
    if (tooBig) {
        SetError(error, path, EFBIG);
        return false;
    }
    return true;
}

// The reason of a failed write, in the words the window uses.
std::string WriteFailureReason(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return "没有写入权限";
        case EROFS:
            return "所在磁盘为只读";
        case ENOSPC:
        case EDQUOT:
            return "磁盘空间不足";
        case ENOENT:
        case ENOTDIR:
            return "所在文件夹不存在";
        case EISDIR:
            return "同名的文件夹已存在";
        case EFBIG:
            return "文件超出允许的大小";
        case EIO:
            return "磁盘读写错误";
        default:
            return std::string("无法写入文件（") + std::strerror(err) + "）";
    }
}

}  // namespace tq
