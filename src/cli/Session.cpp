#include "cli/Session.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "app/CommSet.h"
#include "install/ConfigDir.h"
#include "link/Crc.h"
#include "link/HexText.h"
#include "link/PortSettings.h"
#include "sim/PtyServer.h"

namespace tq::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultBaud = 19200;

std::optional<std::int16_t> CommNumber(const std::string& port) {
    if (port.size() < 4) return std::nullopt;
    std::string head = port.substr(0, 3);
    for (char& c : head) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (head != "COM") return std::nullopt;
    long v = 0;
    for (std::size_t i = 3; i < port.size(); ++i) {
        if (port[i] < '0' || port[i] > '9' || i > 8) return std::nullopt;
        v = v * 10 + (port[i] - '0');
    }
    if (v < 1 || v > 32767) return std::nullopt;
    return static_cast<std::int16_t>(v);
}

int Millis(Clock::duration d) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
}

}  // namespace

void Session::Error(const std::string& text) {
    std::fprintf(stderr, "tq4710k-cli: %s\n", text.c_str());
}

Session::Session(const Invocation& inv) : inv_(inv) {}

Session::~Session() {
    frm_.reset();
    line_.reset();
    posix_.reset();
    if (sim_) sim_->stop();
}

int Session::open() {
    PortMap map;
    std::string why;
    if (!map.addFromEnvironment(&why)) {
        Error("TQ4710K_MAP: " + why);
        return kExitUsage;
    }
    for (const auto& m : inv_.maps) {
        if (!map.add(m, &why)) {
            Error("--map: " + why);
            return kExitUsage;
        }
    }

    const std::string configDir = ConfigDir(inv_.configDir.value_or(""));
    const std::string commSetPath = CommSetPath(configDir);
    std::string commSetError;
    const auto stored = ReadCommSet(commSetPath, &commSetError);

    posix_ = std::make_unique<PosixCommPort>(map);
    std::int16_t commNum = 1;
    if (inv_.simulate) {
        sim_ = std::make_unique<sim::PtyServer>(sim::Options{});
        std::string err;
        if (!sim_->start(&err)) {
            Error("cannot start the simulated module: " + err);
            return kExitPort;
        }
        device_ = sim_->slavePath();
        posix_->setDeviceOverride(device_);
    } else if (inv_.port) {
        if (auto n = CommNumber(*inv_.port)) {
            commNum = *n;
            posix_->setCommPort(commNum);
            device_ = map.deviceFor(commNum);
        } else {
            device_ = *inv_.port;
            posix_->setDeviceOverride(device_);
        }
    } else {
        if (!stored) {
            Error("no --port given, and the port stored in " + commSetPath +
                  " cannot be used: " + commSetError);
            return kExitUsage;
        }
        if (stored->port < 1) {
            Error("no --port given, and " + commSetPath + " holds the port number " +
                  std::to_string(stored->port));
            return kExitUsage;
        }
        commNum = stored->port;
        posix_->setCommPort(commNum);
        device_ = map.deviceFor(commNum);
    }

    std::int32_t baud = kDefaultBaud;
    const bool baudFromFile = !inv_.baud && stored;
    if (inv_.baud) {
        baud = *inv_.baud;
    } else if (stored) {
        baud = stored->rate;  // 0 means 9600, as the window reads it
    }

    // The window's start-up on the port and rate of this run; a port that the window's list
    // does not name (a device path, COM17 and above) is opened all the same.
    line_ = std::make_unique<LinePort>(*posix_, inv_.verbose);
    frm_ = std::make_unique<FrmMain>(*line_, dialogs_, configDir);
    FrmMain& f = *frm_;
    const StartupPort started = f.StartUp(CommSetting{commNum, baud}, true);
    f.txtStationID.Text = std::to_string(inv_.address);
    switch (started) {
        case StartupPort::Open:
            return kExitOk;
        case StartupPort::SettingsRefused:
            if (baudFromFile) {
                Error(commSetPath + ": " + posix_->lastError());
            } else {
                Error("invalid value '" + std::to_string(baud) +
                      "' for --baud: " + posix_->lastError());
            }
            return kExitUsage;
        case StartupPort::OpenFailed:
            Error("cannot open " + posix_->lastError());
            return kExitPort;
        case StartupPort::NoSettings:
        case StartupPort::NumberRefused:
        case StartupPort::NotListed:
            break;
    }
    Error("cannot use the port " + device_ + ": " + posix_->lastError());
    return kExitPort;
}

bool Session::waitForBytes(Clock::time_point until) {
    const int fd = posix_->fd();
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, Millis(until - Clock::now()));
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
    const int before = posix_->inBufferCount();
    posix_->pump(std::chrono::milliseconds(0));  // moves the bytes into the port's buffer
    return posix_->inBufferCount() != before || !posix_->portOpen();
}

void Session::drainQuiet() {
    // Quiet for the longer of 20 ms and four characters on the line, but never longer in all
    // than one time-out (a line that never goes quiet).
    const auto bitTime = std::chrono::microseconds(1'000'000 / std::max(frm_->CommRate, 1));
    const auto quiet = std::max<Clock::duration>(std::chrono::milliseconds(20), bitTime * 40);
    drainUntilQuiet(quiet, std::chrono::milliseconds(inv_.timeoutMs));
}

void Session::drainUntilQuiet(Clock::duration quiet, Clock::duration limit) {
    line_->setRThreshold(0);
    const auto end = Clock::now() + limit;
    while (posix_->portOpen() && Clock::now() < end) {
        if (!waitForBytes(std::min(Clock::now() + quiet, end))) break;
    }
    line_->setInBufferCount(0);
}

void Session::waitInterFrameSilence() {
    if (!lastReceived_) return;
    // 3.5 characters of 10 bits; above 19200 baud a fixed 1.75 ms.
    const int baud = std::max(frm_->CommRate, 1);
    const auto silence = inv_.gapMicros ? std::chrono::microseconds(*inv_.gapMicros)
                         : baud > 19200 ? std::chrono::microseconds(1750)
                                        : std::chrono::microseconds(35'000'000LL / baud);
    if (silence.count() == 0) return;
    const auto until = *lastReceived_ + silence;
    std::this_thread::sleep_until(until);
}

Exchange Session::attempt(const std::function<void()>& send, std::size_t replyLen) {
    Exchange ex;
    dialogs_.boxes.clear();
    waitInterFrameSilence();
    line_->beginExchange();
    struct MarkReceived {
        Session& s;
        ~MarkReceived() {
            if (!s.line_->received.empty()) s.lastReceived_ = Clock::now();
        }
    } mark{*this};
    send();
    if (!dialogs_.boxes.empty()) {
        ex.outcome = Exchange::Outcome::Refused;
        ex.boxes = dialogs_.boxes;
        return ex;
    }
    if (line_->framesWritten == 0 || !line_->sentAt) {
        if (!posix_->portOpen()) {
            ex.outcome = Exchange::Outcome::PortGone;
            ex.problem = device_ + " is closed: " + posix_->lastError();
        } else {
            ex.outcome = Exchange::Outcome::Refused;
            ex.problem = "the request was not sent";
        }
        return ex;
    }
    ++framesSent;

    const auto deadline = *line_->sentAt + std::chrono::milliseconds(inv_.timeoutMs);
    while (!line_->decodedAt && posix_->portOpen()) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        posix_->pump(std::chrono::milliseconds(std::max(1, Millis(deadline - now))));
    }
    if (!posix_->portOpen()) {
        ex.outcome = Exchange::Outcome::PortGone;
        ex.problem = "the device " + device_ + " went away: " + posix_->lastError();
        return ex;
    }
    if (!line_->decodedAt) {
        ++timeouts;
        const int got = posix_->inBufferCount();
        ex.outcome = Exchange::Outcome::NoReply;
        ex.problem = "no reply within " + std::to_string(inv_.timeoutMs) + " ms";
        if (got > 0) ex.problem += " (" + std::to_string(got) + " bytes only)";
        drainQuiet();
        return ex;
    }

    // The window has decoded the reply once it held as many bytes as it waits for; the rest
    // of the reply (the CRC, for some commands) follows on the line. No further receive event
    // while it is collected.
    line_->setRThreshold(0);
    while (line_->received.size() + static_cast<std::size_t>(posix_->inBufferCount()) < replyLen &&
           Clock::now() < deadline && posix_->portOpen()) {
        waitForBytes(deadline);
    }
    if (posix_->inBufferCount() > 0) line_->input();
    ex.reply = line_->received;
    ex.rtt =
        std::chrono::duration_cast<std::chrono::microseconds>(*line_->decodedAt - *line_->sentAt);
    if (ex.reply.size() < replyLen) {
        ++damaged;
        ex.outcome = Exchange::Outcome::Short;
        ex.problem = "incomplete reply (" + std::to_string(ex.reply.size()) + " of " +
                     std::to_string(replyLen) + " bytes):" + ReplyHexText(ex.reply);
        drainQuiet();
        return ex;
    }
    if (!HasValidCrc({ex.reply.data(), replyLen})) {
        ++damaged;
        ex.outcome = Exchange::Outcome::BadCrc;
        ex.problem = "bad CRC in the reply:" + ReplyHexText(ex.reply);
        drainQuiet();
        return ex;
    }
    ++replies;
    rttMicros.push_back(ex.rtt.count());
    ex.outcome = Exchange::Outcome::Ok;
    return ex;
}

Exchange Session::exchange(const std::function<void()>& send, std::size_t replyLen) {
    Exchange ex;
    std::optional<Clock::time_point> firstSent;
    for (int i = 0; i <= inv_.retries; ++i) {
        ex = attempt(send, replyLen);
        if (!firstSent && line_->sentAt) firstSent = line_->sentAt;
        if (ex.outcome == Exchange::Outcome::Ok && i > 0 && firstSent && line_->decodedAt) {
            // The reply may have been a late one to an earlier send; the replies to the later
            // sends may then follow, each as late again. None of them may be taken for the
            // next request's reply: wait until the line has been quiet that long.
            const auto late = *line_->decodedAt - *firstSent + std::chrono::milliseconds(20);
            drainUntilQuiet(late, late * (i + 1));
        }
        const bool again = ex.outcome == Exchange::Outcome::NoReply ||
                           ex.outcome == Exchange::Outcome::Short ||
                           ex.outcome == Exchange::Outcome::BadCrc;
        if (!again) return ex;
        if (i < inv_.retries && inv_.verbose) Error(ex.problem + "; sending again");
    }
    if (inv_.retries > 0) ex.problem += " (" + std::to_string(inv_.retries + 1) + " attempts)";
    return ex;
}

}  // namespace tq::cli
