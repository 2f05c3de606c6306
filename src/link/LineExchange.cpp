#include "link/LineExchange.h"

#include <algorithm>

#include "link/LineTiming.h"

namespace tq {

LineExchange::LineExchange(CommPort& port, std::function<Clock::time_point()> clock)
    : port_(port), clock_(std::move(clock)) {}

LineExchange::~LineExchange() {
    giveBack();
}

void LineExchange::setLine(std::int32_t baud, std::optional<std::chrono::microseconds> gap,
                           std::chrono::microseconds margin) {
    baud_ = baud;
    gap_ = gap;
    margin_ = margin;
}

void LineExchange::take() {
    if (holding_) return;
    savedOnComm_ = port_.OnComm;
    savedThreshold_ = port_.rThreshold();
    port_.OnComm = [this] { onComm(); };
    holding_ = true;
    port_.setInputMode(1);
    port_.setInputLen(0);
    port_.setInBufferCount(0);
    port_.setRThreshold(1);  // every byte or burst raises an event
}

void LineExchange::giveBack() {
    if (!holding_) return;
    holding_ = false;
    if (port_.portOpen()) {
        port_.setInBufferCount(0);
        if (!restore_.empty()) port_.setSettings(restore_);
    }
    port_.setRThreshold(savedThreshold_);
    port_.OnComm = savedOnComm_;
}

LineExchange::Clock::time_point LineExchange::quietAfter(Clock::time_point t) const {
    return t + (gap_ ? *gap_ : SilenceOf(baud_));
}

LineExchange::Clock::duration LineExchange::busyBound() const {
    return kBusyChars * CharTime(baud_) + margin_;
}

LineExchange::Clock::time_point LineExchange::waitingDue() const {
    // Bytes still coming when the wait is over: until the line falls quiet, within a bound.
    if (lastByteAt_ > sentAt_)
        return std::min(std::max(deadline_, quietAfter(lastByteAt_)), busyLimit_);
    return deadline_;
}

std::optional<LineExchange::Clock::time_point> LineExchange::wakeAt() const {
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

bool LineExchange::send(Clock::time_point now, Bytes request, ReplyShape shape, bool gather) {
    request_ = std::move(request);
    shape_ = std::move(shape);
    gather_ = gather;
    gathered_.clear();
    rx_.clear();
    echoed_ = false;
    damage_ = false;
    answered_ = false;
    port_.setInBufferCount(0);
    if (onRequest) onRequest(request_);
    if (!port_.output(request_)) {
        lose("the port refused to write: " + port_.lastError());
        return false;
    }
    sentAt_ = now;
    lastByteAt_ = Clock::time_point{};
    const auto window = ReplyWindow(request_.size(), shape_.length, baud_, margin_);
    deadline_ = now + window;
    busyLimit_ = deadline_ + window;
    phase_ = Phase::Waiting;
    return true;
}

void LineExchange::pause(Clock::time_point sendAt, Clock::time_point limit) {
    phase_ = Phase::Gap;
    sendAt_ = sendAt;
    gapLimit_ = limit;
}

void LineExchange::pauseFrom(Clock::time_point now) {
    const auto at = quietAfter(now);
    pause(at, at + busyBound());
}

void LineExchange::pauseAfterWait(Clock::time_point now) {
    const auto at = std::max(now, quietAfter(lastByteAt_));
    pause(at, at + busyBound());
}

void LineExchange::close(Clock::time_point now) {
    // The reply to a request under way may still come: it must not reach the port's owner.
    closeAt_ = phase_ == Phase::Waiting && !answered_ ? std::max(now, waitingDue()) : now;
    if (lastByteAt_ > sentAt_) closeAt_ = std::max(closeAt_, quietAfter(lastByteAt_));
    closeLimit_ = closeAt_ + busyBound();
    phase_ = Phase::Closing;
}

void LineExchange::lose(const std::string& why) {
    if (phase_ == Phase::Done) return;
    problem_ = why;
    lost_ = true;
    closeAt_ = closeLimit_ = clock_();
    phase_ = Phase::Closing;
}

void LineExchange::advance(Clock::time_point now) {
    for (;;) {
        switch (phase_) {
            case Phase::Gap:
                if (now < sendAt_) return;
                if (onSendDue) onSendDue(now);
                continue;
            case Phase::Waiting:
                if (now < waitingDue()) return;
                if (onWaitOver) onWaitOver(now);
                continue;
            case Phase::Closing:
                if (now < closeAt_) return;
                giveBack();
                phase_ = Phase::Done;
                if (onClosed) onClosed();
                return;
            case Phase::Idle:
            case Phase::Done:
                return;
        }
    }
}

void LineExchange::onComm() {
    const auto now = clock_();
    const int event = port_.commEvent();
    if (event == comEventDeviceGone || !port_.portOpen()) {
        lose("the port went away: " + port_.lastError());
    } else if (event == comEvReceive) {
        const Bytes bytes = port_.input();
        if (!bytes.empty()) {
            if (onBytes) onBytes(bytes);
            received(now, bytes);
        }
    } else if (phase_ == Phase::Waiting && !answered_) {
        damage_ = true;  // a framing error or the like: something was on the line
    }
    if (onEvent) onEvent();
}

void LineExchange::received(Clock::time_point now, const Bytes& bytes) {
    lastByteAt_ = now;
    switch (phase_) {
        case Phase::Waiting:
            rx_.append(bytes);
            if (auto a = examine(false); a && onAnswer) onAnswer(now, *a, false);
            break;
        case Phase::Gap:
            // A late answer to the request before is still taken; anything else only keeps the
            // next request back until the line is quiet, within a bound.
            if (!answered_) {
                rx_.append(bytes);
                if (auto a = examine(false); a && onAnswer) onAnswer(now, *a, true);
            }
            sendAt_ = std::min(std::max(sendAt_, quietAfter(now)), gapLimit_);
            break;
        case Phase::Closing:
            closeAt_ = std::min(std::max(closeAt_, quietAfter(now)), closeLimit_);
            break;
        case Phase::Idle:
        case Phase::Done:
            break;
    }
}

// Takes the answer off the head of what came back; skips the echo, discards and counts other
// frames, notes noise and damage. Each examination drops what it judged or waits for more.
std::optional<LineExchange::Answer> LineExchange::examine(bool quiet) {
    using K = Verdict::Kind;
    for (;;) {
        const auto head = rx_.view();
        ++examinations_;
        const Verdict v = Examine(head, request_, shape_, echoed_, quiet);
        const auto covered = head.first(v.length);
        switch (v.kind) {
            case K::Echo:
                echoed_ = true;
                break;
            case K::Mismatch:
                if (onMismatch) onMismatch();
                break;
            case K::Noise:
            case K::Damaged:
                damage_ = true;
                break;
            case K::Reply:
            case K::Exception: {
                Answer a{v.kind, Bytes(covered.begin(), covered.end())};
                rx_.consume(v.length);
                if (gather_) {
                    gathered_.push_back(std::move(a.bytes));
                    continue;
                }
                answered_ = true;
                return a;
            }
            case K::NeedMore:
                return std::nullopt;
        }
        rx_.consume(v.length);
    }
}

}  // namespace tq
