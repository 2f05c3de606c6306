#include "bus/LineScheduler.h"

#include <algorithm>

#include "link/LineTiming.h"
#include "link/ModuleCommands.h"
#include "link/Numeric.h"

namespace tq {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

// The register query of the module's registers from register 0.
Bytes QueryFrame(const BusModule& m) {
    RequestValues v;
    v.address = static_cast<std::uint8_t>(m.address);
    v.count = static_cast<std::uint8_t>(m.count);
    return RequestFrame(ModuleCommand::RegisterQuery, v);
}

Bytes SerialFrame(const BusModule& m, int position) {
    RequestValues v;
    v.address = static_cast<std::uint8_t>(m.address);
    v.position = static_cast<std::uint8_t>(position);
    return RequestFrame(ModuleCommand::ReadSn, v);
}

}  // namespace

std::optional<std::vector<BusModule>> ParseBusModules(const std::string& text, int count) {
    const auto number = [](const std::string& t, int lo, int hi) -> std::optional<int> {
        const auto v = t.size() > 3 ? std::nullopt : DigitsValue(t, static_cast<std::uint64_t>(hi));
        if (!v || static_cast<int>(*v) < lo) return std::nullopt;
        return static_cast<int>(*v);
    };
    std::vector<BusModule> modules;
    const auto add = [&modules](int address, int n) {
        for (const BusModule& m : modules) {
            if (m.address == address) return false;
        }
        modules.push_back({address, n});
        return true;
    };
    std::string word;
    std::vector<std::string> words;
    for (const char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    for (const std::string& w : words) {
        const auto colon = w.find(':');
        const auto dash = w.find('-');
        if (dash != std::string::npos && colon == std::string::npos) {
            const auto a = number(w.substr(0, dash), 1, 247);
            const auto b = number(w.substr(dash + 1), 1, 247);
            if (!a || !b || *b < *a) return std::nullopt;
            for (int x = *a; x <= *b; ++x) {
                if (!add(x, count)) return std::nullopt;
            }
            continue;
        }
        const auto a = number(w.substr(0, colon), 1, 247);
        const auto n = colon == std::string::npos ? std::optional<int>(count)
                                                  : number(w.substr(colon + 1), 1, 24);
        if (!a || !n || !add(*a, *n)) return std::nullopt;
    }
    if (modules.empty()) return std::nullopt;
    return modules;
}

LineScheduler::LineScheduler(CommPort& port, std::vector<BusModule> modules, BusOptions options,
                             std::function<Clock::time_point()> clock)
    : port_(port),
      modules_(std::move(modules)),
      options_(options),
      clock_(std::move(clock)),
      counters_(modules_.size()),
      retryAt_(modules_.size()),
      backoff_(modules_.size(), options_.backoff),
      serialAsks_(modules_.size()) {
    options_.lostAfter = std::max(options_.lostAfter, 1);
}

LineScheduler::~LineScheduler() {
    giveBack();
}

void LineScheduler::start() {
    if (phase_ != Phase::Idle) return;
    if (modules_.empty()) {
        phase_ = Phase::Done;
        end_ = BusEnd::Stopped;
        return;
    }
    if (!port_.portOpen()) {
        phase_ = Phase::Done;
        end_ = BusEnd::PortLost;
        problem_ = "the port is not open";
        return;
    }
    const auto now = clock_();
    savedOnComm_ = port_.OnComm;
    savedThreshold_ = port_.rThreshold();
    port_.OnComm = [this] { onComm(); };
    holding_ = true;
    port_.setInputMode(1);
    port_.setInputLen(0);
    port_.setInBufferCount(0);
    port_.setRThreshold(1);  // every byte or burst raises an event
    roundAt_ = now;
    phase_ = Phase::Gap;
    sendAt_ = quietAfter(now);
    gapLimit_ = sendAt_;
    advance(now);
}

void LineScheduler::tick() {
    advance(clock_());
}

std::optional<LineScheduler::Clock::time_point> LineScheduler::wakeAt() const {
    switch (phase_) {
        case Phase::Gap:
            return sendAt_;
        case Phase::Waiting:
            return waitingDue();
        case Phase::Closing:
            return closeAt_;
        case Phase::Idle:
        case Phase::Done:
            break;
    }
    return std::nullopt;
}

void LineScheduler::stop() {
    switch (phase_) {
        case Phase::Idle:
            phase_ = Phase::Done;
            end_ = BusEnd::Stopped;
            return;
        case Phase::Done:
        case Phase::Closing:
            return;
        case Phase::Gap:
        case Phase::Waiting:
            break;
    }
    const auto now = clock_();
    ending_ = BusEnd::Stopped;
    // The reply to a request under way may still come: it must not reach the port's owner.
    closeAt_ = phase_ == Phase::Waiting && !answered_ ? std::max(now, waitingDue()) : now;
    if (lastByteAt_ > sentAt_) closeAt_ = std::max(closeAt_, quietAfter(lastByteAt_));
    closeLimit_ = closeAt_ + kBusyChars * CharTime(options_.baud) + options_.margin;
    phase_ = Phase::Closing;
}

void LineScheduler::readSerials(std::size_t module, int from, int to) {
    auto& asks = serialAsks_.at(module);
    from = std::max(from, 1);
    to = std::min(to, 24);
    for (int p = from; p <= to; ++p) {
        if (std::find(asks.begin(), asks.end(), p) == asks.end()) asks.push_back(p);
    }
}

LineScheduler::Clock::time_point LineScheduler::quietAfter(Clock::time_point now) const {
    return now + (options_.gap ? *options_.gap : SilenceOf(options_.baud));
}

LineScheduler::Clock::time_point LineScheduler::waitingDue() const {
    // Bytes still coming when the wait is over: until the line falls quiet, within a bound.
    if (lastByteAt_ > sentAt_)
        return std::min(std::max(deadline_, quietAfter(lastByteAt_)), busyLimit_);
    return deadline_;
}

void LineScheduler::advance(Clock::time_point now) {
    for (;;) {
        switch (phase_) {
            case Phase::Gap:
                if (now < sendAt_) return;
                next(now);
                if (phase_ == Phase::Gap && now < sendAt_) return;
                continue;
            case Phase::Waiting:
                if (now < waitingDue()) return;
                conclude(now);
                continue;
            case Phase::Closing:
                if (now < closeAt_) return;
                giveBack();
                phase_ = Phase::Done;
                end_ = ending_;
                return;
            case Phase::Idle:
            case Phase::Done:
                return;
        }
    }
}

bool LineScheduler::due(std::size_t module, Clock::time_point now) const {
    return counters_[module].state != BusState::Lost || now >= retryAt_[module];
}

// The next due module of the round, or the start of the next round, or a wait until the first
// lost module may be asked again.
void LineScheduler::next(Clock::time_point now) {
    if (followUp_) {
        const std::size_t k = *followUp_;
        followUp_.reset();
        if (!serialAsks_[k].empty() && counters_[k].state != BusState::Lost) {
            current_ = k;
            askedPosition_ = serialAsks_[k].front();
            serialAsks_[k].erase(serialAsks_[k].begin());
            const Bytes frame = SerialFrame(modules_[k], askedPosition_);
            ReplyShape shape = ReadSnReply(frame);
            sendFrame(now, frame, std::move(shape));
            return;
        }
    }
    for (;;) {
        while (cursor_ < modules_.size() && !due(cursor_, now)) ++cursor_;
        if (cursor_ < modules_.size()) {
            current_ = cursor_++;
            send(now);
            if (!serialAsks_[current_].empty()) followUp_ = current_;
            return;
        }
        // The round is over.
        cursor_ = 0;
        ++rounds_;
        roundAt_ = std::max(now, roundAt_ + options_.interval);
        Clock::time_point wake = roundAt_;
        bool any = false;
        for (std::size_t i = 0; i < modules_.size(); ++i) {
            if (due(i, wake)) {
                any = true;
                break;
            }
        }
        if (!any) {
            wake = *std::min_element(retryAt_.begin(), retryAt_.end());
            roundAt_ = std::max(roundAt_, wake);
        }
        if (roundAt_ > now) {
            sendAt_ = roundAt_;
            gapLimit_ = sendAt_;
            return;
        }
    }
}

void LineScheduler::send(Clock::time_point now) {
    askedPosition_ = 0;
    const Bytes frame = QueryFrame(modules_[current_]);
    ReplyShape shape = QueryReply(frame);
    sendFrame(now, frame, std::move(shape));
}

void LineScheduler::sendFrame(Clock::time_point now, Bytes frame, ReplyShape shape) {
    request_ = std::move(frame);
    shape_ = std::move(shape);
    rx_.clear();
    echoed_ = false;
    damage_ = false;
    answered_ = false;
    port_.setInBufferCount(0);
    if (onTraffic) onTraffic(true, request_);
    if (!port_.output(request_)) {
        lose("the port refused to write: " + port_.lastError());
        return;
    }
    ++counters_[current_].requests;
    sentAt_ = now;
    lastByteAt_ = Clock::time_point{};
    const auto window = ReplyWindow(request_.size(), shape_.length, options_.baud, options_.margin);
    deadline_ = now + window;
    busyLimit_ = deadline_ + window;
    phase_ = Phase::Waiting;
}

void LineScheduler::onComm() {
    const auto now = clock_();
    const int event = port_.commEvent();
    if (event == comEventDeviceGone || !port_.portOpen()) {
        lose("the port went away: " + port_.lastError());
    } else if (event == comEvReceive) {
        const Bytes bytes = port_.input();
        if (!bytes.empty()) {
            if (onTraffic) onTraffic(false, bytes);
            received(now, bytes);
        }
    } else if (phase_ == Phase::Waiting && !answered_) {
        damage_ = true;  // a framing error or the like: something was on the line
    }
    if (onEvent) onEvent();
}

void LineScheduler::received(Clock::time_point now, const Bytes& bytes) {
    lastByteAt_ = now;
    switch (phase_) {
        case Phase::Waiting:
            rx_.insert(rx_.end(), bytes.begin(), bytes.end());
            if (auto v = examine(false)) answered(now, *v);
            break;
        case Phase::Gap:
            // Whatever comes between requests keeps the next one back until the line is quiet,
            // within a bound.
            sendAt_ = std::min(std::max(sendAt_, quietAfter(now)), gapLimit_);
            break;
        case Phase::Closing:
            closeAt_ = std::min(std::max(closeAt_, quietAfter(now)), closeLimit_);
            break;
        case Phase::Idle:
        case Phase::Done:
            break;
    }
}

// Takes the reply or the exception off the head of what came back; skips the echo, discards
// and counts other frames, notes noise and damage.
std::optional<Verdict> LineScheduler::examine(bool quiet) {
    using K = Verdict::Kind;
    BusCounters& c = counters_[current_];
    for (;;) {
        const Verdict v = Examine(rx_, request_, shape_, echoed_, quiet);
        switch (v.kind) {
            case K::Echo:
                echoed_ = true;
                break;
            case K::Mismatch:
                ++c.mismatched;
                break;
            case K::Noise:
            case K::Damaged:
                damage_ = true;
                break;
            case K::Reply:
            case K::Exception:
                return v;
            case K::NeedMore:
                return std::nullopt;
        }
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(v.length));
    }
}

void LineScheduler::answered(Clock::time_point now, const Verdict& v) {
    answered_ = true;
    BusCounters& c = counters_[current_];
    BusReply r;
    r.module = current_;
    r.address = modules_[current_].address;
    r.rtt = duration_cast<microseconds>(now - sentAt_);
    std::optional<std::uint64_t> serial;
    if (v.kind == Verdict::Kind::Exception) {
        ++c.exceptions;
        r.exception = rx_[2];
    } else if (askedPosition_ > 0) {
        ++c.replies;
        std::uint64_t n = 0;
        for (std::size_t at = 3; at <= 10; ++at) n = n << 8 | rx_[at];
        serial = n;
    } else {
        ++c.replies;
        for (int i = 0; i < modules_[current_].count; ++i) {
            const std::size_t at = 3 + 2 * static_cast<std::size_t>(i);
            r.values.push_back(static_cast<std::uint16_t>(rx_[at] << 8 | rx_[at + 1]));
        }
    }
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(v.length));
    c.lastRtt = r.rtt;
    c.rttTotal += r.rtt;
    c.misses = 0;
    backoff_[current_] = options_.backoff;
    setState(current_, BusState::Online);
    if (askedPosition_ > 0) {
        serialDone(serial);
    } else if (onReply) {
        onReply(r);
    }
    if (phase_ != Phase::Waiting) return;  // stopped or lost from the callback
    phase_ = Phase::Gap;
    sendAt_ = quietAfter(now);
    gapLimit_ = sendAt_ + kBusyChars * CharTime(options_.baud) + options_.margin;
}

void LineScheduler::conclude(Clock::time_point now) {
    if (auto v = examine(true)) {
        answered(now, *v);
        return;
    }
    BusCounters& c = counters_[current_];
    answered_ = true;
    phase_ = Phase::Gap;
    sendAt_ = std::max(now, quietAfter(lastByteAt_));
    gapLimit_ = sendAt_ + kBusyChars * CharTime(options_.baud) + options_.margin;
    if (askedPosition_ > 0) serialDone(std::nullopt);
    if (damage_ || !rx_.empty()) {
        ++c.damaged;  // something answered, but not whole: the module is there
        return;
    }
    ++c.timeouts;
    if (++c.misses < options_.lostAfter) return;
    if (c.state == BusState::Lost) {
        backoff_[current_] = std::min(backoff_[current_] * 2, options_.backoffMax);
    }
    retryAt_[current_] = now + backoff_[current_];
    setState(current_, BusState::Lost);
}

void LineScheduler::serialDone(std::optional<std::uint64_t> serial) {
    const int position = askedPosition_;
    askedPosition_ = 0;
    if (onSerial) onSerial(current_, position, serial);
}

void LineScheduler::setState(std::size_t module, BusState state) {
    if (counters_[module].state == state) return;
    counters_[module].state = state;
    if (onState) onState(module, state);
}

void LineScheduler::lose(const std::string& why) {
    if (phase_ == Phase::Done) return;
    problem_ = why;
    ending_ = BusEnd::PortLost;
    // The port is given back at the next tick, not inside its own event.
    closeAt_ = closeLimit_ = clock_();
    phase_ = Phase::Closing;
}

void LineScheduler::giveBack() {
    if (!holding_) return;
    holding_ = false;
    if (port_.portOpen()) port_.setInBufferCount(0);
    port_.setRThreshold(savedThreshold_);
    port_.OnComm = savedOnComm_;
}

}  // namespace tq
