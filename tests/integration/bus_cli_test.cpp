// tq4710k-cli poll of several modules on one line against a simulated bus on a pseudo-terminal:
// every module is polled in turn, one that falls silent is asked less often and never holds the
// others back, labels and limits come from the sensor file by serial number.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/PtyServer.h"
#include "tests/integration/support/CliRun.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

using test::Lines;
using test::RunCli;

std::unique_ptr<sim::PtyServer> Bus(std::vector<sim::Mute> mute = {}) {
    sim::Options o;
    o.bus = {{1, -1}, {2, -1}, {3, -1}};
    o.temps = std::vector<double>{20, 30, 40};
    o.mute = std::move(mute);
    auto server = std::make_unique<sim::PtyServer>(o);
    std::string error;
    EXPECT_TRUE(server->start(&error)) << error;
    return server;
}

std::vector<std::string> Args(const sim::PtyServer& sim, std::vector<std::string> more) {
    std::vector<std::string> args = {"-p", sim.slavePath(), "--gap", "0", "--timeout", "100"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

long Count(const std::vector<std::string>& lines, const std::string& part) {
    long n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

TEST(BusCli, EveryModuleInTurnAndOneThatFallsSilentHoldsNoneBack) {
    // Module 2 answers 3 queries, then leaves 4 unanswered (3 make it lost, one retry after a
    // second), then answers again at the retry two seconds later.
    auto sim = Bus({{2, 3, 4}});
    const auto r = RunCli(Args(*sim, {"-a", "1-3", "poll", "--count", "3", "--repeat", "120",
                                      "--interval", "50", "--json", "--stats"}));
    EXPECT_EQ(r.code, 0) << r.err;  // every module answered at the end
    const auto lines = Lines(r.out);
    const std::string port = "\"port\":\"" + sim->slavePath() + "\"";
    EXPECT_EQ(Count(lines, port + ",\"address\":1,\"rtt_us\""), 120);
    EXPECT_EQ(Count(lines, port + ",\"address\":3,\"rtt_us\""), 120);
    const long two = Count(lines, port + ",\"address\":2,\"rtt_us\"");
    EXPECT_GE(two, 3 + 1);
    EXPECT_LT(two, 120 - 4);
    // Lost, then online again, in that order, after its first three replies.
    std::vector<std::string> states;
    for (const auto& l : lines) {
        if (l.find("\"address\":2,\"state\"") != std::string::npos) states.push_back(l);
    }
    ASSERT_EQ(states.size(), 3u) << r.out;
    EXPECT_NE(states[0].find("\"online\""), std::string::npos);
    EXPECT_NE(states[1].find("\"lost\""), std::string::npos);
    EXPECT_NE(states[2].find("\"online\""), std::string::npos);
    EXPECT_NE(r.err.find(sim->slavePath() + " 2: no answer"), std::string::npos) << r.err;
    EXPECT_NE(lines.back().find(" 3 polls=120 replies=120 "), std::string::npos) << lines.back();
    // Values as the module holds them, raw and calibrated (no sensor file: the same).
    EXPECT_NE(r.out.find("{\"n\":2,\"label\":\"2#\",\"serial\":null,\"raw\":30,\"value\":30,"
                         "\"state\":\"valid\"}"),
              std::string::npos);
}

TEST(BusCli, LabelsAndLimitsFollowTheSerialNumberAndAnActiveAlarmExitsFive) {
    auto sim = Bus();
    // The serial number at module 3, position 2.
    const auto sn = RunCli(Args(*sim, {"-a", "3", "read-sn", "--from", "2", "--count", "1"}));
    ASSERT_EQ(sn.code, 0) << sn.err;
    const std::string serial = Lines(sn.out).at(0).substr(5);  // "02:   28 .."
    test::TempDir dir;
    const std::string file = dir.str() + "/sensors.conf";
    std::ofstream(file) << serial << " label=\"Return pipe\" offset=-0.5 high=29 hysteresis=1\n";

    const auto r =
        RunCli(Args(*sim, {"-a", "1,3", "poll", "--count", "2", "--repeat", "3", "--interval", "0",
                           "--sensors", file, "--alarms", "--csv", dir.str() + "/t.csv"}));
    EXPECT_EQ(r.code, 5) << r.err;  // 30 - 0.5 = 29.5 above 29 at the end
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    EXPECT_EQ(lines[0], sim->slavePath() + " 1 1:20.00 2:30.00");
    EXPECT_EQ(lines[1].rfind("ALARM raised high " + sim->slavePath() +
                                 " 3 2 \"Return pipe\" value=29.50 limit=29.00 at=",
                             0),
              0u)
        << lines[1];
    EXPECT_EQ(lines[2], sim->slavePath() + " 3 1:20.00 2[Return pipe]:30.00");
    // The recording: a row per reply naming its module, the raw values; the labels beside it.
    std::string csvName, labelsName;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string n = e.path().filename().string();
        if (n.rfind("t-", 0) == 0)
            (n.find(".labels.") != std::string::npos ? labelsName : csvName) = n;
    }
    ASSERT_FALSE(csvName.empty());
    const auto rows = Lines(dir.read(csvName));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_NE(rows[1].find("," + sim->slavePath() + ",1,20.00,30.00,"), std::string::npos)
        << rows[1];
    EXPECT_NE(rows[6].find(",6," + sim->slavePath() + ",3,20.00,30.00,"), std::string::npos)
        << rows[6];
    EXPECT_EQ(
        dir.read(labelsName), "port,address,sensor,serial,label,calibration\n" + sim->slavePath() +
                                  ",3,2," +
                                  [&] {
                                      std::string hex;
                                      for (char c : serial)
                                          if (c != ' ') hex += c;
                                      return hex;
                                  }() +
                                  ",Return pipe,offset -0.5\n");
    // A sensor file that names no sensor here changes nothing; its bad lines are named.
    std::ofstream(file) << "0000000000000001 label=Elsewhere\nnot-a-serial\n";
    const auto plain =
        RunCli(Args(*sim, {"-a", "3", "poll", "--count", "2", "--sensors", file, "--alarms"}));
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(plain.out, sim->slavePath() + " 3 1:20.00 2:30.00\n");
    EXPECT_NE(plain.err.find("line 2: \"not-a-serial\" is not a serial number"), std::string::npos)
        << plain.err;
}

TEST(BusCli, WhatDoesNotGoWithABusIsRefusedBeforeAnythingIsSent) {
    test::TempDir dir;
    const std::string busFile = dir.str() + "/bus.txt";
    std::ofstream(busFile) << "# the line\n7:12\n38400 9 query sensors=24 t1=21.00\nx\n";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"-a", "1,2", "read-address"}, "several addresses go only with poll"},
        {{"-a", "0-3", "poll"}, "addresses and ranges from 1 to 247"},
        {{"-a", "1,1", "poll"}, "each once"},
        {{"-a", "1,2", "poll", "--bus", busFile}, "either --bus or several addresses"},
        {{"-a", "1,2", "poll", "--start", "1"}, "asks function 3 from register 0"},
        {{"-a", "1,2", "poll", "--reconnect"}, "--reconnect polls one module"},
        {{"poll", "--bus", busFile}, "bus.txt line 4: expected ADDR or ADDR:N"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--simulate"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunCli(args);
        EXPECT_EQ(r.code, 2) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.says;
    }
}

}  // namespace
}  // namespace tq
