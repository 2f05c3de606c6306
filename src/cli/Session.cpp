#include "cli/Session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/CommSet.h"
#include "install/ConfigDir.h"
#include "install/SerialAccess.h"
#include "link/Crc.h"
#include "link/HexText.h"
#include "link/Numeric.h"
#include "link/PortSettings.h"
#include "ports/PortAssignments.h"
#ifdef _WIN32
#include "sim/LoopbackCommPort.h"
#include "win/WinCommPort.h"
#else
#include "posix/PosixCommPort.h"
#include "sim/PtyServer.h"
#endif

namespace tq::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultBaud = 19200;

std::optional<std::int16_t> CommNumber(const std::string& port) {
    if (port.size() < 4) return std::nullopt;
    std::string head = port.substr(0, 3);
    for (char& c : head) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (head != "COM") return std::nullopt;
    // At most six digits.
    const std::string_view digits = std::string_view(port).substr(3);
    const auto v = digits.size() > 6 ? std::nullopt : DigitsValue(digits, 32767);
    if (!v || *v < 1) return std::nullopt;
    return static_cast<std::int16_t>(*v);
}

int Millis(Clock::duration d) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
}

}  // namespace

namespace {
std::string gLastError;
const char* gProgramName = "tq4710k-cli";  // the program that speaks on stderr
}  // namespace

void Session::SetProgramName(const char* name) {
    gProgramName = name;
}

void Session::Error(const std::string& text) {
    gLastError = text;
    std::fprintf(stderr, "%s: %s\n", gProgramName, text.c_str());
    std::fflush(stderr);  // whole, also where stderr is buffered (a Windows console)
}

const std::string& Session::LastError() {
    return gLastError;
}

Session::Session(const Invocation& inv) : inv_(inv) {}

void Session::finish() {
    // A reply later than the time-out may still come: it would be taken by the next run of the
    // tool for the reply to its own request (a read-address reply looks like a search reply).
    // The port is let go once the line has been quiet for as long.
    if (settle_ && port_ && line_ && port_->portOpen()) {
        drainUntilQuiet(settle_->quiet, settle_->limit);
    }
    settle_.reset();
    if (line_) line_->finishJournal();
}

Session::~Session() {
    finish();
    frm_.reset();
    line_.reset();
    port_.reset();
#ifndef _WIN32
    if (sim_) sim_->stop();
#endif
}

int Session::open() {
    const std::string configDir = ConfigDir(inv_.configDir.value_or(""));
    PortMap map;
    std::vector<std::string> problems;
    std::string why;
    const bool mapped = BuildPortMap(configDir, inv_.maps, map, problems, why);
    for (const auto& p : problems) Error(p);
    if (!mapped) {
        Error(why);
        return kExitUsage;
    }

    const std::string commSetPath = CommSetPath(configDir);
    std::string commSetError;
    const auto stored = ReadCommSet(commSetPath, &commSetError);

    // The simulated module of a scan answers at one rate only, as a real one does.
    sim::Options simulated;
    if (inv_.command == Command::Scan) simulated.baud = inv_.baud.value_or(kDefaultBaud);
#ifdef _WIN32
    // Windows has no pseudo-terminals: the simulated module answers inside the process.
    if (inv_.simulate) {
        port_ = std::make_unique<sim::LoopbackCommPort>(simulated);
    } else {
        port_ = std::make_unique<WinCommPort>(map);
    }
#else
    port_ = std::make_unique<PosixCommPort>(map);
#endif
    std::int16_t commNum = 1;
    if (inv_.simulate) {
#ifdef _WIN32
        device_ = port_->device();
#else
        sim_ = std::make_unique<sim::PtyServer>(simulated);
        std::string err;
        if (!sim_->start(&err)) {
            Error("cannot start the simulated module: " + err);
            return kExitPort;
        }
        device_ = sim_->slavePath();
        port_->setDeviceOverride(device_);
#endif
        portName_ = "simulated";
    } else if (inv_.port) {
        portName_ = *inv_.port;
        if (auto n = CommNumber(*inv_.port)) {
            commNum = *n;
            port_->setCommPort(commNum);
            device_ = map.deviceFor(commNum);
        } else {
            device_ = *inv_.port;
            port_->setDeviceOverride(device_);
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
        portName_ = "COM" + std::to_string(commNum);
        port_->setCommPort(commNum);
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
    line_ = std::make_unique<LinePort>(*port_, inv_.verbose);
    if (inv_.journalFile) {
        if (const FileResult r = line_->openJournalFile(*inv_.journalFile); !r) {
            Error("cannot open --journal " + *inv_.journalFile + ": " + DescribeFileFailure(r));
            return kExitUsage;
        }
    }
    frm_ = std::make_unique<FrmMain>(*line_, dialogs_, configDir);
    line_->attach(*frm_);
    FrmMain& f = *frm_;
    const StartupPort started = f.StartUp(CommSetting{commNum, baud}, true);
    f.txtStationID.Text = std::to_string(inv_.address);
    // A device server keeps its own line settings: worth a word only where settings were asked
    // for, by --baud or by a stored choice other than the tool's own rate.
    const bool settingsAsked =
        inv_.baud || (stored && (stored->rate == 0 ? 9600 : stored->rate) != kDefaultBaud);
    if (const std::string notice = port_->takeNotice(); !notice.empty() && settingsAsked) {
        Error(notice);
    }
    switch (started) {
        case StartupPort::Open:
            return kExitOk;
        case StartupPort::SettingsRefused:
            if (baudFromFile) {
                Error(commSetPath + ": " + port_->lastError());
            } else {
                Error("invalid value '" + std::to_string(baud) +
                      "' for --baud: " + port_->lastError());
            }
            return kExitUsage;
        case StartupPort::OpenFailed:
            Error("cannot open " + port_->lastError());
            // A device that exists but may not be opened by this user: how to get access.
            if (const auto hint = SerialAccessHint(port_->device())) Error(*hint);
            return kExitPort;
        case StartupPort::NoSettings:
        case StartupPort::NumberRefused:
        case StartupPort::NotListed:
            break;
    }
    Error("cannot use the port " + device_ + ": " + port_->lastError());
    return kExitPort;
}

bool Session::waitForBytes(Clock::time_point until, RxBuffer* rx) {
    if (!port_->waitReadable(std::chrono::milliseconds(Millis(until - Clock::now())))) {
        return false;
    }
    port_->pump(std::chrono::milliseconds(0));  // reads the line, raises its line events
    const Bytes got = line_->takeRaw();
    if (got.empty()) return !port_->portOpen();
    if (rx) rx->append(got);
    lastReceived_ = Clock::now();
    return true;
}

Clock::duration Session::quietTime() const {
    const auto bitTime = std::chrono::microseconds(1'000'000 / std::max(frm_->CommRate, 1));
    return std::max<Clock::duration>(std::chrono::milliseconds(20), bitTime * 40);
}

void Session::drainUntilQuiet(Clock::duration quiet, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    while (port_->portOpen() && Clock::now() < end) {
        if (!waitForBytes(std::min(Clock::now() + quiet, end), nullptr)) break;
    }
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

std::string Session::goneReason(const std::string& errorBefore) const {
    // The port's own error when the loss brought one (a read or write that failed); a hang-up
    // seen by poll brings none, and then the device's path tells what became of it.
    const std::string error = port_->lastError();
    if (!error.empty() && error != errorBefore) return error;
    struct stat st {};
    if (::stat(device_.c_str(), &st) != 0) {
        return device_ + " no longer exists (" + std::strerror(errno) +
               "): the adapter was unplugged or the device removed";
    }
    return "the line hung up: the far end of " + device_ + " closed";
}

Exchange Session::attempt(const std::function<void()>& send, const ShapeOf& shapeOf) {
    using K = Verdict::Kind;
    Exchange ex;
    const std::string errorBefore = port_->lastError();
    dialogs_.boxes.clear();
    waitInterFrameSilence();
    line_->beginExchange();
    send();  // the window discards what the line holds, then writes its request
    if (line_->held) {
        ex.outcome = Exchange::Outcome::RecordFailed;
        ex.problem = line_->heldReason;
        return ex;
    }
    if (!dialogs_.boxes.empty()) {
        ex.outcome = Exchange::Outcome::Refused;
        ex.boxes = dialogs_.boxes;
        return ex;
    }
    if (line_->framesWritten == 0 || !line_->sentAt) {
        if (!port_->portOpen()) {
            ex.outcome = Exchange::Outcome::PortGone;
            ex.problem = "the device " + device_ + " went away: " + goneReason(errorBefore);
        } else {
            ex.outcome = Exchange::Outcome::Refused;
            ex.problem = "the request was not sent";
        }
        return ex;
    }
    ++framesSent;
    const Bytes request = line_->lastWritten;
    const ReplyShape shape = shapeOf(request);

    // Everything that comes back after the request, examined from its head: the echo is
    // skipped, frames that answer another request are discarded, and the reply goes to the
    // window alone. The work for each byte received is bounded, and the clock is read at
    // least every kClockEvery bytes dropped, so that no stream holds the wait past its
    // time-out.
    constexpr std::size_t kClockEvery = 4096;
    RxBuffer rx;
    std::size_t sinceClock = 0;
    bool late = false;  // the time ran out with bytes not yet looked at
    std::optional<Bytes> damagedReply;
    bool echoed = false;
    bool quiet = false;
    int discarded = 0;
    std::string firstWhy;
    std::size_t noise = 0;
    const auto deadline = *line_->sentAt + std::chrono::milliseconds(inv_.timeoutMs);
    for (;;) {
        const auto head = rx.view();
        const Verdict v = Examine(head, request, shape, echoed, quiet);
        const auto covered = head.first(v.length);
        switch (v.kind) {
            case K::Echo:
                echoed = true;
                break;
            case K::Mismatch:
                ++mismatched;
                if (discarded++ == 0) firstWhy = v.why;
                if (inv_.verbose) {
                    Error("discarded a reply that does not answer the request (" + v.why +
                          "):" + ReplyHexText(Bytes(covered.begin(), covered.end())));
                }
                break;
            case K::Noise:
                ++noise;
                break;
            case K::Reply:
                ex.reply.assign(covered.begin(), covered.end());
                line_->deliver(ex.reply);
                ex.rtt = std::chrono::duration_cast<std::chrono::microseconds>(*line_->deliveredAt -
                                                                               *line_->sentAt);
                ++replies;
                rtt.add(ex.rtt.count());
                ex.outcome = Exchange::Outcome::Ok;
                return ex;
            case K::Exception:
                // The module answered: it refuses the request. The window is not handed it.
                ++exceptions;
                ex.reply.assign(covered.begin(), covered.end());
                ex.outcome = Exchange::Outcome::Exception;
                ex.problem = "the module refused the request: " + v.why;
                return ex;
            case K::Damaged:
                // The reply, damaged, or noise that begins as the reply does: the good reply
                // may still follow until the line goes quiet.
                if (!damagedReply) damagedReply = Bytes(covered.begin(), covered.end());
                break;
            case K::NeedMore:
                break;
        }
        if (v.kind != K::NeedMore) {
            rx.consume(v.kind == K::Damaged ? 1 : v.length);
            sinceClock += v.length;
            if (sinceClock < kClockEvery) continue;
            sinceClock = 0;
        }
        const auto now = Clock::now();
        if (now >= deadline || !port_->portOpen()) {
            late = v.kind != K::NeedMore;
            break;
        }
        if (v.kind != K::NeedMore) continue;
        const bool waitQuiet = !rx.empty() || damagedReply;
        const bool got =
            waitForBytes(waitQuiet ? std::min(deadline, now + quietTime()) : deadline, &rx);
        quiet = !got;
        if (quiet && damagedReply && rx.empty()) break;
    }
    if (damagedReply && port_->portOpen()) {
        ++damaged;
        ex.reply = *damagedReply;
        ex.outcome = Exchange::Outcome::BadCrc;
        ex.problem = "bad CRC in the reply:" + ReplyHexText(ex.reply);
        return ex;
    }
    if (!port_->portOpen()) {
        ex.outcome = Exchange::Outcome::PortGone;
        ex.problem = "the device " + device_ + " went away: " + goneReason(errorBefore);
        return ex;
    }
    ++timeouts;
    if (echoed && discarded == 0 && noise == 0 && rx.empty()) {
        ex.outcome = Exchange::Outcome::EchoOnly;
        if (shape.length == request.size() &&
            Examine(request, {}, shape, true, true).kind == K::Reply) {
            // The reply would be the request byte for byte: the one copy may be the module's
            // or an adapter's echo.
            ex.problem =
                "one copy of the request came back, and the reply to this request is the "
                "request byte for byte, as an adapter's echo is: nothing was confirmed";
        } else {
            ex.problem = "only the echo of the request came back: no module answered";
        }
        return ex;
    }
    ex.outcome = Exchange::Outcome::NoReply;
    ex.problem = "no reply within " + std::to_string(inv_.timeoutMs) + " ms";
    std::vector<std::string> seen;
    if (discarded > 0) {
        seen.push_back(std::to_string(discarded) +
                       (discarded == 1 ? " reply that does not answer the request: "
                                       : " replies that do not answer the request, the first: ") +
                       firstWhy);
    }
    if (!rx.empty()) {
        seen.push_back(std::to_string(rx.size()) +
                       (late ? " bytes not looked at in time" : " bytes of an unfinished reply"));
    }
    if (noise > 0) seen.push_back(std::to_string(noise) + " bytes that begin no frame");
    for (std::size_t i = 0; i < seen.size(); ++i) ex.problem += (i ? "; " : " (") + seen[i];
    if (!seen.empty()) ex.problem += ")";
    return ex;
}

Exchange Session::exchange(const std::function<void()>& send, const ShapeOf& shapeOf) {
    struct FlushJournal {
        LinePort& line;
        ~FlushJournal() { line.flushJournal(); }
    } flush{*line_};
    // Replies to the earlier attempts of the last exchange may still come: they must not be
    // taken for this request's reply.
    if (settle_) {
        drainUntilQuiet(settle_->quiet, settle_->limit);
        settle_.reset();
    }
    Exchange ex;
    std::optional<Clock::time_point> firstSent;
    int attempts = 0;
    for (int i = 0; i <= inv_.retries; ++i) {
        ex = attempt(send, shapeOf);
        ++attempts;
        if (!firstSent && line_->sentAt) firstSent = line_->sentAt;
        const bool again = ex.outcome == Exchange::Outcome::NoReply ||
                           ex.outcome == Exchange::Outcome::EchoOnly ||
                           ex.outcome == Exchange::Outcome::BadCrc;
        if (!again) break;
        if (i < inv_.retries && inv_.verbose) Error(ex.problem + "; sending again");
    }
    const auto timeout = std::chrono::milliseconds(inv_.timeoutMs);
    if (ex.outcome == Exchange::Outcome::Ok && attempts > 1 && firstSent && line_->deliveredAt) {
        // The reply may have been a late one to an earlier send; the replies to the later
        // sends may then follow, each as late again.
        const auto late = *line_->deliveredAt - *firstSent + std::chrono::milliseconds(20);
        settle_ = Settle{late, late * attempts};
    } else if (ex.outcome == Exchange::Outcome::NoReply ||
               ex.outcome == Exchange::Outcome::EchoOnly) {
        // Replies later than the time-out may still come.
        settle_ = Settle{timeout, timeout * attempts};
    }
    if (ex.outcome != Exchange::Outcome::Ok && attempts > 1) {
        ex.problem += " (" + std::to_string(attempts) + " attempts)";
    }
    return ex;
}

}  // namespace tq::cli
