#pragma once
// What the collector could not publish while the broker was away: a bounded queue. Alarm events
// are kept first; a module's state keeps only its newest message; values are thinned (every
// second one of each module dropped) when the queue is full, so that what is left still spans the
// outage. Alarm events are dropped only when the queue holds nothing else, oldest first; every drop
// is counted.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace tq::collect {

struct Message {
    enum class Kind { Alarm, State, Value };
    Kind kind = Kind::Value;
    std::string topic;
    std::string payload;
    int qos = 0;
    bool retain = false;
};

class PublishQueue {
  public:
    explicit PublishQueue(std::size_t capacity) : capacity_(capacity < 2 ? 2 : capacity) {}

    void push(Message m);
    // The next message to publish: alarms first (oldest first), then states, then values.
    bool empty() const { return alarms_.empty() && states_.empty() && values_.empty(); }
    Message pop();
    // A message taken by pop() that could not be sent after all: it is the next again, so that
    // alarm events (raised, cleared) keep their order. Bounded as push is.
    void putBack(Message m);
    std::size_t size() const { return alarms_.size() + states_.size() + values_.size(); }

    std::uint64_t droppedValues() const { return droppedValues_; }
    std::uint64_t droppedAlarms() const { return droppedAlarms_; }

  private:
    void makeRoom();

    std::size_t capacity_;
    std::deque<Message> alarms_, states_, values_;
    std::uint64_t droppedValues_ = 0, droppedAlarms_ = 0;
};

}  // namespace tq::collect
