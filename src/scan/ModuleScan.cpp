#include "scan/ModuleScan.h"

#include <algorithm>
#include <cstdlib>

#include "app/FrmMain.h"
#include "app/Results.h"
#include "link/Crc.h"
#include "link/LineTiming.h"
#include "link/ModuleCommands.h"
#include "link/Numeric.h"

namespace tq {
namespace {

using std::chrono::microseconds;

std::string SettingsFor(std::int32_t baud) {
    return std::to_string(baud) + ",N,8,1";
}

}  // namespace

std::string TemperatureOf(std::uint16_t value) {
    const auto hundredths = RegisterHundredths(value);
    if (!hundredths) return "ERR";
    const int v = std::abs(*hundredths);
    std::string text =
        std::to_string(v / 100) + "." + std::to_string(v % 100 / 10) + std::to_string(v % 10);
    return *hundredths < 0 ? "-" + text : text;
}

std::string ModuleLine(const FoundModule& m) {
    return std::to_string(m.baud) + " " + std::to_string(m.address) + " " +
           (m.how == FoundBy::Broadcast ? "broadcast" : "query") +
           " sensors=" + (m.sensors ? std::to_string(*m.sensors) : "?") +
           " t1=" + (m.firstValue ? TemperatureOf(*m.firstValue) : "?");
}

std::string DamagedLine(const DamagedReply& d) {
    std::string text = "damaged reply at rate " + std::to_string(d.baud);
    if (d.address) text += " to the query of address " + std::to_string(*d.address);
    return text;
}

namespace {

// A whole number of at most 9 decimal digits from lo to hi; nullopt otherwise.
std::optional<long> Whole(const std::string& text, long lo, long hi) {
    if (text.size() > 9) return std::nullopt;
    const auto v = DigitsValue(text, static_cast<std::uint64_t>(hi));
    if (!v || static_cast<long>(*v) < lo) return std::nullopt;
    return static_cast<long>(*v);
}

std::vector<std::string> Items(const std::string& text) {
    std::vector<std::string> items;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        items.push_back(
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) return items;
        at = comma + 1;
    }
}

template <class T>
bool AddOnce(std::vector<T>& list, T v) {
    if (std::find(list.begin(), list.end(), v) != list.end()) return false;
    list.push_back(v);
    return true;
}

}  // namespace

std::optional<std::vector<std::int32_t>> ParseRateList(const std::string& text) {
    std::vector<std::int32_t> rates;
    for (const std::string& item : Items(text)) {
        const auto v = Whole(item, 1, 4'000'000);
        if (!v || !AddOnce(rates, static_cast<std::int32_t>(*v))) return std::nullopt;
    }
    return rates;
}

std::optional<std::vector<int>> ParseAddressList(const std::string& text) {
    constexpr long kHighest = 249;
    std::vector<int> addresses;
    for (const std::string& item : Items(text)) {
        const std::size_t dash = item.find('-');
        const auto lo = Whole(item.substr(0, dash), 0, kHighest);
        const auto hi = dash == std::string::npos ? lo : Whole(item.substr(dash + 1), 0, kHighest);
        if (!lo || !hi || *hi < *lo) return std::nullopt;
        for (long a = *lo; a <= *hi; ++a) {
            if (!AddOnce(addresses, static_cast<int>(a))) return std::nullopt;
        }
    }
    return addresses;
}

ModuleScan::ModuleScan(CommPort& port, ScanOptions options,
                       std::function<Clock::time_point()> clock)
    : port_(port), options_(std::move(options)), clock_(std::move(clock)) {
    if (options_.addresses.empty()) {
        for (int a = kScanFirstAddress; a <= kScanLastAddress; ++a) options_.addresses.push_back(a);
    }
}

ModuleScan::~ModuleScan() {
    giveBack();
}

ModuleScan::Clock::duration ModuleScan::charTime() const {
    return std::chrono::duration_cast<Clock::duration>(CharTime(options_.bauds[rate_]));
}

ModuleScan::Clock::duration ModuleScan::gap() const {
    return options_.gap ? *options_.gap : SilenceOf(options_.bauds[rate_]);
}

bool ModuleScan::known(int address) const {
    const std::int32_t baud = options_.bauds[rate_];
    auto here = [&](const FoundModule& m) { return m.baud == baud && m.address == address; };
    return std::any_of(pending_.begin(), pending_.end(), here) ||
           std::any_of(modules_.begin(), modules_.end(), here);
}

FoundModule* ModuleScan::pending(int address) {
    for (FoundModule& m : pending_) {
        if (m.address == address) return &m;
    }
    return nullptr;
}

void ModuleScan::start() {
    if (phase_ != Phase::Idle) return;
    const auto now = clock_();
    if (options_.bauds.empty()) {
        phase_ = Phase::Done;
        end_ = ScanEnd::Finished;
        return;
    }
    if (!port_.portOpen()) {
        phase_ = Phase::Done;
        end_ = ScanEnd::PortLost;
        problem_ = "the port is not open";
        return;
    }
    savedOnComm_ = port_.OnComm;
    savedThreshold_ = port_.rThreshold();
    port_.OnComm = [this] { onComm(); };
    holding_ = true;
    port_.setInputMode(1);
    port_.setInputLen(0);
    port_.setInBufferCount(0);
    port_.setRThreshold(1);  // every byte or burst raises an event
    rate_ = 0;
    enterRate(now);
    advance(now);
}

void ModuleScan::enterRate(Clock::time_point now) {
    while (rate_ < options_.bauds.size()) {
        if (port_.setSettings(SettingsFor(options_.bauds[rate_]))) break;
        refused_.push_back(std::to_string(options_.bauds[rate_]) + ": " + port_.lastError());
        ++rate_;
    }
    if (rate_ >= options_.bauds.size()) {
        rate_ = options_.bauds.size() - 1;  // charTime() and gap() stay defined
        finish(now, ScanEnd::Finished);
        return;
    }
    port_.setInBufferCount(0);
    steps_.assign(1, Step{Kind::Broadcast, 0});
    swept_ = 0;
    sweepTotal_ = 0;
    broadcastDone_ = false;
    request_.clear();
    answered_ = true;  // nothing under way: bytes before the broadcast belong to no request
    phase_ = Phase::Gap;
    sendAt_ = now + gap();
    gapLimit_ = sendAt_ + kBusyChars * charTime() + options_.margin;
}

void ModuleScan::tick() {
    advance(clock_());
}

std::optional<ModuleScan::Clock::time_point> ModuleScan::wakeAt() const {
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

ModuleScan::Clock::time_point ModuleScan::waitingDue() const {
    // Bytes still coming when the wait is over: until the line falls quiet, within a bound.
    if (lastByteAt_ > sentAt_)
        return std::min(std::max(deadline_, lastByteAt_ + gap()), busyLimit_);
    return deadline_;
}

void ModuleScan::cancel() {
    if (phase_ == Phase::Idle) {
        phase_ = Phase::Done;
        end_ = ScanEnd::Cancelled;
        return;
    }
    if (phase_ == Phase::Done || phase_ == Phase::Closing) return;
    finish(clock_(), ScanEnd::Cancelled);
}

void ModuleScan::advance(Clock::time_point now) {
    for (;;) {
        switch (phase_) {
            case Phase::Gap:
                if (now < sendAt_) return;
                nextStep(now);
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

void ModuleScan::onComm() {
    const auto now = clock_();
    const int event = port_.commEvent();
    if (event == comEventDeviceGone || !port_.portOpen()) {
        lose("the port went away: " + port_.lastError());
    } else if (event == comEvReceive) {
        const Bytes bytes = port_.input();
        if (!bytes.empty()) {
            if (onTraffic) onTraffic(false, bytes, command());
            stats_.wire += std::chrono::duration_cast<microseconds>(
                static_cast<long>(bytes.size()) * charTime());
            received(now, bytes);
        }
    } else if (phase_ == Phase::Waiting && !answered_) {
        damage_ = true;  // a framing error or the like: something was on the line
    }
    if (onEvent) onEvent();
}

void ModuleScan::received(Clock::time_point now, const Bytes& bytes) {
    lastByteAt_ = now;
    switch (phase_) {
        case Phase::Waiting: {
            rx_.append(bytes);
            if (auto reply = examine(false)) answer(now, *reply);
            break;
        }
        case Phase::Gap:
            // A late reply to the request before is still taken; anything else only keeps the
            // next request back until the line is quiet.
            if (!answered_ && step_.kind != Kind::Broadcast) {
                rx_.append(bytes);
                if (auto reply = examine(false)) {
                    answered_ = true;
                    effect(*reply);
                }
            }
            sendAt_ = std::min(std::max(sendAt_, now + gap()), gapLimit_);
            break;
        case Phase::Closing:
            closeAt_ = std::min(std::max(closeAt_, now + gap()), closeLimit_);
            break;
        case Phase::Idle:
        case Phase::Done:
            break;
    }
}

std::optional<Bytes> ModuleScan::examine(bool quiet) {
    using K = Verdict::Kind;
    for (;;) {
        const auto head = rx_.view();
        const Verdict v = Examine(head, request_, shape_, echoed_, quiet);
        const auto covered = head.first(v.length);
        switch (v.kind) {
            case K::Echo:
                echoed_ = true;
                break;
            case K::Mismatch:
                ++stats_.mismatched;
                break;
            case K::Noise:
            case K::Damaged:
                damage_ = true;
                break;
            case K::Reply:
            case K::Exception:
                if (step_.kind == Kind::Broadcast) {
                    // Either names the address of a device on the line (the first byte).
                    broadcastReplies_.emplace_back(covered.begin(), covered.end());
                    break;
                } else {
                    exception_ = v.kind == K::Exception;
                    Bytes reply(covered.begin(), covered.end());
                    rx_.consume(v.length);
                    return reply;
                }
            case K::NeedMore:
                return std::nullopt;
        }
        rx_.consume(v.length);
    }
}

void ModuleScan::answer(Clock::time_point now, const Bytes& reply) {
    if (step_.kind == Kind::Broadcast) return;
    answered_ = true;
    ++(exception_ ? stats_.exceptions : stats_.replies);
    effect(reply);
    phase_ = Phase::Gap;
    sendAt_ = now + gap();
    gapLimit_ = sendAt_ + kBusyChars * charTime() + options_.margin;
}

// What the answer to the request under way tells: a reply, or a Modbus exception (exception_),
// which tells only that a device is there.
void ModuleScan::effect(const Bytes& reply) {
    const std::int32_t baud = options_.bauds[rate_];
    const auto value = [&]() -> std::optional<std::uint16_t> {
        if (exception_) return std::nullopt;
        return static_cast<std::uint16_t>(reply[3] << 8 | reply[4]);
    };
    switch (step_.kind) {
        case Kind::Query: {
            const FoundModule m{baud, step_.address, FoundBy::Query, std::nullopt, value()};
            const auto d = details(m, false, false);
            steps_.insert(steps_.begin(), d.begin(), d.end());
            break;
        }
        case Kind::Search:
            if (FoundModule* m = pending(step_.address); m && !exception_) m->sensors = reply[3];
            break;
        case Kind::Temperature:
            if (FoundModule* m = pending(step_.address)) m->firstValue = value();
            break;
        case Kind::Broadcast:
        case Kind::Report:
            break;
    }
}

// A module answered: its sensors, and its first temperature when not read yet, come next.
std::vector<ModuleScan::Step> ModuleScan::details(const FoundModule& m, bool alone,
                                                  bool readTemperature) {
    pending_.push_back(m);
    std::vector<Step> d{Step{Kind::Search, m.address, alone}};
    if (readTemperature) d.push_back(Step{Kind::Temperature, m.address});
    d.push_back(Step{Kind::Report, m.address});
    return d;
}

void ModuleScan::conclude(Clock::time_point now) {
    // The wait that the rule asks for once the request is out (not the time it took).
    const auto requestTime = static_cast<long>(request_.size()) * charTime();
    stats_.waited += std::chrono::duration_cast<microseconds>(deadline_ - (sentAt_ + requestTime));
    std::optional<Bytes> reply = examine(true);
    const bool damaged = damage_ || !rx_.empty();
    const std::int32_t baud = options_.bauds[rate_];
    phase_ = Phase::Gap;
    sendAt_ = std::max(now, lastByteAt_ + gap());
    gapLimit_ = sendAt_ + kBusyChars * charTime() + options_.margin;
    if (step_.kind == Kind::Broadcast) {
        answered_ = true;
        broadcastDone_ = true;
        const bool refused = !broadcastReplies_.empty() && !damaged &&
                             std::all_of(broadcastReplies_.begin(), broadcastReplies_.end(),
                                         [](const Bytes& r) { return (r[1] & 0x80) != 0; });
        if (broadcastReplies_.empty() && !damaged) {
            ++stats_.timeouts;
        } else {
            ++(refused ? stats_.exceptions : stats_.replies);
        }
        const bool alone = broadcastReplies_.size() == 1 && !damaged;
        for (const Bytes& r : broadcastReplies_) {
            if (known(r[0])) continue;  // the same module heard twice
            const FoundModule m{baud, r[0], FoundBy::Broadcast, std::nullopt, std::nullopt};
            const auto d = details(m, alone, true);
            steps_.insert(steps_.end(), d.begin(), d.end());
        }
        // Several modules on the line: each address is asked on its own.
        if (options_.sweep || damaged || broadcastReplies_.size() > 1) {
            sweepTotal_ = static_cast<int>(options_.addresses.size());
            for (int a : options_.addresses) steps_.push_back(Step{Kind::Query, a});
        }
        // Reported once the sweep is planned, so that the progress seen then counts it.
        if (damaged) report(DamagedReply{baud, std::nullopt});
        return;
    }
    if (reply) {
        answered_ = true;
        ++(exception_ ? stats_.exceptions : stats_.replies);
        effect(*reply);
        return;
    }
    ++stats_.timeouts;
    if (damaged && step_.kind == Kind::Query) report(DamagedReply{baud, step_.address});
}

void ModuleScan::report(const DamagedReply& d) {
    damaged_.push_back(d);
    if (onDamaged) onDamaged(d);
}

void ModuleScan::nextStep(Clock::time_point now) {
    while (!steps_.empty()) {
        const Step step = steps_.front();
        steps_.pop_front();
        if (step.kind == Kind::Report) {
            const auto at =
                std::find_if(pending_.begin(), pending_.end(),
                             [&](const FoundModule& m) { return m.address == step.address; });
            if (at == pending_.end()) continue;
            const FoundModule m = *at;
            pending_.erase(at);
            modules_.push_back(m);
            if (onModule) onModule(m);
            if (options_.first) {
                finish(now, ScanEnd::First);
                return;
            }
            continue;
        }
        if (step.kind == Kind::Query && known(step.address)) {
            ++swept_;
            continue;
        }
        step_ = step;
        send(now);
        return;
    }
    ++rate_;
    enterRate(now);
}

void ModuleScan::send(Clock::time_point now) {
    if (step_.kind == Kind::Report) return;
    // The read-address broadcast, a query of the first register, or the search of all modules
    // (FA) or of one on a line of several.
    RequestValues values;
    values.address = static_cast<std::uint8_t>(step_.address);
    if (step_.kind == Kind::Search && !step_.toAll) values.anyModule = values.address;
    const CommandRow& row = RowOf(stepCommand());
    request_ = RequestFrame(row.command, values);
    shape_ = row.reply(request_);
    if (step_.kind == Kind::Query) ++swept_;
    rx_.clear();
    echoed_ = false;
    damage_ = false;
    exception_ = false;
    answered_ = false;
    broadcastReplies_.clear();
    port_.setInBufferCount(0);
    if (onTraffic) onTraffic(true, request_, command());
    if (!port_.output(request_)) {
        lose("the port refused to write: " + port_.lastError());
        return;
    }
    ++stats_.requests;
    const auto c = charTime();
    stats_.wire +=
        std::chrono::duration_cast<microseconds>(static_cast<long>(request_.size()) * c + gap());
    sentAt_ = now;
    lastByteAt_ = Clock::time_point{};
    const auto window =
        ReplyWindow(request_.size(), shape_.length, options_.bauds[rate_], options_.margin);
    deadline_ = now + window;
    busyLimit_ = deadline_ + window;
    phase_ = Phase::Waiting;
}

void ModuleScan::finish(Clock::time_point now, ScanEnd end) {
    ending_ = end;
    // The reply to a request under way may still come: it must not reach the port's owner.
    closeAt_ = phase_ == Phase::Waiting && !answered_ ? std::max(now, waitingDue()) : now;
    if (lastByteAt_ > sentAt_) closeAt_ = std::max(closeAt_, lastByteAt_ + gap());
    closeLimit_ = closeAt_ + kBusyChars * charTime() + options_.margin;
    phase_ = Phase::Closing;
}

void ModuleScan::lose(const std::string& why) {
    if (phase_ == Phase::Done) return;
    problem_ = why;
    ending_ = ScanEnd::PortLost;
    // The port is given back at the next tick, not inside its own event.
    closeAt_ = closeLimit_ = clock_();
    phase_ = Phase::Closing;
}

void ModuleScan::giveBack() {
    if (!holding_) return;
    holding_ = false;
    if (port_.portOpen()) {
        port_.setInBufferCount(0);
        if (!options_.restoreSettings.empty()) port_.setSettings(options_.restoreSettings);
    }
    port_.setRThreshold(savedThreshold_);
    port_.OnComm = savedOnComm_;
}

ModuleCommand ModuleScan::stepCommand() const {
    switch (step_.kind) {
        case Kind::Broadcast:
            return ModuleCommand::ReadAddress;
        case Kind::Search:
            return ModuleCommand::Search;
        case Kind::Query:
        case Kind::Temperature:
        case Kind::Report:
            break;
    }
    return ModuleCommand::RegisterQuery;
}

std::int16_t ModuleScan::command() const {
    return RowOf(stepCommand()).code;
}

ScanProgress ModuleScan::progress() const {
    ScanProgress p;
    p.rateCount = static_cast<int>(options_.bauds.size());
    p.rateIndex = finished() ? p.rateCount : static_cast<int>(rate_);
    p.baud =
        options_.bauds.empty() ? 0 : options_.bauds[std::min(rate_, options_.bauds.size() - 1)];
    p.address = step_.kind == Kind::Broadcast ? 0 : step_.address;
    p.swept = swept_;
    p.sweepTotal = sweepTotal_;
    p.found = static_cast<int>(modules_.size());
    if (p.rateCount == 0 || finished()) {
        p.fraction = 1;
        return p;
    }
    double within = 0;
    if (broadcastDone_) {
        within = sweepTotal_ > 0 ? (1.0 + swept_) / (1.0 + sweepTotal_) : 1.0;
    }
    p.fraction = std::min(1.0, (p.rateIndex + within) / p.rateCount);
    return p;
}

}  // namespace tq
