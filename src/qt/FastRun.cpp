/*
 * Paces the form's serial-number reading and writing by calling its Timer6 and Timer3 handlers as
 * soon as the line allows. After step() has sent a frame, either follow() sees that the reply is
 * no longer awaited or timeOut_ expires; both start next_, which brings the following step()
 * through the event gate. A timer Interval of zero means the series has ended: a reading finishes
 * at once, a writing first polls until the read-back is over. finish() then undoes what
 * startWriting() set on the form and the keeper.
 */
#include "FastRun.h"

#include <algorithm>
#include <cmath>

#include "EventGate.h"
#include "app/FrmMain.h"
#include "production/WindowRecords.h"

namespace tq {

namespace {

constexpr int kRequestBytes = 8;  // read serial number: address, 23, 01, position, 00, 08, CRC
constexpr int kReplyBytes = 11;   // its reply
constexpr int kTurnaroundChars = 4;

// Counts ten bits on the line for each character, so 9600 gives about 1.04 ms. A rate of zero or
// less counts as 9600 and a rate under 300 as 300, which keeps the divisor positive and the waits
// bounded.
double CharMs(std::int32_t rate) {
    return 10'000.0 / std::max<std::int32_t>(rate > 0 ? rate : 9600, 300);
}

}  // namespace

FastRun::FastRun(FrmMain& frm, EventGate& gate, production::WindowRecords* keeper, QObject* parent)
    : QObject(parent), frm_(frm), gate_(gate), keeper_(keeper) {
    verify_.setInterval(20);
    connect(&verify_, &QTimer::timeout, this, [this] { verifyDone(); });
    timeOut_.setSingleShot(true);
    next_.setSingleShot(true);
    // waiting_ is cleared first, so that a later follow() does not start next_ again for the same
    // position.
    connect(&timeOut_, &QTimer::timeout, this, [this] {
        waiting_ = false;
        next_.start(gapMs());
    });
    connect(&next_, &QTimer::timeout, this, [this] { gate_.dispatch([this] { step(); }); });
}

// At 9600 the 23 characters take 23.96 ms, rounded up to 24, and the margin makes it 44 ms.
int FastRun::replyTimeMs() const {
    const double ms = (kRequestBytes + kReplyBytes + kTurnaroundChars) * CharMs(frm_.CommRate);
    return static_cast<int>(std::ceil(ms)) + kMarginMs;
}

int FastRun::gapMs() const {
    return static_cast<int>(std::ceil(3.5 * CharMs(frm_.CommRate)));
}

FastRun::~FastRun() {
    if (running_) frm_.takeBox = nullptr;
}

void FastRun::startReading() {
    if (running_) return;
    gate_.dispatch([this] {
        frm_.cmdReadSNAll_Click();
        if (frm_.Timer6.Interval == 0) return;  // refused, with its box
        mode_ = Mode::Read;
        running_ = true;
        step();
    });
}

void FastRun::startWriting() {
    if (running_) return;
    gate_.dispatch([this] {
        mode_ = Mode::Write;
        boxes_.clear();
        if (keeper_) {
            readBackWas_ = keeper_->readBackAfterWrite;
            keeper_->readBackAfterWrite = true;
        }
        frm_.takeBox = [this](const MsgBoxRequest& b) { return takeBox(b); };
        running_ = true;
        frm_.cmdWriteAllSn_Click();
        step();
    });
}

// The boxes of the writing's end and of the read-back wait for the end of the run.
bool FastRun::takeBox(const MsgBoxRequest& box) {
    switch (box.reason) {
        case Reason::WriteDone:
        case Reason::WriteDoneFailed:
        case Reason::ReadBackEqual:
        case Reason::ReadBackDifferent:
        case Reason::ReadBackCancelled:
            boxes_.push_back(box);
            return true;
        default:
            return false;
    }
}

// After the writing: the read-back has ended with its box, or none is under way or due.
void FastRun::verifyDone() {
    const bool readBackEnded = std::any_of(boxes_.begin(), boxes_.end(), [](const auto& b) {
        return b.reason == Reason::ReadBackEqual || b.reason == Reason::ReadBackDifferent ||
               b.reason == Reason::ReadBackCancelled;
    });
    const bool idle = !keeper_ || (keeper_->progressText().empty() && !keeper_->wakeAt());
    if (!readBackEnded && !idle) return;
    // Stopped before the dispatch, so that no further tick queues another finish() while this one
    // waits in the gate.
    verify_.stop();
    gate_.dispatch([this] { finish(); });
}

void FastRun::finish() {
    if (!running_) return;
    running_ = false;
    verifying_ = false;
    timeOut_.stop();
    next_.stop();
    verify_.stop();
    if (mode_ == Mode::Write) {
        // The hook comes off before the joined box is shown, because that box carries a reason
        // which takeBox() would gather.
        frm_.takeBox = nullptr;
        if (keeper_) keeper_->readBackAfterWrite = readBackWas_;
        if (!boxes_.empty()) {
            MsgBoxRequest one;
            one.title = tr("快速写入并校验").toStdString();
            one.icon = MsgIcon::Information;
            for (const MsgBoxRequest& b : boxes_) {
                if (!one.text.empty()) one.text += "\n\n";
                one.text += b.text;
                // The last failure sets icon and reason: WriteDone followed by ReadBackDifferent
                // gives an exclamation with ReadBackDifferent. WriteDone followed by ReadBackEqual
                // stays informational and takes the last box's reason below.
                if (b.reason == Reason::WriteDoneFailed || b.reason == Reason::ReadBackDifferent ||
                    b.reason == Reason::ReadBackCancelled) {
                    one.icon = MsgIcon::Exclamation;
                    one.reason = b.reason;
                }
            }
            if (one.reason == Reason::None) one.reason = boxes_.back().reason;
            boxes_.clear();
            frm_.dialogs.msgBox(one);
        }
    }
    emit ended();
}

// One tick of the automatic reading: it sends the next position, or ends the reading.
void FastRun::step() {
    if (!running_ || verifying_) return;
    Timer& timer = mode_ == Mode::Read ? frm_.Timer6 : frm_.Timer3;
    if (timer.Interval == 0) {  // stopped, or ended with its box
        if (mode_ == Mode::Write) {
            verifying_ = true;
            verify_.start();
            return;
        }
        finish();
        return;
    }
    if (mode_ == Mode::Read) {
        frm_.Timer6_Timer();
    } else {
        frm_.Timer3_Timer();
    }
    // When the tick left no reply awaited, follow() has nothing to notice, so the next step is
    // timed from here.
    waiting_ = frm_.awaited.has_value();
    if (waiting_) {
        timeOut_.start(replyTimeMs());
    } else {
        next_.start(gapMs());
    }
}

void FastRun::follow() {
    if (!running_ || verifying_ || !waiting_ || frm_.awaited) return;
    // The reply was taken (or refused): the next position after the line's silence.
    waiting_ = false;
    timeOut_.stop();
    next_.start(gapMs());
}

}  // namespace tq
