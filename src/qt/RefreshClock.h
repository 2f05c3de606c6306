#pragma once
// Drawing at the pace of the screen. A screen shows a new picture once per refresh (16.7 ms at
// 60 Hz); what a window draws more often than that never reaches the eye. The refreshes fall
// on a fixed grid of the clock's time (multiples of the period); each refresh period is one
// picture. A window that follows a state changing at every event (the core's boxes turn red
// at a request and black at its reply, 60 µs later on a fast line) draws through a
// FrameScheduler:
//  - request(): more is coming (a request went out, its reply follows): draw at the next
//    refresh, once, however many events come until then;
//  - requestNow(): the burst is over: draw now, unless this refresh period has been drawn
//    already; then at the next refresh;
//  - drawNow(): at once, whatever came before (a message box or a file dialog is about to
//    open, the window is shown).
// Hence a scheduler draws at most once per refresh period (drawNow aside); nothing waits
// longer than one refresh; a request and its reply inside one refresh are drawn once, as they
// stand after the reply; a state that lasts a refresh holds at a refresh and is drawn.
// Before the operator's input (a key, a click, the wheel) reaches any widget, the clock draws
// what waits: an edit always starts from the text as the core holds it.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <vector>

class QScreen;
class QTimer;

namespace tq {

class FrameScheduler;

class RefreshClock : public QObject {
    Q_OBJECT
  public:
    static constexpr double kDefaultRate = 60.0;  // where a screen reports none (offscreen)

    explicit RefreshClock(QObject* parent = nullptr);
    ~RefreshClock() override;

    // The application's clock, at the refresh rate of the primary screen; setInstance puts
    // another one in its place (a test's fake clock; nullptr returns to the application's).
    static RefreshClock& instance();
    static void setInstance(RefreshClock* clock);

    // Refreshes per second; a rate of 0 or below (unknown) is kDefaultRate.
    void setRate(double hz);
    void followScreen(const QScreen* screen);
    double rate() const { return rate_; }
    std::int64_t periodNs() const { return periodNs_; }
    // The refresh period a time falls in, and the first refresh after a time.
    std::int64_t periodOf(std::int64_t timeNs) const { return timeNs / periodNs_; }
    std::int64_t nextRefresh(std::int64_t timeNs) const;

    // The clock's time in nanoseconds (monotonic).
    virtual std::int64_t now() const;
    // Draws every scheduler that waits, now.
    void flush();
    // Refreshes that drew something, since the clock was made.
    std::uint64_t refreshes() const { return refreshes_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

  protected:
    // Runs refresh() at the time given (or as soon after it as the event loop can); a time
    // below 0: no refresh is wanted any more.
    virtual void wakeAt(std::int64_t timeNs);
    // A refresh has come: every scheduler that waits draws.
    void refresh();

  private:
    friend class FrameScheduler;
    void enqueue(FrameScheduler* s);
    void remove(FrameScheduler* s);
    void arm();
    void drawWaiting(bool atRefresh);

    std::vector<FrameScheduler*> waiting_;
    std::vector<FrameScheduler*>* drawing_ = nullptr;  // the ones drawing now
    QTimer* timer_;
    double rate_ = kDefaultRate;
    std::int64_t periodNs_;
    std::int64_t armedNs_ = -1;  // the refresh a wake-up is set for, -1 when none
    std::uint64_t refreshes_ = 0;
};

// One thing that draws (a window, a view), following the RefreshClock.
class FrameScheduler {
  public:
    // clock: nullptr is RefreshClock::instance() as it stands now.
    explicit FrameScheduler(std::function<void()> draw, RefreshClock* clock = nullptr);
    ~FrameScheduler();
    FrameScheduler(const FrameScheduler&) = delete;
    FrameScheduler& operator=(const FrameScheduler&) = delete;

    // Something to show has changed and more is coming: draw at the next refresh.
    void request();
    // Something to show has changed and nothing more is expected: draw now, unless this
    // refresh period has been drawn already (then at the next refresh).
    void requestNow();
    // Draws now, and drops a draw that waits.
    void drawNow();
    bool waiting() const { return waiting_; }
    // Draws so far (at refreshes, requestNow and drawNow).
    std::uint64_t draws() const { return draws_; }
    RefreshClock* clock() const { return clock_; }
    // Moves to another clock (a draw that waits moves along).
    void setClock(RefreshClock& clock);

  private:
    friend class RefreshClock;
    void run();

    std::function<void()> draw_;
    QPointer<RefreshClock> clock_;
    bool waiting_ = false;
    std::int64_t drawnPeriod_ = -1;  // the refresh period of the last draw
    std::uint64_t draws_ = 0;
};

}  // namespace tq
