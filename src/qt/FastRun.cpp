#include "FastRun.h"

#include <algorithm>
#include <cmath>

#include "EventGate.h"
#include "app/FrmMain.h"

namespace tq {

namespace {

constexpr int kRequestBytes = 8;  // read serial number: address, 23, 01, position, 00, 08, CRC
constexpr int kReplyBytes = 11;   // its reply
constexpr int kTurnaroundChars = 4;

double CharMs(std::int32_t rate) {
    return 10'000.0 / std::max<std::int32_t>(rate > 0 ? rate : 9600, 300);
}

}  // namespace

FastRun::FastRun(FrmMain& frm, EventGate& gate, QObject* parent)
    : QObject(parent), frm_(frm), gate_(gate) {
    timeOut_.setSingleShot(true);
    next_.setSingleShot(true);
    connect(&timeOut_, &QTimer::timeout, this, [this] {
        waiting_ = false;
        next_.start(gapMs());
    });
    connect(&next_, &QTimer::timeout, this, [this] { gate_.dispatch([this] { step(); }); });
}

int FastRun::replyTimeMs() const {
    const double ms = (kRequestBytes + kReplyBytes + kTurnaroundChars) * CharMs(frm_.CommRate);
    return static_cast<int>(std::ceil(ms)) + kMarginMs;
}

int FastRun::gapMs() const {
    return static_cast<int>(std::ceil(3.5 * CharMs(frm_.CommRate)));
}

void FastRun::startReading() {
    if (running_) return;
    gate_.dispatch([this] {
        frm_.cmdReadSNAll_Click();
        if (frm_.Timer6.Interval == 0) return;  // refused, with its box
        running_ = true;
        step();
    });
}

// One tick of the automatic reading: it sends the next position, or ends the reading.
void FastRun::step() {
    if (!running_) return;
    if (frm_.Timer6.Interval == 0) {  // stopped, or ended with its box
        running_ = false;
        timeOut_.stop();
        next_.stop();
        emit ended();
        return;
    }
    frm_.Timer6_Timer();
    waiting_ = frm_.awaited.has_value();
    if (waiting_) {
        timeOut_.start(replyTimeMs());
    } else {
        next_.start(gapMs());
    }
}

void FastRun::follow() {
    if (!running_ || !waiting_ || frm_.awaited) return;
    // The reply was taken (or refused): the next position after the line's silence.
    waiting_ = false;
    timeOut_.stop();
    next_.start(gapMs());
}

}  // namespace tq
