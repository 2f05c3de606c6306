#pragma once
// Things that stand where a file is expected (named pipes, sockets), and a folder that takes
// no new files, for the tests of saves and reads.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace tq::test {

// A named pipe at path.
inline bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0644) == 0;
}

// A process reading a named pipe: holds the read end open (without waiting for a writer) and
// takes what was written so far.
class FifoReader {
  public:
    explicit FifoReader(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FifoReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    bool ok() const { return fd_ >= 0; }
    std::string take() {
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

  private:
    int fd_;
};

// A writer that waits for readers of a named pipe and gives each the bytes, so that a reader
// that opens the pipe blocking gets them at once instead of hanging the test. A reader that never
// opens the pipe gets nothing; the feeder gives up when it goes. After it has gone, fed()
// says whether any reader opened the pipe.
class FifoFeeder {
  public:
    FifoFeeder(std::string path, std::string bytes)
        : thread_([this, path = std::move(path), bytes = std::move(bytes)] {
              // A reader that closes at once must not end the test with SIGPIPE.
              sigset_t pipe;
              sigemptyset(&pipe);
              sigaddset(&pipe, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
              while (!stop_) {
                  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      fed_ = true;
                      (void)!::write(fd, bytes.data(), bytes.size());
                      ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~FifoFeeder() { stop(); }
    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool fed() const { return fed_; }

  private:
    std::atomic<bool> stop_{false}, fed_{false};
    std::thread thread_;
};

// A listening Unix socket bound at path.
class UnixSocket {
  public:
    explicit UnixSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (fd_ < 0 || path.size() >= sizeof addr.sun_path) return;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(fd_, 1) == 0;
    }
    ~UnixSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;
    bool ok() const { return ok_; }

  private:
    int fd_;
    bool ok_ = false;
};

// While it lives, the folder takes no new files (and no renames), but the file in it stays
// writable. Without privileges the folder's write permission is taken away. Root may write
// into any folder, so for root the file is given to the user nobody and this thread checks
// file access as nobody (setfsuid drops the override for this thread only).
class FolderTakesNoNewFiles {
  public:
    FolderTakesNoNewFiles(const std::filesystem::path& folder, const std::filesystem::path& file)
        : folder_(folder), root_(::geteuid() == 0) {
        if (root_ && ::chown(file.c_str(), kNobody, static_cast<gid_t>(-1)) != 0) return;
        if (::chmod(folder.c_str(), 0555) != 0) return;
        if (root_) ::setfsuid(kNobody);
        ok_ = true;
    }
    ~FolderTakesNoNewFiles() {
        if (root_) ::setfsuid(0);
        ::chmod(folder_.c_str(), 0755);
    }
    FolderTakesNoNewFiles(const FolderTakesNoNewFiles&) = delete;
    FolderTakesNoNewFiles& operator=(const FolderTakesNoNewFiles&) = delete;
    bool ok() const { return ok_; }

  private:
    static constexpr uid_t kNobody = 65534;
    std::filesystem::path folder_;
    bool root_;
    bool ok_ = false;
};

// While it lives, the file may not be written (its write permission is taken away) while the
// folder still takes new files and renames. For root, as above, the folder is given to the user
// nobody and this thread checks file access as nobody.
class FileMayNotBeWritten {
  public:
    FileMayNotBeWritten(const std::filesystem::path& folder, const std::filesystem::path& file)
        : folder_(folder), file_(file), root_(::geteuid() == 0) {
        if (root_ && ::chown(folder.c_str(), kNobody, static_cast<gid_t>(-1)) != 0) return;
        if (::chmod(file.c_str(), 0444) != 0) return;
        if (root_) ::setfsuid(kNobody);
        ok_ = true;
    }
    ~FileMayNotBeWritten() {
        if (root_) {
            ::setfsuid(0);
            (void)!::chown(folder_.c_str(), 0, static_cast<gid_t>(-1));
        }
        ::chmod(file_.c_str(), 0644);
    }
    FileMayNotBeWritten(const FileMayNotBeWritten&) = delete;
    FileMayNotBeWritten& operator=(const FileMayNotBeWritten&) = delete;
    bool ok() const { return ok_; }

  private:
    static constexpr uid_t kNobody = 65534;
    std::filesystem::path folder_, file_;
    bool root_;
    bool ok_ = false;
};

}  // namespace tq::test
