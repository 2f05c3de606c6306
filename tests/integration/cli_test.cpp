// tq4710k-cli run as a program over pseudo-terminals: against the simulated module, against
// pymodbus as an independent slave, and against a peer played by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/Crc.h"
#include "link/HexText.h"
#include "programming/SnFile.h"
#include "sim/Module.h"
#include "sim/PtyServer.h"
#include "tests/integration/support/CliRun.h"
#include "tests/integration/support/PtyTest.h"
#include "tests/integration/support/PymodbusServer.h"
#include "tests/support/FileKinds.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

using namespace std::chrono_literals;
using test::CliResult;
using test::kCli;
using test::Lines;
using test::ReadWhole;
using test::RunCli;

// The window's texts.
const std::string kMsgCountRange = "你输入的数据长度格式有误,正确的值应该为1-24!";
const std::string kMsgNewAddressRange = "请指定正确的设备地址，正确值范围为0-249!";
const std::string kMsgPositionRange = "你输入的传感器编号格式有误,正确的值应该为1-24!";
const std::string kMsgFileData = "输入的文件数据格式有误！请检查";
const std::string kMsgImportFirst = "请先导入按正确的传感器序列号格式";
const std::string kIdentifyBefore = "传感器编号:";
const std::string kIdentifyAfter = "序列号为：";
const std::string kWrittenBefore = "成功将编号为:";
const std::string kWrittenAfter = "的传感器序列号写为：";

// A simulated module served inside the test.
struct Sim {
    explicit Sim(sim::Options o) : server(std::move(o)) {
        std::string error;
        ok = server.start(&error);
        EXPECT_TRUE(ok) << error;
    }
    const std::string& path() const { return server.slavePath(); }
    sim::PtyServer server;
    bool ok = false;
};

sim::Options ThreeSensors() {
    sim::Options o;
    o.sensors = 3;
    o.temps = std::vector<double>{25, -1, 0.05};
    o.newSensor = 0x28AABBCCDDEEFF11ULL;
    return o;
}

// The serial-number text of a position as a fresh simulated module holds it.
std::string SerialText(std::uint64_t seed, int position) {
    sim::Options o;
    o.seed = seed;
    const sim::Module m(o);
    const auto& sn = m.state().serial[static_cast<std::size_t>(position - 1)];
    return CommandHexText(Bytes(sn.begin(), sn.end())).substr(0, 23);
}

std::string ListingLine(int position, const std::string& serial) {
    return HexDigits(static_cast<std::uint8_t>(position)) + ":   " + serial;
}

// ---- Every command against the simulated module ------------------------------------------------

TEST(CliCommands, EachCommandPrintsWhatTheWindowShows) {
    Sim sim(ThreeSensors());
    ASSERT_TRUE(sim.ok);
    const std::string identified = "28 AA BB CC DD EE FF 11";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // In this order: identification stores the new sensor, and the address changes last.
    const std::vector<Case> cases = {
        {{"poll", "--count", "4"}, "1:25.00 2:-1.00 3:0.05 4:ERR\n"},
        {{"poll", "--start", "2", "--count", "2"}, "3:0.05 4:ERR\n"},
        {{"poll", "--start", "12", "--count", "4"}, "23:ERR 24:ERR\n"},
        {{"search"}, "3\n"},
        {{"read-address"}, "1\n"},
        {{"identify", "5"}, kIdentifyBefore + "5" + kIdentifyAfter + identified + " \n"},
        {{"read-sn", "--from", "5", "--count", "1"}, ListingLine(5, identified) + "\n"},
        {{"set-address", "7"}, "7\n"},
        {{"-a", "7", "read-address"}, "7\n"},
        {{"-a", "7", "poll"}, "1:25.00\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-p", sim.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
    }
}

TEST(CliCommands, SimulateOptionServesAModuleInsideTheTool) {
    const CliResult r =
        RunCli({"--simulate", "poll", "--count", "24", "--repeat", "2", "--interval", "0"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"((\d+:-?\d+\.\d\d ?){24})"))) << lines[0];
}

// ---- Bad usage and bad input: exit 2, nothing on the line
// ----------------------------------------

TEST(CliInput, BadUsageAndRefusedInputExitTwoBeforeAnythingIsSent) {
    test::PtyPair line;
    ASSERT_TRUE(line.ok());
    test::TempDir dir;
    const std::string badRecord =
        dir.write("bad.txt", "3\r\n\"28 01 02 03 04 05 06 07\"\r\n\"28 00\"\r\n\"\"\r\n");
    const std::string garbled = dir.write("garbled.txt", "abc\r\n");
    std::string thirtyRecords = "30\r\n";
    for (int k = 1; k <= 30; ++k) thirtyRecords += "\"28 01 02 03 04 05 06 07\"\r\n";
    const std::string thirty = dir.write("thirty.txt", thirtyRecords);
    const std::string socketPath = (dir.path() / "socket.txt").string();
    test::UnixSocket socket(socketPath);
    ASSERT_TRUE(socket.ok());
    struct Case {
        std::vector<std::string> args;
        std::string errHas;
    };
    const std::vector<Case> cases = {
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"poll", "--count", "x"}, "'x' for --count"},
        {{"poll", "--bogus"}, "'--bogus'"},
        {{"--timeout", "0", "search"}, "'0' for --timeout"},
        {{"--address", "256", "search"}, "'256' for --address"},
        {{"--gap", "-1", "search"}, "'-1' for --gap"},
        {{"poll", "--repeat", "2", "--forever"}, "--forever"},
        {{"poll", "--csv", (dir.path() / "t.csv").string(), "--roll-size", "0"},
         "'0' for --roll-size: expected a size of at least 1k (bytes, or with k or M)"},
        {{"poll", "--csv", (dir.path() / "t.csv").string(), "--roll-size", "1.5M"},
         "'1.5M' for --roll-size"},
        // The port named would silently go unused.
        {{"--simulate", "poll"}, "--simulate and --port cannot be given together"},
        {{"set-address"}, "set-address NEW"},
        {{"poll", "--count", "25"}, "--count 25: " + kMsgCountRange},
        {{"poll", "--count", "0"}, "--count 0: " + kMsgCountRange},
        {{"set-address", "250"}, "250: " + kMsgNewAddressRange},
        {{"identify", "25"}, "25: " + kMsgPositionRange},
        {{"read-sn", "--from", "20", "--count", "10"}, "--count 10: " + kMsgPositionRange},
        {{"read-sn", "-o", (dir.path() / "no-such-folder" / "x.txt").string()}, "no-such-folder"},
        {{"read-sn", "-o", dir.str()}, "is a folder"},
        {{"read-sn", "-o", socketPath}, "not a file, a device or a pipe"},
        {{"write-sn", "-i", garbled}, kMsgFileData},
        {{"write-sn", "-i", badRecord}, "record 2: " + kMsgImportFirst},
        {{"write-sn", "-i", badRecord, "--from", "1", "--to", "1"}, ""},  // record 1 alone is fine
        {{"write-sn", "-i", (dir.path() / "missing.txt").string()}, "no such file"},
        // The module has positions 1 to 24: a run that would stop at position 25 with the
        // module half programmed is refused before anything is sent.
        {{"write-sn", "-i", thirty, "--from", "23"},
         "records 25 to 30 go to no position: the module has positions 1 to 24"},
        {{"write-sn", "-i", thirty, "--to", "25"},
         "record 25 goes to no position: the module has positions 1 to 24"},
        // A label read from a file with CR LF line ends keeps its CR, which no listing shows
        // and no search for the label finds.
        {{"--unit", "P-0042\r", "identify", "1"},
         "invalid value 'P-0042?' for --unit: it holds a control character (byte 0D)"},
        {{"--operator", "li\twei", "identify", "1"}, "(byte 09)"},
        {{"--bench", "b\x1b[2J", "identify", "1"}, "(byte 1B)"},
        // Bytes that are not UTF-8 would be stored raw and printed as they are by every
        // listing: a Latin-1 label, a cut character, an overlong form, a surrogate.
        {{"--unit", "P-\xE9t\xE9", "identify", "1"},
         "invalid value 'P-?t?' for --unit: it is not UTF-8 text (byte 3 is E9)"},
        {{"--operator", "\xE6\x9D", "identify", "1"}, "(byte 1 is E6)"},
        {{"--bench", "\xC0\xAF", "identify", "1"}, "(byte 1 is C0)"},
        {{"--unit", "\xED\xA0\x80", "identify", "1"}, "(byte 1 is ED)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-p", line.slavePath(), "--timeout", "100"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(args);
        if (c.errHas.empty()) {
            // The one record that passes is sent; the silent peer then times out.
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_EQ(line.read(14, 2s).size(), 14u);
            continue;
        }
        EXPECT_EQ(r.code, 2) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // The tool has ended: anything it wrote would be waiting already.
        EXPECT_TRUE(line.read(1, 50ms).empty()) << c.args[0];
    }
}

TEST(CliInput, HelpIsAManualPage) {
    const CliResult r = RunCli({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* section : {"NAME", "SYNOPSIS", "OPTIONS", "COMMANDS", "EXIT STATUS"}) {
        EXPECT_NE(r.out.find(section), std::string::npos) << section;
    }
}

// ---- The port -----------------------------------------------------------------------------

TEST(CliPort, PortThatCannotBeOpenedExitsThreeNamingDeviceAndReason) {
    test::TempDir dir;
    const std::string missing = (dir.path() / "ttyNone").string();
    const CliResult direct = RunCli({"-p", missing, "search"});
    EXPECT_EQ(direct.code, 3);
    EXPECT_NE(direct.err.find(missing + ": No such file or directory"), std::string::npos)
        << direct.err;

    const CliResult mapped = RunCli({"-p", "COM9", "--map", "9=" + missing, "search"});
    EXPECT_EQ(mapped.code, 3);
    EXPECT_NE(mapped.err.find(missing), std::string::npos) << mapped.err;

    const std::string file = dir.write("plain", "not a tty");
    const CliResult notTty = RunCli({"-p", file, "search"});
    EXPECT_EQ(notTty.code, 3);
    EXPECT_NE(notTty.err.find(file + ": not a serial device"), std::string::npos) << notTty.err;
}

TEST(CliPort, DefaultPortComesFromCommSetMappedByTheEnvironment) {
    Sim sim(ThreeSensors());
    ASSERT_TRUE(sim.ok);
    test::TempDir config;
    const CliResult none = RunCli({"--config-dir", config.str(), "search"});
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.err.find("comm.set"), std::string::npos) << none.err;

    config.write("comm.set", "6,19200\r\n");
    const CliResult r =
        RunCli({"--config-dir", config.str(), "search"}, {}, {"TQ4710K_MAP=6=" + sim.path()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "3\n");

    config.write("comm.set", "6,12345\r\n");  // a rate the line cannot run at
    const CliResult badRate =
        RunCli({"--config-dir", config.str(), "search"}, {}, {"TQ4710K_MAP=6=" + sim.path()});
    EXPECT_EQ(badRate.code, 2);
    EXPECT_NE(badRate.err.find("12345"), std::string::npos) << badRate.err;
}

// ---- Time-outs, retries, damaged replies ----------------------------------------------------

TEST(CliLine, SilentModuleTimesOutOnEveryAttempt) {
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--no-reply"}, &error)) << error;
    const CliResult r =
        RunCli({"-p", sim.path(), "--timeout", "100", "--retries", "2", "poll", "--stats"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out,
              "polls=3 replies=0 errors=0 timeouts=3 mismatched=0 exceptions=0 rtt_us min=- p50=- "
              "p99=- max=-\n");
    EXPECT_NE(r.err.find("no reply within 100 ms (3 attempts)"), std::string::npos) << r.err;

    const CliResult read =
        RunCli({"-p", sim.path(), "--timeout", "100", "read-sn", "--count", "2"});
    EXPECT_EQ(read.code, 1);
    EXPECT_NE(read.err.find("read-sn position 1: no reply"), std::string::npos) << read.err;
}

TEST(CliLine, RetryAfterSilenceSendsTheSameFrameAndTakesItsReply) {
    test::PtyPair line;
    ASSERT_TRUE(line.ok());
    const Bytes request = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    Bytes first, second;
    const CliResult r = RunCli(
        {"-p", line.slavePath(), "--timeout", "300", "--retries", "1", "-v", "poll", "--stats"},
        [&] {
            first = line.read(8, 10s);   // left unanswered
            second = line.read(8, 10s);  // the resend
            line.write(WithCrc({0x01, 0x03, 0x02, 0x09, 0xC4}));
        });
    EXPECT_EQ(first, request);
    EXPECT_EQ(second, request);
    EXPECT_EQ(r.code, 0) << r.err;
    const auto out = Lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    EXPECT_EQ(out[0], "1:25.00");
    EXPECT_EQ(out[1].rfind(
                  "polls=2 replies=1 errors=0 timeouts=1 mismatched=0 exceptions=0 rtt_us min=", 0),
              0u)
        << out[1];
    // --verbose shows both frames sent and the reply received, as lines of the journal.
    const std::string sent = " tx query 8 ok - - 01 03 00 00 00 01 84 0A\n";
    const auto firstSent = r.err.find(sent);
    ASSERT_NE(firstSent, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(sent, firstSent + 1), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" rx query 7 ok "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" - 01 03 02 09 C4 "), std::string::npos) << r.err;
}

TEST(CliLine, BadCrcExitsOneAndSavesNothing) {
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--corrupt-crc"}, &error)) << error;
    test::TempDir dir;
    const std::string file = (dir.path() / "sn.txt").string();
    const CliResult read = RunCli({"-p", sim.path(), "--retries", "1", "read-sn", "-o", file});
    EXPECT_EQ(read.code, 1);
    EXPECT_NE(read.err.find("bad CRC"), std::string::npos) << read.err;
    EXPECT_EQ(read.out, "");
    EXPECT_FALSE(std::filesystem::exists(file));

    const CliResult poll = RunCli({"-p", sim.path(), "--retries", "1", "poll", "--stats"});
    EXPECT_EQ(poll.code, 1);
    EXPECT_EQ(poll.out.rfind("polls=2 replies=0 errors=2 timeouts=0 mismatched=0 exceptions=0", 0),
              0u)
        << poll.out;
}

TEST(CliLine, RepliesArrivingByteByByteAreReadWhole) {
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--split", "--seed", "5"}, &error)) << error;
    const CliResult r = RunCli({"-p", sim.path(), "read-sn"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 24u);
    for (int p = 1; p <= 24; ++p) EXPECT_EQ(lines[p - 1], ListingLine(p, SerialText(5, p)));
}

TEST(CliLine, LateRepliesAfterAResendAreNotTakenForTheNextPosition) {
    // Every reply comes later than the time-out: the first send times out, the resend gets
    // the late reply to the first, and the reply to the resend follows as late.
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--delay-ms", "150", "--seed", "3"}, &error)) << error;
    const CliResult r =
        RunCli({"-p", sim.path(), "--timeout", "100", "--retries", "3", "read-sn", "--count", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(lines[p - 1], ListingLine(p, SerialText(3, p)));
}

// A reply later than the time-out must not be taken by the next run of the tool for its own:
// the reply to read-address and the reply to search look alike. A run that ends on a request
// left unanswered waits for the line to be quiet before it lets the port go.
TEST(CliLine, ALateReplyIsNotLeftForTheNextRun) {
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--late-ms", "600,600"}, &error)) << error;
    const CliResult first = RunCli({"-p", sim.path(), "--timeout", "300", "read-address"});
    EXPECT_EQ(first.code, 1) << first.err;
    const CliResult second = RunCli({"-p", sim.path(), "--timeout", "1000", "search"});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, "24\n");
}

TEST(CliLine, WriteWhoseEchoDiffersIsNotConfirmed) {
    test::PtyPair line;
    ASSERT_TRUE(line.ok());
    test::TempDir dir;
    const std::string file = dir.write("one.txt", "1\r\n\"28 01 02 03 04 05 06 07\"\r\n");
    Bytes request;
    const CliResult r = RunCli({"-p", line.slavePath(), "write-sn", "-i", file}, [&] {
        request = line.read(14, 10s);
        // The module keeps another serial number than the one written.
        line.write(
            WithCrc({0x01, 0x22, 0x08, 0x28, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0x01}));
    });
    ASSERT_EQ(request.size(), 14u);
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 12),
              (Bytes{0x01, 0x22, 0x0C, 0x01, 0x28, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("did not confirm"), std::string::npos) << r.err;
}

// ---- Replies that do not answer the request ---------------------------------------------------

// A reply counts only when it answers the request: its address (the new one for set-address),
// function code, byte count and the position it carries. An adapter's echo of the request is
// skipped. Anything else is discarded, and the command fails when nothing else comes.
TEST(CliReplies, OnlyAReplyThatAnswersTheRequestCounts) {
    test::TempDir dir;
    const std::string one = dir.write("one.txt", "1\r\n\"28 01 02 03 04 05 06 07\"\r\n");
    const std::string pos1 = ListingLine(1, SerialText(3, 1));
    const std::string pos2 = ListingLine(2, SerialText(3, 2));
    struct Case {
        std::vector<std::string> sim, args;
        int code;
        std::string out, errHas;
    };
    const std::string echoOnly = "only the echo of the request came back: no module answered";
    const std::vector<Case> cases = {
        {{"--echo"}, {"poll", "--count", "2"}, 0, "1:25.00 2:-1.00\n", ""},
        {{"--echo"}, {"read-address"}, 0, "1\n", ""},
        {{"--echo"}, {"search"}, 0, "24\n", ""},
        {{"--echo"}, {"identify", "5"}, 0, kIdentifyBefore + "5" + kIdentifyAfter, ""},
        {{"--echo"}, {"read-sn", "--count", "2"}, 0, pos1 + "\n" + pos2 + "\n", ""},
        {{"--echo"}, {"write-sn", "-i", one}, 0, kWrittenBefore + "1" + kWrittenAfter, ""},
        {{"--echo"}, {"set-address", "7"}, 0, "7\n", ""},
        {{"--echo", "--no-reply"}, {"poll"}, 1, "", echoOnly},
        {{"--echo", "--no-reply"}, {"read-address"}, 1, "", echoOnly},
        {{"--echo", "--no-reply"}, {"search"}, 1, "", echoOnly},
        {{"--echo", "--no-reply"}, {"set-address", "7"}, 1, "", echoOnly},
        {{"--other-address"}, {"poll"}, 1, "", "address 2 instead of 1"},
        {{"--other-address"}, {"read-sn", "--count", "1"}, 1, "", "address 2 instead of 1"},
        {{"--other-address"}, {"set-address", "7"}, 1, "", "address 8 instead of 7"},
        {{"--other-position"}, {"read-sn", "--count", "1"}, 1, "", "position 2 instead of 1"},
        {{"--other-position"}, {"write-sn", "-i", one}, 1, "", "position 2 instead of 1"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const auto& a : c.sim) what += a + " ";
        for (const auto& a : c.args) what += a + " ";
        SCOPED_TRACE(what);
        std::vector<std::string> simArgs{"--seed", "3", "--temps", "25,-1"};
        simArgs.insert(simArgs.end(), c.sim.begin(), c.sim.end());
        test::SimProcess sim;
        std::string error;
        ASSERT_TRUE(sim.start(simArgs, &error)) << error;
        std::vector<std::string> args{"-p", sim.path(), "--timeout", "200"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        if (c.code != 0) {
            EXPECT_EQ(r.out, "");
        }
        if (c.errHas.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        }
    }
}

// Noise that begins as the reply does (address, function, byte count) but ends in a bad CRC,
// then the reply: the reply is taken. A damaged reply with nothing after it stays a bad CRC.
TEST(CliReplies, NoiseThatBeginsAsTheReplyIsNotTakenForItsDamagedCopy) {
    const Bytes reply = WithCrc({0x01, 0x03, 0x02, 0x09, 0xC4});
    Bytes damaged = reply;
    damaged[3] ^= 0x55;
    struct Case {
        const char* name;
        Bytes sent;
        int code;
        std::string out, errHas;
    };
    for (const Case& c :
         {Case{"noise, then the reply", Bytes{0x7E, 0x01, 0x03, 0x02, 0x11, 0x22, 0x33, 0x44, 0x5A},
               0, "1:25.00\n", ""},
          Case{"a damaged reply alone", damaged, 1, "", "bad CRC in the reply"}}) {
        SCOPED_TRACE(c.name);
        test::PtyPair line;
        ASSERT_TRUE(line.ok());
        Bytes sent = c.sent;
        if (c.code == 0) sent.insert(sent.end(), reply.begin(), reply.end());
        const CliResult r =
            RunCli({"-p", line.slavePath(), "--timeout", "2000", "--gap", "0", "poll"}, [&] {
                if (line.read(8).size() == 8) line.write(sent);
            });
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (!c.errHas.empty()) EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
}

// Discarded replies are counted in --stats and shown with -v; the retry then gets the reply.
TEST(CliReplies, DiscardedRepliesAreCountedAndShown) {
    test::PtyPair line;
    ASSERT_TRUE(line.ok());
    const Bytes request = WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
    const CliResult r = RunCli(
        {"-p", line.slavePath(), "--timeout", "300", "--retries", "1", "-v", "poll", "--stats"},
        [&] {
            EXPECT_EQ(line.read(8, 10s), request);
            line.write(WithCrc({0x02, 0x03, 0x02, 0x09, 0xC4}));              // another module's
            line.write(WithCrc({0x01, 0x04, 0x02, 0x09, 0xC4}));              // another function
            EXPECT_EQ(line.read(8, 10s), request);                            // the resend
            line.write(WithCrc({0x01, 0x03, 0x04, 0x09, 0xC4, 0x00, 0x00}));  // 2 registers
            line.write(WithCrc({0x01, 0x03, 0x02, 0x0A, 0x28}));
        });
    EXPECT_EQ(r.code, 0) << r.err;
    const auto out = Lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    EXPECT_EQ(out[0], "1:26.00");
    EXPECT_EQ(out[1].rfind(
                  "polls=2 replies=1 errors=0 timeouts=1 mismatched=3 exceptions=0 rtt_us min=", 0),
              0u)
        << out[1];
    EXPECT_NE(r.err.find("address 2 instead of 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("function 04 instead of 03"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("byte count 4 instead of 2"), std::string::npos) << r.err;
}

// The reply to an earlier request that comes late, after the replies to later ones, is never
// taken for the reply to another position; the file holds each position's own serial number.
TEST(CliReplies, ALateReplyIsNotTakenForAnotherPosition) {
    // The first request is answered 500 ms late, after the resend's answer; the fourth (position
    // 3) 150 ms late, so that the first's answer comes while position 3 waits.
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--seed", "3", "--late-ms", "500,0,0,150,0"}, &error)) << error;
    test::TempDir dir;
    const std::string file = (dir.path() / "sn.txt").string();
    const CliResult r = RunCli({"-p", sim.path(), "--timeout", "200", "--retries", "1", "read-sn",
                                "--count", "4", "-o", file});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u);
    const SnFileReadResult read = ReadSnFile(ReadWhole(file));
    ASSERT_EQ(read.records.size(), 4u);
    for (int p = 1; p <= 4; ++p) {
        EXPECT_EQ(lines[p - 1], ListingLine(p, SerialText(3, p)));
        EXPECT_EQ(read.records[p - 1], SerialText(3, p));
    }
}

// A change to the address the module already has: its echo is the request byte for byte, as an
// adapter's echo is. One copy back confirms nothing, and the message says why and what to do;
// a second copy can only be the module's.
TEST(CliReplies, ChangeToTheSameAddressIsNotConfirmedByOneCopyOfTheRequest) {
    struct Case {
        bool module, adapterEcho;
        int code;
    };
    for (const Case c : {Case{true, false, 1}, Case{false, true, 1}, Case{true, true, 0}}) {
        SCOPED_TRACE(std::string(c.module ? "module" : "no module") +
                     (c.adapterEcho ? ", adapter's echo" : ""));
        sim::Options o;
        o.noReply = !c.module;
        o.echo = c.adapterEcho;
        Sim sim(o);
        ASSERT_TRUE(sim.ok);
        const CliResult r =
            RunCli({"-p", sim.path(), "--timeout", "200", "set-address", "1", "--from", "1"});
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 0) {
            EXPECT_EQ(r.out, "1\n");
            continue;
        }
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("the new address equals the old one (1)"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was confirmed"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("read-address"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("no module answered"), std::string::npos) << r.err;
    }
}

// A Modbus exception from the module asked, to the function sent, is its answer: the command
// fails at once, naming the code, and the request is not sent again. An exception from another
// address answers nothing and is discarded.
TEST(CliReplies, AModbusExceptionIsTheModulesRefusal) {
    Sim sim(sim::Options{});
    ASSERT_TRUE(sim.ok);
    const std::string stats = "polls=1 replies=0 errors=0 timeouts=0 mismatched=0 exceptions=1 ";
    struct FromSim {
        std::vector<std::string> args;
        std::string errHas;
    };
    for (const FromSim& c : std::vector<FromSim>{
             {{"poll", "--function", "1", "--stats"},
              "poll 1: the module refused the request: exception 01 (illegal function)"},
             {{"poll", "--function", "6", "--start", "1", "--stats"},
              "poll 1: the module refused the request: exception 02 (illegal data address)"},
         }) {
        SCOPED_TRACE(c.errHas);
        std::vector<std::string> args{"-p", sim.path(), "--timeout", "300", "--retries", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out.rfind(stats, 0), 0u) << r.out;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }

    test::TempDir dir;
    const std::string file = (dir.path() / "sn.txt").string();
    struct FromPeer {
        std::vector<std::string> args;
        Bytes reply;
        std::string errHas;
    };
    for (const FromPeer& c : std::vector<FromPeer>{
             {{"read-sn", "--count", "1", "-o", file},
              WithCrc({0x01, 0xA3, 0x04}),
              "read-sn position 1: the module refused the request: exception 04 (slave device "
              "failure)"},
             {{"identify", "3"},
              WithCrc({0x01, 0xA2, 0x0B}),
              "identify: the module refused the request: exception 0B"},
             {{"poll", "--stats"}, WithCrc({0x02, 0x83, 0x02}), "poll 1: no reply within 200 ms"},
         }) {
        SCOPED_TRACE(c.errHas);
        test::PtyPair line;
        ASSERT_TRUE(line.ok());
        std::vector<std::string> args{"-p", line.slavePath(), "--timeout", "200", "--retries", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int requests = 0;
        const CliResult r = RunCli(args, [&] {
            while (line.read(8, 1s).size() == 8) {
                if (requests++ == 0) line.write(c.reply);
            }
        });
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        // The module's refusal is not sent again; a frame of another module's is no answer.
        const bool refused = c.reply[0] == 0x01;
        EXPECT_EQ(requests, refused ? 1 : 2);
        if (!refused) {
            EXPECT_NE(r.out.find("timeouts=2 mismatched=1 exceptions=0"), std::string::npos)
                << r.out;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

// ---- Clear messages ----------------------------------------------------------------------------

// A serial-number file that write-sn refuses: besides the window's message, which line of the
// file and why; nothing is sent.
TEST(CliMessages, RefusedFileSaysWhichLineAndWhy) {
    test::PtyPair line;
    ASSERT_TRUE(line.ok());
    test::TempDir dir;
    const std::string sn = "\"28 01 02 03 04 05 06 07\"\r\n";
    struct Case {
        std::string file;
        std::vector<std::string> errHas;
    };
    const std::vector<Case> cases = {
        {"abc\r\n", {kMsgFileData, "line 1: the count record"}},
        {"\r\n\r\n", {kMsgFileData, "line 1: the count record"}},
        {"3\r\n" + sn + sn, {kMsgFileData, "the file ends at line 4, before record 3 of 3"}},
        {"2\r\n" + sn + "\"28 01 02\r\n",
         {kMsgFileData, "line 3: record 2 opens a quotation mark"}},
        {"1\r\n\"28\x01 02\"\r\n", {kMsgFileData, "line 2: record 1 holds a control character"}},
        {"300\r\n" + sn, {kMsgFileData, "line 1: the count 300 is 256 or more"}},
        {"2\r\n" + sn + "\"28 00\"\r\n",
         {"record 2: " + kMsgImportFirst,
          "(line 3: \"28 00\" holds 2 serial-number bytes, not 8)"}},
        {"2\r\n" + sn + "\"28 01 02 03 04 05 06 ZZ\"\r\n",
         {"record 2: " + kMsgImportFirst,
          "(line 3: byte 8 \"ZZ\" is not a hexadecimal byte, 00 to FF)"}},
        {"2\r\n" + sn + "\r\n", {"record 2: " + kMsgImportFirst, "(line 3: the record is empty)"}},
        // The import itself refuses a file whose first record is not eight bytes.
        {"1\r\n\"28 00\"\r\n",
         {kMsgFileData, "(line 2: \"28 00\" holds 2 serial-number bytes, not 8)"}},
        {"2\r\n\r\n" + sn, {kMsgFileData, "(line 2: the record is empty)"}},
        {"0\r\n" + sn,
         {kMsgFileData, "(line 1: the count is 0: the file holds no record to write)"}},
        {"-3\r\n" + sn,
         {kMsgFileData, "(line 1: the count is -3: the file holds no record to write)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = dir.write("sn.txt", c.file);
        const CliResult r = RunCli({"-p", line.slavePath(), "write-sn", "-i", file});
        EXPECT_EQ(r.code, 2) << r.err;
        for (const auto& has : c.errHas) EXPECT_NE(r.err.find(has), std::string::npos) << r.err;
        EXPECT_TRUE(line.read(1, 50ms).empty());
    }
}

// A device that vanishes while the tool waits for its reply: exit 3, and the message says why.
TEST(CliMessages, DeviceThatWentAwayIsNamedWithAReason) {
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--no-reply", "--vanish-after-ms", "1000"}, &error)) << error;
    const CliResult r = RunCli({"-p", sim.path(), "--timeout", "20000", "poll"});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(r.out, "");
    const auto at = r.err.find("went away: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string reason = r.err.substr(at + 11, r.err.find('\n', at) - at - 11);
    EXPECT_GT(reason.size(), 5u) << r.err;
}

// A serial number whose family byte is not 28: the module stores it and echoes it, but the
// window does not take that echo. The tool says the position was written, not confirmed, and
// which positions were programmed before it stopped.
TEST(CliMessages, WrittenButNotConfirmedNamesWhatWasProgrammed) {
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({}, &error)) << error;
    test::TempDir dir;
    const std::string file =
        dir.write("sn.txt",
                  "3\r\n\"28 01 02 03 04 05 06 07\"\r\n\"28 11 12 13 14 15 16 17\"\r\n"
                  "\"10 21 22 23 24 25 26 27\"\r\n");
    const CliResult r = RunCli({"-p", sim.path(), "write-sn", "-i", file});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 2u) << r.out;
    for (const char* has : {"write-sn position 3: written but not confirmed",
                            "family byte 10, not 28", "positions 1 to 2 were programmed"}) {
        EXPECT_NE(r.err.find(has), std::string::npos) << r.err;
    }
    // The module holds what was written.
    const CliResult check = RunCli({"-p", sim.path(), "read-sn", "--from", "3", "--count", "1"});
    EXPECT_EQ(check.out, ListingLine(3, "10 21 22 23 24 25 26 27") + "\n");

    const CliResult first = RunCli({"-p", sim.path(), "write-sn", "-i", file, "--from", "3"});
    EXPECT_NE(first.err.find("no position was programmed before"), std::string::npos) << first.err;
}

// ---- poll: pymodbus, CSV, statistics ------------------------------------------------------

TEST(CliPoll, PymodbusSlaveRegistersShowAsTemperatures) {
    test::NullModem cable;
    ASSERT_TRUE(cable.ok());
    test::Process slave;
    ASSERT_TRUE(test::StartPython(slave, test::kPymodbusRtuServer, {cable.endA()}));
    ASSERT_EQ(slave.readLine(30s).value_or("no answer"), "ready");
    const CliResult r = RunCli({"-p", cable.endB(), "--timeout", "5000", "poll", "--count", "4"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1:25.00 2:ERR 3:1.00 4:-1.00\n");
}

TEST(CliPoll, CsvGetsOneHeaderAndARowPerReply) {
    Sim sim(ThreeSensors());
    ASSERT_TRUE(sim.ok);
    test::TempDir dir;
    const std::string csv = (dir.path() / "t.csv").string();
    for (int run = 0; run < 2; ++run) {
        const CliResult r = RunCli({"-p", sim.path(), "poll", "--count", "2", "--repeat", "2",
                                    "--interval", "0", "--csv", csv, "--stats"},
                                   {}, {"TZ=UTC0"});
        ASSERT_EQ(r.code, 0) << r.err;
        const auto out = Lines(r.out);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], "1:25.00 2:-1.00");
        EXPECT_TRUE(std::regex_match(
            out[2],
            std::regex(
                R"(polls=2 replies=2 errors=0 timeouts=0 mismatched=0 exceptions=0 rtt_us min=\d+ p50=\d+ p99=\d+ max=\d+)")))
            << out[2];
    }
    // The file of the day: one header, then the rows of both runs.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        files.push_back(e.path().filename().string());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(t-\d{4}-\d\d-\d\d\.csv)"))) << files[0];
    const auto rows = Lines(ReadWhole((dir.path() / files[0]).string()));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].substr(0, 44), "utc,local,poll,port,address,sensor1,sensor2,");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_TRUE(std::regex_match(
            rows[i], std::regex(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})Z,\1\+00:00,)" +
                                std::to_string((i - 1) % 2 + 1) + "," + sim.path() +
                                ",1,25\\.00,-1\\.00,{22}")))
            << rows[i];
    }
}

// Interrupted before its last poll, poll --repeat K has not done what it was asked: it prints
// its statistics and ends as a program ended by that signal does (128 + the signal), never 0.
// poll --forever, which only an interruption ends, ends with 0.
TEST(CliPoll, InterruptedRepeatIsNotDone) {
    Sim sim(ThreeSensors());
    ASSERT_TRUE(sim.ok);
    struct Case {
        std::vector<std::string> poll;
        int signal;
        int code;
    };
    const Case cases[] = {
        {{"--repeat", "100000"}, SIGTERM, 128 + SIGTERM},
        {{"--repeat", "100000"}, SIGINT, 128 + SIGINT},
        {{"--forever"}, SIGTERM, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.poll[0] + " " + std::to_string(c.signal));
        test::TempDir dir;
        const std::string out = (dir.path() / "out").string();
        std::vector<std::string> argvStore{kCli,         "-p", sim.path(), "poll",
                                           "--interval", "10", "--stats"};
        argvStore.insert(argvStore.end(), c.poll.begin(), c.poll.end());
        std::vector<char*> argv;
        for (auto& a : argvStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (Lines(ReadWhole(out)).size() < 3 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid, c.signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), c.code);
        const auto lines = Lines(ReadWhole(out));
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines.back().rfind("polls=", 0), 0u) << lines.back();
    }
}

// ---- Serial numbers from one module into another ---------------------------------------------

TEST(CliProduction, SerialNumbersOfOneModuleGoIntoAnother) {
    test::SimProcess bench, product;
    std::string error;
    ASSERT_TRUE(bench.start({"--seed", "11"}, &error)) << error;
    ASSERT_TRUE(product.start({"--seed", "22"}, &error)) << error;
    test::TempDir dir;
    const std::string file = (dir.path() / "bench.txt").string();

    const CliResult read = RunCli({"-p", bench.path(), "read-sn", "-o", file});
    ASSERT_EQ(read.code, 0) << read.err;
    const auto benchLines = Lines(read.out);
    ASSERT_EQ(benchLines.size(), 24u);
    EXPECT_EQ(benchLines[9], ListingLine(10, SerialText(11, 10)));  // listed as 0A

    const CliResult write = RunCli({"-p", product.path(), "write-sn", "-i", file});
    ASSERT_EQ(write.code, 0) << write.err;
    const auto written = Lines(write.out);
    ASSERT_EQ(written.size(), 24u);
    for (int p = 1; p <= 24; ++p) {
        EXPECT_EQ(written[p - 1],
                  kWrittenBefore + std::to_string(p) + kWrittenAfter + SerialText(11, p) + " ");
    }

    const CliResult check = RunCli({"-p", product.path(), "read-sn"});
    ASSERT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.out, read.out);

    // A part of the file into a part of the positions.
    const CliResult part =
        RunCli({"-p", product.path(), "write-sn", "-i", file, "--from", "23", "--to", "24"});
    EXPECT_EQ(part.code, 0) << part.err;
    EXPECT_EQ(Lines(part.out).size(), 2u);

    // The file of a part of a reading, its positions before --from empty, goes back into the
    // positions read; the empty ones are refused.
    const std::string partFile = (dir.path() / "part.txt").string();
    const CliResult partRead =
        RunCli({"-p", bench.path(), "read-sn", "--from", "5", "--count", "3", "-o", partFile});
    ASSERT_EQ(partRead.code, 0) << partRead.err;
    const CliResult partWrite =
        RunCli({"-p", product.path(), "write-sn", "-i", partFile, "--from", "5"});
    EXPECT_EQ(partWrite.code, 0) << partWrite.err;
    const auto partLines = Lines(partWrite.out);
    ASSERT_EQ(partLines.size(), 3u);
    EXPECT_EQ(partLines[0], kWrittenBefore + "5" + kWrittenAfter + SerialText(11, 5) + " ");
    const CliResult empty = RunCli({"-p", product.path(), "write-sn", "-i", partFile});
    EXPECT_EQ(empty.code, 2);
    EXPECT_NE(empty.err.find("(line 2: the record is empty)"), std::string::npos) << empty.err;
}

// The tool with its stdout on a pipe whose reader has already gone; returns its exit code.
int RunCliIntoClosedPipe(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    ::close(fds[0]);
    std::vector<std::string> argvStore{kCli};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CliProduction, ReaderOfStdoutGoingAwayStillGetsTheWholeFile) {
    Sim sim(sim::Options{});
    ASSERT_TRUE(sim.ok);
    test::TempDir dir;
    const std::string file = (dir.path() / "sn.txt").string();
    EXPECT_EQ(RunCliIntoClosedPipe({"-p", sim.path(), "read-sn", "-o", file}), 0);
    const SnFileReadResult read = ReadSnFile(ReadWhole(file));
    EXPECT_FALSE(read.failed());
    EXPECT_EQ(read.count, 24);
    ASSERT_EQ(read.records.size(), 24u);
    EXPECT_EQ(read.records[23], SerialText(1, 24));
}

// The tool with its stdout on the given file (a device such as /dev/full); stderr captured.
CliResult RunCliWithStdout(const std::vector<std::string>& args, const std::string& stdoutPath) {
    test::TempDir dir;
    const std::string errPath = (dir.path() / "err").string();
    std::vector<std::string> argvStore{kCli};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(stdoutPath.c_str(), O_WRONLY);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    CliResult r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = ReadWhole(errPath);
    return r;
}

// A full disk under stdout is an error that names its reason; a serial-number reading still
// runs to its end and writes its file. Only a reader that went away ends polling quietly.
TEST(CliProduction, WriteErrorOnStdoutFailsNamingTheReason) {
    Sim sim(sim::Options{});
    ASSERT_TRUE(sim.ok);
    test::TempDir dir;
    const std::string file = (dir.path() / "sn.txt").string();
    const std::string full = "cannot write to standard output: No space left on device";

    const CliResult poll =
        RunCliWithStdout({"-p", sim.path(), "poll", "--forever", "--interval", "0"}, "/dev/full");
    EXPECT_EQ(poll.code, 1);
    EXPECT_NE(poll.err.find(full), std::string::npos) << poll.err;

    const std::string store = (dir.path() / "records.db").string();
    const CliResult read = RunCliWithStdout(
        {"--records", store, "-p", sim.path(), "read-sn", "-o", file}, "/dev/full");
    EXPECT_EQ(read.code, 1);
    EXPECT_NE(read.err.find(full), std::string::npos) << read.err;
    EXPECT_EQ(ReadSnFile(ReadWhole(file)).records.size(), 24u);

    // The modules a scan found, the listing of the records, of the ports, the manual and the
    // version alike.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--simulate", "scan", "--bauds", "19200", "--first"},
             {"--records", store, "records"},
             {"--map", "5=/dev/null", "ports"},
             {"--help"},
             {"--version"}}) {
        SCOPED_TRACE(args.back());
        const CliResult r = RunCliWithStdout(args, "/dev/full");
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(full), std::string::npos) << r.err;
    }

    EXPECT_EQ(RunCliIntoClosedPipe({"-p", sim.path(), "poll", "--forever", "--interval", "0"}), 0);
}

// A file that cannot be written once the module has been asked (here a full disk) fails the
// command with exit 1 naming the file and the reason: it is no bad usage. A target refused
// before anything is sent stays exit 2 (CliInput).
TEST(CliProduction, AFileThatCannotBeWrittenAfterTheModuleWasAskedFailsWithOne) {
    Sim sim(sim::Options{});
    ASSERT_TRUE(sim.ok);
    struct Case {
        std::vector<std::string> args;
        std::size_t lines;
        std::string errHas;
    };
    const std::vector<Case> cases = {
        {{"read-sn", "--count", "2", "-o", "/dev/full"},
         2,
         "cannot write -o /dev/full: No space left on device"},
        {{"--journal", "/dev/full", "poll"},
         1,
         "cannot write --journal /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args{"-p", sim.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(Lines(r.out).size(), c.lines) << r.out;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
}

TEST(CliProduction, FileOfReadSnIsTheWindowsSaveAndItsImportGivesTheSameTexts) {
    Sim sim(sim::Options{});
    ASSERT_TRUE(sim.ok);
    test::TempDir dir;
    const std::string file = (dir.path() / "sn.txt").string();
    const CliResult read = RunCli({"-p", sim.path(), "read-sn", "-o", file});
    ASSERT_EQ(read.code, 0) << read.err;
    const auto lines = Lines(read.out);
    ASSERT_EQ(lines.size(), 24u);

    // The window's import.
    test::Harness w;
    w.dialogs.openNames.push_back(file);
    w.frm.cmdOpenFile_Click();
    EXPECT_TRUE(w.dialogs.texts().empty());
    EXPECT_EQ(w.frm.ChennelNum, 24);
    for (int k = 1; k <= 24; ++k) EXPECT_EQ(w.frm.FileSn[k], lines[k - 1].substr(6)) << k;

    // The window's save of the same 24 texts writes the same bytes.
    test::Harness s;
    for (int k = 1; k <= 24; ++k) {
        s.frm.SensorSn[k] = lines[k - 1].substr(6);
        s.frm.SnRead[k] = true;  // as the window's reading leaves them
    }
    s.frm.txtSensorid2.Text = "24";  // as the reading of all positions leaves it
    const std::string saved = (dir.path() / "saved.txt").string();
    s.dialogs.saveNames.push_back(saved);
    s.frm.cmdSaveSn_Click();
    EXPECT_EQ(ReadWhole(saved), ReadWhole(file));
}

// The file of read-sn goes where its name leads: through a symbolic link into the file the
// link names (the link stays), and into standard output as it stands (here a file).
TEST(CliProduction, ReadSnFileThroughALinkAndIntoStandardOutput) {
    Sim sim(sim::Options{});
    ASSERT_TRUE(sim.ok);
    std::vector<std::string> serials;
    for (int k = 1; k <= 3; ++k) serials.push_back(SerialText(1, k));
    const std::string expected = FormatSnFile(serials);

    test::TempDir dir, elsewhere;
    const std::string target = elsewhere.write("target.txt", "old");
    const std::filesystem::path link = dir.path() / "sn.txt";
    std::filesystem::create_symlink(target, link);
    const CliResult viaLink = RunCli({"-p", sim.path(), "read-sn", "--count", "3", "-o", link});
    ASSERT_EQ(viaLink.code, 0) << viaLink.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadWhole(target), expected);

    for (const std::string name : {"/dev/stdout", "/dev/fd/1"}) {
        const CliResult r = RunCli({"-p", sim.path(), "read-sn", "--count", "3", "-o", name});
        ASSERT_EQ(r.code, 0) << name << ": " << r.err;
        std::string listing;
        for (int k = 1; k <= 3; ++k) listing += ListingLine(k, serials[k - 1]) + "\n";
        EXPECT_EQ(r.out, listing + expected) << name;
    }
}

}  // namespace
}  // namespace tq
