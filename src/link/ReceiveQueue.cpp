#include "link/ReceiveQueue.h"

#include <algorithm>

#include "link/CommPort.h"

namespace tq {

void ReceiveQueue::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    bool dropped = false;
    if (bytes.size() > kMaxBytes) {
        bytes = bytes.last(kMaxBytes);
        dropped = true;
    }
    const std::size_t room = kMaxBytes - bytes_.size();
    if (bytes.size() > room) {
        bytes_.erase(bytes_.begin(),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(bytes.size() - room));
        dropped = true;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    fresh_ = true;
    if (dropped) raise(comEventRxOver);
}

Bytes ReceiveQueue::take() {
    std::size_t n = bytes_.size();
    if (inputLen_ > 0) n = std::min(n, static_cast<std::size_t>(inputLen_));
    const auto end = bytes_.begin() + static_cast<std::ptrdiff_t>(n);
    Bytes b(bytes_.begin(), end);
    bytes_.erase(bytes_.begin(), end);
    fresh_ = true;
    return b;
}

void ReceiveQueue::discard() {
    bytes_.clear();
    fresh_ = true;
}

void ReceiveQueue::clear() {
    bytes_.clear();
    events_.clear();
    fresh_ = false;
}

void ReceiveQueue::raise(int code) {
    if (std::find(events_.begin(), events_.end(), code) == events_.end()) events_.push_back(code);
}

bool ReceiveQueue::receiveDue() const {
    return fresh_ && threshold_ > 0 && bytes_.size() >= static_cast<std::size_t>(threshold_);
}

bool ReceiveQueue::due() const {
    return !events_.empty() || receiveDue();
}

int ReceiveQueue::next() {
    if (!events_.empty()) {
        const int code = events_.front();
        events_.pop_front();
        return code;
    }
    if (!receiveDue()) return 0;
    fresh_ = false;
    return comEvReceive;
}

}  // namespace tq
