// The traffic journal and the temperature recording of tq4710k-cli over pseudo-terminals: the
// journal lines of -v and --journal against the simulator's --log of the same exchanges, the
// CSV read back with Python's csv module, kills at any moment of a recording, a full disk, and
// two recordings of one file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/support/PtyTest.h"
#include "tests/support/Fifo.h"
#include "tests/support/Harness.h"
#include "tests/support/SmallDisk.h"

// Runs the command-line tool as a child process, either against a simulator process on a
// pseudo-terminal or with its own --simulate, and judges it by what it leaves behind: exit code,
// stdout, stderr, journal lines and CSV files. RunCli waits for the end of a run and returns its
// output; StartCli leaves the tool running, so that a test can watch files grow with WaitFor and
// SizeOf, signal the process and reap it. Every started process has to be reaped by its test.
// environ is declared here because RunCli hands the inherited environment on together with its own
// additions.
extern char** environ;

namespace tq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kCli = std::string(TQ_BINARY_DIR) + "/bin/tq4710k-cli";

// UTC MONO KIND COMMAND LENGTH CRC RTT PARTS BYTES
const std::regex kJournalLine(
    R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (\d+) (\S+) (\S+) (\d+) (ok|bad|-) (\d+|-) (\S+) (.+))");

// One journal line split into the groups of kJournalLine. mono and rtt are in the same unit, since
// the journal test compares a difference of mono values with rtt; an rtt written as "-" is kept as
// -1.
struct Line {
    long long mono = 0;
    std::string kind, command, crc, parts, bytes;
    long length = 0;
    long long rtt = -1;
};

// A file that cannot be opened reads as an empty string, so a wait loop may look at a file that
// the tool has yet to create.
std::string ReadWhole(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// getline drops the newline and also returns a last line that has none. Tests that care about a
// torn last line therefore look at the final character of the text itself.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream ss(text);
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
}

// The journal lines of a text (others, such as messages of the tool, are left out).
std::vector<Line> JournalLines(const std::string& text, std::vector<std::string>* raw = nullptr) {
    std::vector<Line> out;
    for (const std::string& l : Lines(text)) {
        std::smatch m;
        // regex_match has to cover the whole line, so a tool message that merely contains
        // something like a journal entry is skipped too.
        if (!std::regex_match(l, m, kJournalLine)) continue;
        Line j;
        j.mono = std::stoll(m[2]);
        j.kind = m[3];
        j.command = m[4];
        j.length = std::stol(m[5]);
        j.crc = m[6];
        j.rtt = m[7] == "-" ? -1 : std::stoll(m[7]);
        j.parts = m[8];
        j.bytes = m[9];
        out.push_back(j);
        // Pushed only for matching lines, so raw and the result run in step when raw starts out
        // empty.
        if (raw) raw->push_back(l);
    }
    return out;
}

// code keeps its -1 when the fork fails; otherwise it is the exit status, or 128 plus the signal
// number.
struct ToolRun {
    int code = -1;
    std::string out, err;
};

// Runs the tool to its end with stdout and stderr in files; env entries "NAME=VALUE" added.
ToolRun RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    test::TempDir dir;
    // Files rather than pipes: nobody reads while the tool runs, and a full pipe would stall it.
    const std::string outPath = (dir.path() / "out").string();
    const std::string errPath = (dir.path() / "err").string();
    std::vector<std::string> argvStore{kCli};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken only once argvStore is complete, because a later insertion could move
    // the strings and leave them dangling.
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The additions come before the inherited entries, so a lookup that takes the first match
    // finds the test's TZ and not the one of the machine.
    std::vector<std::string> envStore(env);
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Everything that allocates was prepared before the fork; the child only opens, redirects
        // and executes. If the exec fails it leaves through _exit with 127, without running the
        // exit handlers or flushing the buffers of the test program.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ToolRun r;
    if (pid < 0) return r;
    int status = 0;
    const auto guard = Clock::now() + 60s;
    // waitpid returns 0 as long as the child runs, which makes this a poll with a guard. A hanging
    // tool is killed after 60 s and then shows up as code 128 + 9 = 137.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > guard) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadWhole(outPath);
    r.err = ReadWhole(errPath);
    return r;
}

// The tool in the background, its output thrown away or (out, err) into files.
pid_t StartCli(const std::vector<std::string>& args, const std::string& out = "/dev/null",
               const std::string& err = "/dev/null") {
    // As in RunCli, the strings stay put while argv points into them. The environment is inherited
    // unchanged through execv.
    std::vector<std::string> argvStore{kCli};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The caller must check for a value above 0 before signalling: the -1 of a failed fork, given
    // to kill, would address every process this user may signal.
    return pid;
}

// Waits without a limit, so it suits a child that has already been sent SIGKILL. For such a child
// it returns 128 + 9 = 137.
int Reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// As Reap, but -1 (and the program killed) when it has not ended after the guard.
int ReapWithin(pid_t pid, std::chrono::milliseconds guard = 20s) {
    int status = 0;
    const auto deadline = Clock::now() + guard;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // Exit statuses are 0 to 255 and signals are reported from 128 up, so -1 cannot be
            // taken for a real ending.
            return -1;
        }
        std::this_thread::sleep_for(2ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using test::Fifo;

// The condition is tested before the deadline, so it is looked at least once and one that already
// holds succeeds without a sleep. The short sleep keeps the loop from occupying a processor that
// the tool needs.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds guard = 20s) {
    const auto deadline = Clock::now() + guard;
    while (!pred()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

using test::Recorded;

// Sums over what Recorded finds, because the recording's file name carries a date that the test
// does not put together itself.
std::uint64_t SizeOf(const fs::path& dir) {
    std::uint64_t n = 0;
    for (const auto& p : Recorded(dir)) n += fs::file_size(p);
    return n;
}

// ---- The journal -------------------------------------------------------------------------

TEST(CliJournal, VerboseJournalFileAndTheSimulatorsLogTellTheSameExchanges) {
    test::TempDir dir;
    const std::string simLog = (dir.path() / "sim.log").string();
    const std::string journal = (dir.path() / "tool.log").string();
    test::SimProcess sim;
    std::string error;
    // The module's answers go out one byte at a time: the tool's reply comes in pieces.
    ASSERT_TRUE(sim.start({"--split", "--seed", "5", "--log", simLog}, &error)) << error;
    const ToolRun r =
        RunCli({"-p", sim.path(), "-v", "--journal", journal, "read-sn", "--count", "2"});
    ASSERT_EQ(r.code, 0) << r.err;

    std::vector<std::string> fileLines, errLines;
    // Both calls collect the raw lines as well, since -v and --journal are compared as text, time
    // stamps included.
    const auto tool = JournalLines(ReadWhole(journal), &fileLines);
    JournalLines(r.err, &errLines);
    EXPECT_EQ(Lines(ReadWhole(journal)).size(), fileLines.size()) << "nothing but journal lines";
    EXPECT_EQ(fileLines, errLines) << "-v and --journal print the same lines";
    // Two positions with one request and one reply each.
    ASSERT_EQ(tool.size(), 4u) << ReadWhole(journal);
    // The simulator is ended before its log is read, so the log is complete by then.
    EXPECT_EQ(sim.stop(), 0);
    const auto module = JournalLines(ReadWhole(simLog));
    ASSERT_EQ(module.size(), 4u) << ReadWhole(simLog);

    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE("position " + std::to_string(k + 1));
        // Requests sit at even indices and replies at odd ones, in both journals: position 2 (k =
        // 1) uses entries 2 and 3.
        const Line& sent = tool[2 * k];
        const Line& got = tool[2 * k + 1];
        const Line& heard = module[2 * k];
        const Line& answered = module[2 * k + 1];
        EXPECT_EQ(sent.kind, "tx");
        EXPECT_EQ(sent.command, "read-sn");
        EXPECT_EQ(sent.length, 8);
        EXPECT_EQ(sent.crc, "ok");
        EXPECT_EQ(got.kind, "rx");
        EXPECT_EQ(got.command, "read-sn");
        EXPECT_EQ(got.length, 14);
        EXPECT_EQ(got.crc, "ok");
        // The pieces as the tool read them off the line: 14 bytes in all, in time order. The
        // module sends one byte at a time, but a busy machine may let some or all of them
        // gather before the tool reads: one piece is written "-".
        if (got.parts != "-") {
            // last starts at -1 so that a first piece stamped 0 still counts as later.
            long bytes = 0, last = -1;
            int pieces = 0;
            // Each piece is written as length@time. For example, pieces of 1, 5 and 8 bytes add up
            // to the 14 of the whole reply, and their times must rise strictly.
            const std::regex piece(R"((\d+)@(\d+))");
            for (auto it = std::sregex_iterator(got.parts.begin(), got.parts.end(), piece);
                 it != std::sregex_iterator(); ++it, ++pieces) {
                bytes += std::stol((*it)[1]);
                EXPECT_GT(std::stol((*it)[2]), last) << got.parts;
                last = std::stol((*it)[2]);
            }
            EXPECT_GE(pieces, 2) << got.parts;
            EXPECT_EQ(bytes, 14) << got.parts;
        }
        // The other side: the same bytes, heard after they were sent and answered before the
        // answer was read, on the one monotonic clock of the machine.
        EXPECT_EQ(heard.kind, "rx");
        EXPECT_EQ(heard.command, "read-sn");
        EXPECT_EQ(heard.bytes, sent.bytes);
        EXPECT_EQ(answered.kind, "tx");
        EXPECT_EQ(answered.bytes, got.bytes);
        // These three comparisons order the exchange across two processes: sent, heard, answered,
        // read. Equal stamps are allowed, as two steps may fall into the same clock unit.
        EXPECT_LE(sent.mono, heard.mono);
        EXPECT_LE(heard.mono, answered.mono);
        EXPECT_LE(answered.mono, got.mono);
        // The tool's round trip encloses the time the module reports for its answer. A "-" on the
        // module's side was read as -1 and passes as well.
        EXPECT_GE(got.rtt, answered.rtt);
        // Exact equality: the round trip is the difference of the two printed stamps, so 1000 for
        // the request and 1450 for the reply must give 450.
        EXPECT_EQ(got.mono - sent.mono, got.rtt);
    }

    // --journal appends.
    test::SimProcess again;
    ASSERT_TRUE(again.start({}, &error)) << error;
    ASSERT_EQ(RunCli({"-p", again.path(), "--journal", journal, "poll"}).code, 0);
    const auto more = JournalLines(ReadWhole(journal));
    // The four earlier lines are still there, and one poll adds a request at index 4 and its reply
    // at index 5.
    ASSERT_EQ(more.size(), 6u);
    EXPECT_EQ(more[4].kind + " " + more[4].command, "tx query");
    EXPECT_EQ(more[5].crc, "ok");

    // A folder cannot be opened as a journal; this is reported as bad usage, exit code 2.
    const ToolRun bad = RunCli({"--simulate", "--journal", dir.str(), "poll"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("cannot open --journal " + dir.str() + ": is a folder"),
              std::string::npos)
        << bad.err;
}

// ---- The recording -----------------------------------------------------------------------

// Reads every CSV file given with Python's csv module and prints, per row, the fields the
// test looks at; the first line is the header's field count.
const char* kReadBack = R"(
import csv, sys
for name in sys.argv[1:]:
    with open(name, newline='') as f:
        rows = list(csv.DictReader(f))
        print(len(rows[0]) if rows else 0)
        for r in rows:
            print('|'.join([r['poll'], r['utc'], r['local'], r['port'], r['address'],
                            r['sensor1'], r['sensor2'], r['sensor3'], r['sensor5'],
                            r['sensor24']]))
)";

TEST(CliRecording, TheCsvReadsBackWithPythonsCsvModule) {
    test::TempDir dir;
    test::SimProcess sim;
    std::string error;
    // Only two sensors are present while four are polled, so the rows hold values, error marks and
    // unpolled fields side by side.
    ASSERT_TRUE(sim.start({"--sensors", "2", "--temps", "25,-1"}, &error)) << error;
    const std::string base = (dir.path() / "night.csv").string();
    // In a POSIX TZ value the sign counts westward, so CST-8 means eight hours ahead of UTC. That
    // is why the local times below end in +08:00.
    const ToolRun r = RunCli({"-p", sim.path(), "poll", "--count", "4", "--repeat", "3",
                              "--interval", "0", "--csv", base},
                             {"TZ=CST-8"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto files = Recorded(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex(R"(night-\d{4}-\d\d-\d\d\.csv)")));

    const test::PythonResult py = test::RunPython(kReadBack, {files[0].string()});
    ASSERT_EQ(py.exitCode, 0) << py.output;
    const auto rows = Lines(py.output);
    ASSERT_EQ(rows.size(), 4u) << py.output;
    // Five leading columns (utc, local, poll, port, address) and 24 sensors, whatever number was
    // polled.
    EXPECT_EQ(rows[0], "29");
    // rows[0] is the field count, so rows[i] is the poll numbered i.
    for (int i = 1; i <= 3; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(
            rows[i], m,
            std::regex(
                R"((\d+)\|(\d{4}-\d\d-\d\d)T(\d\d)(:\d\d:\d\d\.\d{3})Z\|)"
                R"((\d{4}-\d\d-\d\d)T(\d\d)(:\d\d:\d\d\.\d{3})\+08:00\|([^|]*)\|(\d+)\|(.*))")))
            << rows[i];
        EXPECT_EQ(m[1], std::to_string(i));
        // The modulo covers the change of day: 20 h UTC is 28 % 24 = 4 h local, on the next date.
        EXPECT_EQ((std::stoi(m[3]) + 8) % 24, std::stoi(m[6])) << "local is UTC+8";
        // The offset is a whole number of hours, so minutes, seconds and milliseconds agree.
        EXPECT_EQ(m[4], m[7]);
        // The module: the port as given and the address asked.
        EXPECT_EQ(m[8], sim.path());
        EXPECT_EQ(m[9], "1");
        // Sensors 1 and 2 as the boxes show them, 3 and 4 report errors, the rest not polled.
        EXPECT_EQ(m[10], "25.00|-1.00|ERR||");
    }
}

TEST(CliRecording, AKillAtAnyMomentLeavesEveryEarlierRowWhole) {
    test::TempDir dir;
    const std::string base = (dir.path() / "t.csv").string();
    // A fixed seed gives the same sequence of delays in each run of the test; where the kill falls
    // still depends on the machine.
    std::mt19937 rng(4710);
    // The runs append to one file, so growth is measured from the size the previous cut left
    // behind.
    std::uint64_t before = 0;
    for (int cut = 0; cut < 25; ++cut) {
        const pid_t pid = StartCli(
            {"--simulate", "poll", "--count", "24", "--forever", "--interval", "0", "--csv", base});
        // Checked before the kill below, which must not be given the -1 of a failed fork.
        ASSERT_GT(pid, 0);
        // Rows are being written: the kill comes at a random moment among them.
        ASSERT_TRUE(WaitFor([&] { return SizeOf(dir.path()) > before + 2000; }))
            << "cut " << cut << ": the recording does not grow";
        // 0 to 2999 microseconds, to spread the kills over different stages of writing a row.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        ::kill(pid, SIGKILL);
        // 137 proves that the tool died from the kill and had not ended by itself earlier.
        ASSERT_EQ(Reap(pid), 128 + SIGKILL);

        // Every row whole; the rows of each run numbered 1, 2, 3 ... without a gap.
        const auto files = Recorded(dir.path());
        ASSERT_EQ(files.size(), 1u);
        const std::string text = ReadWhole(files[0]);
        // Lines would hide a missing final newline, so the text itself is checked for a torn last
        // row.
        ASSERT_EQ(text.back(), '\n') << "cut " << cut;
        const auto lines = Lines(text);
        ASSERT_TRUE(lines[0].rfind("utc,local,poll,", 0) == 0);
        long expect = 1;
        int runs = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // 29 fields have 28 commas. The header is at index 0 only; a second one from a later
            // run would pass this count but make stol below throw on "poll".
            ASSERT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 28) << lines[i];
            // Finds the third field, just behind the second comma. In "U,L,7,P" the commas are at
            // 1 and 3, so at is 4; the next comma is at 5 and the field is "7".
            const std::size_t at = lines[i].find(',', lines[i].find(',') + 1) + 1;
            const long poll = std::stol(lines[i].substr(at, lines[i].find(',', at) - at));
            // Each run counts its polls from 1, so a 1 marks the start of a new run and restarts
            // the expected number.
            if (poll == 1) {
                ++runs;
                expect = 1;
            }
            ASSERT_EQ(poll, expect) << "cut " << cut << ", line " << i;
            ++expect;
        }
        // Each killed run must have left rows: after the third kill (cut 2) the file holds three
        // runs.
        EXPECT_EQ(runs, cut + 1);
        before = text.size();
    }
    const test::PythonResult py = test::RunPython(kReadBack, {Recorded(dir.path())[0].string()});
    ASSERT_EQ(py.exitCode, 0) << py.output;
    // The script prints one line for the field count and one per row, and the file has one header
    // line and one per row, so the two totals match.
    EXPECT_EQ(Lines(py.output).size(),
              Lines(ReadWhole(Recorded(dir.path())[0])).size());  // field count + rows
}

TEST(CliRecording, TwoRecordingsOfOneFileRefuseEachOther) {
    test::TempDir dir;
    const std::string base = (dir.path() / "t.csv").string();
    const pid_t first =
        StartCli({"--simulate", "poll", "--forever", "--interval", "50", "--csv", base});
    ASSERT_GT(first, 0);
    // Content in the file shows that the first run has it in use. Started earlier, the second run
    // could get there first and be the one that is accepted.
    ASSERT_TRUE(WaitFor([&] { return SizeOf(dir.path()) > 0; }));
    const ToolRun second = RunCli({"--simulate", "poll", "--csv", base});
    EXPECT_EQ(second.code, 2);
    EXPECT_NE(second.err.find("another recording is writing it"), std::string::npos) << second.err;
    // Killed, the first leaves its lock file behind, but not its lock.
    ::kill(first, SIGKILL);
    // kill only sends the signal; reaping makes sure that the holder has ended, and its lock with
    // it, before the third run tries.
    Reap(first);
    EXPECT_EQ(RunCli({"--simulate", "poll", "--csv", base}).code, 0);
}

TEST(CliRecording, AFullDiskStopsTheRecordingAndPollingGoesOn) {
    test::SmallDisk disk;
    // Where no small disk can be mounted the test is skipped with the reason, not failed.
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string base = (disk.path() / "t.csv").string();
    const ToolRun r = RunCli({"--simulate", "poll", "--count", "24", "--repeat", "300",
                              "--interval", "0", "--csv", base});
    // Running out of space later on gives 1, unlike the 2 for an output that is refused at the
    // start.
    EXPECT_EQ(r.code, 1) << "a failed write is no bad usage";
    EXPECT_EQ(Lines(r.out).size(), 300u) << "every poll answered on stdout";
    const auto files = Recorded(disk.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(r.err.find("cannot write --csv " + files[0].string() +
                         ": No space left on device; the recording stops, polling goes on"),
              std::string::npos)
        << r.err;
    // One newline on stderr means one message, although the polls after the failure have rows of
    // their own that go unwritten.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "said once";
    const std::string text = ReadWhole(files[0]);
    // The row that no longer fitted must not remain as a fragment at the end.
    EXPECT_EQ(text.back(), '\n');
    const auto lines = Lines(text);
    ASSERT_GT(lines.size(), 10u);
    // The header has the same 28 commas, so it needs no exception.
    for (const auto& l : lines) EXPECT_EQ(std::count(l.begin(), l.end(), ','), 28) << l;
}

// A pipe whose reader never reads: once it is full, the output written into it stops after its
// wait, polling goes on; a signal during the wait ends the tool.
TEST(CliRecording, AnOutputThatTakesNothingStopsAloneAndSignalsStillEndTheTool) {
    // sig is used only by the second block, which interrupts the wait. The first block ends the
    // tool with SIGTERM in both cases, after the output has been given up.
    const struct {
        const char* option;
        const char* said;
        int sig;
    } cases[] = {
        {"--csv", "; the recording stops, polling goes on", SIGINT},
        {"--journal", "; the journal stops here", SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        {
            Fifo fifo;
            ASSERT_TRUE(fifo.ok());
            const std::string out = (fifo.dir().path() / "out").string();
            const std::string err = (fifo.dir().path() / "err").string();
            const pid_t pid = StartCli({"--simulate", "poll", "--count", "24", "--forever",
                                        "--interval", "0", c.option, fifo.path()},
                                       out, err);
            ASSERT_GT(pid, 0);
            const std::string message = std::string("cannot write ") + c.option + " " +
                                        fifo.path() + ": the device or pipe took nothing for 2 s" +
                                        c.said;
            // The guard has to cover the time the polls need to fill the pipe as well as the
            // tool's own 2 s wait.
            const bool said =
                WaitFor([&] { return ReadWhole(err).find(message) != std::string::npos; }, 60s);
            // The size of stdout once the message has been seen; 2000 more bytes after it can come
            // only from further polls.
            std::uintmax_t polled = fs::file_size(out);
            // Without the message there is nothing to measure, so the second wait is then skipped.
            const bool goesOn = said && WaitFor([&] { return fs::file_size(out) > polled + 2000; });
            ::kill(pid, SIGTERM);
            // The tool is signalled and reaped before the results are asserted, because a fatal
            // assertion leaves the test at once and would leave a --forever process running. The
            // code stays 1 although a signal ended it: the failed output decides.
            EXPECT_EQ(ReapWithin(pid), 1) << "the output failed";
            ASSERT_TRUE(said) << ReadWhole(err);
            EXPECT_TRUE(goesOn) << "polling goes on";
            // Drained only after the tool has ended, so reading makes no room for it to go on
            // writing.
            const std::string held = fifo.drain();
            EXPECT_EQ(held.back(), '\n') << "whole lines";
        }
        {
            Fifo fifo;
            ASSERT_TRUE(fifo.ok());
            const std::string err = (fifo.dir().path() / "err").string();
            const pid_t pid = StartCli({"--simulate", "poll", "--count", "24", "--forever",
                                        "--interval", "0", c.option, fifo.path()},
                                       "/dev/null", err);
            ASSERT_GT(pid, 0);
            // The signal has to arrive while the tool waits on the pipe, so it is sent as soon as
            // the pipe is nearly full. The result is kept and checked after the reaping.
            const bool full = WaitFor([&] { return fifo.nearlyFull(); });
            ::kill(pid, c.sig);
            // Ended by a signal before the output was given up, the tool exits with 0. Giving up
            // first would show as code 1 and a message on stderr.
            EXPECT_EQ(ReapWithin(pid), 0) << ReadWhole(err);
            EXPECT_TRUE(full);
            EXPECT_EQ(ReadWhole(err), "");
        }
    }
}

// A device or a pipe named as the recording is written directly; nothing is made beside it.
TEST(CliRecording, ADeviceOrAPipeIsWrittenDirectly) {
    Fifo fifo;
    ASSERT_TRUE(fifo.ok());
    ToolRun r =
        RunCli({"--simulate", "poll", "--repeat", "3", "--interval", "0", "--csv", fifo.path()});
    ASSERT_EQ(r.code, 0) << r.err;
    // The pipe is read after the tool has ended; a header and three rows are few enough to wait in
    // it.
    const auto rows = Lines(fifo.drain());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].rfind("utc,local,poll,port,address,sensor1,", 0), 0u) << rows[0];
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fifo.dir().path())) {
        names.push_back(e.path().filename().string());
    }
    // The pipe is the only entry in its folder: neither a dated CSV file nor a lock file was made.
    EXPECT_EQ(names, std::vector<std::string>{"pipe"});

    // On Linux, writes to /dev/full fail with "No space left on device". Here that happens at the
    // start of the recording, so the code is 2, not the 1 of a disk that fills up later.
    r = RunCli({"--simulate", "poll", "--csv", "/dev/full"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot write --csv /dev/full: No space left on device"),
              std::string::npos)
        << r.err;
    for (const auto& e : fs::directory_iterator("/dev")) {
        const std::string name = e.path().filename().string();
        // Looks for names derived from the device's own, such as a dated copy or a lock file, and
        // leaves the device itself alone.
        if (name.rfind("full", 0) == 0 && name != "full") {
            ADD_FAILURE() << "made beside the device: " << e.path();
            // Removed after the failure is recorded, so that a stray file does not fail the next
            // run too.
            fs::remove(e.path());
        }
    }
}

}  // namespace
}  // namespace tq
