#pragma once
// The temperatures of every decoded reply over wall-clock time, for the trend chart.
//
// One row per decoded reply: the time and, for each of the 24 sensors, the register value
// the reply gave it, or nothing when the reply did not refresh that sensor (a gap in its
// line). A row takes 60 bytes. The store keeps at most `capacity` rows (100,000 unless told:
// under 6 MiB, about 83 minutes of polling every 50 ms at full resolution); when it is full,
// the older half is thinned: each two neighbouring rows become one, at the time of the first,
// where per sensor an error mark outlasts a gap and a gap outlasts a value, so that faults
// never vanish from the chart. Older data thus grows coarser, the newest half stays whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/Results.h"

namespace tq {

class TrendStore {
  public:
    static constexpr std::size_t kDefaultCapacity = 100'000;
    static constexpr int kSensors = 24;

    enum class Kind : std::uint8_t { Missing, Value, Error };
    struct Sample {
        Kind kind = Kind::Missing;
        std::int32_t hundredths = 0;  // for Kind::Value
    };

    explicit TrendStore(std::size_t capacity = kDefaultCapacity);

    // One decoded reply at timeMs (milliseconds since the epoch; times never go back in the
    // chart: an earlier time is taken as the last one): each value that went into a box.
    void add(std::int64_t timeMs, const RegisterValues& r);
    void clear();

    std::size_t size() const { return times_.size(); }
    std::size_t capacity() const { return capacity_; }
    std::int64_t time(std::size_t row) const { return times_[row]; }
    Sample sample(std::size_t row, int sensor) const;
    // The first row at or after timeMs.
    std::size_t lowerBound(std::int64_t timeMs) const;
    // A pause before the row longer than kStopMs and kStopFactor times the interval before it is
    // a stop of the polling: every line breaks there.
    static constexpr std::int64_t kStopMs = 2000;
    static constexpr std::int64_t kStopFactor = 3;
    bool stoppedBefore(std::size_t row) const;
    // Changes whenever rows are added or thinned.
    std::uint64_t revision() const { return revision_; }
    std::uint64_t thinnings() const { return thinnings_; }

  private:
    struct Row {
        std::uint32_t present = 0;  // bit i: sensor i has a value in this row
        std::array<std::uint16_t, kSensors> values{};
    };
    void thin();

    std::size_t capacity_;
    std::vector<std::int64_t> times_;
    std::vector<Row> rows_;
    std::uint64_t revision_ = 0;
    std::uint64_t thinnings_ = 0;
};

// What the chart draws of one sensor between two times.
struct TrendPoint {
    std::int64_t timeMs = 0;
    std::int32_t hundredths = 0;
};
struct TrendLine {
    // The runs of points between gaps; past maxRuns the remaining runs join the last one.
    std::vector<std::vector<TrendPoint>> runs;
    std::vector<std::int64_t> errors;  // the times of the error marks
};

// Sensor `sensor`'s line over rows first to last (one past) of the store, for a plot of
// `columns` pixel columns spanning t0 to t1. While the rows are no more than two per column,
// each row is drawn: a value as a point, a gap or an error as the end of a run (an error also as
// a mark). With more, each column gives at most two points, its lowest and its highest value in
// time order; a column with no value is a gap, and its first error one mark. A stop of the
// polling before a row ends a run too.
TrendLine ThinnedLine(const TrendStore& store, int sensor, std::size_t first, std::size_t last,
                      std::int64_t t0, std::int64_t t1, int columns, std::size_t maxRuns);

}  // namespace tq
