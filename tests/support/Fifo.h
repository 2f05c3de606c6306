#pragma once
// For the tests of an output that stops taking bytes: a pipe (FIFO) in a fresh folder of its own,
// held open by a reader that reads only when the test asks (drain), so that a writer that goes
// on fills it and then waits.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/Harness.h"

namespace tq::test {

class Fifo {
  public:
    Fifo() {
        if (::mkfifo(path_.c_str(), 0600) == 0) {
            reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
    }
    ~Fifo() {
        if (reader_ >= 0) ::close(reader_);
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool ok() const { return reader_ >= 0; }
    const std::string& path() const { return path_; }
    const TempDir& dir() const { return dir_; }
    // Whether the pipe holds seven eighths of what it can: a writer as fast as the tool with
    // --interval 0 fills the rest at once (its pages hold whole lines, so never all it can).
    bool nearlyFull() const {
        int held = 0;
        ::ioctl(reader_, FIONREAD, &held);
        return held >= ::fcntl(reader_, F_GETPIPE_SZ) / 8 * 7;
    }
    // What the pipe holds, taken out of it.
    std::string drain() {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(reader_, buf, sizeof buf)) > 0;) {
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

  private:
    TempDir dir_;
    std::string path_ = (dir_.path() / "pipe").string();
    int reader_ = -1;
};

}  // namespace tq::test
