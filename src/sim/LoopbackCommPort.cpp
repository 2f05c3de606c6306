/*
 * Plays the far end of the port on the caller's own thread. output hands a frame to the bus at
 * once and books the answers under the time at which they would be complete; advance later moves
 * those that are due into the queue. The waiting calls sleep until the next booked event or their
 * deadline, so time passes for the module only when a method here looks at the clock.
 */
#include "sim/LoopbackCommPort.h"

#include <algorithm>
#include <thread>

namespace tq::sim {

LoopbackCommPort::LoopbackCommPort(const Options& options) : bus_(options) {}

bool LoopbackCommPort::setSettings(const std::string& settings) {
    const auto parsed = ParseSettings(settings);
    if (!parsed) return fail("invalid settings '" + settings + "'");
    settings_ = *parsed;
    return true;
}

bool LoopbackCommPort::setPortOpen(bool open) {
    open_ = open;
    queue_.clear();
    arrivals_.clear();
    silenceAt_.reset();
    return true;
}

LoopbackCommPort::Clock::duration LoopbackCommPort::lineTime(std::size_t bytes) const {
    // Start, data, parity and stop bits of each character.
    const int bits =
        1 + settings_.dataBits + (settings_.parity == 'N' ? 0 : 1) + settings_.stopBits;
    // Eight bytes of ten bits at 9600 baud take 8333 microseconds. The product is formed in 64
    // bits, and the lower bound of 1 keeps a zero rate from dividing.
    const long long us =
        static_cast<long long>(bytes) * bits * 1'000'000LL / std::max(settings_.baud, 1);
    return std::chrono::microseconds(us);
}

void LoopbackCommPort::answer(const std::vector<BusExchange>& exchanges,
                              Clock::time_point requestEnd) {
    for (const BusExchange& ex : exchanges) {
        if (ex.replies.empty()) continue;
        Bytes bytes = ex.replies.size() == 1
                          ? ex.replies.front().bytes
                          : LineBurst({}, ex.replies, settings_.baud, settings_.baud);
        if (bytes.empty()) continue;
        const Clock::time_point at = requestEnd + lineTime(bytes.size());
        // Never earlier than the arrival before it: advance and nextEvent look only at the front,
        // so the deque must stay in order of time.
        arrivals_.push_back({std::max(at, arrivals_.empty() ? at : arrivals_.back().at), bytes});
    }
}

bool LoopbackCommPort::output(const Bytes& frame) {
    if (!open_) return fail("port not open");
    // A partial request whose silence has run out must be dropped before the new bytes reach the
    // framer, or the two would be joined.
    advance();
    const Clock::time_point end = Clock::now() + lineTime(frame.size());
    bus_.setTime(std::chrono::duration<double>(Clock::now() - started_).count());
    answer(bus_.receive(frame), end);
    // 3.5 characters without a byte end a request.
    silenceAt_ = bus_.pending() ? std::optional(end + lineTime(4)) : std::nullopt;
    return true;
}

void LoopbackCommPort::advance() {
    const Clock::time_point now = Clock::now();
    if (silenceAt_ && now >= *silenceAt_) {
        // Silence can complete a request too, a search without its last byte. Its answer is timed
        // from the silence itself, so a late call does not delay it.
        answer(bus_.silence(), *silenceAt_);
        silenceAt_.reset();
    }
    while (!arrivals_.empty() && arrivals_.front().at <= now) {
        queue_.append(arrivals_.front().bytes);
        arrivals_.pop_front();
    }
}

std::optional<LoopbackCommPort::Clock::time_point> LoopbackCommPort::nextEvent() const {
    std::optional<Clock::time_point> next = silenceAt_;
    if (!arrivals_.empty() && (!next || arrivals_.front().at < *next)) next = arrivals_.front().at;
    return next;
}

Bytes LoopbackCommPort::input() {
    if (open_ && !inHandler_) advance();
    return queue_.take();
}

void LoopbackCommPort::discardDriverInput() {
    // What has arrived is dropped with the queue; what is still on the line comes later.
    if (open_ && !inHandler_) advance();
}

bool LoopbackCommPort::waitReadable(std::chrono::milliseconds timeout) {
    if (!open_) return false;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t before = queue_.size();
        advance();
        // Bytes that were in the queue before the call count only through due().
        if (queue_.size() != before || queue_.due()) return true;
        const auto next = nextEvent();
        // Checked after advance, so an answer that lands right at the deadline is still seen, and
        // a zero timeout makes one pass.
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_until(next ? std::min(*next, deadline) : deadline);
    }
}

int LoopbackCommPort::pump(std::chrono::milliseconds timeout) {
    if (inHandler_) return 0;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        advance();
        const int raised = deliverDue(true);
        // A closed port ends the wait at once.
        if (raised > 0 || !open_) return raised;
        if (Clock::now() >= deadline) return 0;
        const auto next = nextEvent();
        std::this_thread::sleep_until(next ? std::min(*next, deadline) : deadline);
    }
}

}  // namespace tq::sim
