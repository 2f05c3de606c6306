#include "collect/PublishQueue.h"

#include <algorithm>
#include <unordered_map>

namespace tq::collect {

void PublishQueue::push(Message m) {
    if (m.kind == Message::Kind::State) {
        // Only the newest state of a module matters.
        states_.erase(std::remove_if(states_.begin(), states_.end(),
                                     [&](const Message& q) { return q.topic == m.topic; }),
                      states_.end());
    }
    if (size() >= capacity_) makeRoom();
    switch (m.kind) {
        case Message::Kind::Alarm:
            alarms_.push_back(std::move(m));
            break;
        case Message::Kind::State:
            states_.push_back(std::move(m));
            break;
        case Message::Kind::Value:
            values_.push_back(std::move(m));
            break;
    }
}

void PublishQueue::makeRoom() {
    if (!values_.empty()) {
        // Every second value of each module goes: what is left of each still spans the whole
        // time, at half the density. (Counted over all modules at once, the modules polled in
        // turn would lose the same ones every time, and with them all their history.)
        std::unordered_map<std::string, std::size_t> seen;
        std::deque<Message> kept;
        for (Message& m : values_) {
            if (seen[m.topic]++ % 2 == 0) {
                kept.push_back(std::move(m));
            } else {
                ++droppedValues_;
            }
        }
        if (kept.size() == values_.size()) {
            kept.pop_front();
            ++droppedValues_;
        }
        values_ = std::move(kept);
        return;
    }
    if (!states_.empty() && states_.size() > alarms_.size()) {
        states_.pop_front();
        return;
    }
    if (!alarms_.empty()) {
        alarms_.pop_front();
        ++droppedAlarms_;
    } else if (!states_.empty()) {
        states_.pop_front();
    }
}

void PublishQueue::putBack(Message m) {
    if (size() >= capacity_) makeRoom();
    switch (m.kind) {
        case Message::Kind::Alarm:
            alarms_.push_front(std::move(m));
            break;
        case Message::Kind::State:
            // A newer state of the module, pushed meanwhile, wins.
            for (const Message& q : states_) {
                if (q.topic == m.topic) return;
            }
            states_.push_front(std::move(m));
            break;
        case Message::Kind::Value:
            values_.push_front(std::move(m));
            break;
    }
}

Message PublishQueue::pop() {
    std::deque<Message>& from = !alarms_.empty() ? alarms_ : !states_.empty() ? states_ : values_;
    Message m = std::move(from.front());
    from.pop_front();
    return m;
}

}  // namespace tq::collect
