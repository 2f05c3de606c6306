#pragma once
// What the modules of a line say, as a technician watches it: every sensor's value with its
// state (valid, sensor fault, stale, out of range), its label and calibration from the sensor
// file once its position is bound to a serial number, and the alarms: a sensor's high and low
// limits (with hysteresis and an on-delay) and a module's communication lost.
//
// The watch is fed by the line scheduler (or the window): each decoded reply, each module lost
// or back, and a tick for what time alone changes (stale values, on-delays). It keeps no clock
// of its own: every call carries the time (a steady one for delays, the wall clock for the
// events' times), so that tests drive it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bus/SensorFile.h"

namespace tq {

struct Stamp {
    std::chrono::steady_clock::time_point steady{};
    std::chrono::system_clock::time_point wall{};
};

enum class ValueState { NoValue, Valid, SensorFault, Stale, OutOfRange };

// "no value", "valid", "sensor fault", "stale", "out of range".
const char* ValueStateName(ValueState state);

struct SensorReading {
    std::optional<double> raw;         // degrees C as the module gave it; nullopt: none or fault
    std::optional<double> calibrated;  // raw through the sensor's calibration
    ValueState state = ValueState::NoValue;
    std::optional<std::uint64_t> serial;         // the sensor at this position, once read
    const SensorSetup* setup = nullptr;          // its line of the sensor file, if any
    std::chrono::steady_clock::time_point at{};  // the last reply that carried it
};

enum class AlarmKind { High, Low, CommLost };
const char* AlarmKindName(AlarmKind kind);  // "high", "low", "communication lost"

enum class AlarmChange { Raised, Acknowledged, Cleared };
const char* AlarmChangeName(AlarmChange change);  // "raised", "acknowledged", "cleared"

struct Alarm {
    long id = 0;
    std::size_t module = 0;
    int address = 0;
    int position = 0;  // 1..24; 0 for the module's communication
    AlarmKind kind = AlarmKind::High;
    std::optional<double> value;  // the value that raised it
    std::optional<double> limit;
    std::chrono::system_clock::time_point raised{};
    std::optional<std::chrono::system_clock::time_point> acknowledged;
    std::optional<std::chrono::system_clock::time_point> cleared;
    bool active() const { return !cleared.has_value(); }
};

struct AlarmEvent {
    AlarmChange change = AlarmChange::Raised;
    Alarm alarm;  // as it stands after the change
    std::chrono::system_clock::time_point at{};
    std::string label;  // the sensor's label ("3#" without one), or "module A"
};

struct WatchOptions {
    // A module's values turn stale when no reply came for this long.
    std::chrono::steady_clock::duration staleAfter = std::chrono::seconds(5);
    std::size_t clearedKept = 1000;  // cleared alarms kept in the list, oldest dropped first
};

// The alarm recording (alarms.csv): one row per alarm event, in the order they happened:
//   utc,change,kind,port,address,position,label,value,limit,raised,id
//   2027-01-03T11:59:58.125Z,raised,high,COM4,7,3,Inlet
//   water,46.20,45.00,2027-01-03T11:59:58.125Z,4
// change: raised, acknowledged, cleared; kind: high, low, communication lost (position 0);
// value and limit in degrees C with two decimals, empty when none; the label quoted when it holds
// a comma or a quote (a quote doubled).
std::string AlarmCsvHeader();
std::string AlarmCsvRow(const AlarmEvent& e, const std::string& port);

class Watch {
  public:
    explicit Watch(WatchOptions options = {}, SensorFile sensors = {});

    // A module of the line; returns its index.
    std::size_t addModule(int address, int count);
    std::size_t moduleCount() const { return modules_.size(); }
    int address(std::size_t module) const { return modules_.at(module).address; }
    const std::vector<SensorReading>& readings(std::size_t module) const {
        return modules_.at(module).sensors;
    }
    // The sensor file's label of a position, or "N#".
    std::string label(std::size_t module, int position) const;

    // The serial number read at a position (1..24): its label, calibration and limits apply
    // from now on; a position bound to another sensor loses the old one's.
    void bind(std::size_t module, int position, std::uint64_t serial);
    // A decoded reply: register values of sensors 1.. in order.
    void reply(std::size_t module, const std::vector<std::uint16_t>& values, const Stamp& now);
    // The module stopped answering (its values turn stale, communication lost is raised) or
    // answers again (communication lost is cleared).
    void lost(std::size_t module, const Stamp& now);
    void back(std::size_t module, const Stamp& now);
    // What time alone changes: stale values, on-delays run out.
    void tick(const Stamp& now);

    // Acknowledges an active alarm; false when there is none of that id (or it is cleared).
    bool acknowledge(long id, const Stamp& now);
    // Active alarms first (oldest first), then the cleared ones kept (newest first).
    std::vector<Alarm> alarms() const;
    std::size_t activeCount() const;

    std::function<void(const AlarmEvent&)> onAlarm;

  private:
    struct Pending {
        bool waiting = false;  // beyond the limit, the on-delay running
        std::chrono::steady_clock::time_point since{};
    };
    struct SensorAlarms {
        Pending high, low;
        long highId = 0, lowId = 0;  // the active alarm, 0 for none
    };
    struct Module {
        int address = 0;
        std::vector<SensorReading> sensors;
        std::vector<SensorAlarms> alarms;
        std::chrono::steady_clock::time_point lastReply{};
        bool replied = false;
        bool lost = false;
        long commId = 0;
    };

    void evaluate(std::size_t module, int position, const Stamp& now);
    void limit(std::size_t module, int position, AlarmKind kind, bool beyond, bool within,
               Pending& pending, long& id, double delay, const Stamp& now);
    long raise(std::size_t module, int position, AlarmKind kind, std::optional<double> value,
               std::optional<double> limit, const Stamp& now);
    void clear(long id, const Stamp& now);
    void announce(AlarmChange change, const Alarm& a, const Stamp& now);

    WatchOptions options_;
    SensorFile sensors_;
    std::vector<Module> modules_;
    std::vector<Alarm> active_;
    std::deque<Alarm> cleared_;  // newest first
    long nextId_ = 1;
};

}  // namespace tq
