// The simulator as a device that vanishes and comes back, and as a serial device server on TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "link/Crc.h"
#include "link/HexText.h"
#include "sim/PtyServer.h"
#include "tests/integration/support/PtyTest.h"

namespace tq {
namespace {

using namespace std::chrono_literals;
using sim::Options;

// Takes the simulator through disappearances, returns and TCP connections, both in-process as
// sim::PtyServer and as a program started by test::SimProcess. Nearly every step sends kQuery and
// compares the reply with kAnswer as hex text, so that a failure prints readable bytes. The
// pseudo-terminal tests go through PosixCommPort, whose OnComm handler runs while test::PumpUntil
// pumps the port; the TCP tests use plain sockets. Changes the server makes on its own time are
// awaited with WaitFor before they are checked.
const Bytes kQuery = WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
// 0x09C4 is 2500 hundredths. With the two CRC bytes this is 7 bytes long and kQuery is 8, lengths
// on which the split request and the cut answer below rely.
const Bytes kAnswer = WithCrc({0x01, 0x03, 0x02, 0x09, 0xC4});  // 25.00 degrees

std::string HexOf(const Bytes& b) {
    std::string s = CommandHexText(b);
    // CommandHexText leaves a space after the last byte; pop_back on an empty string would be
    // undefined, hence the test.
    if (!s.empty()) s.pop_back();
    return s;
}

Options At25() {
    Options o;
    o.temps = std::vector<double>{25};
    return o;
}

// Waits until pred() holds; false if the guard ran out first (a guard, not a timing).
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds guard = 10s) {
    const auto end = std::chrono::steady_clock::now() + guard;
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // guard.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::size_t OpenDescriptors() {
    std::size_t n = 0;
    // The iteration itself holds a descriptor on the directory, so the number is useful for
    // comparing two calls, not as an absolute count.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Asks the device at path for sensor 1 and returns the answer.
Bytes Ask(PosixCommPort& port) {
    Bytes got;
    port.OnComm = [&] {
        if (port.commEvent() == comEvReceive) got = port.input();
    };
    // Leftovers must go before the query is sent; clearing afterwards could throw away the answer.
    port.setInBufferCount(0);
    // With the threshold at the full answer length, one receive event delivers all 7 bytes. If
    // nothing comes, got stays empty and the caller's comparison fails.
    port.setRThreshold(static_cast<int>(kAnswer.size()));
    if (!port.output(kQuery)) return {};
    test::PumpUntil(port, [&] { return !got.empty(); });
    return got;
}

TEST(SimVanish, TheDeviceVanishesAfterItsRequestsAndComesBackAtTheLinkEachCycle) {
    test::TempDir dir;
    Options o = At25();
    o.link = (dir.path() / "ttyUSB0").string();
    o.vanishAfterRequests = 1;
    o.returnAfterMs = 20;
    o.vanishCycles = 5;
    sim::PtyServer server(o);
    ASSERT_TRUE(server.start());
    std::size_t descriptors = 0;
    for (int cycle = 0; cycle <= 5; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(WaitFor([&] { return server.present(); }));
        EXPECT_EQ(server.appearances(), cycle + 1);
        EXPECT_EQ(std::filesystem::read_symlink(o.link).string(), server.currentPath());
        PosixCommPort port;
        port.setDeviceOverride(o.link);
        ASSERT_TRUE(port.setPortOpen(true)) << port.lastError();
        // The baseline is taken with the port open, the same point at which later cycles count, so
        // a descriptor left behind by either side shows as a difference.
        if (cycle == 0) descriptors = OpenDescriptors();
        EXPECT_EQ(OpenDescriptors(), descriptors) << "nothing left open by earlier cycles";
        EXPECT_EQ(HexOf(Ask(port)), HexOf(kAnswer));
        if (cycle < 5) {
            // The master sees the device gone, and the link goes with it.
            ASSERT_TRUE(test::PumpUntil(port, [&] { return !port.portOpen(); }));
            // The device may be back after 20 ms with a new link, so a link that exists counts as
            // a failure only while appearances() has not moved on. symlink_status looks at the
            // link itself; following it would report a dangling link as absent.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(o.link)) &&
                         server.appearances() == cycle + 1);
        } else {
            // The cycles are over: the device stays.
            EXPECT_EQ(HexOf(Ask(port)), HexOf(kAnswer));
            EXPECT_TRUE(port.portOpen());
        }
    }
    // One request in each of the five vanishing cycles and two in the last: 5 + 2 = 7.
    EXPECT_EQ(server.snapshot().requests, 7u) << "the module kept its state throughout";
    EXPECT_EQ(server.slavePath(), server.slavePath()) << "stable";
}

TEST(SimVanish, WithoutAReturnTheDeviceStaysGone) {
    test::TempDir dir;
    Options o = At25();
    o.link = (dir.path() / "tty").string();
    o.vanishAfterMs = 100;
    sim::PtyServer server(o);
    ASSERT_TRUE(server.start());
    PosixCommPort port;
    port.setDeviceOverride(o.link);
    ASSERT_TRUE(port.setPortOpen(true)) << port.lastError();
    ASSERT_TRUE(test::PumpUntil(port, [&] { return !port.portOpen(); }));
    EXPECT_FALSE(server.present());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(o.link)));
    // Leaves time for an unwanted return to show in appearances().
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(server.appearances(), 1);
    // A test may still bring it back by hand.
    server.comeBack();
    ASSERT_TRUE(WaitFor([&] { return server.present(); }));
    ASSERT_TRUE(port.setPortOpen(true)) << port.lastError();
    EXPECT_EQ(HexOf(Ask(port)), HexOf(kAnswer));
}

TEST(SimVanish, TheProgramPrintsThePathOfEachReturn) {
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--temps", "25", "--vanish-after-requests", "1", "--return-after-ms",
                           "10", "--vanish-cycles", "2"},
                          &error))
        << error;
    std::string path = sim.path();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        PosixCommPort port;
        port.setDeviceOverride(path);
        ASSERT_TRUE(port.setPortOpen(true)) << port.lastError();
        EXPECT_EQ(HexOf(Ask(port)), HexOf(kAnswer));
        // Two vanish cycles give three paths, the first from start(); after the third answer there
        // is no further line to wait for.
        if (cycle == 2) break;
        const auto next = sim.process().readLine();
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->rfind("/dev/pts/", 0), 0u) << *next;
        path = *next;
    }
    EXPECT_EQ(sim.stop(), 0);
}

// ---- TCP ------------------------------------------------------------------------------------

int Connect(const std::string& endpoint) {
    // tcp://127.0.0.1:PORT
    const auto colon = endpoint.rfind(':');
    // The last colon is the one before the port; the first belongs to "tcp:".
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(endpoint.substr(colon + 1))));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// closed tells a short answer ended by the server from one where the guard ran out.
struct Received {
    Bytes bytes;
    bool closed = false;  // the server closed the connection
};

// Reads until n bytes are in or the connection closes (or the guard).
Received Read(int fd, std::size_t n, std::chrono::milliseconds guard = 5s) {
    Received r;
    const auto end = std::chrono::steady_clock::now() + guard;
    while (r.bytes.size() < n && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // The 50 ms limit brings the loop back to its deadline when nothing arrives.
        if (::poll(&p, 1, 50) <= 0) continue;
        std::uint8_t buf[256];
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got <= 0) {
            r.closed = true;
            break;
        }
        r.bytes.insert(r.bytes.end(), buf, buf + got);
    }
    return r;
}

Received AskTcp(int fd, std::size_t n = kAnswer.size()) {
    if (::write(fd, kQuery.data(), kQuery.size()) != static_cast<ssize_t>(kQuery.size())) return {};
    return Read(fd, n);
}

TEST(SimTcp, ServesRtuFramesOnItsPrintedPortOneConnectionAfterTheOther) {
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0", "--temps", "25"}, &error)) << error;
    ASSERT_EQ(sim.path().rfind("tcp://127.0.0.1:", 0), 0u) << sim.path();
    // Port 0 asks the system for a free port, so the printed path must carry the real number.
    ASSERT_NE(sim.path(), "tcp://127.0.0.1:0");
    for (int connection = 0; connection < 2; ++connection) {
        const int fd = Connect(sim.path());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(HexOf(AskTcp(fd).bytes), HexOf(kAnswer));
        // A request in two pieces is one request.
        ASSERT_EQ(::write(fd, kQuery.data(), 3), 3);
        // The pause makes it likely that the 3 and the 5 bytes reach the server in separate reads.
        std::this_thread::sleep_for(5ms);
        ASSERT_EQ(::write(fd, kQuery.data() + 3, kQuery.size() - 3), 5);
        EXPECT_EQ(HexOf(Read(fd, kAnswer.size()).bytes), HexOf(kAnswer));
        ::close(fd);
    }
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimTcp, TheConnectionDropsInTheMiddleOfTheChosenAnswer) {
    Options o = At25();
    o.tcp = "127.0.0.1:0";
    o.tcpDropMidReply = 2;
    sim::PtyServer server(o);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    int fd = Connect(server.slavePath());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(HexOf(AskTcp(fd).bytes), HexOf(kAnswer));
    const Received cut = AskTcp(fd);
    EXPECT_TRUE(cut.closed);
    // The second answer is cut after 3 of its 7 bytes.
    EXPECT_EQ(HexOf(cut.bytes), HexOf(Bytes(kAnswer.begin(), kAnswer.begin() + 3)));
    ::close(fd);
    fd = Connect(server.slavePath());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(HexOf(AskTcp(fd).bytes), HexOf(kAnswer)) << "later connections are served";
    ::close(fd);
}

TEST(SimTcp, AVanishedServerListensAgainAtTheSamePort) {
    Options o = At25();
    o.tcp = "127.0.0.1:0";
    o.vanishAfterRequests = 1;
    o.returnAfterMs = 30;
    sim::PtyServer server(o);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    int fd = Connect(server.slavePath());
    ASSERT_GE(fd, 0);
    // Asking for one byte more than the answer keeps Read going until it sees the close; with 7 it
    // would return before noticing.
    const Received first = AskTcp(fd, kAnswer.size() + 1);
    EXPECT_EQ(HexOf(first.bytes), HexOf(kAnswer));
    EXPECT_TRUE(first.closed) << "the connection goes with the device";
    ::close(fd);
    // present() alone could still be true from before the disappearance, so the count has to reach
    // 2 as well.
    ASSERT_TRUE(WaitFor([&] { return server.appearances() == 2 && server.present(); }));
    EXPECT_EQ(server.currentPath(), server.slavePath());
    fd = Connect(server.slavePath());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(HexOf(AskTcp(fd).bytes), HexOf(kAnswer));
    ::close(fd);
}

}  // namespace
}  // namespace tq
