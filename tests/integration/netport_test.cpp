// Ports that are not a local serial line and ports that come back: a serial device server on
// TCP (the simulator on loopback), through the POSIX port and through tq4710k-cli, and the
// tool waiting for a vanished device to return (poll --reconnect).
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "link/Crc.h"
#include "link/HexText.h"
#include "sim/PtyServer.h"
#include "tests/integration/support/PtyTest.h"

namespace tq {
namespace {

using namespace std::chrono_literals;

const std::string kCli = std::string(TQ_BINARY_DIR) + "/bin/tq4710k-cli";

struct RunResult {
    int code = -1;
    std::string out, err;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs the tool with stdout and stderr in files; TQ4710K_MAP is not passed on.
RunResult RunCli(const std::vector<std::string>& args, const std::string& configDir) {
    test::TempDir dir;
    const std::string outPath = (dir.path() / "out").string();
    const std::string errPath = (dir.path() / "err").string();
    std::vector<std::string> store{kCli, "--config-dir", configDir};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("TQ4710K_MAP");
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(kCli.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadWhole(outPath);
    r.err = ReadWhole(errPath);
    return r;
}

sim::Options TcpAt25() {
    sim::Options o;
    o.temps = std::vector<double>{25};
    o.tcp = "127.0.0.1:0";
    return o;
}

// A loopback port on which nothing listens.
int ClosedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// ---- A serial device server on TCP -------------------------------------------------------

// The window's state on the POSIX port, COM4 mapped to the server: the same polling as on a
// serial line, with each answer arriving one byte at a time (the receive event comes once the
// whole reply is in, as on a line).
TEST(TcpPort, PollsThroughTheWindowAsOnASerialLine) {
    sim::Options o = TcpAt25();
    o.split = true;
    sim::PtyServer server(o);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    test::PtyWindow w;
    w.load(server.slavePath());
    ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();
    EXPECT_TRUE(w.port.stream());
    EXPECT_TRUE(w.frm.PortOK);
    EXPECT_NE(w.port.takeNotice().find("line settings are the device server's"), std::string::npos);
    for (int i = 0; i < 3; ++i) {
        w.frm.txtValue[0].Text = "old";
        const std::int32_t events = w.frm.ErrNum;
        w.frm.comDoOnce_Click();
        ASSERT_TRUE(w.pumpUntil([&] { return w.frm.txtValue[0].Text == "25.00"; }));
        EXPECT_EQ(w.frm.ErrNum, events + 1) << "one receive event for the whole reply";
        EXPECT_EQ(w.frm.txtState.Text, ReplyHexText(WithCrc({0x01, 0x03, 0x02, 0x09, 0xC4})));
    }
    // A settings change is taken without effect and not reported again.
    EXPECT_TRUE(w.port.setSettings("9600,N,8,1"));
    EXPECT_TRUE(w.port.portOpen());
    EXPECT_EQ(w.port.takeNotice(), "");
}

// The server closes the connection halfway through an answer: the half never reaches the
// decoding, the port reports the device gone once and closes; opening again connects anew.
TEST(TcpPort, AServerThatDropsMidReplyIsADeviceThatVanished) {
    sim::Options o = TcpAt25();
    o.tcpDropMidReply = 2;
    sim::PtyServer server(o);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    test::PtyWindow w;
    w.load(server.slavePath());
    ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();
    w.frm.comDoOnce_Click();
    ASSERT_TRUE(w.pumpUntil([&] { return w.frm.txtValue[0].Text == "25.00"; }));

    std::vector<int> events;
    auto dispatch = w.port.OnComm;
    w.port.OnComm = [&] {
        events.push_back(w.port.commEvent());
        dispatch();
    };
    w.frm.txtValue[0].Text = "old";
    w.frm.comDoOnce_Click();
    ASSERT_TRUE(w.pumpUntil([&] { return !w.port.portOpen(); }));
    EXPECT_EQ(events, std::vector<int>{comEventDeviceGone});
    EXPECT_EQ(w.frm.txtValue[0].Text, "old");
    EXPECT_EQ(w.frm.txtValue[0].ForeColor, kRed);
    EXPECT_NE(w.port.lastError().find("closed the connection"), std::string::npos)
        << w.port.lastError();

    ASSERT_TRUE(w.port.setPortOpen(true)) << w.port.lastError();
    w.frm.OpenOnComm();
    w.frm.comDoOnce_Click();
    ASSERT_TRUE(w.pumpUntil([&] { return w.frm.txtValue[0].Text == "25.00"; }));
}

TEST(TcpPort, NoServerIsAPortThatCannotBeOpened) {
    PortMap map;
    const std::string address = "tcp://127.0.0.1:" + std::to_string(ClosedPort());
    map.set(5, address);
    PosixCommPort port(map);
    ASSERT_TRUE(port.setCommPort(5));
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(port.lastError().rfind(address + ": cannot connect: ", 0), 0u) << port.lastError();
}

TEST(TcpPort, TheToolPollsADeviceServer) {
    sim::PtyServer server(TcpAt25());
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const std::string notice = "line settings are the device server's";
    // The notice only where settings were asked for that the server does not take: --baud, or
    // a stored choice other than the tool's own 19200.
    struct Case {
        std::vector<std::string> args;
        std::string commSet;
        std::string noticeHas;  // empty: no notice
    };
    for (const Case& c : std::vector<Case>{
             {{"-p", server.slavePath()}, "", ""},
             {{"-p", "COM5", "--map", "5=" + server.slavePath()}, "", ""},
             {{"-p", server.slavePath(), "--baud", "19200"}, "", "19200,N,8,1 is not applied"},
             {{"-p", server.slavePath()}, "5,9600\r\n", "9600,N,8,1 is not applied"},
             {{"-p", server.slavePath()}, "5,19200\r\n", ""},
         }) {
        test::TempDir config;
        if (!c.commSet.empty()) config.write("comm.set", c.commSet);
        std::vector<std::string> all = c.args;
        for (const char* a : {"poll", "--repeat", "3", "--interval", "0", "--stats"})
            all.push_back(a);
        const RunResult r = RunCli(all, config.str());
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(std::regex_search(r.out, std::regex("^1:25.00\n1:25.00\n1:25.00\npolls=3 ")))
            << r.out;
        if (c.noticeHas.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(notice + "; " + c.noticeHas), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(notice), r.err.rfind(notice)) << "said once: " << r.err;
        }
    }
    test::TempDir config;
    // A bad address is bad input; an address where nothing listens a port that cannot be opened.
    EXPECT_EQ(RunCli({"-p", "tcp://127.0.0.1", "poll"}, config.str()).code, 2);
    const RunResult refused =
        RunCli({"-p", "tcp://127.0.0.1:" + std::to_string(ClosedPort()), "poll"}, config.str());
    EXPECT_EQ(refused.code, 3);
    EXPECT_NE(refused.err.find("cannot connect"), std::string::npos) << refused.err;
}

// Noise on the stream: a megabyte or two of random bytes before each answer, or random bytes
// without end around the answers. Each answer is found within the time-out.
TEST(TcpPort, TheToolFindsEachReplyBehindNoise) {
    struct Case {
        const char* name;
        int garbage;
        bool stream;
    };
    for (const Case& c :
         {Case{"2 MiB before each answer", 2 << 20, false}, Case{"noise without end", 0, true}}) {
        SCOPED_TRACE(c.name);
        sim::Options o = TcpAt25();
        o.garbage = c.garbage;
        o.noise = c.stream;
        sim::PtyServer server(o);
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        test::TempDir config;
        const RunResult r = RunCli({"-p", server.slavePath(), "--timeout", "8000", "poll",
                                    "--count", "24", "--repeat", "2", "--interval", "0", "--stats"},
                                   config.str());
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("polls=2 replies=2 errors=0 timeouts=0 "), std::string::npos) << r.out;
    }
}

// ---- tq4710k-cli ports ------------------------------------------------------------------

// The machine's devices with the ports that stand for them, then the assignments without a
// device here; a damaged line of ports.map is named on stderr and the rest still counts.
TEST(CliPorts, ListsDevicesAndAssignments) {
    test::TempDir config;
    config.write("ports.map",
                 "6=tcp://192.168.1.50:4001\nseven=/dev/ttyUSB7\n9=/dev/nonexistent9\n");
    const RunResult r = RunCli({"--map", "9=/dev/nonexistent-opt", "ports"}, config.str());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("ports.map line 2: "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("COM6\ttcp://192.168.1.50:4001\t-\t-\t-\t-\t-\ttcp\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("COM9\t/dev/nonexistent-opt\t-\t-\t-\t-\t-\tabsent\n"), std::string::npos)
        << r.out;
    // Every line has the eight columns.
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 7) << line;
    }
    if (r.out.find("\t/dev/ttyS0\t") != std::string::npos) {
        // An on-board port is COMn for /dev/ttyS(n-1) while nothing maps COMn elsewhere.
        EXPECT_NE(r.out.find("COM1\t/dev/ttyS0\t"), std::string::npos) << r.out;
    }
}

// ---- A device that this user may not open ----------------------------------------------

// The device belongs to the group dialout, which the user (nobody) is not in: the tool says
// which device and how to get access, and ends with exit 3.
TEST(CliPermission, ARefusedDeviceNamesTheGroupToJoin) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the device to another user";
    const group* dialout = ::getgrnam("dialout");
    const passwd* nobody = ::getpwnam("nobody");
    if (!dialout || !nobody) GTEST_SKIP() << "no group dialout or user nobody";
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(::chown(pty.slavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0660), 0);
    test::TempDir dir;
    const std::string errPath = (dir.path() / "err").string();
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(err, 2);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
        ::execl(kCli.c_str(), kCli.c_str(), "--config-dir", "/nonexistent", "-p",
                pty.slavePath().c_str(), "poll", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string err = ReadWhole(errPath);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << err;
    EXPECT_NE(err.find(pty.slavePath() + ": permission denied: the device belongs to the group "
                                         "dialout, which nobody is not in: run 'sudo adduser "
                                         "nobody dialout', then log out and in again"),
              std::string::npos)
        << err;
}

// ---- The tool waits for a vanished device ------------------------------------------------

std::size_t DescriptorsOf(pid_t pid) {
    std::size_t n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
         !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Waits until pred() holds; false if the guard ran out first (a guard, not a timing).
bool WaitFor(const std::function<bool()>& pred, std::chrono::seconds guard = 30s) {
    const auto end = std::chrono::steady_clock::now() + guard;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The adapter is unplugged after an answer and comes back at the same name 10 ms later, 100
// times (the simulator unplugs once the line is idle: the tool polls every 20 ms): the tool
// polls on by itself, counts each outage, and holds no more descriptors after the hundredth
// than after the first few polls.
TEST(CliReconnect, PollResumesAfterEachOfAHundredUnplugsWithoutLeaking) {
    test::TempDir dir;
    const std::string link = (dir.path() / "ttyUSB0").string();
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--temps", "25", "--link", link, "--vanish-after-requests", "1",
                           "--return-after-ms", "10", "--vanish-cycles", "100"},
                          &error))
        << error;
    const std::string outPath = (dir.path() / "out").string();
    const std::string errPath = (dir.path() / "err").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::execl(kCli.c_str(), kCli.c_str(), "--config-dir", dir.str().c_str(), "-p", link.c_str(),
                "--gap", "0", "poll", "--forever", "--interval", "20", "--reconnect", "--stats",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    auto polls = [&] { return Count(ReadWhole(outPath), "1:25.00\n"); };
    auto returns = [&] { return Count(ReadWhole(errPath), " is back\n"); };
    ASSERT_TRUE(WaitFor([&] { return polls() >= 5; })) << ReadWhole(errPath);
    const std::size_t early = DescriptorsOf(pid);
    ASSERT_TRUE(WaitFor([&] { return returns() >= 100; })) << returns() << " returns";
    const std::size_t before = polls();
    ASSERT_TRUE(WaitFor([&] { return polls() > before; })) << "no poll after the last return";
    const std::size_t late = DescriptorsOf(pid);
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadWhole(errPath);
    const std::string out = ReadWhole(outPath);
    EXPECT_EQ(Count(out, "\n"), polls() + 1) << "every line a poll, then the stats";
    EXPECT_TRUE(std::regex_search(out, std::regex(" outages=100 outage_ms=\\d+\n$"))) << out;
    EXPECT_GT(early, 0u);
    EXPECT_EQ(late, early);
}

// A device server that drops the connection in the middle of an answer: without --reconnect
// the tool ends with exit 3; with it, it connects again, the poll is made again, and the
// journal notes the unplug and the return.
TEST(CliReconnect, ADeviceServerThatDropsMidReply) {
    test::TempDir config;
    for (const bool reconnect : {false, true}) {
        sim::Options o = TcpAt25();
        o.tcpDropMidReply = 2;
        sim::PtyServer server(o);
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        const std::string journal = (config.path() / "journal.txt").string();
        std::vector<std::string> args = {"-p", server.slavePath(), "poll", "--repeat",
                                         "3",  "--interval",       "0",    "--stats"};
        if (reconnect) {
            args.push_back("--reconnect");
            args.insert(args.begin(), {"--journal", journal});
        }
        const RunResult r = RunCli(args, config.str());
        if (!reconnect) {
            EXPECT_EQ(r.code, 3) << r.err;
            EXPECT_EQ(r.out, "1:25.00\n");
            EXPECT_NE(r.err.find("closed the connection"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(std::regex_search(
                r.out, std::regex("^1:25.00\n1:25.00\n1:25.00\npolls=4 .* outages=1 ")))
                << r.out;
            EXPECT_NE(r.err.find("waiting for it to come back"), std::string::npos) << r.err;
            // The journal holds the unplug, then the return.
            const std::string lines = ReadWhole(journal);
            const auto gone = lines.find(" gone");
            ASSERT_NE(gone, std::string::npos) << lines;
            EXPECT_NE(lines.find(" back", gone), std::string::npos) << lines;
        }
    }
}

}  // namespace
}  // namespace tq
