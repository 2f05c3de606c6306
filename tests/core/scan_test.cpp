// The module scan on the fake port and a clock of the test's own: modules at a rate of their
// own answer only requests sent at that rate, several answering the broadcast at once collide
// (the master reads the bytes of all of them ANDed, as on an RS-485 line). The line moves the
// clock on by the character times of every frame and reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/Crc.h"
#include "link/HexText.h"
#include "scan/ModuleScan.h"
#include "tests/support/FakeCommPort.h"

namespace tq {
namespace {

using Clock = ModuleScan::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct Module {
    int address = 1;
    std::int32_t baud = 38400;
    int sensors = 24;
    std::uint16_t first = 2231;  // 22.31
    enum { Normal, Exception, Noise, RefusesAll } kind = Normal;
};

class ScanLine : public ::testing::Test {
  protected:
    void SetUp() override {
        port.setPortOpen(true);
        port.setSettings("9600,N,8,1");
        port.setRThreshold(7);  // as the window's last query left it
        port.OnComm = [this] { ++windowEvents; };
    }

    std::int32_t lineBaud() const { return std::stoi(port.settings); }
    Clock::duration chars(std::size_t n) const {
        return microseconds(static_cast<long>(n) * 10'000'000L / lineBaud());
    }

    // What the master reads back for one frame.
    Bytes answer(const Bytes& frame) const {
        const std::size_t crcEnd = frame.size() == 9 ? 8 : frame.size();
        if (frame.size() < 8 || !HasValidCrc({frame.data(), crcEnd})) return {};
        std::vector<Bytes> replies;
        for (const Module& m : modules) {
            if (m.baud != lineBaud() || (frame[0] != m.address && frame[0] != 0xFA)) continue;
            const auto a = static_cast<std::uint8_t>(m.address);
            if (m.kind == Module::RefusesAll) {
                replies.push_back(WithCrc({a, static_cast<std::uint8_t>(frame[1] | 0x80), 0x01}));
            } else if (frame[1] == 0x03 && m.kind == Module::Exception) {
                replies.push_back(WithCrc({a, 0x83, 0x02}));
            } else if (frame[1] == 0x03 && m.kind == Module::Noise) {
                replies.push_back({0x13, 0x00, 0xE7, 0x55, 0x01});
            } else if (frame[1] == 0x03) {
                replies.push_back(WithCrc({a, 0x03, 0x02, static_cast<std::uint8_t>(m.first >> 8),
                                           static_cast<std::uint8_t>(m.first & 0xFF)}));
            } else if (frame[1] == 0x25 && frame[2] == 0x02) {
                replies.push_back(WithCrc({a, 0x25, 0x01, a}));
            } else if (frame[1] == 0x25 && frame[2] == 0x05) {
                replies.push_back(WithCrc({a, 0x25, 0x01, static_cast<std::uint8_t>(m.sensors)}));
            }
        }
        if (replies.size() <= 1) return replies.empty() ? Bytes{} : replies[0];
        Bytes burst = replies[0];
        for (const Bytes& r : replies) {
            for (std::size_t i = 0; i < burst.size() && i < r.size(); ++i) burst[i] &= r[i];
        }
        return burst;
    }

    std::unique_ptr<ModuleScan> make(ScanOptions o) {
        o.margin = milliseconds(5);
        o.restoreSettings = "9600,N,8,1";
        return std::make_unique<ModuleScan>(port, std::move(o), [this] { return now; });
    }

    // Runs the scan to its end; beforeTick runs before each tick of the clock.
    void run(ModuleScan& scan, const std::function<void()>& beforeTick = {}) {
        scan.start();
        for (int guard = 0; guard < 100000 && !scan.finished(); ++guard) {
            if (port.written.size() > seen) {
                deliver(port.written[seen++]);
                continue;
            }
            if (beforeTick) beforeTick();
            if (scan.finished()) break;
            now = std::max(now, *scan.wakeAt());
            scan.tick();
        }
        ASSERT_TRUE(scan.finished());
    }

    // The frame goes out and the modules answer (after the adapter's echo, when it echoes).
    void deliver(const Bytes& frame) {
        sent.push_back({now, lineBaud(), frame, std::nullopt});
        now += chars(frame.size());
        if (echo) port.feed(frame);
        const Bytes reply = answer(frame);
        if (reply.empty()) return;
        now += chars(reply.size());
        sent.back().replyEnd = now;
        port.feed(reply);
    }

    std::vector<std::string> frames(int baud) const {
        std::vector<std::string> out;
        for (const auto& s : sent) {
            if (s.baud == baud) out.push_back(CommandHexText(s.frame));
        }
        return out;
    }

    test::FakeCommPort port;
    Clock::time_point now{std::chrono::seconds(100)};
    std::vector<Module> modules;
    bool echo = false;
    int windowEvents = 0;
    std::size_t seen = 0;
    struct Sent {
        Clock::time_point at;
        std::int32_t baud;
        Bytes frame;
        std::optional<Clock::time_point> replyEnd;
    };
    std::vector<Sent> sent;
};

std::vector<int> Range(int lo, int hi) {
    std::vector<int> v;
    for (int a = lo; a <= hi; ++a) v.push_back(a);
    return v;
}

TEST_F(ScanLine, ABusAtAnotherRateIsFoundAfterTheBroadcastCollides) {
    modules = {{7, 38400, 24, 2231}, {9, 38400, 12, 0xFFFF}, {200, 38400, 3, 65436}};
    ScanOptions o;
    o.addresses = Range(1, 10);
    o.addresses.push_back(200);
    auto scan = make(o);
    std::vector<std::string> lines;
    // The progress as the tool's bar draws it: at each report and tick. It only grows (it was
    // whole when the collision was reported, then fell back as the sweep began).
    std::vector<double> progress;
    auto look = [&] { progress.push_back(scan->progress().fraction); };
    scan->onModule = [&](const FoundModule& m) {
        lines.push_back(ModuleLine(m));
        look();
    };
    scan->onDamaged = [&](const DamagedReply&) { look(); };
    run(*scan, look);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(scan->progress().fraction, 1.0);

    EXPECT_EQ(scan->end(), ScanEnd::Finished);
    EXPECT_EQ(lines, (std::vector<std::string>{"38400 7 query sensors=24 t1=22.31",
                                               "38400 9 query sensors=12 t1=ERR",
                                               "38400 200 query sensors=3 t1=-1.00"}));
    ASSERT_EQ(scan->damaged().size(), 1u);
    EXPECT_EQ(DamagedLine(scan->damaged()[0]), "damaged reply at rate 38400");
    // Silent rates: the broadcast alone. Each module is asked for its sensors at its address.
    EXPECT_EQ(frames(9600), std::vector<std::string>{"FA 25 02 00 00 01 99 FE "});
    EXPECT_EQ(frames(19200), std::vector<std::string>{"FA 25 02 00 00 01 99 FE "});
    const auto at38400 = frames(38400);
    EXPECT_EQ(at38400.size(), 1u + 11u + 3u);
    EXPECT_NE(std::find(at38400.begin(), at38400.end(),
                        CommandHexText(WithCrc({7, 0x25, 0x05, 0x01, 0, 0x02})) + "00 "),
              at38400.end());

    // 3.5 characters of silence before every request (1750 us above 19200 baud), and no longer
    // a wait than the request, the reply, four characters and the margin.
    for (std::size_t i = 1; i < sent.size(); ++i) {
        const auto& a = sent[i - 1];
        if (a.baud != sent[i].baud) continue;
        const auto charTime = microseconds(10'000'000L / a.baud);
        const auto silence = a.baud > 19200 ? microseconds(1750) : 35 * charTime / 10;
        const Clock::time_point lineFree =
            a.replyEnd ? *a.replyEnd : a.at + static_cast<long>(a.frame.size()) * charTime;
        EXPECT_GE(sent[i].at - lineFree, silence) << i;
        const auto wait =
            static_cast<long>(a.frame.size() + 7 + 4) * charTime + milliseconds(5) + silence;
        EXPECT_LE(sent[i].at - a.at, wait + microseconds(1)) << i;
    }

    // The port is given back as it was: rate, threshold, OnComm; no event reached its owner.
    EXPECT_EQ(port.settings, "9600,N,8,1");
    EXPECT_EQ(port.rThreshold(), 7);
    EXPECT_EQ(windowEvents, 0);
    port.feed({1, 3, 2, 9, 0xC4, 0xFB, 0x87});
    EXPECT_EQ(windowEvents, 1);
}

TEST_F(ScanLine, OneModuleAnswersTheBroadcastAndIsAskedWithTheSpecifiedSearch) {
    modules = {{5, 19200, 24, 2500}};
    auto scan = make(ScanOptions{});
    run(*scan);
    ASSERT_EQ(scan->modules().size(), 1u);
    EXPECT_EQ(ModuleLine(scan->modules()[0]), "19200 5 broadcast sensors=24 t1=25.00");
    EXPECT_TRUE(scan->damaged().empty());
    // No sweep on a line where one module answers the broadcast.
    EXPECT_EQ(frames(19200),
              (std::vector<std::string>{"FA 25 02 00 00 01 99 FE ", "FA 25 05 01 00 02 89 4B 00 ",
                                        "05 03 00 00 00 01 85 8E "}));
    EXPECT_EQ(scan->stats().requests, 5);
}

TEST_F(ScanLine, FirstStopsAtTheFirstModule) {
    modules = {{7, 38400}, {9, 38400}};
    ScanOptions o;
    o.first = true;
    auto scan = make(o);
    run(*scan);
    EXPECT_EQ(scan->end(), ScanEnd::First);
    ASSERT_EQ(scan->modules().size(), 1u);
    EXPECT_EQ(scan->modules()[0].address, 7);
    // The last frame is module 7's search: nothing is asked after the module is reported.
    EXPECT_EQ(sent.back().frame[0], 7);
    EXPECT_EQ(sent.back().frame[1], 0x25);
    EXPECT_EQ(port.settings, "9600,N,8,1");
}

TEST_F(ScanLine, NoModuleAtAll) {
    ScanOptions o;
    o.sweep = true;  // every address asked at every rate
    o.addresses = Range(1, 5);
    auto scan = make(o);
    run(*scan);
    EXPECT_EQ(scan->end(), ScanEnd::Finished);
    EXPECT_TRUE(scan->modules().empty());
    EXPECT_TRUE(scan->damaged().empty());
    EXPECT_EQ(scan->stats().requests, 3 * 6);
    EXPECT_EQ(scan->stats().timeouts, 3 * 6);
}

// A cancel while a query is under way: nothing more is sent, and the reply that still comes is
// the scan's, not the window's; then the port goes back.
TEST_F(ScanLine, CancelWaitsOutTheLastReplyAndGivesThePortBack) {
    modules = {{7, 9600}, {9, 9600}};
    ScanOptions o;
    o.addresses = Range(1, 20);
    auto scan = make(o);
    scan->start();
    Bytes held;
    while (!scan->finished()) {
        if (port.written.size() > seen) {
            const Bytes frame = port.written[seen++];
            sent.push_back({now, lineBaud(), frame, std::nullopt});
            if (frame[0] == 9 && frame[1] == 0x03 && held.empty()) {
                scan->cancel();
                held = answer(frame);  // comes after the cancel
                now += chars(frame.size() + held.size());
                port.feed(held);
                continue;
            }
            now += chars(frame.size());
            const Bytes reply = answer(frame);
            now += chars(reply.size());
            if (!reply.empty()) port.feed(reply);
            continue;
        }
        now = std::max(now, *scan->wakeAt());
        scan->tick();
    }
    EXPECT_EQ(scan->end(), ScanEnd::Cancelled);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(sent.back().frame[0], 9);  // nothing after the cancel
    ASSERT_EQ(scan->modules().size(), 1u);
    EXPECT_EQ(scan->modules()[0].address, 7);
    EXPECT_EQ(windowEvents, 0);
    EXPECT_EQ(port.inBufferCount(), 0);
    EXPECT_EQ(port.settings, "9600,N,8,1");
    EXPECT_EQ(port.rThreshold(), 7);
}

// The adapter echoes every request; one module refuses the query with a Modbus exception (it is
// there all the same, and the wait ends with its answer), one answers with noise: a damaged
// reply at that address, never a module.
TEST_F(ScanLine, RepliesThatDoNotAnswerAreNoModules) {
    echo = true;
    modules = {
        {4, 38400, 24, 0, Module::Noise}, {7, 38400, 20}, {8, 38400, 6, 0, Module::Exception}};
    ScanOptions o;
    o.bauds = {38400};
    o.addresses = Range(1, 10);
    auto scan = make(o);
    run(*scan);
    std::vector<std::string> lines;
    for (const auto& m : scan->modules()) lines.push_back(ModuleLine(m));
    EXPECT_EQ(lines, (std::vector<std::string>{"38400 7 query sensors=20 t1=22.31",
                                               "38400 8 query sensors=6 t1=?"}));
    std::vector<std::string> damaged;
    for (const auto& d : scan->damaged()) damaged.push_back(DamagedLine(d));
    EXPECT_EQ(damaged,
              (std::vector<std::string>{"damaged reply at rate 38400",
                                        "damaged reply at rate 38400 to the query of address 4"}));
    const auto refused = std::find_if(sent.begin(), sent.end(), [](const Sent& s) {
        return s.frame == WithCrc({8, 0x03, 0x00, 0x00, 0x00, 0x01});
    });
    ASSERT_TRUE(refused != sent.end() && refused + 1 != sent.end() && refused->replyEnd);
    EXPECT_EQ((refused + 1)->at - *refused->replyEnd, microseconds(1750));
    EXPECT_EQ(scan->stats().exceptions, 1);
}

// A device that refuses the broadcast with an exception names its address: it is found there,
// and what it refuses too stays unknown. Each refusal ends its wait at once.
TEST_F(ScanLine, ADeviceThatRefusesTheBroadcastIsFoundAtItsAddress) {
    modules = {{9, 19200, 24, 0, Module::RefusesAll}};
    ScanOptions o;
    o.bauds = {19200};
    auto scan = make(o);
    run(*scan);
    ASSERT_EQ(scan->modules().size(), 1u);
    EXPECT_EQ(ModuleLine(scan->modules()[0]), "19200 9 broadcast sensors=? t1=?");
    EXPECT_EQ(scan->stats().exceptions, 3);  // the broadcast, the search, the register query
    EXPECT_EQ(scan->stats().timeouts, 0);
}

TEST_F(ScanLine, RefusedRatesAreSkippedAndALostPortEndsTheScan) {
    modules = {{7, 38400}};
    port.refuseSettings = true;
    auto refused = make(ScanOptions{});
    run(*refused);
    EXPECT_EQ(refused->end(), ScanEnd::Finished);
    EXPECT_EQ(refused->refusedRates().size(), 3u);
    EXPECT_TRUE(port.written.empty());

    port.refuseSettings = false;
    auto lost = make(ScanOptions{});
    run(*lost, [&] {
        if (port.written.size() == 2) port.vanish();
    });
    EXPECT_EQ(lost->end(), ScanEnd::PortLost);
    EXPECT_NE(lost->problem().find("went away"), std::string::npos);
    EXPECT_EQ(port.written.size(), 2u);
}

TEST(ScanTexts, TemperaturesAndLists) {
    const std::pair<std::uint16_t, const char*> temps[] = {
        {2500, "25.00"},    {5, "0.05"},      {20000, "200.00"}, {65436, "-1.00"},
        {20001, "-455.35"}, {65534, "-0.02"}, {0xFFFF, "ERR"}};
    for (const auto& [v, text] : temps) EXPECT_EQ(TemperatureOf(v), text) << v;

    EXPECT_EQ(ParseAddressList("1-247")->size(), 247u);
    EXPECT_EQ(*ParseAddressList("7,9,200"), (std::vector<int>{7, 9, 200}));
    EXPECT_EQ(*ParseAddressList("1-3,200"), (std::vector<int>{1, 2, 3, 200}));
    EXPECT_EQ(*ParseAddressList("0-0,249"), (std::vector<int>{0, 249}));
    for (const char* bad : {"", "1-", "-3", "5-3", "250", "1,1", "1-3,2", "a", "1, 2", "1,,2"}) {
        EXPECT_FALSE(ParseAddressList(bad)) << bad;
    }
    EXPECT_EQ(*ParseRateList("9600,19200,38400"), (std::vector<std::int32_t>{9600, 19200, 38400}));
    for (const char* bad : {"", "0", "9600,9600", "96OO", "4000001"}) {
        EXPECT_FALSE(ParseRateList(bad)) << bad;
    }
}

}  // namespace
}  // namespace tq
