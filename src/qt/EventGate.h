#pragma once
// One gate for every event of the window: clicks, timer ticks and serial events. A handler
// that arrives while another runs (also while that one has a modal box open, whose nested
// event loop would otherwise run it) waits until the running handler has ended; then the
// waiting ones run in arrival order. A key makes an event coalesce: at most one event with
// that key waits at a time (a timer never has more than one tick waiting).
#include <deque>
#include <functional>

namespace tq {

class EventGate {
  public:
    static EventGate& instance();

    // Runs handler now when no handler is running; otherwise queues it.
    void dispatch(std::function<void()> handler, const void* coalesceKey = nullptr);
    bool busy() const { return depth_ > 0 || draining_; }
    std::size_t waiting() const { return queue_.size(); }
    // Runs after each handler has ended (the window copies the core's state onto its widgets).
    std::function<void()> afterEvent;

  private:
    struct Item {
        std::function<void()> fn;
        const void* key;
    };
    void runOne(std::function<void()>& fn);
    std::deque<Item> queue_;
    int depth_ = 0;
    bool draining_ = false;  // the queue is being worked off
};

}  // namespace tq
