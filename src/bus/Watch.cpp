/*
 * Holds the latest reading of each sensor of the watched modules and turns readings beyond their
 * limits, and modules that fall silent, into alarms. Replies store values, while a lost module or
 * the passing of time makes them stale; both reply() and tick() then have each sensor evaluated
 * against the limits of its setup. An alarm goes into the active list when raised, moves to a
 * bounded list when cleared, and each change is reported through onAlarm. The caller supplies the
 * time: the steady clock measures ages and delays, the wall clock dates the alarms. The last
 * functions write an alarm event as a CSV row.
 */
#include "bus/Watch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Results.h"
#include "link/JournalLine.h"

namespace tq {

const char* ValueStateName(ValueState state) {
    switch (state) {
        case ValueState::NoValue:
            return "no value";
        case ValueState::Valid:
            return "valid";
        case ValueState::SensorFault:
            return "sensor fault";
        case ValueState::Stale:
            return "stale";
        case ValueState::OutOfRange:
            return "out of range";
    }
    return "";
}

// These names, like those of AlarmChangeName(), are written into the CSV rows, so a new wording
// changes what readers of those files find.
const char* AlarmKindName(AlarmKind kind) {
    switch (kind) {
        case AlarmKind::High:
            return "high";
        case AlarmKind::Low:
            return "low";
        case AlarmKind::CommLost:
            return "communication lost";
    }
    return "";
}

const char* AlarmChangeName(AlarmChange change) {
    switch (change) {
        case AlarmChange::Raised:
            return "raised";
        case AlarmChange::Acknowledged:
            return "acknowledged";
        case AlarmChange::Cleared:
            return "cleared";
    }
    return "";
}

// bind() keeps pointers into sensors_, so its entries must stay in place as long as a sensor is
// bound to them.
Watch::Watch(WatchOptions options, SensorFile sensors)
    : options_(options), sensors_(std::move(sensors)) {}

// The index returned is the module number the other calls expect. sensors and alarms get the same
// size because evaluate() uses one index for both; a count outside 0..24 is clamped.
std::size_t Watch::addModule(int address, int count) {
    Module m;
    m.address = address;
    m.sensors.resize(static_cast<std::size_t>(std::clamp(count, 0, 24)));
    m.alarms.resize(m.sensors.size());
    modules_.push_back(std::move(m));
    return modules_.size() - 1;
}

std::string Watch::label(std::size_t module, int position) const {
    const auto& sensors = modules_.at(module).sensors;
    if (position >= 1 && static_cast<std::size_t>(position) <= sensors.size()) {
        const SensorSetup* s = sensors[static_cast<std::size_t>(position) - 1].setup;
        if (s && !s->label.empty()) return s->label;
    }
    // A sensor without a label is named by its place: position 7 gives "7#".
    return std::to_string(position) + "#";
}

void Watch::bind(std::size_t module, int position, std::uint64_t serial) {
    auto& sensors = modules_.at(module).sensors;
    if (position < 1 || static_cast<std::size_t>(position) > sensors.size()) return;
    SensorReading& r = sensors[static_cast<std::size_t>(position) - 1];
    r.serial = serial;
    r.setup = sensors_.find(serial);
    // A value that came before the serial number was known is calibrated now, so the next
    // evaluation does not compare an uncalibrated value with this sensor's limits.
    if (r.raw) r.calibrated = r.setup ? r.setup->calibrated(*r.raw) : *r.raw;
}

// Values beyond the module's sensors are ignored, and sensors beyond the values keep their
// reading. The lost mark is left alone: until back() is called, the next tick() makes the values
// stale again.
void Watch::reply(std::size_t module, const std::vector<std::uint16_t>& values, const Stamp& now) {
    Module& m = modules_.at(module);
    m.lastReply = now.steady;
    m.replied = true;
    for (std::size_t i = 0; i < values.size() && i < m.sensors.size(); ++i) {
        SensorReading& r = m.sensors[i];
        r.at = now.steady;
        const auto hundredths = RegisterHundredths(values[i]);
        if (!hundredths) {
            r.raw.reset();
            r.calibrated.reset();
            r.state = ValueState::SensorFault;
        } else {
            // The register value counts hundredths of a degree: 2150 becomes 21.5.
            r.raw = *hundredths / 100.0;
            r.calibrated = r.setup ? r.setup->calibrated(*r.raw) : *r.raw;
            const SensorSetup* s = r.setup;
            const bool outside = s && ((s->rangeLow && *r.calibrated < *s->rangeLow) ||
                                       (s->rangeHigh && *r.calibrated > *s->rangeHigh));
            r.state = outside ? ValueState::OutOfRange : ValueState::Valid;
        }
        evaluate(module, static_cast<int>(i) + 1, now);
    }
}

// Repeated calls do nothing until back(), so one outage raises one alarm. It carries position 0,
// which stands for the module itself, and its id is kept for back() to clear.
void Watch::lost(std::size_t module, const Stamp& now) {
    Module& m = modules_.at(module);
    if (m.lost) return;
    m.lost = true;
    for (SensorReading& r : m.sensors) {
        // A sensor that has given no reading yet has nothing to grow stale and keeps NoValue.
        if (r.state != ValueState::NoValue) r.state = ValueState::Stale;
    }
    m.commId = raise(module, 0, AlarmKind::CommLost, std::nullopt, std::nullopt, now);
}

// Ends the alarm only; the readings stay stale until a reply() replaces them.
void Watch::back(std::size_t module, const Stamp& now) {
    Module& m = modules_.at(module);
    if (!m.lost) return;
    m.lost = false;
    clear(m.commId, now);
    m.commId = 0;
}

void Watch::tick(const Stamp& now) {
    for (std::size_t k = 0; k < modules_.size(); ++k) {
        Module& m = modules_[k];
        // lastReply means nothing before the first reply, hence the check of replied.
        const bool stale = m.lost || (m.replied && now.steady - m.lastReply >= options_.staleAfter);
        for (std::size_t i = 0; i < m.sensors.size(); ++i) {
            SensorReading& r = m.sensors[i];
            if (stale && r.state != ValueState::NoValue) r.state = ValueState::Stale;
            // Evaluated here as well, so that an alarm delay can run out between two replies.
            evaluate(k, static_cast<int>(i) + 1, now);
        }
    }
}

// The limits of one sensor against its present value. A value that is not fresh (no value,
// fault, stale) neither raises nor clears an alarm: it tells nothing of the temperature.
void Watch::evaluate(std::size_t module, int position, const Stamp& now) {
    Module& m = modules_[module];
    const SensorReading& r = m.sensors[static_cast<std::size_t>(position) - 1];
    SensorAlarms& a = m.alarms[static_cast<std::size_t>(position) - 1];
    const SensorSetup* s = r.setup;
    const bool fresh = r.state == ValueState::Valid || r.state == ValueState::OutOfRange;
    if (!s || !fresh || !r.calibrated) {
        // A gap restarts the delay: with delay=10, eight seconds beyond the limit followed by a
        // fault need ten full seconds again afterwards. An alarm already raised stays active.
        a.high.waiting = a.low.waiting = false;
        return;
    }
    const double v = *r.calibrated;
    // Between the two levels nothing changes: with high=80 and hysteresis=1 the alarm needs more
    // than 80 and clears at 79 or less, so 79.5 keeps it as it is. The low limit mirrors this,
    // clearing at the limit plus the hysteresis.
    if (s->high) {
        limit(module, position, AlarmKind::High, v > *s->high, v <= *s->high - s->hysteresis,
              a.high, a.highId, s->delaySeconds, now);
    }
    if (s->low) {
        limit(module, position, AlarmKind::Low, v < *s->low, v >= *s->low + s->hysteresis, a.low,
              a.lowId, s->delaySeconds, now);
    }
}

void Watch::limit(std::size_t module, int position, AlarmKind kind, bool beyond, bool within,
                  Pending& pending, long& id, double delay, const Stamp& now) {
    // An id other than 0 means the alarm is active, and then only a value back within the limit
    // matters. id and pending refer to the sensor's own entry, so changes made here last until the
    // next evaluation.
    if (id != 0) {
        if (within) {
            clear(id, now);
            id = 0;
        }
        return;
    }
    if (!beyond) {
        pending.waiting = false;
        return;
    }
    // The delay runs from the first evaluation beyond the limit, and one value back at the limit
    // or inside it starts it anew. With delay 0 the alarm is raised in this same call.
    if (!pending.waiting) {
        pending.waiting = true;
        pending.since = now.steady;
    }
    const auto needed = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(delay));
    if (now.steady - pending.since < needed) return;
    pending.waiting = false;
    const SensorReading& r = modules_[module].sensors[static_cast<std::size_t>(position) - 1];
    const SensorSetup* s = r.setup;
    // The alarm records the value at the end of the delay, not the one that started it. s cannot
    // be null, as evaluate() returns early without a setup.
    id = raise(module, position, kind, r.calibrated, kind == AlarmKind::High ? s->high : s->low,
               now);
}

// Callers store the id and take 0 as "no alarm", so nextId_ must start above 0. The alarm is
// listed before it is announced, so a handler that calls alarms() finds it there.
long Watch::raise(std::size_t module, int position, AlarmKind kind, std::optional<double> value,
                  std::optional<double> limit, const Stamp& now) {
    Alarm a;
    a.id = nextId_++;
    a.module = module;
    a.address = modules_[module].address;
    a.position = position;
    a.kind = kind;
    a.value = value;
    a.limit = limit;
    a.raised = now.wall;
    active_.push_back(a);
    announce(AlarmChange::Raised, a, now);
    return a.id;
}

void Watch::clear(long id, const Stamp& now) {
    const auto it =
        std::find_if(active_.begin(), active_.end(), [id](const Alarm& a) { return a.id == id; });
    if (it == active_.end()) return;
    // Copied first, because erasing invalidates the iterator. An alarm clears whether or not it
    // was acknowledged.
    Alarm a = *it;
    active_.erase(it);
    a.cleared = now.wall;
    // Newest first, so the oldest drop off the back once more than clearedKept are held. With
    // clearedKept at 0 nothing is kept, but the change is still announced.
    cleared_.push_front(a);
    while (cleared_.size() > options_.clearedKept) cleared_.pop_back();
    announce(AlarmChange::Cleared, a, now);
}

// The alarm stays active. False means the id is unknown, already cleared or already acknowledged.
// Returning right after announce() also keeps the loop off active_ once the handler has run.
bool Watch::acknowledge(long id, const Stamp& now) {
    for (Alarm& a : active_) {
        if (a.id == id && !a.acknowledged) {
            a.acknowledged = now.wall;
            announce(AlarmChange::Acknowledged, a, now);
            return true;
        }
    }
    return false;
}

// Active alarms in the order they were raised, then the cleared ones from the latest back.
std::vector<Alarm> Watch::alarms() const {
    std::vector<Alarm> all(active_.begin(), active_.end());
    all.insert(all.end(), cleared_.begin(), cleared_.end());
    return all;
}

std::size_t Watch::activeCount() const {
    return active_.size();
}

void Watch::announce(AlarmChange change, const Alarm& a, const Stamp& now) {
    if (!onAlarm) return;
    AlarmEvent e;
    e.change = change;
    e.alarm = a;
    e.at = now.wall;
    // The label is looked up at the moment of the change, so rows of one alarm can differ if a
    // sensor was bound in between.
    e.label = a.position == 0 ? "module " + std::to_string(a.address) : label(a.module, a.position);
    onAlarm(e);
}

std::string AlarmCsvHeader() {
    // The columns must keep the order in which AlarmCsvRow() writes them.
    return "utc,change,kind,port,address,position,label,value,limit,raised,id\n";
}

std::string AlarmCsvRow(const AlarmEvent& e, const std::string& port) {
    const auto utc = [](std::chrono::system_clock::time_point t) {
        return UtcMillisText(
            std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
    };
    // Quotes a field only where a comma, quote or line break would break the row, and doubles the
    // quotes inside: Tank "A" becomes "Tank ""A""".
    const auto field = [](const std::string& text) {
        if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
        std::string out = "\"";
        for (const char c : text) {
            if (c == '"') out += '"';
            out += c;
        }
        return out + "\"";
    };
    // A missing value leaves its column empty, as for a lost module, which has neither value nor
    // limit.
    const auto degrees = [](const std::optional<double>& v) {
        if (!v || !std::isfinite(*v)) return std::string();
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", *v);
        return std::string(text);
    };
    const Alarm& a = e.alarm;
    // The first column is the time of this change and "raised" that of the alarm's beginning; the
    // id ties together the rows of one alarm.
    return utc(e.at) + "," + AlarmChangeName(e.change) + "," + AlarmKindName(a.kind) + "," +
           field(port) + "," + std::to_string(a.address) + "," + std::to_string(a.position) + "," +
           field(e.label) + "," + degrees(a.value) + "," + degrees(a.limit) + "," + utc(a.raised) +
           "," + std::to_string(a.id) + "\n";
}

}  // namespace tq
