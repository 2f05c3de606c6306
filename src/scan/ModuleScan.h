#pragma once
// Finding a module whose rate and address nobody wrote down: for each rate of a list, the
// read-address request to FA, which every module answers; where that reply comes damaged (the
// replies of several modules on one RS-485 line collide) a register query for one register at
// each address of a range. Every module that answered is then asked for the number of sensors
// it finds (the search request), and its first temperature is read.
//
// The scan is a step machine on the port's events and a clock: start() takes over the port's
// OnComm, tick() is called at wakeAt() (or later), and the port raises its events as it always
// does. Nothing waits inside it, so the command-line tool runs it in a loop around its port's
// pump, and the window on its event loop. The scan keeps 3.5 characters of silence before every
// request, and waits for a reply no longer than the request and the reply take on the line,
// a few characters of the module's turnaround and the margin of the options. A reply is taken
// only when it answers its request (link/ReplyMatch.h): the adapter's echo is skipped, other
// frames are discarded. A Modbus exception from the address asked is an answer: a device is
// there and refuses the request. A module that refuses the register query is listed all the
// same (its temperature unread), one that refuses the search without its number of sensors; a
// device that answers the broadcast with an exception is found at the address it names. When it
// ends (cancelled or not), it waits until the line is quiet, puts back the port's line settings,
// receive threshold and OnComm, and empties the buffer, so that no reply of the scan reaches the
// previous owner of the port.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/Bytes.h"
#include "link/CommPort.h"
#include "link/LineExchange.h"
#include "link/ModuleCommands.h"
#include "link/ReplyMatch.h"

namespace tq {

inline constexpr int kScanFirstAddress = 1;
inline constexpr int kScanLastAddress = 247;

struct ScanOptions {
    std::vector<std::int32_t> bauds{9600, 19200, 38400};
    std::vector<int> addresses;  // the addresses queried (1..255); empty: 1 to 247
    // Waited for a reply beyond its own time on the line: for the latency of USB adapters.
    std::chrono::microseconds margin{20'000};
    // Silence before each request; nullopt: 3.5 characters (1750 us above 19200 baud).
    std::optional<std::chrono::microseconds> gap;
    bool first = false;  // stop at the first module
    bool sweep = false;  // query every address at every rate, whatever the broadcast found
    // The line settings put back at the end ("9600,N,8,1"); empty: the last rate stays.
    std::string restoreSettings;
};

enum class FoundBy { Broadcast, Query };

struct FoundModule {
    std::int32_t baud = 0;
    int address = 0;
    FoundBy how = FoundBy::Query;
    std::optional<int> sensors;               // nullopt: the search went unanswered
    std::optional<std::uint16_t> firstValue;  // register value of sensor 1; nullopt: not read
};

// A reply that came damaged: to the broadcast (no address) or to the query of one address.
struct DamagedReply {
    std::int32_t baud = 0;
    std::optional<int> address;
};

enum class ScanEnd {
    Running,
    Finished,   // every rate scanned
    First,      // stopped at the first module (ScanOptions::first)
    Cancelled,  // cancel()
    PortLost,   // the port is not open, went away or refused to write; see problem()
};

struct ScanProgress {
    int rateIndex = 0;  // 0-based, rateCount when done
    int rateCount = 0;
    std::int32_t baud = 0;
    int address = 0;      // the address asked last; 0 for the broadcast
    int swept = 0;        // addresses queried at this rate
    int sweepTotal = 0;   // addresses to query at this rate (0: no sweep)
    int found = 0;        // modules found so far
    double fraction = 0;  // of the whole scan, 0..1
};

// What the scan did on the line, for its statistics and the benchmark.
struct ScanStats {
    int requests = 0;
    int replies = 0;                      // requests answered with their reply
    int exceptions = 0;                   // requests refused with a Modbus exception
    int timeouts = 0;                     // requests left unanswered
    int mismatched = 0;                   // whole frames that did not answer their request
    std::chrono::microseconds wire{0};    // every byte sent and received, and 3.5 characters
                                          // of silence per request, at its rate
    std::chrono::microseconds waited{0};  // the time-outs waited out: from the end of the
                                          // request on the line to the end of its wait, where
                                          // no reply ended the wait
};

class ModuleScan {
  public:
    using Clock = std::chrono::steady_clock;

    // The port must be open and outlive the scan; clock is read at every event and tick.
    ModuleScan(CommPort& port, ScanOptions options,
               std::function<Clock::time_point()> clock = &Clock::now);
    ~ModuleScan();  // gives the port back at once when the scan still holds it
    ModuleScan(const ModuleScan&) = delete;
    ModuleScan& operator=(const ModuleScan&) = delete;

    // Takes the port and sends the first request.
    void start();
    // The clock: call at wakeAt() or later.
    void tick();
    // When tick() is due; nullopt once the scan has ended.
    std::optional<Clock::time_point> wakeAt() const;
    // Stops sending; the scan ends once the reply to the last request cannot come any more.
    void cancel();

    bool finished() const { return end_ != ScanEnd::Running; }
    ScanEnd end() const { return end_; }
    const std::string& problem() const { return line_.lost() ? line_.problem() : problem_; }
    // Rates the port refused, with its reason ("38400: ..."); the scan goes on with the others.
    const std::vector<std::string>& refusedRates() const { return refused_; }
    const std::vector<FoundModule>& modules() const { return modules_; }
    const std::vector<DamagedReply>& damaged() const { return damaged_; }
    ScanProgress progress() const;
    const ScanStats& stats() const { return stats_; }

    // Called as each module is found (its sensors and first temperature read), as each damaged
    // reply is judged, and with every frame sent (true) and the bytes received (false), with the
    // code of the window's command that the request stands for (a CmdCode: kCmdAddress for the
    // broadcast, kCmdRegisterQuery, kCmdSearch), for the traffic journal.
    std::function<void(const FoundModule&)> onModule;
    std::function<void(const DamagedReply&)> onDamaged;
    std::function<void(bool sent, const Bytes&, std::int16_t command)> onTraffic;
    // Called after every event of the port (a front end re-arms its clock at wakeAt()).
    std::function<void()> onEvent;

  private:
    enum class Kind { Broadcast, Query, Search, Temperature, Report };
    struct Step {
        Kind kind = Kind::Query;
        int address = 0;
        bool toAll = false;  // Search: sent to FA (the one module answering at this rate)
    };
    using Phase = LineExchange::Phase;

    void answer(Clock::time_point now, const LineExchange::Answer& a, bool late);
    void effect(const Bytes& reply);
    void conclude(Clock::time_point now);
    std::vector<Step> details(const FoundModule& m, bool alone, bool readTemperature);
    FoundModule* pending(int address);
    void report(const DamagedReply& d);
    void enterRate(Clock::time_point now);
    void nextStep(Clock::time_point now);
    void send(Clock::time_point now);
    void finish(Clock::time_point now, ScanEnd end);
    std::int16_t command() const;
    // The command of the step: the read address, the search, or the register query (the report
    // sends nothing).
    ModuleCommand stepCommand() const;
    Clock::duration charTime() const;
    Clock::duration gap() const;
    bool known(int address) const;

    CommPort& port_;
    ScanOptions options_;
    std::function<Clock::time_point()> clock_;

    ScanEnd end_ = ScanEnd::Running;
    ScanEnd ending_ = ScanEnd::Running;  // what the closing ends in
    std::string problem_;
    std::vector<std::string> refused_;
    std::size_t rate_ = 0;
    std::deque<Step> steps_;
    bool broadcastDone_ = false;
    int swept_ = 0;
    int sweepTotal_ = 0;
    std::vector<FoundModule> pending_;  // found, their sensors and temperature being read

    // The request under way (or the last one, while the silence after it runs).
    Step step_;
    bool exception_ = false;  // the answer last taken is a Modbus exception

    std::vector<FoundModule> modules_;
    std::vector<DamagedReply> damaged_;
    ScanStats stats_;
    LineExchange line_;  // the request under way, the silences, the port
};

// "19200 7 query sensors=24 t1=22.31": rate, address, how it was found, the number of sensors
// ("?" when the search went unanswered) and the first temperature (ERR for the error mark,
// "?" when not read).
std::string ModuleLine(const FoundModule& m);
// "damaged reply at rate 38400", with " to the query of address 7" for the query of one address.
std::string DamagedLine(const DamagedReply& d);
// A register value as the temperature box shows it ("22.31", "-1.00"); "ERR" for 0xFFFF.
std::string TemperatureOf(std::uint16_t value);

// "9600,19200,38400": rates from 1 to 4000000, each once, in the order given.
std::optional<std::vector<std::int32_t>> ParseRateList(const std::string& text);
// "1-247", "7,9,200", "1-10,200": addresses from 0 to 249, each once, in the order given.
std::optional<std::vector<int>> ParseAddressList(const std::string& text);

}  // namespace tq
