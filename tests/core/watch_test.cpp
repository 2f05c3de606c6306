// The sensor file, and the watch over a line's values: states, calibration, labels that follow
// their sensor, and alarms with hysteresis, on-delay and a module's communication lost.
#include "bus/Watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "bus/SensorFile.h"

namespace tq {
namespace {

using std::chrono::seconds;

TEST(SensorFileText, SettingsAndSerialForms) {
    // A # starts a comment outside quotes but belongs to the label inside them. A serial number
    // may be written with spaces and in lower case, and a carriage return before the line end does
    // no harm.
    const SensorFile f = ParseSensorFile(
        "# a comment\n"
        "\n"
        "28FF1A2B3C4D5E6F label=\"Inlet water #1\" offset=-0.12 range=-10..60 low=5 high=45\n"
        "28 ff 1a 2b 3c 4d 5e 70  label=出水 cal=0:0.1,100:99.6 high=80 hysteresis=1 delay=10 # "
        "end\r\n");
    EXPECT_TRUE(f.problems.empty()) << f.problems.front();
    ASSERT_EQ(f.sensors.size(), 2u);
    const SensorSetup* a = f.find(0x28FF1A2B3C4D5E6Full);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->label, "Inlet water #1");
    EXPECT_DOUBLE_EQ(a->calibrated(20.0), 19.88);
    EXPECT_EQ(a->rangeLow, -10);
    EXPECT_EQ(a->high, 45);
    const SensorSetup* b = f.find(0x28FF1A2B3C4D5E70ull);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->label, "出水");
    // cal gives pairs of raw and true value, joined by a straight line: 0 becomes 0.1 and 100
    // becomes 99.6, so 50 becomes 0.1 + 50 * 0.995 = 49.85.
    EXPECT_NEAR(b->calibrated(50.0), 49.85, 1e-9);
    EXPECT_EQ(b->delaySeconds, 10);
    EXPECT_EQ(SerialKey(0x28FF1A2B3C4D5E6Full), "28FF1A2B3C4D5E6F");
}

TEST(SensorFileText, ABadLineIsSkippedAndNamed) {
    // Some refusals are less plain than others. The first serial number has 15 digits instead of
    // 16; two cal points at the same raw value 5 give no slope; nan compares false with each value
    // and so can be no limit; a tab falls under the same message as broken UTF-8, such as C3
    // without its continuation byte.
    struct Case {
        const char* line;
        const char* why;
    } cases[] = {
        {"28FF1A2B3C4D5E6 label=x", "is not a serial number"},
        {"28FF1A2B3C4D5E6F label=\"open", "a quote is not closed"},
        {"28FF1A2B3C4D5E6F offset=abc", "offset needs a number"},
        {"28FF1A2B3C4D5E6F offset=1 cal=0:0,1:1", "offset and cal do not go together"},
        {"28FF1A2B3C4D5E6F cal=5:0,5:1", "cal needs two points"},
        {"28FF1A2B3C4D5E6F range=60..-10", "range needs LOW..HIGH"},
        {"28FF1A2B3C4D5E6F low=50 high=40", "low must be below high"},
        {"28FF1A2B3C4D5E6F delay=-1", "delay needs seconds"},
        {"28FF1A2B3C4D5E6F colour=red", "unknown setting \"colour\""},
        {"28FF1A2B3C4D5E6F label=\"a\tb\"", "label is not UTF-8"},
        {"28FF1A2B3C4D5E6F label=\"\xC3\x28\"", "label is not UTF-8"},
        {"28FF1A2B3C4D5E6F high=nan", "high needs a number"},
    };
    for (const Case& c : cases) {
        const SensorFile f = ParseSensorFile(std::string("0000000000000001 label=ok\n") + c.line);
        ASSERT_EQ(f.problems.size(), 1u) << c.line;
        EXPECT_NE(f.problems[0].find("line 2: "), std::string::npos) << f.problems[0];
        EXPECT_NE(f.problems[0].find(c.why), std::string::npos) << f.problems[0];
        EXPECT_EQ(f.sensors.size(), 1u) << c.line;
    }
    const SensorFile twice =
        ParseSensorFile("0000000000000001 label=a\n0000000000000001 label=b\n");
    ASSERT_EQ(twice.problems.size(), 1u);
    EXPECT_EQ(twice.find(1)->label, "a");
}

class Watching : public ::testing::Test {
  protected:
    Watching() : watch(options(), ParseSensorFile(kFile)) {
        watch.onAlarm = [this](const AlarmEvent& e) { events.push_back(e); };
    }
    static WatchOptions options() {
        WatchOptions o;
        o.staleAfter = seconds(3);
        return o;
    }
    static constexpr const char* kFile =
        "00000000000000A1 label=Inlet offset=1 range=0..100 high=50 hysteresis=2 delay=5\n"
        "00000000000000A2 label=Outlet low=10\n";

    // Time is passed in, so no test has to wait. Both clocks stand at the same second: the steady
    // one suits measuring delays, the system one dates the events, and changes() takes the base of
    // 1'800'000'000 off again.
    Stamp at(int s) const {
        return {std::chrono::steady_clock::time_point(seconds(s)),
                std::chrono::system_clock::time_point(seconds(1'800'000'000 + s))};
    }
    // Registers hold signed hundredths: -5 becomes -500 and then 65036. The step through
    // std::int16_t is needed because converting a negative double such as -500 straight to an
    // unsigned type is undefined.
    static std::uint16_t reg(double c) {
        return static_cast<std::uint16_t>(static_cast<std::int16_t>(c * 100));
    }
    std::string changes() const {
        std::string out;
        for (const AlarmEvent& e : events) {
            out += std::string(AlarmChangeName(e.change)) + " " + AlarmKindName(e.alarm.kind) +
                   " " + e.label + " @" +
                   std::to_string(
                       std::chrono::duration_cast<seconds>(e.at.time_since_epoch()).count() -
                       1'800'000'000) +
                   "; ";
        }
        return out;
    }

    Watch watch;
    std::vector<AlarmEvent> events;
};

TEST_F(Watching, StatesOfValues) {
    const auto m = watch.addModule(7, 3);
    // Positions count from 1 in bind() and label() but from 0 in the result of readings(), so
    // position 1 is readings(m)[0].
    watch.bind(m, 1, 0xA1);
    EXPECT_EQ(watch.readings(m)[0].state, ValueState::NoValue);
    watch.reply(m, {reg(20), 0xFFFF, reg(30)}, at(0));
    EXPECT_EQ(watch.readings(m)[0].state, ValueState::Valid);
    EXPECT_DOUBLE_EQ(*watch.readings(m)[0].raw, 20.0);
    EXPECT_DOUBLE_EQ(*watch.readings(m)[0].calibrated, 21.0);
    EXPECT_EQ(watch.readings(m)[1].state, ValueState::SensorFault);
    EXPECT_FALSE(watch.readings(m)[1].raw);
    EXPECT_EQ(watch.readings(m)[2].calibrated, 30.0);  // no setup: raw
    watch.reply(m, {reg(-5), 0xFFFF, reg(30)}, at(1));
    EXPECT_EQ(watch.readings(m)[0].state, ValueState::OutOfRange);  // -4 below 0..100
    watch.tick(at(3));
    EXPECT_EQ(watch.readings(m)[2].state, ValueState::Valid);  // 2 s after the last reply
    // The last reply came at 1, so 3 s have passed: a value is stale as soon as its age equals
    // staleAfter, and tick() finds this without a new reply.
    watch.tick(at(4));
    EXPECT_EQ(watch.readings(m)[2].state, ValueState::Stale);
    EXPECT_DOUBLE_EQ(*watch.readings(m)[2].raw, 30.0);  // the last value stays, marked
}

TEST_F(Watching, HighAlarmWithOnDelayAndHysteresis) {
    const auto m = watch.addModule(1, 1);
    watch.bind(m, 1, 0xA1);            // calibrated = raw + 1; high 50, hysteresis 2, delay 5 s
    watch.reply(m, {reg(50)}, at(0));  // 51: beyond, the delay begins
    watch.reply(m, {reg(48)}, at(2));  // 49: back within before the delay ran out
    watch.reply(m, {reg(52)}, at(3));  // 53: beyond again
    // Counted from the first crossing at 0 this would be 5 s and would raise the alarm; the reply
    // at 2, back within the limit, has ended that delay.
    watch.tick(at(5));                 // 2 s: not yet
    EXPECT_TRUE(events.empty());
    watch.reply(m, {reg(52)}, at(8));  // 5 s beyond: raised
    watch.reply(m, {reg(48)}, at(9));  // 49: above 50 - 2, stays
    ASSERT_EQ(watch.activeCount(), 1u);
    EXPECT_TRUE(watch.acknowledge(watch.alarms()[0].id, at(10)));
    // An alarm can be acknowledged once. Doing so does not end it, as the clearing at 12 shows.
    EXPECT_FALSE(watch.acknowledge(watch.alarms()[0].id, at(10)));
    watch.reply(m, {0xFFFF}, at(11));   // a fault clears nothing
    // 48 equals 50 - 2, and reaching that bound is enough to clear.
    watch.reply(m, {reg(47)}, at(12));  // 48: cleared
    EXPECT_EQ(changes(),
              "raised high Inlet @8; acknowledged high Inlet @10; cleared high Inlet @12; ");
    ASSERT_EQ(watch.alarms().size(), 1u);
    EXPECT_FALSE(watch.alarms()[0].active());
    // A cleared alarm stays in the list with the value 53 it was raised with, not the 48 that
    // cleared it.
    EXPECT_EQ(watch.alarms()[0].value, 53.0);
    EXPECT_EQ(watch.alarms()[0].limit, 50.0);
}

TEST_F(Watching, LabelsFollowTheirSensorAndCommunicationLost) {
    const auto a = watch.addModule(1, 2);
    const auto b = watch.addModule(2, 2);
    watch.bind(a, 2, 0xA2);
    EXPECT_EQ(watch.label(a, 2), "Outlet");
    EXPECT_EQ(watch.label(a, 1), "1#");
    // The sensor moves to module 2, position 1; position 2 of module 1 holds an unknown one.
    watch.bind(a, 2, 0xFF);
    watch.bind(b, 1, 0xA2);
    // 0xFF has no setup in kFile, so the label falls back to the position, as it does where
    // nothing is bound.
    EXPECT_EQ(watch.label(a, 2), "2#");
    EXPECT_EQ(watch.label(b, 1), "Outlet");
    watch.reply(b, {reg(5), reg(20)}, at(0));  // below 10, no delay: raised at once
    watch.lost(b, at(1));
    watch.lost(b, at(2));  // once
    // The loss makes the values stale at once, without a tick, but leaves the low alarm raised;
    // that one clears with the reply of 12, not with back().
    EXPECT_EQ(watch.readings(b)[0].state, ValueState::Stale);
    watch.back(b, at(3));
    watch.reply(b, {reg(12), reg(20)}, at(3));
    EXPECT_EQ(changes(),
              "raised low Outlet @0; raised communication lost module 2 @1; "
              "cleared communication lost module 2 @3; cleared low Outlet @3; ");
}

TEST(AlarmCsv, ARowNamesTheEventItsModuleAndItsTimes) {
    AlarmEvent e;
    e.change = AlarmChange::Cleared;
    e.alarm.id = 4;
    e.alarm.address = 7;
    e.alarm.position = 3;
    e.alarm.kind = AlarmKind::High;
    e.alarm.value = 46.2;
    e.alarm.limit = 45;
    e.alarm.raised = std::chrono::system_clock::time_point(std::chrono::milliseconds(1000));
    e.at = std::chrono::system_clock::time_point(std::chrono::milliseconds(61'250));
    e.label = "Inlet, \"north\"";
    // This label holds a comma and quotes, so it is put in quotes and its own are doubled; the
    // plain "module 7" below stays bare. 61'250 ms are 1 min 1.25 s past the epoch.
    EXPECT_EQ(AlarmCsvRow(e, "COM4"),
              "1970-01-01T00:01:01.250Z,cleared,high,COM4,7,3,\"Inlet, \"\"north\"\"\",46.20,45.00,"
              "1970-01-01T00:00:01.000Z,4\n");
    e.alarm.kind = AlarmKind::CommLost;
    e.alarm.position = 0;
    // Without a value and a limit their columns stay empty instead of showing 0.00, and the number
    // of columns does not change.
    e.alarm.value.reset();
    e.alarm.limit.reset();
    e.label = "module 7";
    EXPECT_EQ(AlarmCsvRow(e, "COM4"),
              "1970-01-01T00:01:01.250Z,cleared,communication lost,COM4,7,0,module 7,,,"
              "1970-01-01T00:00:01.000Z,4\n");
}

}  // namespace
}  // namespace tq
