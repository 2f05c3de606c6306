// What the trend chart draws of a sensor: its runs between gaps, its error marks, and the
// thinning to the lowest and highest value of each pixel column.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "views/TrendStore.h"

namespace tq {
namespace {

constexpr std::uint16_t kError = 0xFFFF;

// One row of sensor 1 (box 0): a value, the error mark, or nothing (a gap).
void Add(TrendStore& store, std::int64_t t, std::optional<std::uint16_t> v) {
    RegisterValues r;
    if (v) r.values.push_back({0, *v, ""});
    store.add(t, r);
}

using Points = std::vector<std::pair<std::int64_t, std::int32_t>>;

std::vector<Points> Runs(const TrendLine& line) {
    std::vector<Points> runs;
    for (const auto& run : line.runs) {
        Points& out = runs.emplace_back();
        for (const TrendPoint& p : run) out.emplace_back(p.timeMs, p.hundredths);
    }
    return runs;
}

TEST(TrendLine, FewRowsAreDrawnEachAndGapsAndErrorsEndARun) {
    TrendStore store;
    Add(store, 0, 100);
    Add(store, 10, std::nullopt);
    Add(store, 20, 120);
    Add(store, 30, 130);
    Add(store, 40, kError);
    Add(store, 50, 150);
    const TrendLine line = ThinnedLine(store, 0, 0, store.size(), 0, 50, 50, 64);
    EXPECT_EQ(Runs(line), (std::vector<Points>{{{0, 100}}, {{20, 120}, {30, 130}}, {{50, 150}}}));
    EXPECT_EQ(line.errors, (std::vector<std::int64_t>{40}));
}

// 101 rows over 10 columns: each column keeps its lowest and highest value in time order; a
// column with an error begins a new run after its mark; a column without a value is a gap.
TEST(TrendLine, ManyRowsKeepTheExtremesOfEachColumn) {
    TrendStore store;
    for (int t = 0; t <= 1000; t += 10) {
        std::optional<std::uint16_t> v = static_cast<std::uint16_t>(t % 100 < 50 ? 1000 - t : t);
        if (t == 250) v = kError;
        if (t >= 500 && t < 600) v = std::nullopt;
        Add(store, t, v);
    }
    const TrendLine line = ThinnedLine(store, 0, 0, store.size(), 0, 1000, 10, 64);
    ASSERT_EQ(line.runs.size(), 3u);
    EXPECT_EQ(line.errors, (std::vector<std::int64_t>{250}));
    // Column 0 (0..90 ms): the highest first (1000 at 0), then the lowest (50 at 50).
    EXPECT_EQ(Runs(line)[0], (Points{{0, 1000}, {50, 50}, {100, 900}, {150, 150}}));
    EXPECT_EQ(Runs(line)[1].front(), (std::pair<std::int64_t, std::int32_t>{200, 800}));
    EXPECT_EQ(Runs(line)[1].back(), (std::pair<std::int64_t, std::int32_t>{450, 450}));
    // Column 6: the lowest (360 at 640) comes before the highest (690 at 690).
    EXPECT_EQ(Runs(line)[2].front(), (std::pair<std::int64_t, std::int32_t>{640, 360}));
    EXPECT_EQ(Runs(line)[2].back(), (std::pair<std::int64_t, std::int32_t>{1000, 0}));
    for (const auto& run : Runs(line)) EXPECT_LE(run.size(), 2u * 10);
}

// A pause of more than 2 s and three times the interval before it is a stop of the polling.
TEST(TrendLine, AStopOfThePollingEndsARun) {
    TrendStore store;
    for (std::int64_t t : {0, 100, 200, 5000, 5100, 7200}) Add(store, t, 100);
    const TrendLine line = ThinnedLine(store, 0, 0, store.size(), 0, 7200, 50, 64);
    EXPECT_EQ(Runs(line),
              (std::vector<Points>{
                  {{0, 100}, {100, 100}, {200, 100}}, {{5000, 100}, {5100, 100}}, {{7200, 100}}}));
}

TEST(TrendLine, RunsBeyondTheCapJoinTheLast) {
    TrendStore store;
    for (int k = 0; k < 10; ++k)
        Add(store, k, k % 2 ? std::nullopt : std::optional<std::uint16_t>(k));
    const TrendLine line = ThinnedLine(store, 0, 0, store.size(), 0, 9, 50, 2);
    EXPECT_EQ(Runs(line), (std::vector<Points>{{{0, 0}}, {{2, 2}, {4, 4}, {6, 6}, {8, 8}}}));
}

}  // namespace
}  // namespace tq
