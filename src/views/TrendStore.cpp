#include "views/TrendStore.h"

#include <algorithm>

namespace tq {

TrendStore::TrendStore(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 8)) {}

void TrendStore::add(std::int64_t timeMs, const RegisterValues& r) {
    if (times_.empty()) {
        // Room for every row at once: growing would for a moment hold the rows twice.
        times_.reserve(capacity_);
        rows_.reserve(capacity_);
    }
    if (times_.size() >= capacity_) thin();
    if (!times_.empty()) timeMs = std::max(timeMs, times_.back());
    Row row;
    for (const RegisterValue& v : r.values) {
        if (v.box < 0 || v.box >= kSensors) continue;  // it went into no box
        row.present |= 1u << v.box;
        row.values[static_cast<std::size_t>(v.box)] = v.raw;
    }
    times_.push_back(timeMs);
    rows_.push_back(row);
    ++revision_;
}

void TrendStore::clear() {
    times_.clear();
    rows_.clear();
    ++revision_;
}

TrendStore::Sample TrendStore::sample(std::size_t row, int sensor) const {
    const Row& r = rows_[row];
    if (!(r.present & (1u << sensor))) return {};
    const std::uint16_t v = r.values[static_cast<std::size_t>(sensor)];
    const auto t = RegisterHundredths(v);
    if (!t) return {Kind::Error, 0};
    return {Kind::Value, *t};
}

std::size_t TrendStore::lowerBound(std::int64_t timeMs) const {
    return static_cast<std::size_t>(std::lower_bound(times_.begin(), times_.end(), timeMs) -
                                    times_.begin());
}

void TrendStore::thin() {
    const std::size_t half = times_.size() / 2;
    std::size_t out = 0;
    for (std::size_t i = 0; i < half; i += 2, ++out) {
        Row merged = rows_[i];
        if (i + 1 < half) {
            const Row& b = rows_[i + 1];
            for (int s = 0; s < kSensors; ++s) {
                const std::uint32_t bit = 1u << s;
                const auto k = static_cast<std::size_t>(s);
                const bool aError =
                    (merged.present & bit) && merged.values[k] == kRegisterErrorMark;
                const bool bError = (b.present & bit) && b.values[k] == kRegisterErrorMark;
                if (aError || bError) {
                    merged.present |= bit;
                    merged.values[k] = kRegisterErrorMark;
                } else if (!(b.present & bit)) {
                    merged.present &= ~bit;
                }
            }
        }
        times_[out] = times_[i];
        rows_[out] = merged;
    }
    std::move(times_.begin() + static_cast<std::ptrdiff_t>(half), times_.end(),
              times_.begin() + static_cast<std::ptrdiff_t>(out));
    std::move(rows_.begin() + static_cast<std::ptrdiff_t>(half), rows_.end(),
              rows_.begin() + static_cast<std::ptrdiff_t>(out));
    const std::size_t kept = out + (times_.size() - half);
    times_.resize(kept);
    rows_.resize(kept);
    ++thinnings_;
    ++revision_;
}

}  // namespace tq
