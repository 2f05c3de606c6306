// Files that grow by whole records, on Windows. The descriptor fields hold the file's HANDLE:
// Windows' handles are 32-bit values also in 64-bit programs, so that they fit an int.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "link/AppendFile.h"
#include "link/Win32.h"

namespace tq {
namespace {

int ToFd(HANDLE h) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}

HANDLE ToHandle(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
}

FileResult LastError() {
    return FileResultOfErrno(win::ErrnoOf(::GetLastError()));
}

bool IsFolder(const std::wstring& path) {
    const DWORD attrs = ::GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

AppendFile::~AppendFile() {
    close();
}

FileResult AppendFile::open(const std::string& path) {
    close();
    std::wstring w;
    if (!win::Widen(path, w) || w.empty()) return {FileFailure::Other, EILSEQ};
    const HANDLE h = ::CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (IsFolder(w)) return {FileFailure::IsFolder, EISDIR};
        if (err == ERROR_PIPE_BUSY) return {FileFailure::NoReader, EPIPE};
        return FileResultOfErrno(win::ErrnoOf(err));
    }
    const DWORD type = ::GetFileType(h);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
        ::CloseHandle(h);
        return {FileFailure::NotAFile, 0};
    }
    fd_ = ToFd(h);
    plain_ = type == FILE_TYPE_DISK;
    if (!plain_) {
        // A device or pipe is written overlapped, so that a write that it does not take can be
        // given up after waitMs; one that cannot be opened so is written plainly.
        const HANDLE o = ::CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (o != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            fd_ = ToFd(o);
            overlapped_ = true;
        }
    }
    size_ = 0;
    LARGE_INTEGER size{};
    if (plain_ && ::GetFileSizeEx(h, &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
    return {};
}

namespace {

// One overlapped write of a piece, waited for at most waitMs in steps of 100 ms (stopWaiting is
// asked at each). n: what was taken. ERROR_INVALID_PARAMETER: the device takes no overlapped
// writes.
FileResult WriteOverlapped(HANDLE h, std::string_view piece, DWORD& n, int waitMs,
                           const std::function<bool()>& stopWaiting) {
    n = 0;
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ov.hEvent) return LastError();
    FileResult r;
    if (!::WriteFile(h, piece.data(), static_cast<DWORD>(piece.size()), nullptr, &ov)) {
        const DWORD err = ::GetLastError();
        if (err != ERROR_IO_PENDING) {
            ::CloseHandle(ov.hEvent);
            return FileResultOfErrno(win::ErrnoOf(err));
        }
        using Clock = std::chrono::steady_clock;
        const auto giveUpAt = Clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - Clock::now());
            const DWORD step = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 100));
            if (::WaitForSingleObject(ov.hEvent, step) == WAIT_OBJECT_0) break;
            if (stopWaiting && stopWaiting()) {
                r = {FileFailure::Other, EINTR};
            } else if (left.count() <= 0) {
                r = {FileFailure::NotTaking, EAGAIN, waitMs};
            } else {
                continue;
            }
            ::CancelIoEx(h, &ov);
            break;
        }
    }
    if (!::GetOverlappedResult(h, &ov, &n, TRUE) && r) r = LastError();
    ::CloseHandle(ov.hEvent);
    return r;
}

}  // namespace

FileResult AppendFile::append(std::string_view bytes) {
    if (fd_ == -1) return {FileFailure::Other, EBADF};
    const HANDLE h = ToHandle(fd_);
    if (overlapped_) {
        while (!bytes.empty()) {
            const std::string_view piece = StreamPiece(bytes, 4096);
            DWORD n = 0;
            const FileResult r = WriteOverlapped(h, piece, n, waitMs, stopWaiting);
            bytes.remove_prefix(std::min<std::size_t>(n, piece.size()));
            if (!r && r.err == EINVAL && n == 0) {
                overlapped_ = false;  // the console and some devices: written plainly below
                break;
            }
            if (!r) return r;
            if (n == 0) return {FileFailure::NotTaking, EAGAIN, waitMs};
        }
        if (bytes.empty()) return {};
    }
    LARGE_INTEGER before{};
    if (plain_) ::GetFileSizeEx(h, &before);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // At the end of the file, wherever another writer has left it.
        OVERLAPPED at{};
        at.Offset = 0xFFFFFFFF;
        at.OffsetHigh = 0xFFFFFFFF;
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        const BOOL ok = ::WriteFile(h, bytes.data() + done, want, &n, plain_ ? &at : nullptr);
        if (ok && n > 0) {
            done += n;
            continue;
        }
        const FileResult r = ok ? FileResult{FileFailure::DiskFull, ENOSPC} : LastError();
        // Take back the part that went in: the file ends with its last whole record.
        if (plain_ && done > 0 && ::SetFilePointerEx(h, before, nullptr, FILE_BEGIN)) {
            ::SetEndOfFile(h);
        }
        return r;
    }
    if (plain_) size_ = static_cast<std::uint64_t>(before.QuadPart) + done;
    return {};
}

FileResult AppendFile::sync() {
    if (fd_ == -1 || !plain_) return {};
    if (!::FlushFileBuffers(ToHandle(fd_))) return LastError();
    return {};
}

void AppendFile::close() {
    if (fd_ != -1) ::CloseHandle(ToHandle(fd_));
    fd_ = -1;
    plain_ = false;
    overlapped_ = false;
    size_ = 0;
}

FileLock::~FileLock() {
    release();
}

FileLock::Outcome FileLock::acquire(const std::string& path, FileResult* why) {
    release();
    std::wstring w;
    if (!win::Widen(path, w) || w.empty()) {
        if (why) *why = {FileFailure::Other, EILSEQ};
        return Outcome::Failed;
    }
    // Open to everyone, so that another asker gets as far as the lock and hears Busy; the
    // holder removes it at release (FILE_SHARE_DELETE lets it go while others have it open).
    const HANDLE h = ::CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_ACCESS_DENIED && !IsFolder(w)) return Outcome::Busy;  // being removed
        if (why) *why = FileResultOfErrno(win::ErrnoOf(err));
        return Outcome::Failed;
    }
    OVERLAPPED whole{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &whole)) {
        const DWORD err = ::GetLastError();
        ::CloseHandle(h);
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return Outcome::Busy;
        if (why) *why = FileResultOfErrno(win::ErrnoOf(err));
        return Outcome::Failed;
    }
    fd_ = ToFd(h);
    path_ = path;
    return Outcome::Held;
}

void FileLock::release() {
    if (fd_ == -1) return;
    const HANDLE h = ToHandle(fd_);
    // Removed while still held, so that no one locks the name we are about to give up.
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    ::SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove);
    ::CloseHandle(h);
    fd_ = -1;
    path_.clear();
}

}  // namespace tq
