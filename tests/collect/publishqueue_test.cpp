// What the collector holds while the broker is away: alarm events first and never lost while
// anything else can make room, a module's newest state only, values thinned so that every
// module's values still span the outage, the size bounded and every drop counted.
#include "collect/PublishQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tq::collect {
namespace {

Message Value(const std::string& module, int n) {
    return {Message::Kind::Value, "p/l/" + module + "/values", std::to_string(n), 0, false};
}
Message Alarm(int n) {
    return {Message::Kind::Alarm, "p/l/1/alarm", std::to_string(n), 1, false};
}
Message State(const std::string& module, const char* state) {
    return {Message::Kind::State, "p/l/" + module + "/state", state, 1, true};
}

std::vector<Message> Drain(PublishQueue& q) {
    std::vector<Message> out;
    while (!q.empty()) out.push_back(q.pop());
    return out;
}

TEST(PublishQueue, AlarmsFirstThenTheNewestStateOfEachModuleThenValuesInOrder) {
    PublishQueue q(100);
    q.push(Value("1", 1));
    q.push(State("1", "offline"));
    q.push(Alarm(1));
    q.push(State("2", "offline"));
    q.push(Value("1", 2));
    q.push(State("1", "online"));
    q.push(Alarm(2));
    std::vector<std::string> order;
    for (const Message& m : Drain(q)) order.push_back(m.topic + " " + m.payload);
    EXPECT_EQ(order,
              (std::vector<std::string>{"p/l/1/alarm 1", "p/l/1/alarm 2", "p/l/2/state offline",
                                        "p/l/1/state online", "p/l/1/values 1", "p/l/1/values 2"}));
    EXPECT_EQ(q.droppedValues(), 0u);
}

// The broker went away while the queue was being published: what could not be sent after all is
// the next again, so that an alarm's raising still comes before its clearing.
TEST(PublishQueue, AMessageThatCouldNotBeSentIsTheNextAgain) {
    PublishQueue q(100);
    q.push(Alarm(1));
    q.push(Alarm(2));
    q.push(State("1", "offline"));
    q.push(Value("1", 1));
    q.push(Value("1", 2));
    std::vector<std::string> order;
    while (!q.empty()) {
        q.putBack(q.pop());  // refused once
        order.push_back(q.pop().payload);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "offline", "1", "2"}));
    // A state put back while a newer one of its module waits is dropped.
    q.push(State("1", "offline"));
    Message taken = q.pop();
    q.push(State("1", "online"));
    q.putBack(taken);
    EXPECT_EQ(q.pop().payload, "online");
    EXPECT_TRUE(q.empty());
}

// Eight modules polled in turn, an outage of many rounds: the queue stays within its bound, and
// what is left of every module's values is spread over the whole outage, oldest first.
TEST(PublishQueue, ValuesThinnedOverAnOutageKeepEveryModuleSpanningIt) {
    const std::size_t capacity = 64;
    PublishQueue q(capacity);
    const int rounds = 1000, modules = 8;
    for (int r = 0; r < rounds; ++r) {
        for (int m = 1; m <= modules; ++m) {
            q.push(Value(std::to_string(m), r));
            ASSERT_LE(q.size(), capacity);
        }
    }
    std::map<std::string, std::vector<int>> kept;
    for (const Message& m : Drain(q)) kept[m.topic].push_back(std::stoi(m.payload));
    ASSERT_EQ(kept.size(), std::size_t(modules)) << "a module's values were all thinned out";
    std::size_t total = 0;
    for (const auto& [topic, rounds_kept] : kept) {
        total += rounds_kept.size();
        EXPECT_GE(rounds_kept.size(), 2u) << topic;
        EXPECT_TRUE(std::is_sorted(rounds_kept.begin(), rounds_kept.end())) << topic;
        EXPECT_LT(rounds_kept.front(), rounds / 4) << topic << ": the outage's start is gone";
        EXPECT_EQ(rounds_kept.back(), rounds - 1) << topic << ": the newest value is gone";
    }
    EXPECT_EQ(q.droppedValues() + total, std::uint64_t(rounds * modules));
}

TEST(PublishQueue, AlarmsGoOnlyWhenNothingElseIsLeftAndEachDropIsCounted) {
    PublishQueue q(10);
    for (int i = 0; i < 6; ++i) q.push(Value("1", i));
    q.push(State("1", "offline"));
    for (int i = 0; i < 9; ++i) q.push(Alarm(i));
    // Full of alarms (and the module's state): values went first, and no alarm yet.
    EXPECT_EQ(q.droppedAlarms(), 0u);
    EXPECT_EQ(q.droppedValues(), 6u);
    for (int i = 9; i < 14; ++i) q.push(Alarm(i));
    EXPECT_LE(q.size(), 10u);
    const auto left = Drain(q);
    ASSERT_FALSE(left.empty());
    std::vector<std::string> alarms;
    for (const Message& m : left) {
        if (m.kind == Message::Kind::Alarm) alarms.push_back(m.payload);
    }
    ASSERT_FALSE(alarms.empty());
    EXPECT_EQ(alarms.back(), "13") << "the newest alarm is kept";
    EXPECT_EQ(alarms.front(), std::to_string(14 - alarms.size())) << "the oldest go first";
    EXPECT_EQ(q.droppedAlarms() + alarms.size(), 14u);
}

}  // namespace
}  // namespace tq::collect
