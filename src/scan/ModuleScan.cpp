/*
 * Runs a scan as a queue of steps that the callbacks of line_ drive. enterRate() sets a rate and
 * queues the broadcast; when the silence is over, nextStep() takes steps off the queue until one
 * of them sends a request. Answers come in through answer(), or through conclude() when the wait
 * runs out, and both hand the reply to effect(), which fills in the module being read and may
 * queue more steps. A module stays in pending_ until its Report step moves it to modules_, and an
 * empty queue leads to the next rate. finish() only begins the closing; end_ is set once the line
 * has closed.
 */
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

// The sign is put on apart from the digits because the whole part alone can lose it: -5 hundredths
// has a whole part of 0, and still comes out as "-0.05".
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
    // The length counts leading zeros too, so "0000000001" is refused although its value is 1.
    if (text.size() > 9) return std::nullopt;
    const auto v = DigitsValue(text, static_cast<std::uint64_t>(hi));
    if (!v || static_cast<long>(*v) < lo) return std::nullopt;
    return static_cast<long>(*v);
}

// Empty items are kept: "9600," gives "9600" and "", and an empty text gives one empty item, so
// the parsers get to judge a stray comma instead of missing it.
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

// False means that the value was there already and the list is unchanged; both parsers then refuse
// the whole text.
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
        // Without a dash, substr(0, npos) is the whole item and hi repeats lo, so "200" runs as
        // the range 200 to 200. "5-3" is refused as reversed, and "1-5,3" because 3 is already in
        // the list.
        const auto lo = Whole(item.substr(0, dash), 0, kHighest);
        const auto hi = dash == std::string::npos ? lo : Whole(item.substr(dash + 1), 0, kHighest);
        if (!lo || !hi || *hi < *lo) return std::nullopt;
        for (long a = *lo; a <= *hi; ++a) {
            if (!AddOnce(addresses, static_cast<int>(a))) return std::nullopt;
        }
    }
    return addresses;
}

// line_ is built from clock_, so clock_ must stay declared before line_ in the class: members are
// initialised in the order of declaration. The callbacks capture this, which ties them to this one
// object and is a reason why it cannot be copied.
ModuleScan::ModuleScan(CommPort& port, ScanOptions options,
                       std::function<Clock::time_point()> clock)
    : port_(port), options_(std::move(options)), clock_(std::move(clock)), line_(port, clock_) {
    if (options_.addresses.empty()) {
        for (int a = kScanFirstAddress; a <= kScanLastAddress; ++a) options_.addresses.push_back(a);
    }
    line_.setRestoreSettings(options_.restoreSettings);
    line_.onRequest = [this](const Bytes& frame) {
        if (onTraffic) onTraffic(true, frame, command());
    };
    line_.onBytes = [this](const Bytes& bytes) {
        if (onTraffic) onTraffic(false, bytes, command());
        stats_.wire +=
            std::chrono::duration_cast<microseconds>(static_cast<long>(bytes.size()) * charTime());
    };
    line_.onMismatch = [this] { ++stats_.mismatched; };
    line_.onSendDue = [this](Clock::time_point now) { nextStep(now); };
    line_.onWaitOver = [this](Clock::time_point now) { conclude(now); };
    line_.onAnswer = [this](Clock::time_point now, const LineExchange::Answer& a, bool late) {
        answer(now, a, late);
    };
    // A lost port outranks the ending that finish() noted. Until this runs, a scan that is closing
    // still counts as running.
    line_.onClosed = [this] { end_ = line_.lost() ? ScanEnd::PortLost : ending_; };
    line_.onEvent = [this] {
        if (onEvent) onEvent();
    };
}

ModuleScan::~ModuleScan() = default;

// Needs rate_ to be a valid index. start() turns away an empty rate list, and enterRate() steps
// back to the last rate when none is left.
ModuleScan::Clock::duration ModuleScan::charTime() const {
    return std::chrono::duration_cast<Clock::duration>(CharTime(options_.bauds[rate_]));
}

ModuleScan::Clock::duration ModuleScan::gap() const {
    return options_.gap ? *options_.gap : SilenceOf(options_.bauds[rate_]);
}

// Both lists are searched because a module moves from pending_ to modules_ when it is reported.
// The rate is compared too, so the same address heard at another rate is a find of its own.
bool ModuleScan::known(int address) const {
    const std::int32_t baud = options_.bauds[rate_];
    auto here = [&](const FoundModule& m) { return m.baud == baud && m.address == address; };
    return std::any_of(pending_.begin(), pending_.end(), here) ||
           std::any_of(modules_.begin(), modules_.end(), here);
}

// The address is enough here: each entry has a Report step queued behind it and the rate changes
// only when the queue is empty, so the entries are all of one rate. The pointer is good only until
// pending_ next grows or shrinks.
FoundModule* ModuleScan::pending(int address) {
    for (FoundModule& m : pending_) {
        if (m.address == address) return &m;
    }
    return nullptr;
}

void ModuleScan::start() {
    if (line_.phase() != Phase::Idle) return;
    const auto now = clock_();
    // Ended here because the code further on indexes the rate list without checking that it has
    // entries.
    if (options_.bauds.empty()) {
        line_.end();
        end_ = ScanEnd::Finished;
        return;
    }
    if (!port_.portOpen()) {
        line_.end();
        end_ = ScanEnd::PortLost;
        problem_ = "the port is not open";
        return;
    }
    line_.take();
    rate_ = 0;
    enterRate(now);
    line_.advance(now);
}

// Refused rates are noted and passed over: if 19200 is refused in 9600, 19200, 38400, the scan
// goes from index 0 to index 2. When no rate is left the scan finishes, which is also how it ends
// after the last rate.
void ModuleScan::enterRate(Clock::time_point now) {
    while (rate_ < options_.bauds.size()) {
        if (port_.setSettings(SettingsFor(options_.bauds[rate_]))) break;
        refused_.push_back(std::to_string(options_.bauds[rate_]) + ": " + port_.lastError());
        ++rate_;
    }
    if (rate_ >= options_.bauds.size()) {
        rate_ = options_.bauds.size() - 1;  // charTime() and gap() stay defined
        line_.setLine(options_.bauds[rate_], options_.gap, options_.margin);
        finish(now, ScanEnd::Finished);
        return;
    }
    line_.setLine(options_.bauds[rate_], options_.gap, options_.margin);
    port_.setInBufferCount(0);
    // Only the broadcast is queued; conclude() adds the rest once it is known who answered.
    steps_.assign(1, Step{Kind::Broadcast, 0});
    swept_ = 0;
    sweepTotal_ = 0;
    broadcastDone_ = false;
    line_.settle();  // nothing under way: bytes before the broadcast belong to no request
    line_.pauseFrom(now);
}

void ModuleScan::tick() {
    line_.tick();
}

std::optional<ModuleScan::Clock::time_point> ModuleScan::wakeAt() const {
    return line_.wakeAt();
}

// Before the start there is nothing to close, so the scan ends at once. Later the ending goes
// through finish(), and a call during the closing is ignored, so that the ending already noted is
// kept.
void ModuleScan::cancel() {
    if (line_.phase() == Phase::Idle) {
        line_.end();
        end_ = ScanEnd::Cancelled;
        return;
    }
    if (line_.phase() == Phase::Done || line_.phase() == Phase::Closing) return;
    finish(clock_(), ScanEnd::Cancelled);
}

void ModuleScan::answer(Clock::time_point now, const LineExchange::Answer& a, bool late) {
    // Set before effect(), which reads it to decide whether the reply holds a value.
    exception_ = a.exception();
    if (late) {
        // A late reply to the request before: what it tells is taken, the silence runs on.
        effect(a.bytes);
        return;
    }
    ++(exception_ ? stats_.exceptions : stats_.replies);
    effect(a.bytes);
    line_.pauseFrom(now);
}

// What the answer to the request under way tells: a reply, or a Modbus exception (exception_),
// which tells only that a device is there.
void ModuleScan::effect(const Bytes& reply) {
    const std::int32_t baud = options_.bauds[rate_];
    const auto value = [&]() -> std::optional<std::uint16_t> {
        // A Modbus exception frame has only a code after the function byte, so bytes 3 and 4 are
        // its checksum and would pass for a temperature.
        if (exception_) return std::nullopt;
        // The register comes high byte first, after address, function and byte count: 0x08 and
        // 0xB7 give 0x08B7, which is 2231.
        return static_cast<std::uint16_t>(reply[3] << 8 | reply[4]);
    };
    switch (step_.kind) {
        case Kind::Query: {
            const FoundModule m{baud, step_.address, FoundBy::Query, std::nullopt, value()};
            // The answer to the query already holds the first temperature, so only the search is
            // left. The steps go to the front of the queue: with the query of 8 next, it becomes
            // search 7, report 7, query 8, and the module is reported before the sweep goes on.
            const auto d = details(m, false, false);
            steps_.insert(steps_.begin(), d.begin(), d.end());
            break;
        }
        case Kind::Search:
            // After an exception the number of sensors stays unset, which ModuleLine() shows as
            // "?".
            if (FoundModule* m = pending(step_.address); m && !exception_) m->sensors = reply[3];
            break;
        case Kind::Temperature:
            if (FoundModule* m = pending(step_.address)) m->firstValue = value();
            break;
        // Nothing to do here: conclude() handles the broadcast replies together, once the wait is
        // over.
        case Kind::Broadcast:
        case Kind::Report:
            break;
    }
}

// A module answered: its sensors, and its first temperature when not read yet, come next.
std::vector<ModuleScan::Step> ModuleScan::details(const FoundModule& m, bool alone,
                                                  bool readTemperature) {
    // Entered before its steps run, so that known() finds it at once and a second broadcast reply
    // from the same address is skipped.
    pending_.push_back(m);
    std::vector<Step> d{Step{Kind::Search, m.address, alone}};
    if (readTemperature) d.push_back(Step{Kind::Temperature, m.address});
    d.push_back(Step{Kind::Report, m.address});
    return d;
}

void ModuleScan::conclude(Clock::time_point now) {
    // The wait that the rule asks for once the request is out (not the time it took).
    const auto requestTime = static_cast<long>(line_.request().size()) * charTime();
    stats_.waited +=
        std::chrono::duration_cast<microseconds>(line_.deadline() - (line_.sentAt() + requestTime));
    const std::optional<LineExchange::Answer> reply = line_.examine(true);
    const bool damaged = line_.damaged();
    const std::int32_t baud = options_.bauds[rate_];
    line_.pauseAfterWait(now);
    if (step_.kind == Kind::Broadcast) {
        line_.settle();
        const std::vector<Bytes>& replies = line_.gathered();
        broadcastDone_ = true;
        // Bit 0x80 of the function byte marks an exception. The broadcast counts as refused only
        // if every reply has it; a mix counts as a reply, and so does damage without one whole
        // frame.
        const bool refused = !replies.empty() && !damaged &&
                             std::all_of(replies.begin(), replies.end(),
                                         [](const Bytes& r) { return (r[1] & 0x80) != 0; });
        if (replies.empty() && !damaged) {
            ++stats_.timeouts;
        } else {
            ++(refused ? stats_.exceptions : stats_.replies);
        }
        const bool alone = replies.size() == 1 && !damaged;
        for (const Bytes& r : replies) {
            if (known(r[0])) continue;  // the same module heard twice
            const FoundModule m{baud, r[0], FoundBy::Broadcast, std::nullopt, std::nullopt};
            const auto d = details(m, alone, true);
            // These steps go in ahead of the sweep added below, so the modules heard are read
            // first and the sweep then passes over their addresses.
            steps_.insert(steps_.end(), d.begin(), d.end());
        }
        // Several modules on the line: each address is asked on its own.
        if (options_.sweep || damaged || replies.size() > 1) {
            sweepTotal_ = static_cast<int>(options_.addresses.size());
            for (int a : options_.addresses) steps_.push_back(Step{Kind::Query, a});
        }
        // Reported once the sweep is planned, so that the progress seen then counts it.
        if (damaged) report(DamagedReply{baud, std::nullopt});
        return;
    }
    // A reply found only when the wait ends is counted and used as in answer(), but no new pause
    // is started, since pauseAfterWait() has already been called.
    if (reply) {
        exception_ = reply->exception();
        ++(exception_ ? stats_.exceptions : stats_.replies);
        effect(reply->bytes);
        return;
    }
    ++stats_.timeouts;
    // Damage in a search or temperature reply is not reported: the module is known already and
    // just keeps that field unset.
    if (damaged && step_.kind == Kind::Query) report(DamagedReply{baud, step_.address});
}

void ModuleScan::report(const DamagedReply& d) {
    damaged_.push_back(d);
    if (onDamaged) onDamaged(d);
}

// Report steps and queries of known addresses send nothing, so the loop goes on until a request is
// sent, the scan finishes or the queue is empty.
void ModuleScan::nextStep(Clock::time_point now) {
    while (!steps_.empty()) {
        const Step step = steps_.front();
        steps_.pop_front();
        if (step.kind == Kind::Report) {
            const auto at =
                std::find_if(pending_.begin(), pending_.end(),
                             [&](const FoundModule& m) { return m.address == step.address; });
            if (at == pending_.end()) continue;
            // Copied because erase() would leave a reference into pending_ dangling. The module is
            // in modules_ before onModule runs, so the callback already sees it there.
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
            // Counted although nothing is sent: sweepTotal_ includes the known addresses, and
            // swept_ could not reach it otherwise.
            ++swept_;
            continue;
        }
        // Kept after the request has gone out, because effect(), command() and progress() all read
        // it to tell what the line is busy with.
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
    Bytes request = RequestFrame(row.command, values);
    // The shape is worked out from the request, so it must be taken before the frame is moved into
    // line_.send().
    ReplyShape shape = row.reply(request);
    if (step_.kind == Kind::Query) ++swept_;
    exception_ = false;
    // Every module on the line answers the broadcast: each answer is kept until the wait ends.
    if (!line_.send(now, std::move(request), std::move(shape), step_.kind == Kind::Broadcast))
        return;
    ++stats_.requests;
    // Each request is charged its own bytes and one silence: 8 bytes with a gap of 3.5 characters
    // come to 11.5 character times. The received bytes are added in onBytes.
    stats_.wire += std::chrono::duration_cast<microseconds>(
        static_cast<long>(line_.request().size()) * charTime() + gap());
}

void ModuleScan::finish(Clock::time_point now, ScanEnd end) {
    // Noted before close(), because onClosed takes the final result from it.
    ending_ = end;
    line_.close(now);
}

ModuleCommand ModuleScan::stepCommand() const {
    switch (step_.kind) {
        case Kind::Broadcast:
            return ModuleCommand::ReadAddress;
        case Kind::Search:
            return ModuleCommand::Search;
        // A query and a temperature reading are the same request, which is why effect() can read
        // both replies with the same value().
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
    // Returns before the division by rateCount. A cancelled scan or a lost port also shows 1,
    // since the fraction tells that the scan is over and not how much was covered.
    if (p.rateCount == 0 || finished()) {
        p.fraction = 1;
        return p;
    }
    double within = 0;
    if (broadcastDone_) {
        // The broadcast counts as one more step beside the addresses. With 3 rates, at the second
        // one with 123 of 247 addresses swept, this is 124 / 248 = 0.5, and the whole is (1 + 0.5)
        // / 3 = 0.5. Without a sweep the rate counts as done right after its broadcast, even while
        // modules are still being read.
        within = sweepTotal_ > 0 ? (1.0 + swept_) / (1.0 + sweepTotal_) : 1.0;
    }
    p.fraction = std::min(1.0, (p.rateIndex + within) / p.rateCount);
    return p;
}

}  // namespace tq
