#include "sim/PtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>

#include "link/HexText.h"

namespace tq::sim {
namespace {

bool MakeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

std::string Hex(const Bytes& b) {
    std::string s = CommandHexText(b);
    if (!s.empty()) s.pop_back();
    return s;
}

}  // namespace

struct PtyServer::Impl {
    explicit Impl(Options o) : options(std::move(o)), module(options), rng(options.seed) {}

    Options options;
    mutable std::mutex mu;
    Module module;
    std::mt19937_64 rng;
    int master = -1;
    int slave = -1;
    int wake[2] = {-1, -1};
    std::string path;
    std::string linked;  // the symbolic link made, removed at stop
    std::FILE* log = nullptr;
    std::thread thread;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    void closeAll() {
        for (int* fd : {&master, &slave, &wake[0], &wake[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        if (log) std::fclose(log);
        log = nullptr;
        if (!linked.empty()) {
            char target[4096];
            const ssize_t n = ::readlink(linked.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) {
                ::unlink(linked.c_str());
            }
            linked.clear();
        }
    }

    void logLine(const char* what, const Bytes& bytes) {
        if (!log) return;
        std::fprintf(log, "%s %s %s\n", Timestamp().c_str(), what, Hex(bytes).c_str());
        std::fflush(log);
    }

    // Waits up to ms for the stop signal. True when stopping.
    bool waitStop(int ms) {
        pollfd p{wake[0], POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    // Writes all bytes unless the master stops reading for a second or the server stops.
    bool writeAll(const std::uint8_t* data, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(master, data + done, n - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p[2] = {{master, POLLOUT, 0}, {wake[0], POLLIN, 0}};
                if (::poll(p, 2, 1000) <= 0 || (p[1].revents & POLLIN)) return false;
                continue;
            }
            return false;
        }
        return true;
    }

    // Sends one answer with the faults the options ask for. False when stopping.
    bool send(Bytes reply) {
        if (options.corruptCrc && reply.size() >= 2) reply.back() ^= 0xFF;
        Bytes wire;
        for (int i = 0; i < options.garbage; ++i) {
            wire.push_back(static_cast<std::uint8_t>(rng() & 0xFF));
        }
        wire.insert(wire.end(), reply.begin(), reply.end());
        if (options.delayMs > 0 && waitStop(options.delayMs)) return false;
        logLine("TX", wire);
        // An answer the master does not take within a second is dropped.
        if (!options.split) {
            writeAll(wire.data(), wire.size());
            return true;
        }
        for (std::size_t i = 0; i < wire.size(); ++i) {
            if (i > 0 && waitStop(2)) return false;
            if (!writeAll(&wire[i], 1)) break;
        }
        return true;
    }

    bool handle(const std::vector<Exchange>& exchanges) {
        for (const auto& ex : exchanges) {
            logLine("RX", ex.request);
            if (ex.reply.empty() || options.noReply) continue;
            if (!send(ex.reply)) return false;
        }
        return true;
    }

    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    void run() {
        std::uint8_t chunk[4096];
        for (;;) {
            bool waiting;
            {
                std::lock_guard lock(mu);
                waiting = module.pending();
            }
            pollfd p[2] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}};
            const int r = ::poll(p, 2, waiting ? static_cast<int>(kSilence.count()) : -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 || (p[1].revents & POLLIN)) return;
            std::vector<Exchange> exchanges;
            if (r == 0) {
                std::lock_guard lock(mu);
                exchanges = module.silence();
            } else if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(master, chunk, sizeof chunk);
                if (n > 0) {
                    std::lock_guard lock(mu);
                    module.setTime(seconds());
                    exchanges = module.receive(chunk, static_cast<std::size_t>(n));
                }
            } else if (p[0].revents & (POLLHUP | POLLERR)) {
                // Cannot happen while the slave side is held open; do not spin if it does.
                if (waitStop(50)) return;
            }
            if (!handle(exchanges)) return;
        }
    }
};

PtyServer::PtyServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

PtyServer::~PtyServer() {
    stop();
}

bool PtyServer::start(std::string* error) {
    Impl& d = *impl_;
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        d.closeAll();
        return false;
    };
    if (d.thread.joinable()) return fail("already serving");
    d.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (d.master < 0) return fail(std::string("posix_openpt: ") + std::strerror(errno));
    ::fcntl(d.master, F_SETFD, FD_CLOEXEC);
    char name[256];
    if (::grantpt(d.master) != 0 || ::unlockpt(d.master) != 0 ||
        ::ptsname_r(d.master, name, sizeof name) != 0) {
        return fail(std::string("pseudo-terminal: ") + std::strerror(errno));
    }
    d.path = name;
    d.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d.slave < 0) return fail(d.path + ": " + std::strerror(errno));
    // Raw on both sides: no echo, no line editing, no translation of CR or LF.
    if (!MakeRaw(d.slave) || !MakeRaw(d.master)) {
        return fail(d.path + ": raw mode: " + std::strerror(errno));
    }
    ::fcntl(d.master, F_SETFL, ::fcntl(d.master, F_GETFL) | O_NONBLOCK);
    if (::pipe2(d.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    if (!d.options.logFile.empty()) {
        d.log = std::fopen(d.options.logFile.c_str(), "we");
        if (!d.log) return fail(d.options.logFile + ": " + std::strerror(errno));
    }
    if (!d.options.link.empty()) {
        const std::string& link = d.options.link;
        struct stat st {};
        if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            return fail(link + ": exists and is not a symbolic link");
        }
        // Replace an old link in one step: a new link beside it, renamed over it.
        const std::string tmp = link + ".tmp" + std::to_string(::getpid());
        ::unlink(tmp.c_str());
        if (::symlink(d.path.c_str(), tmp.c_str()) != 0) {
            return fail(link + ": " + std::strerror(errno));
        }
        if (::rename(tmp.c_str(), link.c_str()) != 0) {
            const int err = errno;
            ::unlink(tmp.c_str());
            return fail(link + ": " + std::strerror(err));
        }
        d.linked = link;
    }
    d.started = std::chrono::steady_clock::now();
    d.thread = std::thread([&d] { d.run(); });
    return true;
}

const std::string& PtyServer::slavePath() const {
    return impl_->path;
}

void PtyServer::stop() {
    Impl& d = *impl_;
    if (d.thread.joinable()) {
        const char c = 1;
        while (::write(d.wake[1], &c, 1) < 0 && errno == EINTR) {
        }
        d.thread.join();
    }
    d.closeAll();
}

ModuleState PtyServer::snapshot() const {
    std::lock_guard lock(impl_->mu);
    return impl_->module.state();
}

void PtyServer::withModule(const std::function<void(Module&)>& f) {
    std::lock_guard lock(impl_->mu);
    f(impl_->module);
}

}  // namespace tq::sim
