#include "sim/PtyServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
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
#include "link/JournalLine.h"
#include "sim/Bus.h"
#include "sim/Uart.h"

namespace tq::sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Time between the bytes of an answer sent one at a time (--split).
constexpr milliseconds kSplitGap{2};
// How often, and how long at most, a device about to vanish waits for the master to read.
constexpr milliseconds kDrainPoll{1};
constexpr milliseconds kDrainSettle{10};
constexpr milliseconds kDrainGuard{1000};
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

int MsUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    // Rounded up, so that a wake-up never comes before its time.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(when - now).count();
    return static_cast<int>(std::min<long long>((us + 999) / 1000, 60'000));
}

// The host and port of a bound socket as tcp://HOST:PORT.
std::string Endpoint(const sockaddr_storage& addr, socklen_t len) {
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, port,
                      sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "tcp://?";
    }
    const bool v6 = addr.ss_family == AF_INET6;
    return std::string("tcp://") + (v6 ? "[" : "") + host + (v6 ? "]" : "") + ":" + port;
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
        Clock::time_point heard{};   // when the request was heard (answers)
        std::string_view command = "-";
    };

    Options options;
    mutable std::mutex mu;  // guards bus, path, present, appearances
    Bus bus;
    std::mt19937_64 rng;
    const bool tcp = !options.tcp.empty();
    // A TCP stream keeps no line timing (a piece of a request may wait for the peer's
    // acknowledgement): there a partial request is dropped only after a long silence.
    const milliseconds silence = tcp ? kTcpSilence : kSilence;
    // The line: a pseudo-terminal pair, or a listening socket and the one connection served.
    int master = -1;
    int slave = -1;
    int listener = -1;
    int conn = -1;
    sockaddr_storage bound{};  // the listening address, kept for the return
    socklen_t boundLen = 0;
    int wake[2] = {-1, -1};  // commands to the thread: 's' stop, 'v' vanish, 'r' return
    std::string path;
    std::string firstPath;  // path as the device first appeared
    std::string linked;     // the symbolic link made, removed when the device vanishes
    bool present = false;
    int appearances = 0;
    std::function<void(const std::string&)> onReturn;
    std::FILE* log = nullptr;
    std::thread thread;
    Clock::time_point started = Clock::now();

    std::deque<Transmission> queue;  // sorted by (due, order)
    std::uint64_t nextOrder = 0;
    std::uint64_t requestsSeen = 0;  // requests cut from the line, for --late-ms
    std::uint64_t answersSent = 0;   // for --tcp-drop-mid-reply
    // The answer being sent one byte at a time (--split): its bytes and the next one's time.
    Bytes splitting;
    std::size_t splitAt = 0;
    Clock::time_point splitNext{};
    Clock::time_point lastReceived{};
    Clock::time_point lastWrite{};
    // Vanishing and coming back.
    Clock::time_point appearedAt{};
    std::uint64_t requestsHere = 0;  // since the device appeared
    int vanishes = 0;                // those the options asked for
    // Since when the device waits for the master to read the last answer before vanishing.
    Clock::time_point drainSince = Clock::time_point::max();
    Clock::time_point returnAt = Clock::time_point::max();

    int lineFd() const { return tcp ? conn : master; }

    // Drops what was under way on the line: answers not sent, a partial request.
    void forgetLine() {
        queue.clear();
        splitting.clear();
        splitAt = 0;
        std::lock_guard lock(mu);
        bus.silence();
    }

    void closeConnection() {
        if (conn >= 0) ::close(conn);
        conn = -1;
        forgetLine();
    }

    void removeLink() {
        if (linked.empty()) return;
        char target[4096];
        const ssize_t n = ::readlink(linked.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) {
            ::unlink(linked.c_str());
        }
        linked.clear();
    }

    // The device goes: it is marked gone and its link removed before the master can see its
    // descriptors close.
    void closeLine() {
        {
            std::lock_guard lock(mu);
            present = false;
        }
        removeLink();
        for (int* fd : {&conn, &listener, &master, &slave}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        forgetLine();
    }

    void closeAll() {
        closeLine();
        for (int* fd : {&wake[0], &wake[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        if (log) std::fclose(log);
        log = nullptr;
    }

    bool openPty(std::string* error) {
        auto fail = [&](const std::string& what) {
            if (error) *error = what;
            return false;
        };
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0) return fail(std::string("posix_openpt: ") + std::strerror(errno));
        char name[256];
        if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            ::ptsname_r(master, name, sizeof name) != 0) {
            return fail(std::string("pseudo-terminal: ") + std::strerror(errno));
        }
        {
            std::lock_guard lock(mu);
            path = name;
        }
        slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) return fail(std::string(name) + ": " + std::strerror(errno));
        // Raw on both sides: no echo, no line editing, no translation of CR or LF.
        if (!MakeRaw(slave) || !MakeRaw(master)) {
            return fail(std::string(name) + ": raw mode: " + std::strerror(errno));
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        if (options.link.empty()) return true;
        const std::string& link = options.link;
        struct stat st {};
        if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            return fail(link + ": exists and is not a symbolic link");
        }
        // Replace an old link in one step: a new link beside it, renamed over it.
        const std::string tmp = link + ".tmp" + std::to_string(::getpid());
        ::unlink(tmp.c_str());
        if (::symlink(name, tmp.c_str()) != 0) return fail(link + ": " + std::strerror(errno));
        if (::rename(tmp.c_str(), link.c_str()) != 0) {
            const int err = errno;
            ::unlink(tmp.c_str());
            return fail(link + ": " + std::strerror(err));
        }
        linked = link;
        return true;
    }

    bool openListener(std::string* error) {
        auto fail = [&](const std::string& what) {
            if (error) *error = options.tcp + ": " + what;
            return false;
        };
        if (boundLen == 0) {
            const auto colon = options.tcp.rfind(':');
            std::string host = options.tcp.substr(0, colon);
            if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
            const std::string port = options.tcp.substr(colon + 1);
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
            addrinfo* found = nullptr;
            const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
            if (rc != 0) return fail(::gai_strerror(rc));
            std::memcpy(&bound, found->ai_addr, found->ai_addrlen);
            boundLen = found->ai_addrlen;
            ::freeaddrinfo(found);
        }
        listener = ::socket(bound.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener < 0) return fail(std::strerror(errno));
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&bound), boundLen) != 0 ||
            ::listen(listener, 8) != 0) {
            return fail(std::strerror(errno));
        }
        // Port 0 took a free port: the return listens at the same one.
        socklen_t len = sizeof bound;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &len);
        boundLen = len;
        std::lock_guard lock(mu);
        path = Endpoint(bound, boundLen);
        return true;
    }

    bool appear(std::string* error) {
        if (!(tcp ? openListener(error) : openPty(error))) {
            closeLine();
            return false;
        }
        appearedAt = Clock::now();
        requestsHere = 0;
        drainSince = Clock::time_point::max();
        returnAt = Clock::time_point::max();
        std::lock_guard lock(mu);
        present = true;
        ++appearances;
        return true;
    }

    // The vanishing the options ask for: allowed K times when the device comes back, else once.
    bool vanishAllowed() const {
        if (options.vanishAfterMs <= 0 && options.vanishAfterRequests <= 0) return false;
        const int limit = options.returnAfterMs >= 0 ? options.vanishCycles : 1;
        return limit == 0 || vanishes < limit;
    }

    Clock::time_point vanishTime() const {
        if (!vanishAllowed() || options.vanishAfterMs <= 0) return Clock::time_point::max();
        return appearedAt + milliseconds(options.vanishAfterMs);
    }

    // Bytes sent that the master has not read yet (none on TCP: the stream delivers what was
    // sent before it closes).
    int unread() const {
        int n = 0;
        if (tcp || slave < 0 || ::ioctl(slave, TIOCINQ, &n) != 0) return 0;
        return n;
    }

    bool vanishDue(Clock::time_point now) {
        if (!vanishAllowed()) return false;
        if (now >= vanishTime()) return true;
        // After the N-th request, once its answer is out and the master has read it (or has
        // not read for a second).
        const bool done = options.vanishAfterRequests > 0 &&
                          requestsHere >= static_cast<std::uint64_t>(options.vanishAfterRequests) &&
                          queue.empty() && splitAt >= splitting.size();
        if (!done) return false;
        if (drainSince == Clock::time_point::max()) drainSince = now;
        // Bytes written reach the slave's queue a moment later: an empty queue counts only
        // some time after the last write.
        const bool settled = now >= lastWrite + kDrainSettle;
        return (settled && unread() == 0) || now >= drainSince + kDrainGuard;
    }

    void vanish(bool asked, Clock::time_point now) {
        closeLine();
        if (!asked) return;
        ++vanishes;
        if (options.returnAfterMs >= 0) returnAt = now + milliseconds(options.returnAfterMs);
    }

    void comeBack(Clock::time_point now) {
        std::string error;
        if (!appear(&error)) {
            std::fprintf(stderr, "tq4710k-sim: the device cannot come back: %s\n", error.c_str());
            returnAt = now + milliseconds(100);  // and tries again
            return;
        }
        if (onReturn) onReturn(path);
    }

    // A line of the traffic journal's format: rx for a request heard, tx for what goes out.
    void logLine(TrafficKind kind, const Bytes& bytes, std::string_view command,
                 std::int64_t rttUs = -1) {
        if (!log) return;
        JournalLineFields f;
        f.utcMs = NowUtcMs();
        f.monoUs = NowMonoUs();
        f.kind = kind;
        f.command = command;
        f.length = bytes.size();
        f.crc = FrameCrcOf(bytes);
        f.rttUs = rttUs;
        f.bytes = bytes;
        std::string line;
        AppendJournalLine(line, f);
        std::fwrite(line.data(), 1, line.size(), log);
        std::fflush(log);
    }

    // Writes all bytes unless the master stops reading for a second or the server stops;
    // what the master does not take is dropped. A connection that fails closes.
    void writeAll(const std::uint8_t* data, std::size_t n) {
        std::size_t done = 0;
        while (done < n && lineFd() >= 0) {
            const int fd = lineFd();
            const ssize_t w = tcp ? ::send(fd, data + done, n - done, MSG_NOSIGNAL)
                                  : ::write(fd, data + done, n - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
                lastWrite = Clock::now();
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p[2] = {{fd, POLLOUT, 0}, {wake[0], POLLIN, 0}};
                if (::poll(p, 2, 1000) <= 0 || (p[1].revents & POLLIN)) return;
                continue;
            }
            if (tcp) closeConnection();
            return;
        }
    }

    void schedule(Clock::time_point due, Bytes echo, std::vector<Reply> replies,
                  Clock::time_point heard = {}, std::string_view command = "-") {
        Transmission t{due, nextOrder++, std::move(echo), std::move(replies), heard, command};
        auto at = std::upper_bound(queue.begin(), queue.end(), t, [](const auto& a, const auto& b) {
            return a.due < b.due || (a.due == b.due && a.order < b.order);
        });
        queue.insert(at, std::move(t));
    }

    // The master's rate of this moment; the module's own where the line has none (TCP).
    int masterRate() const {
        if (!options.baud) return kAnyRate;
        return tcp ? options.baud : MasterBaud(master);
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
        return LineBurst(noise, replies, options.baud ? options.baud : kAnyRate, masterRate());
    }

    // Sends what is due by now; the line carries one transmission at a time.
    void sendDue(Clock::time_point now) {
        while (lineFd() >= 0) {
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
            Bytes wire = answer ? wireAnswer(std::move(t.replies)) : std::move(t.echo);
            if (wire.empty()) continue;
            if (answer && tcp &&
                ++answersSent == static_cast<std::uint64_t>(options.tcpDropMidReply)) {
                // The connection drops in the middle of this answer.
                wire.resize(std::max<std::size_t>(1, wire.size() / 2));
                logLine(TrafficKind::Sent, wire, t.command,
                        answer
                            ? std::chrono::duration_cast<std::chrono::microseconds>(now - t.heard)
                                  .count()
                            : -1);
                writeAll(wire.data(), wire.size());
                closeConnection();
                return;
            }
            logLine(
                TrafficKind::Sent, wire, t.command,
                answer
                    ? std::chrono::duration_cast<std::chrono::microseconds>(now - t.heard).count()
                    : -1);
            if (answer && options.split) {
                splitting = std::move(wire);
                splitAt = 0;
                splitNext = now;
                continue;
            }
            writeAll(wire.data(), wire.size());
        }
    }

    Clock::time_point nextSend() const {
        if (lineFd() < 0) return Clock::time_point::max();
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
            const std::string_view command = FrameCommandName(ex.request);
            logLine(TrafficKind::Received, ex.request, command);
            ++requestsHere;
            const milliseconds late = lateness();
            if (ex.replies.empty() || options.noReply) continue;
            schedule(now + late, {}, std::move(ex.replies), now, command);
        }
    }

    double seconds() const { return std::chrono::duration<double>(Clock::now() - started).count(); }

    // Takes bytes from the line: the adapter's echo, then the modules hear them.
    std::vector<BusExchange> receive(const Bytes& got, Clock::time_point at) {
        lastReceived = at;
        // The adapter hears its own transmission at once, whatever the module makes of it.
        if (options.echo) schedule(at, got, {});
        // A module at another rate than the master's hears garbage.
        const int rate = masterRate();
        const Bytes heard =
            !options.baud || rate == options.baud ? got : Garble(got, rate, options.baud);
        std::lock_guard lock(mu);
        bus.setTime(seconds());
        return bus.receive(heard);
    }

    // Runs the commands sent to the thread. False when stopping.
    bool commands(Clock::time_point now) {
        char cmd[16];
        const ssize_t n = ::read(wake[0], cmd, sizeof cmd);
        for (ssize_t i = 0; i < n; ++i) {
            if (cmd[i] == 's') return false;
            if (cmd[i] == 'v' && present) vanish(false, now);
            if (cmd[i] == 'r' && !present) comeBack(now);
        }
        return true;
    }

    void run() {
        std::uint8_t chunk[4096];
        for (;;) {
            auto now = Clock::now();
            if (present && vanishDue(now)) {
                vanish(true, now);
                continue;
            }
            if (!present && now >= returnAt) {
                comeBack(now);
                continue;
            }
            bool waiting;
            {
                std::lock_guard lock(mu);
                waiting = bus.pending();
            }
            Clock::time_point next = present ? std::min(nextSend(), vanishTime()) : returnAt;
            if (present && drainSince != Clock::time_point::max()) next = now + kDrainPoll;
            if (waiting) next = std::min(next, lastReceived + silence);
            const int timeout = next == Clock::time_point::max() ? -1 : MsUntil(next, now);
            pollfd p[2] = {{wake[0], POLLIN, 0}, {-1, POLLIN, 0}};
            if (present) p[1].fd = lineFd() >= 0 ? lineFd() : listener;
            const bool noisy = options.noise && p[1].fd >= 0 && p[1].fd == lineFd();
            if (noisy) p[1].events |= POLLOUT;
            const int r = ::poll(p, 2, timeout);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return;
            const auto at = Clock::now();
            if ((p[0].revents & POLLIN) && !commands(at)) return;
            std::vector<BusExchange> exchanges;
            if (p[1].fd >= 0 && p[1].fd == listener && (p[1].revents & POLLIN)) {
                conn = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (conn >= 0) {
                    const int on = 1;
                    ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                }
            } else if (p[1].fd >= 0 && p[1].fd == lineFd() && (p[1].revents & POLLIN)) {
                const ssize_t n = ::read(p[1].fd, chunk, sizeof chunk);
                if (n > 0) {
                    exchanges = receive(Bytes(chunk, chunk + n), at);
                } else if (tcp && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
                    closeConnection();  // the master closed its connection
                }
            } else if (p[1].fd >= 0 && (p[1].revents & (POLLHUP | POLLERR))) {
                if (tcp) {
                    closeConnection();
                } else {
                    // Cannot happen while the slave side is held open; do not spin if it does.
                    pollfd w{wake[0], POLLIN, 0};
                    if (::poll(&w, 1, 50) > 0 && !commands(Clock::now())) return;
                }
            } else if (waiting && at >= lastReceived + silence) {
                std::lock_guard lock(mu);
                exchanges = bus.silence();
            }
            handle(std::move(exchanges), at);
            sendDue(Clock::now());
            if (noisy && (p[1].revents & POLLOUT)) sendNoise();
        }
    }

    // --noise: as many random bytes as the line takes now; never inside an answer sent one
    // byte at a time.
    void sendNoise() {
        if (lineFd() < 0 || splitAt < splitting.size()) return;
        std::uint8_t noise[4096];
        for (std::size_t i = 0; i < sizeof noise; i += 8) {
            const std::uint64_t v = rng();
            std::memcpy(noise + i, &v, 8);
        }
        const ssize_t w = tcp ? ::send(lineFd(), noise, sizeof noise, MSG_NOSIGNAL)
                              : ::write(lineFd(), noise, sizeof noise);
        if (w > 0) lastWrite = Clock::now();
    }

    void command(char c) {
        while (::write(wake[1], &c, 1) < 0 && errno == EINTR) {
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
    if (::pipe2(d.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    if (!d.options.logFile.empty()) {
        d.log = std::fopen(d.options.logFile.c_str(), "we");
        if (!d.log) return fail(d.options.logFile + ": " + std::strerror(errno));
    }
    std::string why;
    if (!d.appear(&why)) return fail(why);
    d.firstPath = d.path;
    d.started = Clock::now();
    d.thread = std::thread([&d] { d.run(); });
    return true;
}

const std::string& PtyServer::slavePath() const {
    return impl_->firstPath;
}

std::string PtyServer::currentPath() const {
    std::lock_guard lock(impl_->mu);
    return impl_->path;
}

bool PtyServer::present() const {
    std::lock_guard lock(impl_->mu);
    return impl_->present;
}

int PtyServer::appearances() const {
    std::lock_guard lock(impl_->mu);
    return impl_->appearances;
}

void PtyServer::setOnReturn(std::function<void(const std::string&)> f) {
    impl_->onReturn = std::move(f);
}

void PtyServer::vanish() {
    if (impl_->thread.joinable()) impl_->command('v');
}

void PtyServer::comeBack() {
    if (impl_->thread.joinable()) impl_->command('r');
}

void PtyServer::stop() {
    Impl& d = *impl_;
    if (d.thread.joinable()) {
        d.command('s');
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
