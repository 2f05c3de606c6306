#include "records/Recorder.h"

#include <algorithm>

namespace tq::records {

Recorder::Recorder(RecordStore* store, Record header) : store_(store), record_(std::move(header)) {}

bool Recorder::begin(std::string& error) {
    if (record_.startedUtc.empty()) record_.startedUtc = UtcNow();
    record_.result = Result::Interrupted;
    if (store_ && !store_->begin(record_, error)) return false;
    begun_ = true;
    return true;
}

void Recorder::position(const PositionEntry& p) {
    auto& ps = record_.positions;
    const auto it = std::lower_bound(
        ps.begin(), ps.end(), p.position,
        [](const PositionEntry& e, int position) { return e.position < position; });
    if (it != ps.end() && it->position == p.position) {
        *it = p;
    } else {
        ps.insert(it, p);
    }
    if (!store_ || !begun_) return;
    std::string error;
    if (!store_->putPosition(record_.id, p, error) && positionError_.empty()) {
        positionError_ = error;
    }
}

bool Recorder::finish(Result result, const std::string& message, std::string& error) {
    if (record_.finishedUtc.empty()) record_.finishedUtc = UtcNow();
    record_.result = result;
    record_.message = message;
    if (!store_) return true;
    if (!begun_) {
        error = store_->where() + ": the record was never begun";
        return false;
    }
    return store_->finish(record_, error);
}

}  // namespace tq::records
