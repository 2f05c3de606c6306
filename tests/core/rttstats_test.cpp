// The round-trip statistics of tq4710k-cli: bounded space, percentiles from the histogram.
#include "cli/RttStats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace tq::cli {
namespace {

// Nearest rank: the value at rank ceil(q x n) of the sorted values.
std::int64_t Exact(std::vector<std::int64_t> v, double q) {
    std::sort(v.begin(), v.end());
    auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    rank = std::clamp<std::size_t>(rank, 1, v.size());
    return v[rank - 1];
}

TEST(RttStats, PercentilesAreExactBelowHalfAMillisecondAndCloseAbove) {
    RttStats none;
    EXPECT_EQ(none.count(), 0u);
    EXPECT_FALSE(none.percentile(0.5).has_value());
    EXPECT_FALSE(none.min().has_value());

    RttStats small;
    std::vector<std::int64_t> values;
    for (std::int64_t v = 100; v >= 1; --v) {
        small.add(v);
        values.push_back(v);
    }
    EXPECT_EQ(small.count(), 100u);
    EXPECT_EQ(small.min(), 1);
    EXPECT_EQ(small.max(), 100);
    for (double q : {0.01, 0.5, 0.99, 1.0}) EXPECT_EQ(small.percentile(q), Exact(values, q)) << q;

    // Round trips from a few microseconds to hours, spread evenly over the powers of ten.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> exponent(0.5, 10.0);
    RttStats wide;
    values.clear();
    for (int i = 0; i < 100000; ++i) {
        const auto v = static_cast<std::int64_t>(std::pow(10.0, exponent(rng)));
        wide.add(v);
        values.push_back(v);
    }
    for (double q : {0.001, 0.1, 0.5, 0.9, 0.99, 0.999}) {
        const double exact = static_cast<double>(Exact(values, q));
        const double got = static_cast<double>(*wide.percentile(q));
        EXPECT_LE(std::abs(got - exact), exact * 0.004 + 0.5) << q;
    }
    EXPECT_EQ(wide.max(), *std::max_element(values.begin(), values.end()));
    EXPECT_EQ(wide.percentile(1.0), wide.max());

    // Beyond the last power of two the values share the last bucket; min and max stay exact.
    RttStats huge;
    huge.add(std::int64_t{1} << 50);
    huge.add(-5);
    EXPECT_EQ(huge.max(), std::int64_t{1} << 50);
    EXPECT_EQ(huge.min(), 0);
    EXPECT_EQ(huge.percentile(1.0), std::int64_t{1} << 50);
}

}  // namespace
}  // namespace tq::cli
