// The line scheduler on the fake port and a clock of the test's own: modules on one line answer
// the register query to their own address; one can be made silent (gone) and brought back, or
// answer with damage. The line moves the clock on by the character times of every frame and
// reply.
#include "bus/LineScheduler.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "link/Crc.h"
#include "link/LineTiming.h"
#include "link/ModuleCommands.h"
#include "tests/support/FakeCommPort.h"

namespace tq {
namespace {

using Clock = LineScheduler::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::int32_t kBaud = 19200;

class Bus : public ::testing::Test {
  protected:
    enum class Kind { Answers, Silent, Damaged, Refuses, OtherFrameFirst };

    void SetUp() override {
        port.setPortOpen(true);
        port.setSettings("19200,N,8,1");
        port.setRThreshold(7);
        port.OnComm = [this] { ++ownerEvents; };
    }

    Bytes answer(const Bytes& frame) {
        if (frame.size() != 8 || !HasValidCrc(frame)) return {};
        const auto it = kinds.find(frame[0]);
        const Kind kind = it == kinds.end() ? Kind::Silent : it->second;
        const std::uint8_t a = frame[0];
        if (frame[1] == kFnReadSensor) {
            // The serial number 28 00 00 00 00 00 AA PP, the position after it.
            if (kind != Kind::Answers) return {};
            if (frame[3] == refusedPosition)
                return WithCrc({a, static_cast<std::uint8_t>(kFnReadSensor | 0x80), 0x02});
            return WithCrc({a, kFnReadSensor, 0x08, 0x28, 0, 0, 0, 0, 0, a, frame[3], frame[3]});
        }
        Bytes reply{a, 0x03, static_cast<std::uint8_t>(2 * frame[5])};
        for (int i = 0; i < frame[5]; ++i) {
            const int v = 100 * a + i;
            reply.push_back(static_cast<std::uint8_t>(v >> 8));
            reply.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        switch (kind) {
            case Kind::Silent:
                return {};
            case Kind::Answers:
                return WithCrc(reply);
            case Kind::Damaged: {
                Bytes bad = WithCrc(reply);
                bad.back() ^= 0xFF;
                return bad;
            }
            case Kind::Refuses:
                return WithCrc({a, 0x83, 0x02});
            case Kind::OtherFrameFirst: {
                // A good frame of another module before the reply.
                Bytes other = WithCrc({static_cast<std::uint8_t>(a + 1), 0x03, 0x02, 0x00, 0x01});
                const Bytes good = WithCrc(reply);
                other.insert(other.end(), good.begin(), good.end());
                return other;
            }
        }
        return {};
    }

    Clock::duration chars(std::size_t n) const { return static_cast<long>(n) * CharTime(kBaud); }

    std::unique_ptr<LineScheduler> make(std::vector<BusModule> modules, BusOptions o = {}) {
        o.baud = kBaud;
        o.margin = milliseconds(5);
        auto s =
            std::make_unique<LineScheduler>(port, std::move(modules), o, [this] { return now; });
        s->onReply = [this](const BusReply& r) { replies.push_back(r); };
        s->onState = [this](std::size_t m, BusState st) { states.push_back({m, st, now}); };
        return s;
    }

    // Runs until `until` of the test's clock (or the scheduler ends).
    void runUntil(LineScheduler& s, Clock::time_point until) {
        for (int guard = 0; guard < 1'000'000 && !s.finished(); ++guard) {
            if (port.written.size() > seen) {
                deliver(port.written[seen++]);
                continue;
            }
            const auto wake = s.wakeAt();
            if (!wake || *wake > until) break;
            now = std::max(now, *wake);
            s.tick();
        }
        now = std::max(now, until);
    }

    void deliver(const Bytes& frame) {
        sentAt.push_back({frame[0], now});
        now += chars(frame.size());
        const Bytes reply = answer(frame);
        now += chars(reply.size());
        lineQuietAt.push_back(now);
        if (!reply.empty()) port.feed(reply);
    }

    long sentTo(int address) const {
        long n = 0;
        for (const auto& s : sentAt) n += s.first == address;
        return n;
    }

    test::FakeCommPort port;
    Clock::time_point now{std::chrono::seconds(100)};
    std::map<int, Kind> kinds;
    std::vector<BusReply> replies;
    struct StateChange {
        std::size_t module;
        BusState state;
        Clock::time_point at;
    };
    std::vector<StateChange> states;
    std::vector<std::pair<int, Clock::time_point>> sentAt;
    std::vector<Clock::time_point> lineQuietAt;  // the end of each request's reply
    std::size_t seen = 0;
    int ownerEvents = 0;
    std::uint8_t refusedPosition = 0;
};

TEST_F(Bus, ModulesArePolledInTurnWithTheSilenceBeforeEachRequest) {
    kinds = {{1, Kind::Answers}, {7, Kind::Answers}, {9, Kind::Answers}};
    auto s = make({{1, 24}, {7, 2}, {9, 24}});
    s->start();
    runUntil(*s, now + milliseconds(500));
    s->stop();
    runUntil(*s, now + milliseconds(100));
    ASSERT_TRUE(s->finished());
    ASSERT_GE(sentAt.size(), 9u);
    for (std::size_t i = 0; i + 1 < sentAt.size(); ++i) {
        EXPECT_EQ(sentAt[i].first, std::vector<int>({1, 7, 9})[i % 3]);
        // The next request follows the reply after 3.5 characters of silence at the least.
        EXPECT_GE(sentAt[i + 1].second - lineQuietAt[i], SilenceOf(kBaud));
    }
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[1].address, 7);
    EXPECT_EQ(replies[1].values, (std::vector<std::uint16_t>{700, 701}));
    EXPECT_EQ(s->counters(1).replies, s->counters(1).requests);
    EXPECT_EQ(s->counters(0).state, BusState::Online);
    // The port is given back: its owner's events and threshold.
    EXPECT_EQ(port.rThreshold(), 7);
    port.feed({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
    EXPECT_EQ(ownerEvents, 1);
}

// A noisy line: 1 MiB of noise in bursts before the reply. The reply is still taken within its
// wait, and each examination of the reply check either drops bytes or waits for the next burst,
// so that the work is bounded by the bytes received, not by their square.
TEST_F(Bus, AReplyBehindAMebibyteOfNoiseIsTakenAtABoundedCostPerByte) {
    kinds = {{1, Kind::Silent}};
    auto s = make({{1, 24}});
    s->start();
    runUntil(*s, now + SilenceOf(kBaud));
    ASSERT_EQ(port.written.size(), 1u);
    constexpr std::size_t kBurst = 256 * 1024;
    constexpr std::size_t kBursts = 4;
    for (std::size_t i = 0; i < kBursts; ++i) port.feed(Bytes(kBurst, 0xFF));
    kinds[1] = Kind::Answers;
    port.feed(answer(port.written[0]));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].values.size(), 24u);
    EXPECT_EQ(replies[0].values[23], 123);
    EXPECT_EQ(s->counters(0).replies, 1);
    EXPECT_LE(s->examinations(), static_cast<long>(kBurst * kBursts + kBursts + 16));
}

TEST_F(Bus, AModuleThatStopsAnsweringIsBackedOffAndNeverStallsTheOthers) {
    kinds = {{1, Kind::Answers}, {2, Kind::Silent}, {3, Kind::Answers}};
    BusOptions o;
    o.lostAfter = 2;
    o.backoff = milliseconds(400);
    o.backoffMax = milliseconds(1600);
    auto s = make({{1, 24}, {2, 24}, {3, 24}}, o);
    s->start();
    runUntil(*s, now + std::chrono::seconds(10));
    // Module 2 is lost after two misses, then asked after 400, 800, 1600, 1600 ... ms.
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().module, 1u);
    EXPECT_EQ(states.back().state, BusState::Lost);
    const long asked = sentTo(2);
    EXPECT_GE(asked, 2 + 5);
    EXPECT_LE(asked, 2 + 9);
    // The others went on at the line's pace: far more requests than module 2 got.
    EXPECT_GT(sentTo(1), 10 * asked);
    EXPECT_EQ(s->counters(0).timeouts, 0);
    EXPECT_EQ(s->counters(1).replies, 0);

    // It comes back: its first answer makes it online at its next retry.
    kinds[2] = Kind::Answers;
    const auto back = now;
    runUntil(*s, now + std::chrono::seconds(3));
    EXPECT_EQ(s->counters(1).state, BusState::Online);
    EXPECT_LE(states.back().at - back, milliseconds(1600) + milliseconds(100));
    const long before = sentTo(2);
    runUntil(*s, now + milliseconds(500));
    EXPECT_GE(sentTo(2), before + 4);  // polled at every round again (a round is 100 ms)
}

TEST_F(Bus, SerialNumbersAreReadOneAfterEachQueryWithoutHoldingUpTheValues) {
    kinds = {{1, Kind::Answers}, {2, Kind::Answers}, {3, Kind::Silent}};
    refusedPosition = 2;
    BusOptions o;
    o.lostAfter = 1;
    o.backoff = std::chrono::seconds(30);
    auto s = make({{1, 3}, {2, 4}, {3, 2}}, o);
    std::vector<std::tuple<std::size_t, int, std::optional<std::uint64_t>>> serials;
    s->onSerial = [&](std::size_t m, int p, std::optional<std::uint64_t> n) {
        serials.emplace_back(m, p, n);
    };
    s->readSerials(0, 1, 3);
    s->readSerials(0, 2, 3);  // already waiting: asked once
    s->readSerials(2, 1, 2);
    s->start();
    runUntil(*s, now + milliseconds(400));
    EXPECT_FALSE(s->readingSerials(0));
    // Module 1: positions 1 and 3 read, 2 refused; module 3 is lost at its first miss and its
    // positions wait for it.
    using Row = std::tuple<std::size_t, int, std::optional<std::uint64_t>>;
    EXPECT_EQ(serials,
              (std::vector<Row>{
                  {0, 1, 0x2800000000000101u}, {0, 2, std::nullopt}, {0, 3, 0x2800000000000103u}}));
    EXPECT_TRUE(s->readingSerials(2));
    // The first requests: a query of 1, its serial reading, a query of 2, a query of 3, ...
    ASSERT_GE(port.written.size(), 4u);
    EXPECT_EQ(port.written[0][1], 0x03);
    EXPECT_EQ(port.written[1][1], kFnReadSensor);
    EXPECT_EQ(port.written[2][0], 2);
    EXPECT_EQ(port.written[2][1], 0x03);
    // The values went on: every round brought module 1's and module 2's reply.
    EXPECT_EQ(s->counters(1).replies, s->counters(1).requests);
    EXPECT_GE(s->counters(0).replies, s->counters(1).replies);
}

TEST_F(Bus, OnlyRepliesThatAnswerCount) {
    kinds = {{1, Kind::Damaged}, {2, Kind::Refuses}, {3, Kind::OtherFrameFirst}};
    auto s = make({{1, 4}, {2, 4}, {3, 4}});
    s->start();
    runUntil(*s, now + milliseconds(300));
    EXPECT_GT(s->counters(0).damaged, 0);
    EXPECT_EQ(s->counters(0).replies, 0);
    EXPECT_EQ(s->counters(0).state, BusState::Unknown);  // there, but never a good answer
    EXPECT_GT(s->counters(1).exceptions, 0);
    EXPECT_EQ(s->counters(2).replies, s->counters(2).requests);
    EXPECT_EQ(s->counters(2).mismatched, s->counters(2).requests);
    for (const BusReply& r : replies) {
        if (r.address == 3) {
            EXPECT_EQ(r.values, (std::vector<std::uint16_t>{300, 301, 302, 303}));
        }
        if (r.address == 2) {
            EXPECT_EQ(r.exception, std::optional<std::uint8_t>(0x02));
        }
        EXPECT_NE(r.address, 1);
    }
}

TEST_F(Bus, TheIntervalSpacesTheRoundsAndALostPortEndsIt) {
    kinds = {{1, Kind::Answers}, {2, Kind::Answers}};
    BusOptions o;
    o.interval = milliseconds(200);
    auto s = make({{1, 24}, {2, 24}}, o);
    s->start();
    runUntil(*s, now + milliseconds(1000) - microseconds(1));
    EXPECT_EQ(sentTo(1), 5);
    EXPECT_EQ(sentTo(2), 5);
    port.vanish();
    runUntil(*s, now + milliseconds(10));
    EXPECT_TRUE(s->finished());
    EXPECT_EQ(s->end(), BusEnd::PortLost);
}

TEST(BusList, TypedModules) {
    const auto modules = [](const std::string& text) {
        const auto list = ParseBusModules(text, 24);
        return list ? std::optional<std::vector<std::pair<int, int>>>([&] {
            std::vector<std::pair<int, int>> out;
            for (const BusModule& m : *list) out.emplace_back(m.address, m.count);
            return out;
        }())
                    : std::nullopt;
    };
    using P = std::vector<std::pair<int, int>>;
    EXPECT_EQ(modules("1,7:12, 9"), (P{{1, 24}, {7, 12}, {9, 24}}));
    EXPECT_EQ(modules("3-5 247"), (P{{3, 24}, {4, 24}, {5, 24}, {247, 24}}));
    for (const char* bad :
         {"", " , ", "0", "248", "7,7", "1-3,2", "7:0", "7:25", "5-3", "x", "1;2", "-3", "7:"}) {
        EXPECT_EQ(modules(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace tq
