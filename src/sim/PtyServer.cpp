#include "sim/PtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "link/HexText.h"
#include "sim/Bus.h"
#include "sim/Uart.h"

namespace tq::sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Time between the bytes of an answer sent one at a time (--split).
constexpr milliseconds kSplitGap{2};
// The rate of both ends when the module takes any rate (no --baud): nothing is garbled.
constexpr int kAnyRate = 9600;

// The rate the master set on the pseudo-terminal (both sides share one setting); 0 for a
// setting no module can read (the hang-up rate B0, a custom rate).
int MasterBaud(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return 0;
    static const std::pair<speed_t, int> kRates[] = {
        {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},     {B2400, 2400},
        {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
        {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    const speed_t speed = ::cfgetospeed(&tio);
    for (const auto& [code, rate] : kRates) {
        if (code == speed) return rate;
    }
    return 0;
}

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

int MsUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    // Rounded up, so that a wake-up never comes before its time.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(when - now).count();
    return static_cast<int>(std::min<long long>((us + 999) / 1000, 60'000));
}

}  // namespace

struct PtyServer::Impl {
    explicit Impl(Options o) : options(std::move(o)), bus(options), rng(options.seed) {}

    // Bytes that go out on the line at a time of their own: an answer, or the adapter's echo
    // of a request. They leave one transmission after the other, in the order of their times.
    struct Transmission {
        Clock::time_point due;
        std::uint64_t order = 0;     // keeps transmissions of the same time in their order
        Bytes echo;                  // the adapter's echo, sent as it is
        std::vector<Reply> replies;  // or the modules' answers to one request
    };

    Options options;
    mutable std::mutex mu;
    Bus bus;
    std::mt19937_64 rng;
    int master = -1;
    int slave = -1;
    int wake[2] = {-1, -1};
    std::string path;
    std::string linked;  // the symbolic link made, removed at stop
    std::FILE* log = nullptr;
    std::thread thread;
    Clock::time_point started = Clock::now();

    std::deque<Transmission> queue;  // sorted by (due, order)
    std::uint64_t nextOrder = 0;
    std::uint64_t requestsSeen = 0;  // requests cut from the line, for --late-ms
    // The answer being sent one byte at a time (--split): its bytes and the next one's time.
    Bytes splitting;
    std::size_t splitAt = 0;
    Clock::time_point splitNext{};
    Clock::time_point lastReceived{};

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

    // True when the stop signal has come.
    bool stopping() {
        pollfd p{wake[0], POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // Writes all bytes unless the master stops reading for a second or the server stops;
    // what the master does not take is dropped.
    void writeAll(const std::uint8_t* data, std::size_t n) {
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
                if (::poll(p, 2, 1000) <= 0 || (p[1].revents & POLLIN)) return;
                continue;
            }
            return;
        }
    }

    void schedule(Clock::time_point due, Bytes echo, std::vector<Reply> replies) {
        Transmission t{due, nextOrder++, std::move(echo), std::move(replies)};
        auto at = std::upper_bound(queue.begin(), queue.end(), t, [](const auto& a, const auto& b) {
            return a.due < b.due || (a.due == b.due && a.order < b.order);
        });
        queue.insert(at, std::move(t));
    }

    // The answers as the master receives them, with the faults the options ask for: sent at
    // the module's rate, read at the master's rate of this moment.
    Bytes wireAnswer(std::vector<Reply> replies) {
        for (auto& r : replies) {
            if (options.corruptCrc && r.bytes.size() >= 2) r.bytes.back() ^= 0xFF;
        }
        Bytes noise;
        for (int i = 0; i < options.garbage; ++i) {
            noise.push_back(static_cast<std::uint8_t>(rng() & 0xFF));
        }
        const int rate = options.baud ? options.baud : kAnyRate;
        const int masterRate = options.baud ? MasterBaud(master) : kAnyRate;
        return LineBurst(noise, replies, rate, masterRate);
    }

    // Sends what is due by now; the line carries one transmission at a time.
    void sendDue(Clock::time_point now) {
        for (;;) {
            if (splitAt < splitting.size()) {
                if (splitNext > now) return;
                writeAll(&splitting[splitAt], 1);
                ++splitAt;
                splitNext = now + kSplitGap;
                continue;
            }
            if (queue.empty() || queue.front().due > now) return;
            Transmission t = std::move(queue.front());
            queue.pop_front();
            const bool answer = !t.replies.empty();
            const Bytes wire = answer ? wireAnswer(std::move(t.replies)) : std::move(t.echo);
            if (wire.empty()) continue;
            logLine("TX", wire);
            if (answer && options.split) {
                splitting = wire;
                splitAt = 0;
                splitNext = now;
                continue;
            }
            writeAll(wire.data(), wire.size());
        }
    }

    Clock::time_point nextSend() const {
        if (splitAt < splitting.size()) return splitNext;
        return queue.empty() ? Clock::time_point::max() : queue.front().due;
    }

    milliseconds lateness() {
        int ms = options.delayMs;
        if (!options.lateMs.empty()) {
            const std::size_t k = std::min<std::size_t>(requestsSeen, options.lateMs.size() - 1);
            ms += options.lateMs[k];
        }
        ++requestsSeen;
        return milliseconds(ms);
    }

    void handle(std::vector<BusExchange> exchanges, Clock::time_point now) {
        for (auto& ex : exchanges) {
            logLine("RX", ex.request);
            const milliseconds late = lateness();
            if (ex.replies.empty() || options.noReply) continue;
            schedule(now + late, {}, std::move(ex.replies));
        }
    }

    double seconds() const { return std::chrono::duration<double>(Clock::now() - started).count(); }

    void run() {
        std::uint8_t chunk[4096];
        for (;;) {
            bool waiting;
            {
                std::lock_guard lock(mu);
                waiting = bus.pending();
            }
            const auto now = Clock::now();
            Clock::time_point next = nextSend();
            if (waiting) next = std::min(next, lastReceived + kSilence);
            const int timeout = next == Clock::time_point::max() ? -1 : MsUntil(next, now);
            pollfd p[2] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}};
            const int r = ::poll(p, 2, timeout);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 || (p[1].revents & POLLIN)) return;
            const auto at = Clock::now();
            std::vector<BusExchange> exchanges;
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(master, chunk, sizeof chunk);
                if (n > 0) {
                    lastReceived = at;
                    const Bytes got(chunk, chunk + n);
                    // The adapter hears its own transmission at once, whatever the module makes
                    // of it.
                    if (options.echo) schedule(at, got, {});
                    // A module at another rate than the master's hears garbage.
                    const int masterRate = options.baud ? MasterBaud(master) : 0;
                    const Bytes heard =
                        masterRate == options.baud ? got : Garble(got, masterRate, options.baud);
                    std::lock_guard lock(mu);
                    bus.setTime(seconds());
                    exchanges = bus.receive(heard);
                }
            } else if (p[0].revents & (POLLHUP | POLLERR)) {
                // Cannot happen while the slave side is held open; do not spin if it does.
                pollfd w{wake[0], POLLIN, 0};
                if (::poll(&w, 1, 50) > 0) return;
            } else if (waiting && at >= lastReceived + kSilence) {
                std::lock_guard lock(mu);
                exchanges = bus.silence();
            }
            handle(std::move(exchanges), at);
            sendDue(Clock::now());
            if (stopping()) return;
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
    d.started = Clock::now();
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

ModuleState PtyServer::snapshot(std::size_t index) const {
    std::lock_guard lock(impl_->mu);
    return impl_->bus.module(index).state();
}

std::size_t PtyServer::moduleCount() const {
    return impl_->bus.size();
}

void PtyServer::withModule(const std::function<void(Module&)>& f, std::size_t index) {
    std::lock_guard lock(impl_->mu);
    f(impl_->bus.module(index));
}

}  // namespace tq::sim
