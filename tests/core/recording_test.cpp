// Temperature recording: the row, the files it goes to (a day each, parts by size, an existing
// file continued, a device or a pipe written directly), the lock; appending to a pipe that
// takes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/AppendFile.h"
#include "link/ByteSize.h"
#include "recording/TemperatureCsv.h"
#include "tests/support/Fifo.h"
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

const RowModule kModule{"COM4", 2};

TEST(TemperatureRow, TimesPollAndOneColumnPerSensor) {
    Zone zone("CST-8");  // UTC+8 all year
    std::string row;
    // Box 1 refreshed, box 2 the error mark, box 24 refreshed, a value that went to no box.
    AppendTemperatureRow(row, kNoon + 123, 7, RowModule{"/dev/a,b", 2},
                         Values({{0, 2500}, {1, 0xFFFF}, {23, 100}, {24, 4200}}));
    const std::string sensors = "25.00,ERR" + std::string(21, ',') + ",1.00";
    // The port is quoted where it holds a comma.
    EXPECT_EQ(row, "2026-12-31T12:00:00.123Z,2026-12-31T20:00:00.123+08:00,7,\"/dev/a,b\",2," +
                       sensors + "\n");
    EXPECT_EQ(Lines(TemperatureCsvHeader())[0].substr(0, 43),
              "utc,local,poll,port,address,sensor1,sensor2");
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
    ASSERT_TRUE(rec.record(kNoon, 1, kModule, v).ok());
    ASSERT_TRUE(rec.record(kNoon + 12 * 3600 * 1000 - 1, 2, kModule, v).ok());  // 23:59:59.999
    ASSERT_TRUE(rec.record(kNoon + 12 * 3600 * 1000, 3, kModule, v).ok());      // the next day
    EXPECT_EQ(rec.path(), (dir.path() / "temps-2027-01-01.csv").string());
    EXPECT_EQ(rec.rows(), 3u);
    rec.stop();
    EXPECT_EQ(Lines(dir.read("temps-2026-12-31.csv")).size(), 3u);
    EXPECT_EQ(Lines(dir.read("temps-2027-01-01.csv")).size(), 2u);
    EXPECT_FALSE(fs::exists(base + ".lock")) << "the lock goes with the recording";

    // A second recording of the day continues its file; with a size, parts follow.
    // Rows of a two-digit poll: 24 + 1 + 29 + 1 + 2 + 1 + 4 + 1 + 1 + 1 + 5 + 23 + 1 bytes;
    // three per file.
    const std::size_t row = 94;
    ASSERT_TRUE(rec.start(base, TemperatureCsvHeader().size() + 3 * row, kNoon).ok());
    EXPECT_EQ(rec.path(), (dir.path() / "temps-2026-12-31.csv").string());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(rec.record(kNoon, 10 + i, kModule, v).ok());
    EXPECT_EQ(rec.path(), (dir.path() / "temps-2026-12-31_3.csv").string());
    rec.stop();
    EXPECT_EQ(Lines(dir.read("temps-2026-12-31.csv")).size(), 4u);  // header, 2 + 1 rows
    EXPECT_EQ(Lines(dir.read("temps-2026-12-31_2.csv")).size(), 4u);
    const auto third = Lines(dir.read("temps-2026-12-31_3.csv"));
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[0] + "\n", TemperatureCsvHeader());
    EXPECT_NE(third[1].find(",14,COM4,2,25.00,"), std::string::npos) << third[1];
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

using test::Fifo;

// A pipe that is not read holds the writer for at most its wait, then the append fails; what
// went in are whole lines. The wait ends early when the program is to stop.
TEST(AppendFile, APipeThatTakesNothingFailsAfterItsWaitLeavingWholeLines) {
    Fifo fifo;
    ASSERT_TRUE(fifo.ok());
    AppendFile f;
    f.waitMs = 50;
    ASSERT_TRUE(f.open(fifo.path()));
    std::string block;
    for (int i = 0; i < 60; ++i) block += std::string(99, 'a' + i % 26) + "\n";  // 6000 bytes
    FileResult r;
    for (int i = 0; i < 1000 && r; ++i) r = f.append(block);
    EXPECT_EQ(r.failure, FileFailure::NotTaking);
    EXPECT_EQ(DescribeFileFailure(r), "the device or pipe took nothing for 50 ms");
    const std::string held = fifo.drain();
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.size() % 100, 0u);
    for (std::size_t at = 0; at < held.size(); at += 100) {
        ASSERT_EQ(held.substr(at, 100), std::string(99, held[at]) + "\n") << at;
    }

    // Full again; a wait far beyond any test's patience, ended by the program's stop.
    for (r = {}; r;) r = f.append(block);
    f.waitMs = 3600 * 1000;
    f.stopWaiting = [] { return true; };
    r = f.append(block);
    EXPECT_EQ(r.failure, FileFailure::Other);
    EXPECT_EQ(r.err, EINTR);
}

TEST(TemperatureRecording, ADeviceOrAPipeIsWrittenDirectly) {
    Zone zone("UTC0");
    Fifo fifo;
    ASSERT_TRUE(fifo.ok());
    TemperatureRecording rec;
    ASSERT_TRUE(rec.start(fifo.path(), 1024, kNoon).ok());
    EXPECT_EQ(rec.path(), fifo.path());
    ASSERT_TRUE(rec.record(kNoon, 1, kModule, Values({{0, 2500}})).ok());
    // Neither the next day nor the part size gives it another name.
    ASSERT_TRUE(rec.record(kNoon + 86400000, 2, kModule, Values({{0, 2600}})).ok());
    for (int i = 3; i < 10; ++i)
        ASSERT_TRUE(rec.record(kNoon + 86400000, i, kModule, Values({})).ok());
    EXPECT_EQ(rec.path(), fifo.path());
    const auto lines = Lines(fifo.drain());
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0] + "\n", TemperatureCsvHeader());
    EXPECT_EQ(lines[1].substr(0, 24), "2026-12-31T12:00:00.000Z");
    EXPECT_EQ(lines[2].substr(0, 24), "2027-01-01T12:00:00.000Z");
    rec.stop();
    // Nothing beside it: no file of the day, no lock file.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fifo.dir().path())) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"pipe"});

    // A device: nothing is made in its folder.
    ASSERT_TRUE(rec.start("/dev/null", 0, kNoon).ok());
    EXPECT_EQ(rec.path(), "/dev/null");
    EXPECT_TRUE(rec.record(kNoon, 1, kModule, Values({{0, 2500}})).ok());
    rec.stop();
    for (const char* made : {"/dev/null.lock", "/dev/null-2026-12-31.csv"}) {
        EXPECT_FALSE(fs::exists(made)) << made;
        fs::remove(made);
    }
}

// A pipe that takes nothing stops the recording, as a full disk does.
TEST(TemperatureRecording, APipeThatTakesNothingStopsIt) {
    Fifo fifo;
    ASSERT_TRUE(fifo.ok());
    TemperatureRecording rec;
    rec.waitMs = 50;
    ASSERT_TRUE(rec.start(fifo.path(), 0, kNoon).ok());
    TemperatureRecording::Result r;
    for (int i = 1; i < 100000 && r.ok(); ++i)
        r = rec.record(kNoon, i, kModule, Values({{0, 2500}}));
    EXPECT_EQ(r.status, TemperatureRecording::Status::WriteFailed);
    EXPECT_EQ(r.file.failure, FileFailure::NotTaking);
    EXPECT_EQ(r.path, fifo.path());
    EXPECT_FALSE(rec.running());
    const std::string held = fifo.drain();
    EXPECT_EQ(held.back(), '\n');
}

}  // namespace
}  // namespace tq
