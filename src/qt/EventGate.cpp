#include "EventGate.h"

#include <algorithm>

namespace tq {

EventGate& EventGate::instance() {
    static EventGate gate;
    return gate;
}

void EventGate::runOne(std::function<void()>& fn) {
    ++depth_;
    fn();
    --depth_;
    if (afterEvent) afterEvent();
}

void EventGate::dispatch(std::function<void()> handler, const void* coalesceKey) {
    if (coalesceKey) {
        const bool queued = std::any_of(queue_.begin(), queue_.end(),
                                        [&](const Item& i) { return i.key == coalesceKey; });
        if (queued) return;
    }
    if (depth_ > 0) {
        queue_.push_back(Item{std::move(handler), coalesceKey});
        return;
    }
    runOne(handler);
    while (!queue_.empty()) {
        Item next = std::move(queue_.front());
        queue_.pop_front();
        runOne(next.fn);
    }
}

}  // namespace tq
