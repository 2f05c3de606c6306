#pragma once
// Several modules on one line: a list of modules (address, register count) polled in turn on
// one port with the register query, one request on the line at a time. Before each request the
// line keeps 3.5 characters of silence; each request waits for its reply no longer than the
// request and the reply take on the line, the module's turnaround and the margin of the
// options. A reply is taken only when it answers its request (link/ReplyMatch.h): the adapter's
// echo is skipped, other frames are discarded and counted.
//
// A module that left several requests in a row unanswered is lost: it is asked again only after
// a back-off that doubles at each further miss (up to a bound), so that a dead module costs the
// others one time-out per back-off and never stalls them. Its first answer makes it online
// again.
//
// Like the module scan, the scheduler is a step machine on the port's events and a clock:
// start() takes over the port's OnComm, tick() is called at wakeAt() (or later), nothing waits
// inside it. stop() ends it once the reply to the request under way cannot come any more; then
// the port's OnComm and receive threshold are given back.
//
// readSerials() asks a module for the serial numbers of its positions: one reading of one
// position follows each of its register queries, so that binding the sensors never holds up
// the values of the line.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/Bytes.h"
#include "link/CommPort.h"
#include "link/LineExchange.h"
#include "link/ReplyMatch.h"

namespace tq {

struct BusModule {
    int address = 1;  // 1..247
    int count = 24;   // registers asked, from register 0: 1..24
};

struct BusOptions {
    std::int32_t baud = 19200;  // the line's rate, for its character times
    // A round over every due module begins at most this often; 0: the next round at once.
    std::chrono::microseconds interval{0};
    // Waited for a reply beyond its own time on the line: for the latency of USB adapters.
    std::chrono::microseconds margin{20'000};
    // Silence before each request; nullopt: 3.5 characters (1750 us above 19200 baud).
    std::optional<std::chrono::microseconds> gap;
    int lostAfter = 3;  // requests in a row left unanswered that make a module lost
    std::chrono::microseconds backoff{1'000'000};      // first wait before a lost module is asked
    std::chrono::microseconds backoffMax{16'000'000};  // the longest wait
};

// The modules of a typed list: "ADDR" (count registers), "ADDR:N" (N registers, 1..24) or
// "A-B" (each address of the range), separated by commas or spaces; addresses 1..247, each
// once. nullopt for anything else or an empty list.
std::optional<std::vector<BusModule>> ParseBusModules(const std::string& text, int count = 24);

enum class BusState { Unknown, Online, Lost };

// What the scheduler knows of one module.
struct BusCounters {
    long requests = 0;
    long replies = 0;                       // requests answered with their reply
    long exceptions = 0;                    // requests refused with a Modbus exception
    long timeouts = 0;                      // requests left unanswered
    long damaged = 0;                       // requests whose reply came damaged (bad CRC, noise)
    long mismatched = 0;                    // whole frames that did not answer the request
    std::chrono::microseconds lastRtt{0};   // from the request's first byte to the reply's last
    std::chrono::microseconds rttTotal{0};  // over every reply, for the mean
    BusState state = BusState::Unknown;
    int misses = 0;  // unanswered requests in a row
};

struct BusReply {
    std::size_t module = 0;  // index in the list
    int address = 0;
    std::vector<std::uint16_t> values;  // the register values, empty for an exception
    std::optional<std::uint8_t> exception;
    std::chrono::microseconds rtt{0};
};

enum class BusEnd { Running, Stopped, PortLost };

class LineScheduler {
  public:
    using Clock = std::chrono::steady_clock;

    // The port must be open and outlive the scheduler; clock is read at every event and tick.
    LineScheduler(CommPort& port, std::vector<BusModule> modules, BusOptions options,
                  std::function<Clock::time_point()> clock = &Clock::now);
    ~LineScheduler();  // gives the port back at once when it still holds it
    LineScheduler(const LineScheduler&) = delete;
    LineScheduler& operator=(const LineScheduler&) = delete;

    void start();
    void tick();
    std::optional<Clock::time_point> wakeAt() const;
    void stop();
    // Reads the serial number at each position from..to of the module (1..24), one after each
    // of its register queries; each answer, or a position left unread, goes to onSerial.
    // Positions already waiting are asked once.
    void readSerials(std::size_t module, int from, int to);
    bool readingSerials(std::size_t module) const { return !serialAsks_.at(module).empty(); }

    bool finished() const { return end_ != BusEnd::Running; }
    BusEnd end() const { return end_; }
    const std::string& problem() const { return line_.lost() ? line_.problem() : problem_; }
    const std::vector<BusModule>& modules() const { return modules_; }
    const BusCounters& counters(std::size_t module) const { return counters_.at(module); }
    long rounds() const { return rounds_; }
    // The examinations of the reply check so far (each waits for more bytes or drops some).
    long examinations() const { return line_.examinations(); }

    // Called with each reply (or exception) that answered its request, as a module changes its
    // state, with every frame sent (true) and the bytes received (false) for the journal, and
    // after every event of the port.
    std::function<void(const BusReply&)> onReply;
    std::function<void(std::size_t module, BusState)> onState;
    std::function<void(bool sent, const Bytes&)> onTraffic;
    std::function<void()> onEvent;
    // A serial number read (nullopt: the position gave none: no answer, or an exception).
    std::function<void(std::size_t module, int position, std::optional<std::uint64_t> serial)>
        onSerial;

  private:
    using Phase = LineExchange::Phase;

    void answered(Clock::time_point now, const LineExchange::Answer& a);
    void conclude(Clock::time_point now);
    bool due(std::size_t module, Clock::time_point now) const;
    void next(Clock::time_point now);
    void send(Clock::time_point now);
    void sendFrame(Clock::time_point now, Bytes frame, ReplyShape shape);
    void serialDone(std::optional<std::uint64_t> serial);
    void setState(std::size_t module, BusState state);
    Clock::time_point quietAfter(Clock::time_point now) const;

    CommPort& port_;
    std::vector<BusModule> modules_;
    BusOptions options_;
    std::function<Clock::time_point()> clock_;
    std::vector<BusCounters> counters_;
    std::vector<Clock::time_point> retryAt_;          // lost modules: when asked again
    std::vector<std::chrono::microseconds> backoff_;  // lost modules: the present wait

    BusEnd end_ = BusEnd::Running;
    BusEnd ending_ = BusEnd::Running;
    std::string problem_;
    long rounds_ = 0;
    std::size_t cursor_ = 0;  // the next module of the round
    Clock::time_point roundAt_{};

    std::vector<std::vector<int>> serialAsks_;  // positions still to read, per module
    std::optional<std::size_t> followUp_;       // the module whose serial reading comes next
    int askedPosition_ = 0;                     // the position asked; 0 for a register query

    std::size_t current_ = 0;  // the module asked last
    LineExchange line_;        // the request under way, the silences, the port
};

}  // namespace tq
