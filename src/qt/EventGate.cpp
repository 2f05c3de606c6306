#include "EventGate.h"

#include <algorithm>

namespace tq {
namespace {

// Restores a flag or counter when a handler leaves, also by an exception.
template <class T>
class Restore {
  public:
    Restore(T& v, T during) : v_(v), old_(v) { v_ = during; }
    ~Restore() { v_ = old_; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

  private:
    T& v_;
    T old_;
};

}  // namespace

EventGate& EventGate::instance() {
    static EventGate gate;
    return gate;
}

void EventGate::runOne(std::function<void()>& fn) {
    {
        Restore<int> depth(depth_, depth_ + 1);
        if (fn) fn();
    }
    if (afterEvent) afterEvent();
}

void EventGate::dispatch(std::function<void()> handler, const void* coalesceKey) {
    if (coalesceKey) {
        const bool queued = std::any_of(queue_.begin(), queue_.end(),
                                        [&](const Item& i) { return i.key == coalesceKey; });
        if (queued) return;
    }
    // While a handler runs, and also between two of the waiting ones (and in afterEvent),
    // a new event goes to the end of the queue: it never overtakes one that waits.
    if (depth_ > 0 || draining_) {
        queue_.push_back(Item{std::move(handler), coalesceKey});
        return;
    }
    Restore<bool> draining(draining_, true);
    runOne(handler);
    while (!queue_.empty()) {
        Item next = std::move(queue_.front());
        queue_.pop_front();
        runOne(next.fn);
    }
}

}  // namespace tq
