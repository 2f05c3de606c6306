/*
 * Polls the modules of one line in rounds, one request at a time, and keeps counters, online state
 * and retry times for them. line_ runs the timing and calls back: next chooses and sends a
 * request, answered takes a reply, conclude handles a wait that ran out. The per-module vectors
 * run parallel to modules_, and current_ with askedPosition_ tells which request an outcome
 * belongs to. The owner calls start once, then tick, with wakeAt giving the next time; results
 * leave through the on... callbacks.
 */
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

// Accepts single addresses, address:count and ranges, separated by commas, spaces or tabs. With
// count 24, "1-3,7:12" gives modules 1, 2 and 3 with 24 sensors and module 7 with 12. One bad
// word, a repeated address or an empty list refuses the whole text.
std::optional<std::vector<BusModule>> ParseBusModules(const std::string& text, int count) {
    const auto number = [](const std::string& t, int lo, int hi) -> std::optional<int> {
        const auto v = t.size() > 3 ? std::nullopt : DigitsValue(t, static_cast<std::uint64_t>(hi));
        if (!v || static_cast<int>(*v) < lo) return std::nullopt;
        return static_cast<int>(*v);
    };
    std::vector<BusModule> modules;
    // Overlaps count as repeats too: "1-4,3" fails at the second 3.
    const auto add = [&modules](int address, int n) {
        for (const BusModule& m : modules) {
            if (m.address == address) return false;
        }
        modules.push_back({address, n});
        return true;
    };
    std::string word;
    std::vector<std::string> words;
    // The added comma ends the last word, so no separate step is needed after the loop.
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
        // A range has no count of its own and takes the default; a word with a colon is read below
        // as one address.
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
      serialAsks_(modules_.size()),
      line_(port, clock_) {
    // Zero or less counts as 1: the first timeout already marks the module lost.
    options_.lostAfter = std::max(options_.lostAfter, 1);
    line_.setLine(options_.baud, options_.gap, options_.margin);
    // These callbacks hold this, so the scheduler must stay at its address while line_ can call
    // them. onTraffic and onEvent are looked up at each call and may be set after construction.
    line_.onRequest = [this](const Bytes& frame) {
        if (onTraffic) onTraffic(true, frame);
    };
    line_.onBytes = [this](const Bytes& bytes) {
        if (onTraffic) onTraffic(false, bytes);
    };
    line_.onMismatch = [this] { ++counters_[current_].mismatched; };
    line_.onSendDue = [this](Clock::time_point now) { next(now); };
    line_.onWaitOver = [this](Clock::time_point now) { conclude(now); };
    line_.onAnswer = [this](Clock::time_point now, const LineExchange::Answer& a, bool) {
        answered(now, a);
    };
    // A lost port takes precedence over the ending that stop asked for.
    line_.onClosed = [this] { end_ = line_.lost() ? BusEnd::PortLost : ending_; };
    line_.onEvent = [this] {
        if (onEvent) onEvent();
    };
}

LineScheduler::~LineScheduler() = default;

void LineScheduler::start() {
    // Only the idle phase can start; a second call changes nothing.
    if (line_.phase() != Phase::Idle) return;
    if (modules_.empty()) {
        line_.end();
        end_ = BusEnd::Stopped;
        return;
    }
    if (!port_.portOpen()) {
        line_.end();
        end_ = BusEnd::PortLost;
        problem_ = "the port is not open";
        return;
    }
    const auto now = clock_();
    line_.take();
    roundAt_ = now;
    // The first request waits one quiet time from now.
    const auto at = quietAfter(now);
    line_.pause(at, at);
    line_.advance(now);
}

void LineScheduler::tick() {
    line_.tick();
}

std::optional<LineScheduler::Clock::time_point> LineScheduler::wakeAt() const {
    return line_.wakeAt();
}

void LineScheduler::stop() {
    switch (line_.phase()) {
        case Phase::Idle:
            line_.end();
            end_ = BusEnd::Stopped;
            return;
        case Phase::Done:
        case Phase::Closing:
            return;
        case Phase::Gap:
        case Phase::Waiting:
            break;
    }
    // Set before the close, because onClosed reads it to report the end.
    ending_ = BusEnd::Stopped;
    line_.close(clock_());
}

// Only queues the positions; next sends them one by one. The range is cut to 1..24, so 0 to 30
// queues 1 to 24, and a position already waiting is not queued twice. A module index out of range
// throws.
void LineScheduler::readSerials(std::size_t module, int from, int to) {
    auto& asks = serialAsks_.at(module);
    from = std::max(from, 1);
    to = std::min(to, 24);
    for (int p = from; p <= to; ++p) {
        if (std::find(asks.begin(), asks.end(), p) == asks.end()) asks.push_back(p);
    }
}

// A gap given in the options replaces the one derived from the baud rate.
LineScheduler::Clock::time_point LineScheduler::quietAfter(Clock::time_point now) const {
    return now + (options_.gap ? *options_.gap : SilenceOf(options_.baud));
}

bool LineScheduler::due(std::size_t module, Clock::time_point now) const {
    return counters_[module].state != BusState::Lost || now >= retryAt_[module];
}

// The next due module of the round, or the start of the next round, or a wait until the first
// lost module may be asked again.
void LineScheduler::next(Clock::time_point now) {
    // A waiting serial-number read follows its module's register query, at most one per round, so
    // a long queue does not hold up the other modules. If the module is lost by then, the queue
    // stays for later.
    if (followUp_) {
        const std::size_t k = *followUp_;
        followUp_.reset();
        if (!serialAsks_[k].empty() && counters_[k].state != BusState::Lost) {
            current_ = k;
            askedPosition_ = serialAsks_[k].front();
            // Removed when sent, so a failed read is not repeated; onSerial then gets no number.
            serialAsks_[k].erase(serialAsks_[k].begin());
            const Bytes frame = SerialFrame(modules_[k], askedPosition_);
            ReplyShape shape = ReadSnReply(frame);
            sendFrame(now, frame, std::move(shape));
            return;
        }
    }
    // Goes round again only when the next round is due at once; otherwise it sends or pauses and
    // returns.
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
        // Rounds are spaced from start to start, and missed ones are not made up. With an interval
        // of 1 s and a start at 10.0, a round over at 10.4 waits until 11.0, while one over at
        // 11.3 is followed at once.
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
            // With every module lost, the round moves to the earliest retry, at which one module
            // is due again, so the loop cannot spin. The list is not empty here, as start ends at
            // once without modules.
            wake = *std::min_element(retryAt_.begin(), retryAt_.end());
            roundAt_ = std::max(roundAt_, wake);
        }
        if (roundAt_ > now) {
            line_.pause(roundAt_, roundAt_);
            return;
        }
    }
}

void LineScheduler::send(Clock::time_point now) {
    // Zero marks a register query; answered and conclude tell it from a serial-number read by
    // this.
    askedPosition_ = 0;
    const Bytes frame = QueryFrame(modules_[current_]);
    ReplyShape shape = QueryReply(frame);
    sendFrame(now, frame, std::move(shape));
}

void LineScheduler::sendFrame(Clock::time_point now, Bytes frame, ReplyShape shape) {
    if (line_.send(now, std::move(frame), std::move(shape))) ++counters_[current_].requests;
}

// An exception reply also proves that the module is alive: it clears the misses and the backoff
// and sets the module online, just as data does.
void LineScheduler::answered(Clock::time_point now, const LineExchange::Answer& a) {
    const Bytes& rx = a.bytes;
    BusCounters& c = counters_[current_];
    BusReply r;
    r.module = current_;
    r.address = modules_[current_].address;
    r.rtt = duration_cast<microseconds>(now - line_.sentAt());
    std::optional<std::uint64_t> serial;
    if (a.exception()) {
        ++c.exceptions;
        r.exception = rx[2];
    } else if (askedPosition_ > 0) {
        ++c.replies;
        std::uint64_t n = 0;
        // High byte first: six zero bytes followed by 01 02 give 258.
        for (std::size_t at = 3; at <= 10; ++at) n = n << 8 | rx[at];
        serial = n;
    } else {
        ++c.replies;
        for (int i = 0; i < modules_[current_].count; ++i) {
            // Values start after address, function and byte count, two bytes each, high byte
            // first. Sensor 3 (i = 2) lies at 7 and 8, and 09 C4 there gives 2500.
            const std::size_t at = 3 + 2 * static_cast<std::size_t>(i);
            r.values.push_back(static_cast<std::uint16_t>(rx[at] << 8 | rx[at + 1]));
        }
    }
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
    if (line_.phase() != Phase::Waiting) return;  // stopped or lost from the callback
    line_.pauseFrom(now);
}

void LineScheduler::conclude(Clock::time_point now) {
    // A last look at what has arrived, which may still hold an answer.
    if (auto a = line_.examine(true)) {
        answered(now, *a);
        return;
    }
    BusCounters& c = counters_[current_];
    line_.settle();
    // The pause is set before the callbacks below, so that a stop called from one of them is not
    // overwritten by it.
    line_.pauseAfterWait(now);
    if (askedPosition_ > 0) serialDone(std::nullopt);
    if (line_.damaged()) {
        ++c.damaged;  // something answered, but not whole: the module is there
        return;
    }
    ++c.timeouts;
    // misses stays at or above the limit while the module is lost, so each further timeout gets
    // past this line and sets a new retry time.
    if (++c.misses < options_.lostAfter) return;
    if (c.state == BusState::Lost) {
        // Doubles only when a retry fails too: from 5 s with a maximum of 60 s, the waits are 5,
        // 10, 20, 40, 60.
        backoff_[current_] = std::min(backoff_[current_] * 2, options_.backoffMax);
    }
    retryAt_[current_] = now + backoff_[current_];
    setState(current_, BusState::Lost);
}

void LineScheduler::serialDone(std::optional<std::uint64_t> serial) {
    const int position = askedPosition_;
    // Cleared before the callback, which gets the position from the local copy.
    askedPosition_ = 0;
    if (onSerial) onSerial(current_, position, serial);
}

void LineScheduler::setState(std::size_t module, BusState state) {
    // onState reports changes only, not every reply or timeout.
    if (counters_[module].state == state) return;
    counters_[module].state = state;
    if (onState) onState(module, state);
}

}  // namespace tq
