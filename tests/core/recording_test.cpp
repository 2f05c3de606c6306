// Temperature recording: the row, the files it goes to (a day each, parts by size, an existing
// file continued), the lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/ByteSize.h"
#include "recording/TemperatureCsv.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNoon = 1798718400000;  // 2026-12-31T12:00:00.000Z

// Runs with the time zone set, and puts the old one back.
class Zone {
  public:
    explicit Zone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        had_ = std::getenv("TZ") != nullptr;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~Zone() {
        if (had_) {
            ::setenv("TZ", old_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::string old_;
    bool had_ = false;
};

RegisterValues Values(std::vector<std::pair<int, std::uint16_t>> boxes) {
    RegisterValues r;
    for (auto [box, raw] : boxes) {
        RegisterValue v;
        v.box = box;
        v.raw = raw;
        v.text = raw == 0xFFFF ? "0" : std::to_string(raw / 100) + ".00";
        r.values.push_back(v);
    }
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        out.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

TEST(TemperatureRow, TimesPollAndOneColumnPerSensor) {
    Zone zone("CST-8");  // UTC+8 all year
    std::string row;
    // Box 1 refreshed, box 2 the error mark, box 24 refreshed, a value that went to no box.
    AppendTemperatureRow(row, kNoon + 123, 7,
                         Values({{0, 2500}, {1, 0xFFFF}, {23, 100}, {24, 4200}}));
    const std::string sensors = "25.00,ERR" + std::string(21, ',') + ",1.00";
    EXPECT_EQ(row, "2026-12-31T12:00:00.123Z,2026-12-31T20:00:00.123+08:00,7," + sensors + "\n");
    EXPECT_EQ(Lines(TemperatureCsvHeader())[0].substr(0, 30), "utc,local,poll,sensor1,sensor2");
    EXPECT_NE(TemperatureCsvHeader().find(",sensor24\n"), std::string::npos);

    Zone west("EST+5");
    EXPECT_EQ(LocalMillisText(kNoon), "2026-12-31T07:00:00.000-05:00");
}

TEST(TemperatureRecording, ADayAFileAndPartsBeyondTheSize) {
    Zone zone("UTC0");
    test::TempDir dir;
    const std::string base = (dir.path() / "temps.csv").string();
    const RegisterValues v = Values({{0, 2500}});
    TemperatureRecording rec;
    ASSERT_TRUE(rec.start(base, 0, kNoon).ok());
    EXPECT_EQ(rec.path(), (dir.path() / "temps-2026-12-31.csv").string());
    ASSERT_TRUE(rec.record(kNoon, 1, v).ok());
    ASSERT_TRUE(rec.record(kNoon + 12 * 3600 * 1000 - 1, 2, v).ok());  // 23:59:59.999
    ASSERT_TRUE(rec.record(kNoon + 12 * 3600 * 1000, 3, v).ok());      // the next day
    EXPECT_EQ(rec.path(), (dir.path() / "temps-2027-01-01.csv").string());
    EXPECT_EQ(rec.rows(), 3u);
    rec.stop();
    EXPECT_EQ(Lines(dir.read("temps-2026-12-31.csv")).size(), 3u);
    EXPECT_EQ(Lines(dir.read("temps-2027-01-01.csv")).size(), 2u);
    EXPECT_FALSE(fs::exists(base + ".lock")) << "the lock goes with the recording";

    // A second recording of the day continues its file; with a size, parts follow.
    // Rows of a two-digit poll: 24 + 1 + 29 + 1 + 2 + 1 + 5 + 23 + 1 bytes; three per file.
    const std::size_t row = 87;
    ASSERT_TRUE(rec.start(base, TemperatureCsvHeader().size() + 3 * row, kNoon).ok());
    EXPECT_EQ(rec.path(), (dir.path() / "temps-2026-12-31.csv").string());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(rec.record(kNoon, 10 + i, v).ok());
    EXPECT_EQ(rec.path(), (dir.path() / "temps-2026-12-31_3.csv").string());
    rec.stop();
    EXPECT_EQ(Lines(dir.read("temps-2026-12-31.csv")).size(), 4u);  // header, 2 + 1 rows
    EXPECT_EQ(Lines(dir.read("temps-2026-12-31_2.csv")).size(), 4u);
    const auto third = Lines(dir.read("temps-2026-12-31_3.csv"));
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[0] + "\n", TemperatureCsvHeader());
    EXPECT_NE(third[1].find(",14,25.00,"), std::string::npos) << third[1];
}

// The size at which a recording starts a further part, as the tool's --roll-size and the
// window's setting take it; its text back in the same notation.
TEST(RollSize, BytesOrKOrMFromOneK) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"1024", 1024},
        {"1k", 1024},
        {"64K", 65536},
        {"10M", 10485760},
        {"1023", {}},
        {"0k", 0},
        {"1.5M", {}},
        {"10m", {}},
        {"2G", {}},
        {"k", {}},
        {" 1k", {}},
        {"-1k", {}},
        {"1kB", {}},
        {"1000000000000", {}},  // more than twelve digits
        {"999999999999M", 999999999999ull << 20},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseRollSize(c.text), c.bytes) << c.text;
    for (const std::uint64_t n : {1024ull, 1500ull, 65536ull, 10485760ull, 1536ull << 20}) {
        EXPECT_EQ(ParseRollSize(ByteSizeText(n)), n) << ByteSizeText(n);
    }
    EXPECT_EQ(ByteSizeText(10485760), "10M");
    EXPECT_EQ(ByteSizeText(65536), "64k");
    EXPECT_EQ(ByteSizeText(1500), "1500");
}

TEST(TemperatureRecording, AFileOfAnotherKindIsLeftAlone) {
    Zone zone("UTC0");
    test::TempDir dir;
    const std::string base = (dir.path() / "t.csv").string();
    // The narrower format of earlier versions, under the name of today's file.
    dir.write("t-2026-12-31.csv", "time,sensor1\n2026-12-30T10:00:00.000Z,25.00\n");
    TemperatureRecording rec;
    ASSERT_TRUE(rec.start(base, 0, kNoon).ok());
    EXPECT_EQ(rec.path(), (dir.path() / "t-2026-12-31_2.csv").string());
    EXPECT_EQ(dir.read("t-2026-12-31.csv"), "time,sensor1\n2026-12-30T10:00:00.000Z,25.00\n");
}

TEST(TemperatureRecording, OneRecordingPerName) {
    Zone zone("UTC0");
    test::TempDir dir;
    const std::string base = (dir.path() / "t.csv").string();
    TemperatureRecording first, second, other;
    ASSERT_TRUE(first.start(base, 0, kNoon).ok());
    const auto refused = second.start(base, 0, kNoon);
    EXPECT_EQ(refused.status, TemperatureRecording::Status::Busy);
    EXPECT_FALSE(second.running());
    EXPECT_TRUE(other.start((dir.path() / "u.csv").string(), 0, kNoon).ok());
    first.stop();
    EXPECT_TRUE(second.start(base, 0, kNoon).ok());

    // A folder that does not exist.
    TemperatureRecording nowhere;
    const auto r = nowhere.start((dir.path() / "no" / "t.csv").string(), 0, kNoon);
    EXPECT_EQ(r.status, TemperatureRecording::Status::OpenFailed);
    EXPECT_EQ(r.file.failure, FileFailure::NotFound);
}

}  // namespace
}  // namespace tq
