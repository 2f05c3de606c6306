// Faults on the line, over real pseudo-terminals: the device vanishing mid-poll and coming
// back, the simulator's fault options, a peer that misbehaves on purpose, a flood of random
// bytes while polling, and a module that never answers thousands of ticks.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/FrmMain.h"
#include "link/Crc.h"
#include "link/HexText.h"
#include "sim/Module.h"
#include "sim/PtyServer.h"
#include "tests/integration/support/PtyTest.h"
#include "tests/support/ProcessStats.h"

namespace tq {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kMsgPortNotOpen = "打开串口出错，请确定串口是否已被占用";

// The module at address 1 answering one register of 25.00 degrees.
const Bytes kQuery = WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
const Bytes kReply = WithCrc({0x01, 0x03, 0x02, 0x09, 0xC4});

// One query through the window; the peer reads the request and answers with reply.
void Poll(test::PtyWindow& w, test::PtyPair& peer, const Bytes& reply) {
    w.frm.Timer2_Timer();
    ASSERT_EQ(peer.read(8), kQuery);
    ASSERT_TRUE(peer.write(reply));
}

// ---- The device vanishes ---------------------------------------------------------------

// The module's cable is pulled while a query waits for its reply: one event says so, the
// port closes, nothing spins; the next tick reports the closed port once and polling pauses.
// Picking the port again once the device is back resumes polling.
TEST(Faults, DeviceVanishesMidPollAndComesBack) {
    test::TempDir dir;
    const std::string link = dir.str() + "/COM4";
    auto peer = std::make_unique<test::PtyPair>();
    ASSERT_TRUE(peer->ok());
    ASSERT_EQ(::symlink(peer->slavePath().c_str(), link.c_str()), 0);

    test::PtyWindow w;
    w.load(link);
    ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();
    w.frm.txtTimerSet.Text = "50";
    w.frm.cmdOneM_Click();
    for (int i = 0; i < 3; ++i) {
        w.frm.txtValue[0].Text = "old";
        Poll(w, *peer, kReply);
        ASSERT_TRUE(w.pumpUntil([&] { return w.frm.txtValue[0].Text == "25.00"; }));
    }
    EXPECT_EQ(w.frm.lblCounter.Caption, "4");

    w.frm.Timer2_Timer();
    ASSERT_EQ(peer->read(8), kQuery);
    const std::int32_t errorsBefore = w.frm.ErrNum;
    peer->closeMaster();
    ASSERT_TRUE(w.pumpUntil([&] { return !w.port.portOpen(); })) << "the hang-up went unnoticed";
    EXPECT_EQ(w.frm.ErrNum, errorsBefore + 1);  // the one event of the vanished device

    // A second of waiting on the closed port: no further event and no busy loop (a loop
    // that spins would use about as much processor time as the second itself).
    const double cpuBefore = test::CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    int events = 0;
    while (std::chrono::steady_clock::now() - start < 1s) events += w.pump(50ms);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(events, 0);
    EXPECT_LT(test::CpuSeconds() - cpuBefore, 0.5 * wall);
    EXPECT_EQ(w.frm.ErrNum, errorsBefore + 1);

    // The next tick finds the port closed: one message, not connected, polling pauses.
    ASSERT_TRUE(w.dialogs.boxes.empty());
    w.frm.Timer2_Timer();
    ASSERT_EQ(w.dialogs.texts(), std::vector<std::string>{kMsgPortNotOpen});
    EXPECT_EQ(w.frm.statusImage, StatusImage::imgNotConnected);
    EXPECT_FALSE(w.frm.PortOK);
    const std::string polls = w.frm.lblCounter.Caption;
    for (int i = 0; i < 20; ++i) {
        w.frm.Timer2_Timer();
        w.pump(0ms);
    }
    EXPECT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.frm.lblCounter.Caption, polls);

    // The device is back under its name; the operator picks the port again.
    auto back = std::make_unique<test::PtyPair>();
    ASSERT_TRUE(back->ok());
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink(back->slavePath().c_str(), link.c_str()), 0);
    w.frm.SelectCombo1(3);  // COM4
    ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();
    EXPECT_TRUE(w.frm.PortOK);
    w.frm.txtValue[0].Text = "old";
    Poll(w, *back, kReply);
    ASSERT_TRUE(w.pumpUntil([&] { return w.frm.txtValue[0].Text == "25.00"; }));
    EXPECT_EQ(w.frm.statusImage, StatusImage::imgConnected);
    EXPECT_EQ(w.dialogs.boxes.size(), 1u);
}

// ---- The simulator's fault options --------------------------------------------------------

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A register query against the simulator with each fault: whole replies, however slow or
// split, fill the box; a damaged one leaves it red and counts one error besides the event;
// no reply leaves the request under way.
TEST(Faults, SimulatorFaultOptions) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool shown;
        int events;  // receive events the reply raises
    };
    const std::vector<Case> cases = {
        {"split into single bytes", {"--split"}, true, 1},
        {"delayed", {"--delay-ms", "150"}, true, 1},
        {"split and delayed", {"--split", "--delay-ms", "50"}, true, 1},
        {"noise before the reply", {"--garbage", "3"}, false, 1},
        {"bad CRC", {"--corrupt-crc"}, false, 1},
        {"no reply", {"--no-reply"}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string log = dir.str() + "/sim.log";
        std::vector<std::string> options{"--address", "1", "--temps", "25", "--log", log};
        options.insert(options.end(), c.options.begin(), c.options.end());
        test::SimProcess sim;
        std::string error;
        ASSERT_TRUE(sim.start(options, &error)) << error;
        test::PtyWindow w;
        w.load(sim.path());
        ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();

        for (int round = 1; round <= 2; ++round) {
            w.frm.txtValue[0].Text = "old";
            const std::int32_t before = w.frm.ErrNum;
            w.frm.comDoOnce_Click();
            ASSERT_TRUE(w.dialogs.boxes.empty());
            if (c.shown) {
                ASSERT_TRUE(w.pumpUntil([&] { return w.frm.txtValue[0].ForeColor == kBlack; }))
                    << w.frm.txtState.Text;
                EXPECT_EQ(w.frm.txtValue[0].Text, "25.00");
                EXPECT_EQ(w.frm.ErrNum, before + 1);
                EXPECT_EQ(w.frm.statusImage, StatusImage::imgConnected);
                continue;
            }
            const std::int32_t want = before + 2 * c.events;  // the event and the bad frame
            ASSERT_TRUE(w.pumpUntil([&] {
                return w.frm.ErrNum >= want && Count(Slurp(log), " rx ") >= std::size_t(round);
            })) << w.frm.txtState.Text;
            w.pump(200ms);  // anything further would arrive now
            EXPECT_EQ(w.frm.ErrNum, want);
            EXPECT_EQ(w.frm.txtValue[0].Text, "old");
            EXPECT_EQ(w.frm.txtValue[0].ForeColor, kRed);
            EXPECT_EQ(w.frm.statusImage,
                      c.events ? StatusImage::imgConnected : StatusImage::ImgYellow);
        }
    }
}

// The serial number of a position read back byte by byte.
TEST(Faults, SerialNumberReadInSingleBytes) {
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--address", "1", "--split", "--seed", "7"}, &error)) << error;
    test::PtyWindow w;
    w.load(sim.path());
    w.frm.txtDataLength.Text = "24";
    w.frm.txtSensorid2.Text = "5";
    w.frm.cmdReadSensorID_Click();
    std::string want;
    for (auto b : sim::MakeSerialNumber(7, 5)) want += (want.empty() ? "" : " ") + HexDigits(b);
    ASSERT_TRUE(w.pumpUntil([&] { return !w.frm.SensorSn[5].empty(); })) << w.frm.txtState.Text;
    EXPECT_EQ(w.frm.SensorSn[5], want);
}

// ---- A peer that misbehaves on purpose ---------------------------------------------------

// Replies as a misbehaving module sends them. A reply is decoded only when the bytes at the
// threshold form a whole frame with a good CRC; whatever else arrives is counted, never
// shown, and the next query starts afresh.
TEST(Faults, MisbehavingPeer) {
    Bytes noiseInside = kReply;
    noiseInside.insert(noiseInside.begin() + 3, 0x55);
    Bytes badCrc = kReply;
    badCrc.back() ^= 0xFF;
    Bytes longer = kReply;
    longer.insert(longer.end(), {0x00, 0x11, 0x22, 0x33, 0x44});
    Bytes noiseAfter = kReply;
    std::mt19937 rng(8);
    for (int i = 0; i < 40; ++i) noiseAfter.push_back(static_cast<std::uint8_t>(rng()));
    Bytes noiseBefore{0x13, 0x00, 0xFE};
    noiseBefore.insert(noiseBefore.end(), kReply.begin(), kReply.end());

    struct Case {
        const char* name;
        Bytes reply;
        bool byteByByte;
        bool shown;
        int minErrors, maxErrors;  // what ErrNum gains
    };
    const std::vector<Case> cases = {
        {"whole reply", kReply, false, true, 1, 1},
        {"single bytes with delays", kReply, true, true, 1, 1},
        {"longer than expected", longer, false, true, 1, 1},
        // Another device's reply is taken as it comes, so long as it is whole.
        {"from another address", WithCrc({0x02, 0x03, 0x02, 0x09, 0xC4}), false, true, 1, 1},
        // 40 bytes of noise after a good reply may raise further events of their own.
        {"noise after the reply", noiseAfter, false, true, 1, 13},
        {"noise before the reply", noiseBefore, false, false, 2, 2},
        {"noise inside the reply", noiseInside, true, false, 2, 2},
        {"bad CRC", badCrc, false, false, 2, 2},
        // Five bytes never reach the threshold of seven.
        {"Modbus exception", WithCrc({0x01, 0x83, 0x02}), false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PtyPair peer;
        ASSERT_TRUE(peer.ok());
        test::PtyWindow w;
        w.load(peer.slavePath());
        ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();
        w.frm.txtValue[0].Text = "old";
        const std::int32_t before = w.frm.ErrNum;
        w.frm.comDoOnce_Click();
        ASSERT_EQ(peer.read(8), kQuery);
        if (c.byteByByte) {
            for (std::uint8_t b : c.reply) {
                ASSERT_TRUE(peer.write({b}));
                w.pump(5ms);
            }
        } else {
            ASSERT_TRUE(peer.write(c.reply));
        }
        // Everything sent has been taken in: read into the buffer or handed to an event.
        ASSERT_TRUE(w.pumpUntil([&] {
            return w.frm.ErrNum >= before + c.minErrors &&
                   (c.shown ? w.frm.txtValue[0].ForeColor == kBlack
                            : c.minErrors > 0 || w.port.inBufferCount() == int(c.reply.size()));
        })) << w.frm.txtState.Text;
        w.pump(100ms);
        EXPECT_LE(w.frm.ErrNum, before + c.maxErrors);
        EXPECT_EQ(w.frm.txtValue[0].Text, c.shown ? "25.00" : "old");
        EXPECT_EQ(w.frm.txtValue[0].ForeColor, c.shown ? kBlack : kRed);
        EXPECT_TRUE(w.dialogs.boxes.empty());

        // The next query discards what is left and gets its reply.
        w.frm.txtValue[0].Text = "again";
        w.frm.comDoOnce_Click();
        ASSERT_EQ(peer.read(8), kQuery);
        ASSERT_TRUE(peer.write(kReply));
        ASSERT_TRUE(w.pumpUntil([&] { return w.frm.txtValue[0].Text == "25.00"; }))
            << w.frm.txtState.Text;
        EXPECT_EQ(w.frm.txtValue[0].ForeColor, kBlack);
    }
}

// ---- Floods --------------------------------------------------------------------------------

// Writes random bytes into the peer's side as fast as the line takes them until told to
// stop or `total` bytes are out; drains what the window sends meanwhile.
class Flood {
  public:
    Flood(test::PtyPair& peer, std::size_t total) : peer_(peer), total_(total) {
        thread_ = std::thread([this] { run(); });
    }
    ~Flood() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool done() const { return done_; }
    std::size_t sent() const { return sent_; }

  private:
    void run() {
        std::mt19937 rng(4710);
        std::vector<std::uint8_t> block(16384);
        std::uint8_t sink[4096];
        while (!stop_ && sent_ < total_) {
            for (auto& b : block) b = static_cast<std::uint8_t>(rng());
            const ssize_t n =
                ::write(peer_.master(), block.data(), std::min(block.size(), total_ - sent_));
            if (n > 0) {
                sent_ += static_cast<std::size_t>(n);
            } else {
                pollfd p{peer_.master(), POLLOUT, 0};
                ::poll(&p, 1, 20);
            }
            while (::read(peer_.master(), sink, sizeof sink) > 0) {
            }
        }
        done_ = true;
    }

    test::PtyPair& peer_;
    std::size_t total_;
    std::atomic<bool> stop_{false}, done_{false};
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

// Several megabytes of random bytes at full speed while the window polls: the ticks keep
// coming through, the receive buffer stays bounded, memory does not grow with the flood,
// and the counters count.
TEST(Faults, FloodWhilePolling) {
    test::PtyPair peer;
    ASSERT_TRUE(peer.ok());
    test::PtyWindow w;
    w.load(peer.slavePath());
    ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();
    w.frm.txtTimerSet.Text = "50";
    w.frm.cmdOneM_Click();
    w.frm.txtDataLength.Text = "24";  // a threshold of 53

    const std::size_t rssBefore = test::ResidentBytes();
    const std::size_t total = 8u << 20;
    Flood flood(peer, total);
    int ticks = 0;
    std::size_t largest = 0;
    while (!flood.done()) {
        w.frm.Timer2_Timer();
        ++ticks;
        w.pump(5ms);
        largest = std::max(largest, static_cast<std::size_t>(w.port.inBufferCount()));
        ASSERT_LT(ticks, 1000000) << "the flood never ended";
    }
    flood.stop();
    w.pump(100ms);

    EXPECT_EQ(flood.sent(), total);
    // Each tick ran to its end between the events of the flood.
    EXPECT_GT(ticks, 1);
    EXPECT_EQ(w.frm.lblCounter.Caption, std::to_string(1 + ticks));
    EXPECT_LE(largest, PosixCommPort::kMaxBuffer);
    EXPECT_LT(test::ResidentBytes(), rssBefore + (64u << 20) + test::kAsanQuarantine);
    EXPECT_GT(w.frm.ErrNum, 1);  // the flood's events were counted
    EXPECT_TRUE(w.dialogs.boxes.empty());
    EXPECT_LE(w.frm.txtState.Text.size(), 3 * PosixCommPort::kMaxBuffer);

    // After the flood the module's answer is shown again.
    w.frm.txtDataLength.Text = "1";
    w.frm.txtValue[0].Text = "old";
    w.frm.comDoOnce_Click();
    while (peer.read(8, 500ms).size() == 8) {
    }
    ASSERT_TRUE(peer.write(kReply));
    ASSERT_TRUE(w.pumpUntil([&] { return w.frm.txtValue[0].Text == "25.00"; }));
}

// With no receive events asked for (threshold 0) nobody takes the bytes: the buffer keeps at
// most its bound, and the overflow is counted as a line event.
TEST(Faults, FloodWithoutReceiveEventsStaysBounded) {
    test::PtyPair peer;
    ASSERT_TRUE(peer.ok());
    test::PtyWindow w;
    w.load(peer.slavePath());
    ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();
    w.frm.CloseOnComm();
    const std::int32_t before = w.frm.ErrNum;
    {
        Flood flood(peer, 4 * PosixCommPort::kMaxBuffer);
        while (!flood.done()) {
            w.pump(5ms);
            ASSERT_LE(static_cast<std::size_t>(w.port.inBufferCount()), PosixCommPort::kMaxBuffer);
        }
    }
    w.pump(100ms);
    EXPECT_EQ(static_cast<std::size_t>(w.port.inBufferCount()), PosixCommPort::kMaxBuffer);
    EXPECT_GE(w.frm.ErrNum, before + 1);
    EXPECT_EQ(w.frm.txtState.Text, "");  // no receive event
}

// ---- A module that never answers -----------------------------------------------------------

// Cyclic polling at 50 ms for thousands of ticks with no answer: every tick sends its query,
// nothing piles up in the port or in memory, and no event is raised.
TEST(Faults, SilentModuleForThousandsOfTicks) {
    sim::Options options;
    options.noReply = true;
    sim::PtyServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    test::PtyWindow w;
    w.load(server.slavePath());
    ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();
    w.frm.txtTimerSet.Text = "50";
    w.frm.cmdOneM_Click();
    ASSERT_EQ(w.frm.Timer2.Interval, 50);

    constexpr int kTicks = 5000;
    int events = 0;
    std::size_t rssAtThousand = 0;
    for (int i = 1; i <= kTicks; ++i) {
        w.frm.Timer2_Timer();
        events += w.pump(0ms);
        if (i == 1000) rssAtThousand = test::ResidentBytes();
    }
    EXPECT_EQ(events, 0);
    EXPECT_EQ(w.frm.ErrNum, 1);  // as cmdOneM left it
    EXPECT_EQ(w.frm.lblCounter.Caption, std::to_string(1 + kTicks));
    EXPECT_EQ(w.port.inBufferCount(), 0);
    EXPECT_EQ(w.frm.txtState.Text, "");
    EXPECT_EQ(w.frm.txtCommand.Text, CommandHexText(kQuery));
    EXPECT_EQ(w.frm.statusImage, StatusImage::ImgYellow);
    EXPECT_TRUE(w.dialogs.boxes.empty());
    EXPECT_LT(test::ResidentBytes(), rssAtThousand + (8u << 20) + test::kAsanQuarantine);
    // Every query reached the module.
    ASSERT_TRUE(test::PumpUntil(w.port, [&] { return server.snapshot().requests >= kTicks; }))
        << server.snapshot().requests;
    EXPECT_EQ(server.snapshot().requests, std::uint64_t{kTicks});
}

}  // namespace
}  // namespace tq
