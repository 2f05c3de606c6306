/*
 * Keeps a bounded history of register readings and turns one sensor's share of it into runs of
 * points to draw. Times and rows are parallel vectors, and the times never decrease, which the
 * binary search relies on. When the store is full, add() first merges pairs of rows in the older
 * half, so old data gets coarser while the newer half stays as it was. ThinnedLine passes a range
 * of rows to a LineBuilder, one by one or reduced to each pixel column's extremes.
 */
#include "views/TrendStore.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tq {

// thin() frees room only if the older half holds at least two rows: 8 rows shrink to 6, but 2 or 3
// would not shrink at all.
TrendStore::TrendStore(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 8)) {}

void TrendStore::add(std::int64_t timeMs, const RegisterValues& r) {
    if (times_.empty()) {
        // Room for every row at once: growing would for a moment hold the rows twice.
        times_.reserve(capacity_);
        rows_.reserve(capacity_);
    }
    if (times_.size() >= capacity_) thin();
    // A clock set back repeats the last time instead, so that times_ stays sorted.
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

// The pause must also be long compared with the step before it, so rows that are merely polled
// slowly, or spaced out by thin(), do not count as stops.
bool TrendStore::stoppedBefore(std::size_t row) const {
    if (row < 2 || row >= size()) return false;
    const std::int64_t pause = time(row) - time(row - 1);
    const std::int64_t before = time(row - 1) - time(row - 2);
    return pause > kStopMs && pause > kStopFactor * before;
}

std::size_t TrendStore::lowerBound(std::int64_t timeMs) const {
    return static_cast<std::size_t>(std::lower_bound(times_.begin(), times_.end(), timeMs) -
                                    times_.begin());
}

// Each pair keeps the first row's time and values, and an odd last row stays alone: of 10 rows the
// older 5 become 3, and 8 remain.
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
                // An error in either row survives the merging; otherwise a sensor missing from
                // either row is missing from the result, so gaps survive too.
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
    // The target starts before the source, so moving forwards is right although the two ranges
    // overlap.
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

namespace {

// Builds the runs of a line: a point opens a run when none is open; a gap closes it.
class LineBuilder {
  public:
    // maxRuns must be at least 1, or point() would call back() on an empty vector; ThinnedLine
    // ensures it.
    explicit LineBuilder(std::size_t maxRuns) : maxRuns_(maxRuns) {}
    void point(std::int64_t t, std::int32_t hundredths) {
        if (!open_) {
            if (line_.runs.size() < maxRuns_) line_.runs.emplace_back();
            open_ = true;
        }
        line_.runs.back().push_back({t, hundredths});
    }
    void gap() {
        // Past the cap the remaining runs join the last one.
        if (line_.runs.size() < maxRuns_) open_ = false;
    }
    void error(std::int64_t t) {
        gap();
        line_.errors.push_back(t);
    }
    TrendLine take() { return std::move(line_); }

  private:
    std::size_t maxRuns_;
    TrendLine line_;
    bool open_ = false;
};

}  // namespace

// Covers the rows from first up to but not including last; first must not exceed last, as their
// unsigned difference would wrap.
TrendLine ThinnedLine(const TrendStore& store, int sensor, std::size_t first, std::size_t last,
                      std::int64_t t0, std::int64_t t1, int columns, std::size_t maxRuns) {
    using Kind = TrendStore::Kind;
    LineBuilder line(std::max<std::size_t>(maxRuns, 1));
    const std::int64_t spanMs = std::max<std::int64_t>(t1 - t0, 1);
    columns = std::max(columns, 1);
    // A column yields at most two points, so thinning starts above two rows per column: with 800
    // columns, from 1601 rows.
    const bool thinOut = static_cast<double>(last - first) > 2.0 * columns;
    std::size_t row = first;
    while (row < last) {
        if (row > first && store.stoppedBefore(row)) line.gap();
        if (!thinOut) {
            const auto smp = store.sample(row, sensor);
            if (smp.kind == Kind::Value) {
                line.point(store.time(row), smp.hundredths);
            } else if (smp.kind == Kind::Error) {
                line.error(store.time(row));
            } else {
                line.gap();
            }
            ++row;
            continue;
        }
        // One pixel column, in whole milliseconds, rounded so that the row itself lies before
        // its column's end: a column edge between two milliseconds must not stop the walk.
        const std::int64_t column = (store.time(row) - t0) * columns / spanMs;
        // With t0 0, a span of 1000 ms and 300 columns, a row at 6 ms is in column 1, which ends
        // at 6.67 ms. Rounded down to 6, the end would exclude that row and the outer loop would
        // never advance; rounded up it is 7.
        const std::int64_t end = t0 + ((column + 1) * spanMs + columns - 1) / columns;
        std::size_t minRow = last, maxRow = last;
        std::int32_t minV = 0, maxV = 0;
        std::optional<std::int64_t> errorAt;
        for (; row < last && store.time(row) < end; ++row) {
            const auto smp = store.sample(row, sensor);
            if (smp.kind == Kind::Error && !errorAt) errorAt = store.time(row);
            if (smp.kind != Kind::Value) continue;
            if (minRow == last || smp.hundredths < minV) minRow = row, minV = smp.hundredths;
            if (maxRow == last || smp.hundredths > maxV) maxRow = row, maxV = smp.hundredths;
        }
        if (errorAt) line.error(*errorAt);
        if (minRow == last) {
            if (!errorAt) line.gap();
            continue;
        }
        // The two extremes go out in time order. Equal values keep the earliest row as both, which
        // gives a single point.
        const std::size_t a = std::min(minRow, maxRow), b = std::max(minRow, maxRow);
        line.point(store.time(a), a == minRow ? minV : maxV);
        if (b != a) line.point(store.time(b), b == minRow ? minV : maxV);
    }
    return line.take();
}

}  // namespace tq
