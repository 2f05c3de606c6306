#pragma once
// A refresh clock whose time stands still until the test lets it pass; while it lives it is
// the application's clock (every window made meanwhile draws at its refreshes).
#include <cstdint>

#include "RefreshClock.h"

namespace tq::test {

class FakeRefreshClock : public RefreshClock {
  public:
    FakeRefreshClock() { RefreshClock::setInstance(this); }
    ~FakeRefreshClock() override { RefreshClock::setInstance(nullptr); }

    std::int64_t now() const override { return now_; }
    // Lets ns pass; each refresh on the way draws what waits at that moment.
    void advance(std::int64_t ns) {
        const std::int64_t end = now_ + ns;
        while (armed_ >= 0 && armed_ <= end) {
            now_ = armed_;
            armed_ = -1;
            refresh();
        }
        now_ = end;
    }
    // Lets time pass up to the next refresh.
    void nextRefresh() { advance(RefreshClock::nextRefresh(now_) - now_); }
    // The time of the refresh a draw waits for, -1 when none waits.
    std::int64_t armed() const { return armed_; }

  protected:
    void wakeAt(std::int64_t timeNs) override { armed_ = timeNs; }

  private:
    std::int64_t now_ = 1'000'000'000'000;
    std::int64_t armed_ = -1;
};

}  // namespace tq::test
