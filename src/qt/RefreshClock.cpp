/*
 * Schedulers that ask for a draw collect in one waiting list, and a one-shot timer wakes the clock
 * on the next multiple of the refresh period to run them together. A request goes through
 * enqueue() and arm() to wakeAt(); the timer then leads through refresh() and drawWaiting() to
 * run(). Operator input seen by the event filter draws the list early. Clock and schedulers may
 * die in either order, so each destructor undoes what the other side holds.
 */
#include "RefreshClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace tq {

namespace {

// The clock is a child of the application object and dies with it; the QPointer then reads null
// and instance() makes a new one.
QPointer<RefreshClock>& applicationClock() {
    static QPointer<RefreshClock> clock;
    return clock;
}

// Held raw and not owned: whoever sets a replacement clears it with setInstance(nullptr) before
// destroying it.
RefreshClock*& replacement() {
    static RefreshClock* clock = nullptr;
    return clock;
}

std::int64_t PeriodNs(double hz) {
    return std::llround(1e9 / hz);
}

}  // namespace

RefreshClock::RefreshClock(QObject* parent)
    : QObject(parent), timer_(new QTimer(this)), periodNs_(PeriodNs(kDefaultRate)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool RefreshClock::eventFilter(QObject* watched, QEvent* event) {
    if (!waiting_.empty()) {
        switch (event->type()) {
            case QEvent::ShortcutOverride:
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::InputMethod:
            case QEvent::TouchBegin:
            case QEvent::Drop:
                flush();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

RefreshClock::~RefreshClock() {
    // A flag left at true would make later calls of request() return early, and the scheduler
    // would wait for a clock that is gone.
    for (FrameScheduler* s : waiting_) s->waiting_ = false;
    if (drawing_) {
        for (FrameScheduler* s : *drawing_) {
            if (s) s->waiting_ = false;
        }
    }
}

RefreshClock& RefreshClock::instance() {
    if (RefreshClock* c = replacement()) return *c;
    QPointer<RefreshClock>& clock = applicationClock();
    if (!clock) {
        // Lives as long as the application.
        clock = new RefreshClock(QCoreApplication::instance());
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            clock->followScreen(QGuiApplication::primaryScreen());
        }
    }
    return *clock;
}

void RefreshClock::setInstance(RefreshClock* clock) {
    replacement() = clock;
}

void RefreshClock::setRate(double hz) {
    rate_ = hz > 0 ? hz : kDefaultRate;
    periodNs_ = PeriodNs(rate_);
}

void RefreshClock::followScreen(const QScreen* screen) {
    setRate(screen ? screen->refreshRate() : 0.0);
}

std::int64_t RefreshClock::nextRefresh(std::int64_t timeNs) const {
    // A time exactly on the grid gives the refresh after it: at 60 Hz the period is 16,666,667 ns,
    // so 0 gives 16,666,667 and that gives 33,333,334.
    return (timeNs / periodNs_ + 1) * periodNs_;
}

std::int64_t RefreshClock::now() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RefreshClock::wakeAt(std::int64_t timeNs) {
    if (timeNs < 0) {
        timer_->stop();
        return;
    }
    const std::int64_t ns = std::max<std::int64_t>(timeNs - now(), 0);
    // Rounded up to whole milliseconds, 16,666,667 ns becoming 17. Rounded down, the timer could
    // fire before the refresh, in a period that may have been drawn already.
    timer_->start(static_cast<int>((ns + 999'999) / 1'000'000));
}

void RefreshClock::arm() {
    // A wake-up already set is for the next refresh or an earlier one that is overdue.
    if (armedNs_ >= 0) return;
    armedNs_ = nextRefresh(now());
    wakeAt(armedNs_);
}

void RefreshClock::enqueue(FrameScheduler* s) {
    waiting_.push_back(s);
    arm();
}

void RefreshClock::remove(FrameScheduler* s) {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), s), waiting_.end());
    if (drawing_) {
        // Blanked, not erased: drawWaiting() walks this list by index, and erasing would make it
        // skip an entry.
        std::replace(drawing_->begin(), drawing_->end(), s, static_cast<FrameScheduler*>(nullptr));
    }
    if (waiting_.empty() && armedNs_ >= 0) {
        armedNs_ = -1;
        wakeAt(-1);  // no wake-up for nothing
    }
}

void RefreshClock::refresh() {
    // Cleared before drawing, so that a request() made by a draw can set the next wake-up.
    armedNs_ = -1;
    if (waiting_.empty()) return;
    ++refreshes_;
    drawWaiting(true);
    // Schedulers put off by drawWaiting() return to the list without arm(), so their wake-up is
    // set here.
    if (!waiting_.empty()) arm();
}

void RefreshClock::flush() {
    // The wake-up stays set; if nothing waits when it comes, refresh() returns without counting
    // it.
    drawWaiting(false);
}

void RefreshClock::drawWaiting(bool atRefresh) {
    // A scheduler that asks again while the others draw waits for the next refresh, and so
    // does one that has drawn in this refresh period already (it drew at once, and the wake-up
    // came late).
    std::vector<FrameScheduler*> batch;
    batch.swap(waiting_);
    std::vector<FrameScheduler*>* outer = drawing_;
    drawing_ = &batch;
    const std::int64_t period = periodOf(now());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        FrameScheduler* s = batch[i];
        if (!s) continue;  // gone while the ones before it drew
        if (atRefresh && s->drawnPeriod_ == period) {
            waiting_.push_back(s);
            continue;
        }
        // Cleared before the draw, so that a request() from inside it is queued and not ignored.
        s->waiting_ = false;
        s->run();
    }
    drawing_ = outer;
}

FrameScheduler::FrameScheduler(std::function<void()> draw, RefreshClock* clock)
    : draw_(std::move(draw)), clock_(clock ? clock : &RefreshClock::instance()) {}

FrameScheduler::~FrameScheduler() {
    if (waiting_ && clock_) clock_->remove(this);
}

void FrameScheduler::request() {
    if (waiting_) return;
    if (!clock_) {  // the application's clock has gone (the program ends)
        run();
        return;
    }
    waiting_ = true;
    clock_->enqueue(this);
}

void FrameScheduler::requestNow() {
    if (clock_ && drawnPeriod_ == clock_->periodOf(clock_->now())) {
        request();
        return;
    }
    drawNow();
}

void FrameScheduler::drawNow() {
    if (waiting_ && clock_) clock_->remove(this);
    waiting_ = false;
    run();
}

void FrameScheduler::setClock(RefreshClock& clock) {
    const bool wasWaiting = waiting_;
    if (waiting_ && clock_) clock_->remove(this);
    waiting_ = false;
    clock_ = &clock;
    if (wasWaiting) request();
}

void FrameScheduler::run() {
    // Noted before drawing: a requestNow() made by draw_ in the same period is then queued and
    // does not recurse.
    drawnPeriod_ = clock_ ? clock_->periodOf(clock_->now()) : -1;
    ++draws_;
    if (draw_) draw_();
}

}  // namespace tq
