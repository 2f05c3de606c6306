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

}  // namespace tq
