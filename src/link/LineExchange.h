#pragma once
// One request at a time on a line that the caller's step machine drives (the module scan, the
// line scheduler): the port's OnComm taken for the run and given back at its end, the silence
// of 3.5 characters before each request, the wait for its reply no longer than the request and
// the reply take on the line (link/LineTiming.h), longer only while bytes still come and within
// a bound, the reply check of link/ReplyMatch.h (the echo skipped, other frames counted as
// mismatched, noise and damage noted), and the loss of the port.
//
// The exchange is a step machine on the port's events and a clock: tick() at wakeAt() (or
// later). The owner is told when the silence is over (onSendDue: it sends, waits again or
// closes), when a wait ends without an answer (onWaitOver), and of each answer taken (onAnswer).
// What came back is examined from its head at a bounded cost per byte: each examination either
// waits for more bytes or drops the bytes it judged, and the bytes left are never moved more
// than once for each byte dropped.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/Bytes.h"
#include "link/CommPort.h"
#include "link/ReplyMatch.h"

namespace tq {

class LineExchange {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Idle, Gap, Waiting, Closing, Done };

    // A reply or a Modbus exception that answered the request.
    struct Answer {
        Verdict::Kind kind = Verdict::Kind::Reply;
        Bytes bytes;
        bool exception() const { return kind == Verdict::Kind::Exception; }
    };

    // The port must be open when taken and outlive the exchange.
    LineExchange(CommPort& port, std::function<Clock::time_point()> clock);
    ~LineExchange();  // gives the port back at once when it still holds it
    LineExchange(const LineExchange&) = delete;
    LineExchange& operator=(const LineExchange&) = delete;

    // The line's rate (its character times), the silence before each request (nullopt: 3.5
    // characters) and the margin of each wait.
    void setLine(std::int32_t baud, std::optional<std::chrono::microseconds> gap,
                 std::chrono::microseconds margin);
    // Line settings put back when the port is given back ("9600,N,8,1"); empty: none.
    void setRestoreSettings(std::string settings) { restore_ = std::move(settings); }

    // Takes the port's OnComm and receive threshold (an event for every byte or burst).
    void take();
    // Puts back the port's OnComm and receive threshold, empties its buffer.
    void giveBack();

    // Sends a request; the wait for its answer begins. gather: every reply and exception is
    // kept (gathered()) and the wait goes on to its end (a broadcast that several answer).
    // False when the port refused it: the exchange is lost then.
    bool send(Clock::time_point now, Bytes request, ReplyShape shape, bool gather = false);
    // The silence before the next request, until sendAt, kept longer while bytes come but never
    // past limit.
    void pause(Clock::time_point sendAt, Clock::time_point limit);
    // The silence counted from now (after an answer), or after a wait that ended without one
    // (from the last byte).
    void pauseFrom(Clock::time_point now);
    void pauseAfterWait(Clock::time_point now);
    // Ends the run: once the reply to a request under way cannot come any more and the line is
    // quiet (within a bound), the port is given back and onClosed called.
    void close(Clock::time_point now);
    // The port is gone or refused: given back at the next tick, not inside its own event.
    void lose(const std::string& why);
    // Ends a run that never took the port.
    void end() { phase_ = Phase::Done; }

    void tick() { advance(clock_()); }
    void advance(Clock::time_point now);
    std::optional<Clock::time_point> wakeAt() const;

    // Examines what came back: the answer off its head, or nothing (more bytes needed; with
    // quiet, the line has fallen quiet, so that whatever does not become a frame is noise).
    std::optional<Answer> examine(bool quiet);
    // No answer will be taken any more for the request under way.
    void settle() { answered_ = true; }

    Phase phase() const { return phase_; }
    bool answered() const { return answered_; }
    // Something answered, but not whole: noise, a damaged frame, a line error, bytes left over.
    bool damaged() const { return damage_ || !rx_.empty(); }
    const std::vector<Bytes>& gathered() const { return gathered_; }
    const Bytes& request() const { return request_; }
    Clock::time_point sentAt() const { return sentAt_; }
    Clock::time_point deadline() const { return deadline_; }
    const std::string& problem() const { return problem_; }
    bool lost() const { return lost_; }  // the port went away or refused to write
    std::int32_t baud() const { return baud_; }
    // The examinations of the reply check so far, for the tests of its cost.
    long examinations() const { return examinations_; }

    // Called with the bytes of each receive event (the journal), with each whole frame that did
    // not answer, when the silence before a request is over, when a wait is over without an
    // answer, with each answer (late: it came during the silence after its wait), when the port
    // was given back at the end, and after every event of the port.
    std::function<void(const Bytes&)> onRequest;  // each request, before it goes out
    std::function<void(const Bytes&)> onBytes;
    std::function<void()> onMismatch;
    std::function<void(Clock::time_point)> onSendDue;
    std::function<void(Clock::time_point)> onWaitOver;
    std::function<void(Clock::time_point, const Answer&, bool late)> onAnswer;
    std::function<void()> onClosed;
    std::function<void()> onEvent;

  private:
    void onComm();
    void received(Clock::time_point now, const Bytes& bytes);
    Clock::time_point waitingDue() const;
    Clock::time_point quietAfter(Clock::time_point t) const;
    Clock::duration busyBound() const;

    CommPort& port_;
    std::function<Clock::time_point()> clock_;
    std::int32_t baud_ = 19200;
    std::optional<std::chrono::microseconds> gap_;
    std::chrono::microseconds margin_{20'000};
    std::string restore_;
    std::function<void()> savedOnComm_;
    int savedThreshold_ = 0;
    bool holding_ = false;

    Phase phase_ = Phase::Idle;
    std::string problem_;
    bool lost_ = false;
    Bytes request_;
    ReplyShape shape_;
    bool gather_ = false;
    std::vector<Bytes> gathered_;
    RxBuffer rx_;
    bool echoed_ = false;
    bool damage_ = false;
    bool answered_ = true;  // nothing under way: bytes before the first request answer nothing
    long examinations_ = 0;
    Clock::time_point sentAt_{};
    Clock::time_point deadline_{};
    Clock::time_point busyLimit_{};
    Clock::time_point lastByteAt_{};
    Clock::time_point sendAt_{};
    Clock::time_point gapLimit_{};
    Clock::time_point closeAt_{};
    Clock::time_point closeLimit_{};
};

}  // namespace tq
