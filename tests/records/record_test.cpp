// Times as the operator gives them, and the recorder's steps around a command.
#include <gtest/gtest.h>

#include "records/Recorder.h"

namespace tq::records {
namespace {

// Each accepted text must come back as UTC with exactly three decimals, whatever zone or precision
// it was given in; nullopt marks a text that must be refused.
TEST(RecordTime, ReadsTheTimesAnOperatorGives) {
    struct Case {
        const char* text;
        std::optional<std::string> utc;
    };
    // A text without a zone counts as UTC, and missing time parts are zero. An offset is taken off
    // to reach UTC: 07:30+08:00 on January 1 is 23:30 on December 31, and 20:00-05 is 01:00 the
    // next day. The 1969 case lies before the Unix epoch, where the count of seconds is negative
    // but the fraction must still come out as .500. The refused texts include a February 29
    // outside a leap year, hour 24, an hour without minutes, a point without digits and a
    // one-digit offset.
    const Case cases[] = {
        {"2026-12-31", "2026-12-31T00:00:00.000Z"},
        {"2026-12-31T08:05", "2026-12-31T08:05:00.000Z"},
        {"2026-12-31 08:05:09", "2026-12-31T08:05:09.000Z"},
        {"2026-12-31T08:05:09.1234Z", "2026-12-31T08:05:09.123Z"},
        {"2027-01-01T07:30+08:00", "2026-12-31T23:30:00.000Z"},
        {"2026-12-31T20:00:00-0500", "2027-01-01T01:00:00.000Z"},
        {"2026-12-31T20:00-05", "2027-01-01T01:00:00.000Z"},
        {"2028-02-29", "2028-02-29T00:00:00.000Z"},
        {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z"},
        {"2027-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-31T24:00", std::nullopt},
        {"2026-12-31T08", std::nullopt},
        {"2026-12-31T08:00:00.", std::nullopt},
        {"2026-12-31T08:00+8", std::nullopt},
        {"2026-12-31x", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTime(c.text), c.utc) << c.text;
    // Now reads back as itself.
    const std::string now = UtcNow();
    // This holds only while UtcNow() writes the same form that ParseTime() returns.
    EXPECT_EQ(ParseTime(now), now);
}

// A store that keeps the steps it was given and fails on request.
class StepStore : public RecordStore {
  public:
    // Each flag can be switched between two calls, so a test can let one step fail and the next
    // succeed.
    bool failBegin = false, failPositions = false;
    std::vector<std::string> steps;
    Record finished;

    bool begin(Record& r, std::string& error) override {
        // The comma expression sets the error and yields false, so a refused step leaves no entry
        // in steps.
        if (failBegin) return (error = "full", false);
        r.id = 7;
        // The result is noted as it stands at this moment, which lets the test see what a record
        // says before its command has ended.
        steps.push_back("begin " + std::string(Name(r.result)));
        return true;
    }
    bool putPosition(std::int64_t, const PositionEntry& p, std::string& error) override {
        if (failPositions) return (error = "gone", false);
        steps.push_back("position " + std::to_string(p.position));
        return true;
    }
    bool finish(const Record& r, std::string&) override {
        steps.push_back("finish " + std::string(Name(r.result)));
        // A copy of what finish() was handed, so the test can compare it with the single steps.
        finished = r;
        return true;
    }
    bool query(const Filter&, std::vector<Record>&, std::string&) override { return true; }
    std::string where() const override { return "steps"; }
};

TEST(Recorder, StepsAndTheirFailures) {
    {
        // The normal course: the store sees each position at once, in the order given and with the
        // repeat, while the record keeps one entry for each position.
        StepStore store;
        Recorder rec(&store, {});
        std::string error;
        ASSERT_TRUE(rec.begin(error));
        EXPECT_FALSE(rec.record().startedUtc.empty());
        rec.position({2, "B", Outcome::Confirmed, ""});
        rec.position({1, "A", Outcome::Confirmed, ""});
        rec.position({2, "B", Outcome::ReadBackEqual, ""});
        ASSERT_TRUE(rec.finish(Result::Done, "", error));
        // The record goes in as interrupted and turns to done only at the end, so a tool that dies
        // between leaves the right result behind.
        EXPECT_EQ(store.steps,
                  (std::vector<std::string>{"begin interrupted", "position 2", "position 1",
                                            "position 2", "finish done"}));
        // The end holds every position once, in position order, with its last outcome.
        ASSERT_EQ(store.finished.positions.size(), 2u);
        EXPECT_EQ(store.finished.positions[0].position, 1);
        EXPECT_EQ(store.finished.positions[1].outcome, Outcome::ReadBackEqual);
        EXPECT_FALSE(store.finished.finishedUtc.empty());
    }
    {
        // A position the store did not take is told, and stored with the end.
        StepStore store;
        Recorder rec(&store, {});
        std::string error;
        ASSERT_TRUE(rec.begin(error));
        store.failPositions = true;
        rec.position({1, "A", Outcome::Confirmed, ""});
        EXPECT_EQ(rec.positionError(), "gone");
        // Only the single step failed. The recorder still holds the position, so finish() can hand
        // it over with the whole record.
        store.failPositions = false;
        ASSERT_TRUE(rec.finish(Result::Done, "", error));
        EXPECT_EQ(store.finished.positions.size(), 1u);
    }
    {
        StepStore store;
        store.failBegin = true;
        Recorder rec(&store, {});
        std::string error;
        EXPECT_FALSE(rec.begin(error));
        EXPECT_EQ(error, "full");
        // After a refused begin() the store has no record to finish, so the end must fail too and
        // not pass as recorded.
        EXPECT_FALSE(rec.finish(Result::Failed, "", error));
    }
    {
        // No store: recording is off and every step succeeds.
        Recorder rec(nullptr, {});
        std::string error;
        EXPECT_TRUE(rec.begin(error));
        rec.position({1, "A", Outcome::Confirmed, ""});
        EXPECT_TRUE(rec.finish(Result::Done, "", error));
    }
}

}  // namespace
}  // namespace tq::records
