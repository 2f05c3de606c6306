#pragma once
// poll of several modules on one line (several addresses, --bus FILE), or with the sensor file,
// alarms or JSON: the line scheduler polls them in turn, the watch keeps each value's state and
// the alarms.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bus/LineScheduler.h"
#include "bus/SensorFile.h"
#include "bus/Watch.h"
#include "cli/Session.h"

namespace tq::cli {

// The modules of a bus file: "ADDR" or "ADDR:N" a line, or the lines scan prints; nullopt and
// the reason (naming the line) when it cannot be read.
std::optional<std::vector<BusModule>> ReadBusFile(const std::string& path, int count,
                                                  std::string& error);
// The sensor file: the one given, else sensors.conf of configDir when it is there (an empty
// file otherwise); its bad lines are named on stderr. nullopt when it cannot be read.
std::optional<SensorFile> LoadSensors(const std::optional<std::string>& given,
                                      const std::string& configDir, std::string& error);
// Reads the serial number of every position of every module (the window's read of one serial
// number), binding each position to its sensor in the watch; names the positions not read.
void BindSerials(Session& s, const std::vector<BusModule>& modules, Watch& watch);

struct BusRunOptions {
    std::chrono::milliseconds interval{1000};  // between the starts of rounds
    long rounds = 1;                           // rounds over all modules, unless forever
    bool forever = false;
    std::chrono::milliseconds margin{1000};  // beyond a reply's time on the line
    std::optional<std::chrono::microseconds> gap;
};

// What a run of the scheduler reports, as it happens. The watch has taken a reply or a change
// of a module before it is reported; idle runs about ten times a second; stop ends the run.
struct BusEvents {
    std::function<void(const BusReply&, const Stamp&)> reply;
    std::function<void(std::size_t module, BusState, const Stamp&)> state;
    std::function<void()> idle;
    std::function<bool()> stop;
};

struct BusRunResult {
    BusEnd end = BusEnd::Stopped;
    std::string problem;
    long rounds = 0;
    std::vector<BusCounters> counters;
};

// Polls the modules on the session's port with the line scheduler until the rounds are done
// or stop says so, feeding the watch.
BusRunResult RunBus(Session& s, const std::vector<BusModule>& modules, Watch& watch,
                    const BusRunOptions& options, const BusEvents& events);
// "PORT ADDR polls=.. replies=.. errors=.. timeouts=.. mismatched=.. exceptions=.. rtt_us
// mean=.. state=..".
std::string BusStatsLine(const std::string& port, int address, const BusCounters& c);

// Whether a poll goes through the line scheduler: several addresses, --bus, --sensors,
// --alarms or --json.
bool WantsBus(const Invocation& inv);
int PollBus(Session& s);

}  // namespace tq::cli
