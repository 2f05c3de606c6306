#pragma once
// Round-trip statistics in bounded space: the count, the smallest and largest value, and a
// histogram from which the percentiles are read. Values below 512 µs have a bucket each; above,
// each power of two is cut into 256 buckets, so that a percentile lies within 0.4 % of the value
// it stands for. Adding a value costs the same however many came before; reading a percentile
// walks the fixed set of buckets.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tq::cli {

class RttStats {
  public:
    void add(std::int64_t micros) {
        const std::int64_t v = std::max<std::int64_t>(micros, 0);
        ++counts_[BucketOf(v)];
        if (count_ == 0 || v < min_) min_ = v;
        if (count_ == 0 || v > max_) max_ = v;
        ++count_;
    }
    std::uint64_t count() const { return count_; }
    std::optional<std::int64_t> min() const { return count_ ? std::optional(min_) : std::nullopt; }
    std::optional<std::int64_t> max() const { return count_ ? std::optional(max_) : std::nullopt; }

    // The value of rank ceil(q x count) in ascending order (nearest rank), as its bucket gives
    // it: exact below 512 µs, the middle of the bucket above, never outside min and max; the
    // first and the last rank are min and max themselves.
    std::optional<std::int64_t> percentile(double q) const {
        if (count_ == 0) return std::nullopt;
        const double wanted = std::ceil(q * static_cast<double>(count_));
        const std::uint64_t rank =
            wanted < 1 ? 1 : std::min<std::uint64_t>(count_, static_cast<std::uint64_t>(wanted));
        if (rank == count_) return max_;
        if (rank == 1) return min_;
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < counts_.size(); ++i) {
            seen += counts_[i];
            if (seen >= rank) return std::clamp(ValueOf(i), min_, max_);
        }
        return max_;
    }

  private:
    static constexpr std::int64_t kLinear = 512;  // one bucket per value below this
    static constexpr int kSubBits = 8;            // 256 buckets per power of two above
    static constexpr int kFirstPower = 9;         // 2^9 = kLinear
    static constexpr int kPowers = 33;            // up to 2^42 µs, about 50 days

    static std::size_t BucketOf(std::int64_t v) {
        if (v < kLinear) return static_cast<std::size_t>(v);
        int power = std::bit_width(static_cast<std::uint64_t>(v)) - 1;
        if (power >= kFirstPower + kPowers) return kLinear + (kPowers << kSubBits) - 1;
        const int shift = power - kSubBits;
        const auto sub = static_cast<std::size_t>((v >> shift) - (std::int64_t{1} << kSubBits));
        return static_cast<std::size_t>(kLinear) +
               (static_cast<std::size_t>(power - kFirstPower) << kSubBits) + sub;
    }
    static std::int64_t ValueOf(std::size_t bucket) {
        if (bucket < static_cast<std::size_t>(kLinear)) return static_cast<std::int64_t>(bucket);
        const std::size_t above = bucket - static_cast<std::size_t>(kLinear);
        const int power = kFirstPower + static_cast<int>(above >> kSubBits);
        const int shift = power - kSubBits;
        const auto sub = static_cast<std::int64_t>(above & ((std::size_t{1} << kSubBits) - 1));
        const std::int64_t low = ((std::int64_t{1} << kSubBits) + sub) << shift;
        return low + (std::int64_t{1} << shift) / 2;
    }

    std::array<std::uint64_t, kLinear + (kPowers << kSubBits)> counts_{};
    std::uint64_t count_ = 0;
    std::int64_t min_ = 0;
    std::int64_t max_ = 0;
};

}  // namespace tq::cli
