#pragma once
// Files that grow by whole records: the traffic journal's file and the temperature recording.
// Each record goes to the system in one write, so that a program killed at any moment leaves
// every record it wrote whole and at most the one being written missing; a write that the
// system cuts short (a full disk) is taken back, so that no half record stays either.
// A device or a pipe is written as it takes the bytes, never waited for longer than waitMs:
// one that takes nothing for that long (a reader that holds the pipe open and reads nothing)
// fails the append with NotTaking, so that a blocked output never stops the program; what
// went into a pipe before is whole lines (the bytes go in pieces that end at a newline).
// One implementation per platform: AppendFilePosix.cpp, AppendFileWin.cpp.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/AtomicFile.h"

namespace tq {

// How long an append waits for a device or pipe that takes nothing.
inline constexpr int kAppendWaitMs = 2000;

class AppendFile {
  public:
    // How long an append waits for a device or pipe that takes nothing.
    int waitMs = kAppendWaitMs;
    // Asked while an append waits (at least every 100 ms, and when a signal arrives): true
    // ends the append at once with Other, EINTR (the program is to stop).
    std::function<bool()> stopWaiting;

    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens path for appending, creating a plain file when there is none. A plain file, a
    // character device or a pipe; a folder fails with IsFolder, anything else with NotAFile.
    FileResult open(const std::string& path);
    // Appends the bytes whole, or (the system cut the write short) not at all.
    FileResult append(std::string_view bytes);
    // Flushes what was appended to the disk (a plain file; nothing for the others).
    FileResult sync();
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The size of a plain file (0 for the others) after the last open or append.
    std::uint64_t size() const { return size_; }

  private:
    int fd_ = -1;
    bool plain_ = false;
#ifdef _WIN32
    bool overlapped_ = false;  // a device or pipe opened for overlapped writes
#endif
    std::uint64_t size_ = 0;
};

// The piece of bytes that goes to a device or pipe in one write: at most max bytes, ending at
// its last newline when it has one (a line longer than max goes in several pieces).
inline std::string_view StreamPiece(std::string_view bytes, std::size_t max) {
    if (bytes.size() <= max) return bytes;
    const std::size_t nl = bytes.substr(0, max).rfind('\n');
    return bytes.substr(0, nl == std::string_view::npos ? max : nl + 1);
}

// An exclusive lock, held from acquire until release or the end of the process, on a lock
// file: two programs (or two recordings of one program) asking for the same path never both
// hold it. The lock file is removed at release.
class FileLock {
  public:
    enum class Outcome { Held, Busy, Failed };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Busy when someone else holds it; Failed (with why) when the lock file cannot be made.
    Outcome acquire(const std::string& path, FileResult* why = nullptr);
    void release();
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace tq
