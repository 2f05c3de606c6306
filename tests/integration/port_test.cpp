// The POSIX serial port on pseudo-terminals: opening, settings, the receive rule as the driver
// feeds it, a device that vanishes, and one user per port (the lock file that the window's
// QSerialPort takes too, exclusive opening), against a second port and the command-line tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/LineErrors.h"
#include "link/PortLock.h"
#include "tests/integration/support/PtyTest.h"

namespace tq {
namespace {

using namespace std::chrono_literals;

const std::string kCli = std::string(TQ_BINARY_DIR) + "/bin/tq4710k-cli";

// ---- The POSIX serial port ------------------------------------------------------------------

TEST(PosixPort, OpenFailuresNameTheDeviceAndTheReason) {
    PosixCommPort port;
    port.setDeviceOverride("/nonexistent/ttyX");
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_FALSE(port.portOpen());
    EXPECT_NE(port.lastError().find("/nonexistent/ttyX"), std::string::npos);
    EXPECT_NE(port.lastError().find("No such file"), std::string::npos);

    test::TempDir dir;
    port.setDeviceOverride(dir.write("plain", "x"));
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_NE(port.lastError().find("not a serial device"), std::string::npos);

    // Port numbers map to devices; an unmapped one is /dev/ttyS{n-1}.
    PortMap map;
    map.set(4, "/dev/ttyUSB0");
    PosixCommPort mapped(map);
    EXPECT_TRUE(mapped.setCommPort(4));
    EXPECT_EQ(mapped.device(), "/dev/ttyUSB0");
    EXPECT_TRUE(mapped.setCommPort(2));
    EXPECT_EQ(mapped.device(), "/dev/ttyS1");
}

TEST(PosixPort, SettingsAreStrictAndABusyPortIsRefused) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    PosixCommPort port;
    port.setDeviceOverride(pty.slavePath());
    for (const char* s : {"19200,N,8", "19200,X,8,1", "abc,N,8,1", "12345,N,8,1", ""}) {
        EXPECT_FALSE(port.setSettings(s)) << s;
    }
    EXPECT_NE(port.lastError().find("invalid settings"), std::string::npos);
    ASSERT_TRUE(port.setSettings("38400,E,7,2"));
    ASSERT_TRUE(port.setPortOpen(true)) << port.lastError();
    termios tio{};
    ASSERT_EQ(tcgetattr(port.fd(), &tio), 0);
    // A pseudo-terminal keeps the rate but not the character format.
    EXPECT_EQ(cfgetospeed(&tio), B38400);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO)) << "raw";
    EXPECT_FALSE(port.setCommPort(3)) << "not while open";

    PosixCommPort second;
    second.setDeviceOverride(pty.slavePath());
    EXPECT_FALSE(second.setPortOpen(true));
    EXPECT_NE(second.lastError().find("in use"), std::string::npos);
    port.setPortOpen(false);
    EXPECT_TRUE(second.setPortOpen(true)) << second.lastError();
}

struct PortOnPty : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        port.setDeviceOverride(pty.slavePath());
        ASSERT_TRUE(port.setSettings("19200,N,8,1"));
        ASSERT_TRUE(port.setPortOpen(true)) << port.lastError();
        port.OnComm = [this] {
            events.push_back(port.commEvent());
            if (port.commEvent() == comEvReceive && take) received.push_back(port.input());
            if (onEvent) onEvent();
        };
    }
    // Pumps until nothing more comes for a while; a guard, not a timing.
    void Settle() {
        while (port.pump(200ms) > 0) {
        }
    }
    // The device sends the bytes, and they wait whole in the driver before the port reads:
    // a write reaches the other side in one piece or in several, as the machine has time,
    // and these tests look at what the port makes of the bytes it finds (the port reads only
    // when pumped).
    bool SendWhole(const Bytes& bytes) {
        const int before = Unread();
        if (!pty.write(bytes)) return false;
        const auto guard = std::chrono::steady_clock::now() + 10s;
        while (Unread() < before + static_cast<int>(bytes.size())) {
            if (std::chrono::steady_clock::now() > guard) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    int Unread() {
        int n = 0;
        return ::ioctl(port.fd(), FIONREAD, &n) == 0 ? n : -1;
    }
    test::PtyPair pty;
    PosixCommPort port;
    std::vector<int> events;
    std::vector<Bytes> received;
    bool take = true;
    std::function<void()> onEvent;
};

TEST_F(PortOnPty, ReceiveEventsFollowTheThreshold) {
    port.setRThreshold(5);
    ASSERT_TRUE(pty.write({1, 2, 3}));
    Settle();
    EXPECT_TRUE(events.empty()) << "below the threshold";
    ASSERT_TRUE(SendWhole({4, 5, 6}));
    ASSERT_TRUE(test::PumpUntil(port, [&] { return !events.empty(); }));
    Settle();
    ASSERT_EQ(received.size(), 1u) << "one event for the whole reply";
    EXPECT_EQ(received[0], (Bytes{1, 2, 3, 4, 5, 6}));

    // A handler that does not read: further bytes raise the event again.
    take = false;
    ASSERT_TRUE(SendWhole({7, 8, 9, 10, 11}));
    ASSERT_TRUE(test::PumpUntil(port, [&] { return events.size() == 2; }));
    ASSERT_TRUE(pty.write({12}));
    ASSERT_TRUE(test::PumpUntil(port, [&] { return events.size() == 3; }));
    EXPECT_EQ(port.inBufferCount(), 6);
    Settle();
    EXPECT_EQ(events.size(), 3u) << "no event without new bytes";

    // Threshold 0: no events; the buffer is discarded by InBufferCount 0.
    port.setRThreshold(0);
    ASSERT_TRUE(pty.write({13, 14, 15, 16, 17, 18}));
    Settle();
    EXPECT_EQ(events.size(), 3u);
    EXPECT_TRUE(port.setInBufferCount(0));
    EXPECT_EQ(port.inBufferCount(), 0);
    port.setRThreshold(1);
    Settle();
    EXPECT_EQ(events.size(), 3u) << "discarded bytes raise nothing";
}

TEST_F(PortOnPty, HandlersAreNeverReentered) {
    port.setRThreshold(1);
    int depth = 0, deepest = 0, inner = -1;
    onEvent = [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        pty.write({0x42});
        inner = port.pump(100ms);  // a handler that pumps gets nothing
        --depth;
    };
    ASSERT_TRUE(pty.write({0x41}));
    // Each event's handler sends another byte: a stream that never ends, yet every pump
    // returns to its caller.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(port.pump(5s), 1);
    EXPECT_EQ(events.size(), 5u);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(inner, 0);
}

TEST_F(PortOnPty, ADeviceThatVanishesClosesThePortWithOneEvent) {
    port.setRThreshold(3);
    ASSERT_TRUE(pty.write({1, 2, 3}));
    ASSERT_TRUE(test::PumpUntil(port, [&] { return !events.empty(); }));
    pty.closeMaster();
    ASSERT_TRUE(test::PumpUntil(port, [&] { return !port.portOpen(); }));
    EXPECT_EQ(events, (std::vector<int>{comEvReceive, comEventDeviceGone}));
    EXPECT_EQ(port.pump(100ms), 0);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(port.output({1}));
}

TEST_F(PortOnPty, InputLenAndTheLineCountersAsAPseudoTerminalHasThem) {
    // A pseudo-terminal keeps no line-error counters: its bytes raise receive events only.
    EXPECT_FALSE(ReadLineCounts(port.fd()).has_value());
    port.setRThreshold(1);
    port.setInputLen(2);
    ASSERT_TRUE(SendWhole({1, 2, 3, 4, 5}));
    ASSERT_TRUE(test::PumpUntil(port, [&] { return received.size() == 3; }));
    EXPECT_EQ(received, (std::vector<Bytes>{{1, 2}, {3, 4}, {5}}));
    EXPECT_TRUE(std::all_of(events.begin(), events.end(), [](int e) { return e == comEvReceive; }));
}

// ---- One port, one user -------------------------------------------------------------------

std::string ReadWhole(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The pid of a process that has ended.
pid_t DeadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// The name this test program runs under, as a lock file records it.
std::string OwnProgram() {
    return std::filesystem::read_symlink("/proc/self/exe").filename().string();
}

// Waits until the device's lock file names pid (a guard, not a timing).
bool WaitForHolder(const std::string& device, pid_t pid) {
    const auto guard = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < guard) {
        const auto holder = PortLockHolder(device);
        if (holder && holder->pid == pid) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(PortLock, AnOpenPortHoldsTheLockFileAndTheDeviceExclusively) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const std::string lockFile = PortLockPath(pty.slavePath());
    ASSERT_FALSE(lockFile.empty());
    EXPECT_EQ(std::filesystem::path(lockFile).filename().string(),
              "LCK.." + pty.slavePath().substr(5).replace(3, 1, "_"));  // pts/N: LCK..pts_N

    PosixCommPort port;
    port.setDeviceOverride(pty.slavePath());
    ASSERT_TRUE(port.setPortOpen(true)) << port.lastError();
    std::istringstream lines(ReadWhole(lockFile));
    std::string pid, program;
    std::getline(lines, pid);
    std::getline(lines, program);
    EXPECT_EQ(pid, std::to_string(::getpid()));
    EXPECT_EQ(program, OwnProgram());
    int exclusive = 0;
    ASSERT_EQ(::ioctl(port.fd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);

    // A second port of this program is refused at once, naming the holder.
    PosixCommPort second;
    second.setDeviceOverride(pty.slavePath());
    EXPECT_FALSE(second.setPortOpen(true));
    EXPECT_NE(second.lastError().find(pty.slavePath() + ": in use by process " +
                                      std::to_string(::getpid()) + " (" + OwnProgram() + ")"),
              std::string::npos)
        << second.lastError();

    // Closed: the lock file is gone and the device may be opened by anyone.
    port.setPortOpen(false);
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    ASSERT_TRUE(second.setPortOpen(true)) << second.lastError();
    second.setPortOpen(false);
    const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(other);
}

// A pseudo-terminal's number is free for the next one the moment its last descriptor closes,
// and programs running side by side take the numbers as they come: a lock file still there
// after the device closed refuses another program's new device of that name ("in use by
// process ..."). A closing port lets go of its lock before its device. A watcher on another
// thread looks for the device closed with its lock file still there, close after close.
TEST(PortLock, AClosingPortLetsGoOfTheLockBeforeTheDevice) {
    for (int trial = 0; trial < 30; ++trial) {
        test::PtyPair pty;
        ASSERT_TRUE(pty.ok());
        PosixCommPort port;
        port.setDeviceOverride(pty.slavePath());
        ASSERT_TRUE(port.setPortOpen(true)) << port.lastError();
        const int fd = port.fd();
        const std::string lockFile = PortLockPath(pty.slavePath());
        std::atomic<bool> watching{true}, started{false}, lockAfterDevice{false};
        std::thread watcher([&] {
            started = true;
            while (watching) {
                if (::fcntl(fd, F_GETFD) < 0 && ::access(lockFile.c_str(), F_OK) == 0) {
                    lockAfterDevice = true;
                }
            }
        });
        while (!started) std::this_thread::yield();
        port.setPortOpen(false);
        watching = false;
        watcher.join();
        ASSERT_FALSE(lockAfterDevice) << "close " << trial + 1;
        ASSERT_FALSE(std::filesystem::exists(lockFile));
    }
}

TEST(PortLock, StaleLockFilesAreTakenOverLiveOnesRefused) {
    const std::string host = [] {
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        return std::string(name);
    }();
    struct Case {
        const char* name;
        std::string contents;
        int ageSeconds;
        bool taken;
    } cases[] = {
        {"a process that has ended", std::to_string(DeadPid()) + "\ntq4710k-cli\n" + host + "\n", 0,
         true},
        {"a pid that now runs another program",
         std::to_string(::getpid()) + "\nsome-other-program\n" + host + "\n", 0, true},
        {"an earlier boot",
         std::to_string(::getpid()) + "\n" + OwnProgram() + "\n" + host +
             "\n\n00000000-0000-0000-0000-000000000000\n",
         0, true},
        {"no pid in it, and old", "garbage\n", 60, true},
        {"a running holder", std::to_string(::getpid()) + "\n" + OwnProgram() + "\n" + host + "\n",
         0, false},
        {"no pid in it, but new (being written)", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PtyPair pty;
        ASSERT_TRUE(pty.ok());
        const std::string lockFile = PortLockPath(pty.slavePath());
        {
            std::ofstream f(lockFile, std::ios::binary | std::ios::trunc);
            f << c.contents;
        }
        if (c.ageSeconds > 0) {
            timeval old[2] = {{::time(nullptr) - c.ageSeconds, 0},
                              {::time(nullptr) - c.ageSeconds, 0}};
            ::utimes(lockFile.c_str(), old);
        }
        PosixCommPort port;
        port.setDeviceOverride(pty.slavePath());
        EXPECT_EQ(port.setPortOpen(true), c.taken) << port.lastError();
        if (c.taken) {
            EXPECT_EQ(PortLockHolder(pty.slavePath())->pid, ::getpid());
            port.setPortOpen(false);
        } else {
            EXPECT_NE(port.lastError().find(pty.slavePath() + ": in use"), std::string::npos)
                << port.lastError();
            EXPECT_NE(port.lastError().find(lockFile), std::string::npos) << port.lastError();
            std::filesystem::remove(lockFile);
        }
    }

    // A holder's lock stays its own however old the file is: it holds the file's flock.
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    PortLock held;
    std::string error;
    ASSERT_TRUE(held.acquire(pty.slavePath(), &error)) << error;
    timeval old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimes(held.path().c_str(), old);
    PosixCommPort port;
    port.setDeviceOverride(pty.slavePath());
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_TRUE(std::filesystem::exists(held.path()));
}

// The tool and a port of this program refuse each other's device, naming the holder, also
// when each reaches it by another path (a link to it): the lock file is named after the path
// given, as QSerialPort names it, and the device's identity refuses it all the same.
TEST(PortLock, TheToolAndAPortRefuseEachOtherAndAKilledHolderDoesNotBlock) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    test::TempDir dir;
    const std::string device = pty.slavePath();
    const std::string link = (dir.path() / "usb-FTDI_FT232R_USB_UART-if00").string();
    std::filesystem::create_symlink(device, link);

    struct Case {
        std::string ours, tools;  // the paths this program's port and the tool are given
    };
    for (const Case& c : {Case{device, device}, Case{link, device}, Case{device, link}}) {
        SCOPED_TRACE(c.ours + " against " + c.tools);
        pty.read(1 << 16, 100ms);  // what the tool of the case before sent
        // This program holds the device: the tool exits 3 and names its path and the holder.
        {
            PosixCommPort port;
            port.setDeviceOverride(c.ours);
            ASSERT_TRUE(port.setPortOpen(true)) << port.lastError();
            test::Process tool;
            ASSERT_TRUE(tool.start({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", kCli, "-p", c.tools,
                                    "--timeout", "100", "read-address"}));
            const std::string said = tool.readAll();
            EXPECT_EQ(tool.wait(), 3) << said;
            EXPECT_NE(said.find(c.tools + ": in use by process " + std::to_string(::getpid())),
                      std::string::npos)
                << said;
            EXPECT_TRUE(pty.read(1, 200ms).empty()) << "the refused tool sent nothing";
            if (c.ours != c.tools) {
                EXPECT_FALSE(std::filesystem::exists(PortLockPath(c.tools))) << "none left";
            }
        }

        // The tool holds it: a port of this program is refused, naming the tool.
        test::Process tool;
        ASSERT_TRUE(tool.start(
            {kCli, "-p", c.tools, "--timeout", "100", "poll", "--forever", "--interval", "100"}));
        ASSERT_TRUE(WaitForHolder(c.tools, tool.pid()));
        // Its lock file is written before it looks for a holder under another name; its first
        // request shows that it has the device (an open here before that may win instead).
        ASSERT_FALSE(pty.read(1, 20s).empty()) << "the tool's first request";
        PosixCommPort port;
        port.setDeviceOverride(c.ours);
        EXPECT_FALSE(port.setPortOpen(true));
        EXPECT_NE(port.lastError().find(c.ours + ": in use by process " +
                                        std::to_string(tool.pid()) + " (tq4710k-cli)"),
                  std::string::npos)
            << port.lastError();

        // Killed, the tool leaves its lock file behind; the next open takes it over.
        ASSERT_TRUE(tool.signal(SIGKILL));
        tool.wait();
        EXPECT_TRUE(std::filesystem::exists(PortLockPath(c.tools)));
        EXPECT_TRUE(port.setPortOpen(true)) << port.lastError();
    }
}

}  // namespace
}  // namespace tq
