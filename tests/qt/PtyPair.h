#pragma once
// A pseudo-terminal pair for the Qt tests: the port under test opens the slave side, the
// test plays the device on the master side.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace tq::test {

class PtyPair {
  public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0) return;
        char* name = nullptr;
        if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            (name = ::ptsname(master_)) == nullptr) {
            closeMaster();
            return;
        }
        slave_ = name;
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string& slavePath() const { return slave_; }

    // Writes all bytes, waiting while the slave side is full.
    bool write(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                return false;
            }
        }
        return true;
    }
    // Whatever the slave side has sent so far.
    std::vector<std::uint8_t> readAvailable() {
        std::vector<std::uint8_t> out;
        std::uint8_t buf[4096];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
    // The device goes away: the slave side sees a hang-up.
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    // The line settings the slave side is set to (a master shares its slave's termios).
    bool termiosOf(termios& t) const { return ::tcgetattr(master_, &t) == 0; }

  private:
    int master_ = -1;
    std::string slave_;
};

}  // namespace tq::test
