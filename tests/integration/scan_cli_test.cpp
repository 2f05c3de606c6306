// tq4710k-cli scan against a simulated bus of modules on a pseudo-terminal: the modules answer
// only at their own rate (the simulator reads the rate the tool set), and their answers to the
// broadcast collide.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/PtyServer.h"
#include "tests/integration/support/CliRun.h"

namespace tq {
namespace {

using test::Lines;
using test::RunCli;

// Modules 7 (24 sensors), 9 (12) and 200 (3) at 38400 baud.
std::unique_ptr<sim::PtyServer> Bus() {
    sim::Options o;
    o.bus = {{7, -1}, {9, 12}, {200, 3}};
    o.baud = 38400;
    auto server = std::make_unique<sim::PtyServer>(o);
    std::string error;
    EXPECT_TRUE(server->start(&error)) << error;
    return server;
}

// A margin that a loaded machine keeps; the scan of a real line needs far less.
const std::vector<std::string> kScan = {"scan", "--addresses", "6-9,200", "--timeout", "200"};

std::vector<std::string> Args(const sim::PtyServer& sim, std::vector<std::string> more) {
    std::vector<std::string> args = {"-p", sim.slavePath(), "-b", "9600"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(ScanCli, FindsTheBusAtItsRateWhileTheToolStartsAt9600) {
    auto sim = Bus();
    const auto r = RunCli(Args(*sim, kScan));
    EXPECT_EQ(r.code, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const char* expected[] = {"38400 7 query sensors=24 t1=", "38400 9 query sensors=12 t1=",
                              "38400 200 query sensors=3 t1="};
    const std::regex temperature("-?[0-9]+\\.[0-9][0-9]");
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
        EXPECT_TRUE(std::regex_match(lines[i].substr(std::string(expected[i]).size()), temperature))
            << lines[i];
    }
    // The collision is reported, never listed; the silent rates report nothing.
    EXPECT_NE(r.err.find("damaged reply at rate 38400"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("rate 9600"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("rate 19200"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);  // no progress bar into a file
}

TEST(ScanCli, FirstStopsAtTheFirstModuleAndNoModuleExitsOne) {
    auto sim = Bus();
    auto first = kScan;
    first.push_back("--first");
    const auto one = RunCli(Args(*sim, first));
    EXPECT_EQ(one.code, 0) << one.err;
    ASSERT_EQ(Lines(one.out).size(), 1u) << one.out;
    EXPECT_EQ(one.out.rfind("38400 7 query sensors=24 t1=", 0), 0u) << one.out;

    auto elsewhere = kScan;
    elsewhere.insert(elsewhere.end(), {"--bauds", "9600,19200"});
    const auto none = RunCli(Args(*sim, elsewhere));
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no module answered at 9600 and 19200 baud"), std::string::npos)
        << none.err;
}

// Through a serial device server the line keeps the server's rate whatever the tool sets: one
// pass, not the same module listed once per rate.
TEST(ScanCli, ADeviceServerIsScannedOnce) {
    sim::Options o;
    o.tcp = "127.0.0.1:0";
    sim::PtyServer server(o);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const auto r = RunCli({"-p", server.slavePath(), "-b", "19200", "scan", "--addresses", "1-2",
                           "--timeout", "200"});
    EXPECT_EQ(r.code, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0].rfind("19200 1 broadcast sensors=24 t1=", 0), 0u) << lines[0];
    EXPECT_NE(r.err.find("keeps its own line rate"), std::string::npos) << r.err;
}

// The tool's own simulated module answers at one rate, as a real one does: found once.
TEST(ScanCli, TheSimulatedModuleIsFoundAtItsRateOnly) {
    const auto r = RunCli({"--simulate", "scan", "--addresses", "1", "--timeout", "200"});
    EXPECT_EQ(r.code, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0].rfind("19200 1 broadcast sensors=24 t1=", 0), 0u) << lines[0];
}

// --timeout is one option wherever it stands: before the command as after it, for the scan (where
// 0 is an allowance for a pseudo-terminal) as for the other commands (where a reply is waited
// for at least 1 ms).
TEST(ScanCli, TimeoutMeansTheSameBeforeAndAfterTheCommand) {
    const auto before = RunCli({"--simulate", "--timeout", "0", "scan", "--addresses", "1"});
    const auto after = RunCli({"--simulate", "scan", "--addresses", "1", "--timeout", "0"});
    EXPECT_NE(before.code, 2) << before.err;
    EXPECT_EQ(before.code, after.code) << before.err << after.err;
    for (const auto& args :
         {std::vector<std::string>{"--simulate", "--timeout", "0", "search"},
          std::vector<std::string>{"--simulate", "search", "--timeout", "0"},
          std::vector<std::string>{"--simulate", "--timeout", "60001", "scan"},
          std::vector<std::string>{"--simulate", "scan", "--timeout", "60001"}}) {
        const auto r = RunCli(args);
        EXPECT_EQ(r.code, 2) << args[2] << " " << args[3];
        EXPECT_NE(r.err.find("for --timeout"), std::string::npos) << r.err;
    }
}

TEST(ScanCli, ListsThatCannotBeScannedAreRefused) {
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"scan", "--addresses", "5-3"},
          std::vector<std::string>{"scan", "--addresses", "250"},
          std::vector<std::string>{"scan", "--bauds", "9600,fast"},
          std::vector<std::string>{"scan", "--timeout", "-1"}}) {
        const auto r = RunCli(bad);
        EXPECT_EQ(r.code, 2) << bad[1] << " " << bad[2];
        EXPECT_NE(r.err.find("for " + bad[1]), std::string::npos) << r.err;
    }
}

// On a terminal the progress bar is drawn on stdout and cleared before each module's line.
TEST(ScanCli, ShowsAProgressBarOnATerminal) {
    auto sim = Bus();
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::vector<std::string> args = Args(*sim, kScan);
        args.insert(args.begin(), test::kCli);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string shown;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the tool has gone
        shown.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    EXPECT_NE(shown.find("\r\033[K["), std::string::npos) << shown;
    EXPECT_NE(shown.find("38400 baud"), std::string::npos) << shown;
    EXPECT_NE(shown.find("found 3"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\033[K38400 200 query sensors=3"), std::string::npos) << shown;
}

}  // namespace
}  // namespace tq
