// The receive rule that every port keeps (ReceiveQueue, LineErrorCounters), on the fake port,
// which raises its events synchronously: the threshold, fresh bytes, InputLen, the waiting
// events and their bursts, the cap with its overflow event, and the line errors of the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "link/LineErrors.h"
#include "link/ReceiveQueue.h"
#include "tests/support/FakeCommPort.h"

namespace tq {
namespace {

class ReceiveRule : public ::testing::Test {
  protected:
    void SetUp() override {
        port.setPortOpen(true);
        port.setInputMode(1);
        port.OnComm = [this] {
            events.push_back(port.commEvent());
            if (port.commEvent() == comEvReceive && readOnEvent) received.push_back(port.input());
            if (onEvent) onEvent();
        };
    }
    test::FakeCommPort port;
    std::vector<int> events;
    std::vector<Bytes> received;
    bool readOnEvent = true;
    std::function<void()> onEvent;
};

TEST_F(ReceiveRule, EventOnceTheBufferReachesTheThreshold) {
    port.setRThreshold(3);
    port.feed({1, 2});
    EXPECT_TRUE(events.empty());
    port.feed({3, 4});
    ASSERT_EQ(events, std::vector<int>{comEvReceive});
    EXPECT_EQ(received[0], (Bytes{1, 2, 3, 4}));
    port.feed({5, 6});
    EXPECT_EQ(events.size(), 1u);  // 2 of 3 bytes
    port.feed({7});
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(received[1], (Bytes{5, 6, 7}));
}

TEST_F(ReceiveRule, NoEventsWhileTheThresholdIsZeroAndNoneForDiscardedBytes) {
    port.setRThreshold(0);
    port.feed({1, 2, 3});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(port.inBufferCount(), 3);
    port.setInBufferCount(0);
    EXPECT_EQ(port.inBufferCount(), 0);
    port.setRThreshold(1);
    port.feed({});
    EXPECT_TRUE(events.empty());
}

TEST_F(ReceiveRule, BytesArrivingDuringTheHandlerRaiseTheNextEventAfterIt) {
    port.setRThreshold(2);
    int depth = 0, maxDepth = 0;
    port.OnComm = [&] {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        received.push_back(port.input());
        if (received.size() == 1) port.feed({3, 4});  // the rest of the reply comes in
        --depth;
    };
    port.feed({1, 2});
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], (Bytes{3, 4}));
    EXPECT_EQ(maxDepth, 1);
}

TEST_F(ReceiveRule, AHandlerThatLeavesTheBytesGetsOneEventPerArrival) {
    readOnEvent = false;
    port.setRThreshold(2);
    port.feed({1, 2, 3});
    EXPECT_EQ(events.size(), 1u);  // not again and again for the same bytes
    port.feed({4});
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(ReceiveRule, InputLenTakesAtMostThatManyAndWhatIsLeftRaisesAgain) {
    port.setRThreshold(1);
    port.setInputLen(2);
    port.feed({1, 2, 3, 4, 5});
    EXPECT_EQ(received, (std::vector<Bytes>{{1, 2}, {3, 4}, {5}}));  // taking is "fresh"
    port.setInputLen(0);
    port.feed({6, 7, 8});
    EXPECT_EQ(received.back(), (Bytes{6, 7, 8}));
    EXPECT_FALSE(port.setInputLen(-1));
}

TEST_F(ReceiveRule, EventsRaisedInAHandlerWaitInOrderBeforeTheBytesAndABurstIsOne) {
    port.setRThreshold(1);
    onEvent = [&] {
        if (events.size() != 1) return;
        port.feed({9});
        port.raiseEvent(comEventFrame);
        port.raiseEvent(comEventBreak);
        port.raiseEvent(comEventFrame);  // the same condition again while it waits
    };
    port.feed({1});
    EXPECT_EQ(events, (std::vector<int>{comEvReceive, comEventFrame, comEventBreak, comEvReceive}));
    port.raiseEvent(comEventFrame);  // once raised, the condition counts again
    EXPECT_EQ(events.back(), comEventFrame);
}

TEST_F(ReceiveRule, TheBufferKeepsTheNewestBytesAndAnOverflowRaisesOneEvent) {
    constexpr std::size_t kMax = ReceiveQueue::kMaxBytes;
    port.setRThreshold(0);  // nobody takes the bytes: they pile up
    Bytes first(kMax - 1);
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i % 251);
    port.feed(first);
    EXPECT_TRUE(events.empty()) << "one byte short of the cap";
    port.feed({0xA1, 0xA2, 0xA3});
    EXPECT_EQ(events, std::vector<int>{comEventRxOver});
    EXPECT_EQ(static_cast<std::size_t>(port.inBufferCount()), kMax);

    // One burst larger than the whole buffer: its tail is kept, one more event.
    Bytes flood(kMax + 5);
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<std::uint8_t>(i % 253);
    port.feed(flood);
    EXPECT_EQ(events, (std::vector<int>{comEventRxOver, comEventRxOver}));
    const Bytes kept = port.input();
    ASSERT_EQ(kept.size(), kMax);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), flood.end() - kMax));
}

TEST_F(ReceiveRule, ClosingDropsWhatWaitsAndAVanishedDeviceReportsOnce) {
    port.setRThreshold(5);
    port.feed({1, 2});
    port.setPortOpen(false);
    port.setPortOpen(true);
    port.feed({3, 4, 5});
    EXPECT_TRUE(events.empty()) << "the bytes from before the close are gone";

    port.vanish();
    EXPECT_EQ(events, std::vector<int>{comEventDeviceGone});
    EXPECT_FALSE(port.portOpen());
    port.feed({1, 2, 3, 4, 5});  // a closed port receives nothing
    EXPECT_EQ(events.size(), 1u);
}

// ---- Line errors from the driver's counters ------------------------------------------------

TEST_F(ReceiveRule, EachCounterThatRoseRaisesItsEventOnceBeforeTheBytes) {
    port.setPortOpen(false);
    port.driverCounts = LineCounts{3, 7, 0, 0, 1};  // counted before the open: nothing
    port.setPortOpen(true);
    port.setRThreshold(2);
    port.feed({0x00});
    EXPECT_TRUE(events.empty());

    port.driverCounts->frame += 2;
    port.driverCounts->parity += 1;
    port.feed({0x00});
    EXPECT_EQ(events, (std::vector<int>{comEventFrame, comEventRxParity, comEvReceive}));

    struct Case {
        const char* name;
        std::int64_t LineCounts::*counter;
        int event;
    } cases[] = {
        {"break", &LineCounts::brk, comEventBreak},
        {"frame", &LineCounts::frame, comEventFrame},
        {"overrun", &LineCounts::overrun, comEventOverrun},
        {"driver buffer overrun", &LineCounts::bufOverrun, comEventRxOver},
        {"parity", &LineCounts::parity, comEventRxParity},
    };
    for (const auto& c : cases) {
        events.clear();
        (*port.driverCounts).*c.counter += 1;
        port.feed({0x55});
        EXPECT_EQ(events, std::vector<int>{c.event}) << c.name;
        port.feed({0x56});  // the counters stand still: only the bytes
        EXPECT_EQ(events, (std::vector<int>{c.event, comEvReceive})) << c.name;
    }
}

TEST(LineErrorCounters, ABurstIsOneEventAndNothingWithoutCounters) {
    ReceiveQueue queue;
    LineErrorCounters counters;
    counters.update(LineCounts{0, 5, 0, 0, 0}, queue);  // not started: a device without them
    EXPECT_FALSE(queue.due());
    EXPECT_FALSE(counters.start(-1));
    EXPECT_FALSE(counters.active());

    counters.start(LineCounts{});
    counters.update(LineCounts{0, 1, 0, 0, 0}, queue);
    counters.update(LineCounts{0, 4, 0, 0, 0}, queue);  // more frame errors before delivery
    EXPECT_EQ(queue.next(), comEventFrame);
    EXPECT_EQ(queue.next(), 0);
}

}  // namespace
}  // namespace tq
