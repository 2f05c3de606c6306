// Production records of tq4710k-cli: every programming recorded and verified, against the
// simulated module; a store that cannot be written stops the tool before the first frame.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "link/HexText.h"
#include "link/Sha256.h"
#include "records/RecordStore.h"
#include "records/SqlStore.h"
#include "sim/Module.h"
#include "sim/PtyServer.h"
#include "tests/integration/support/CliRun.h"
#include "tests/integration/support/PtyTest.h"
#include "tests/support/Harness.h"
#include "tests/support/SmallDisk.h"

namespace tq {
namespace {

using namespace std::chrono_literals;
using records::Outcome;
using records::Record;
using records::Result;
using test::CliResult;
using test::Lines;
using test::ReadWhole;
using test::RunCli;

// Starts its simulated module on construction. A failed start only leaves ok false with the reason
// in error, so a test must check ok before it uses path(). The constructor body runs after the
// default initialisers, which is why ok = false does not undo the result.
struct Sim {
    explicit Sim(sim::Options o) : server(std::move(o)) { ok = server.start(&error); }
    const std::string& path() const { return server.slavePath(); }
    // The number of requests the module has heard up to this call. The tests compare it with 0, or
    // with an exact count, to prove what the tool sent independently of what the tool says.
    std::uint64_t requests() const { return server.snapshot().requests; }
    sim::PtyServer server;
    std::string error;
    bool ok = false;
};

// The seed fixes the serial numbers the module holds, so SerialOf() with the same seed gives the
// expected texts. Bench and product get different seeds (11 and 22) so that a copied serial can be
// told from one the product already had.
sim::Options Seeded(std::uint64_t seed) {
    sim::Options o;
    o.seed = seed;
    return o;
}

// The serial-number text of a position as a fresh simulated module of this seed holds it.
std::string SerialOf(std::uint64_t seed, int position) {
    // Eight bytes as two hex digits each with single spaces between take 8 * 2 + 7 = 23
    // characters; whatever the command text holds after that is cut off.
    const auto sn = sim::MakeSerialNumber(seed, position);
    return CommandHexText(Bytes(sn.begin(), sn.end())).substr(0, 23);
}

// Reads the whole store back through the library instead of the tool, with an empty filter. On
// failure it marks the test failed and returns an empty list, so callers must assert the size
// before they index. They also rely on the records coming in the order the commands ran.
std::vector<Record> RecordsIn(const std::string& store) {
    std::string error;
    auto s = records::OpenRecordStore(store, records::OpenMode::ReadOnly, error);
    EXPECT_TRUE(s) << error;
    std::vector<Record> out;
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
    // so a store that did not open has to be guarded against here.
    if (s) {
        EXPECT_TRUE(s->query({}, out, error)) << error;
    }
    return out;
}

// An empty part is found in every text, which the listing cases use when they expect no particular
// error.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Follows a unit through production: the bench module's serials go to a file, the file goes into
// the product, then one sensor is identified and the address is changed. Each command is a
// separate run of the tool on one store, so the four records must come out in that order.
TEST(CliRecords, ProductionFlowRecordsEveryStepAndListsTheUnit) {
    sim::Options productOptions = Seeded(22);
    // These eight bytes, highest first, are the serial expected in the identify record further
    // down.
    productOptions.newSensor = 0x28AABBCCDDEEFF11ULL;
    Sim bench(Seeded(11)), product(productOptions);
    ASSERT_TRUE(bench.ok && product.ok) << bench.error << product.error;
    test::TempDir dir;
    const std::string store = (dir.path() / "records.db").string();
    const std::string file = (dir.path() / "bench.txt").string();
    const std::vector<std::string> who = {"--records", store,    "--unit",     "P-0042",
                                          "--bench",   "line-3", "--operator", "张三"};
    // Both inserts go to the front, so the later one ends up first: "-p port", then the common
    // options, then the command with its own arguments. The command has to stay behind the common
    // options.
    auto run = [&](const std::string& port, std::vector<std::string> args) {
        args.insert(args.begin(), who.begin(), who.end());
        args.insert(args.begin(), {"-p", port});
        return RunCli(args);
    };

    // Must run first, since the file it makes is the input of write-sn.
    CliResult r = run(bench.path(), {"read-sn", "-o", file});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run(product.path(), {"write-sn", "-i", file, "--verify"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 24u);
    r = run(product.path(), {"identify", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Runs last because it moves the module away from address 1, which the commands before it use.
    r = run(product.path(), {"set-address", "7", "--verify"});
    ASSERT_EQ(r.code, 0) << r.err;

    const auto recs = RecordsIn(store);
    ASSERT_EQ(recs.size(), 4u);
    // One hash of the file on disk is expected in both records, as output of the reading and as
    // input of the writing. That is what ties the product's serials to the bench they came from.
    const std::string fileSha = Sha256::HexOf(ReadWhole(file));
    for (const Record& rec : recs) {
        EXPECT_EQ(rec.result, Result::Done) << rec.message;
        EXPECT_EQ(rec.unit, "P-0042");
        EXPECT_EQ(rec.bench, "line-3");
        EXPECT_EQ(rec.operatorName, "张三");
        EXPECT_EQ(rec.baud, 19200);
        EXPECT_FALSE(rec.finishedUtc.empty());
        // rfind with start 0 can match only at the beginning, so this tests the prefix and leaves
        // the version after it open.
        EXPECT_EQ(rec.toolVersion.rfind("tq4710k-cli ", 0), 0u) << rec.toolVersion;
    }
    const Record& read = recs[0];
    EXPECT_EQ(read.operation, records::Operation::ReadSn);
    EXPECT_EQ(read.device, bench.path());
    EXPECT_EQ(read.outputFile, file);
    EXPECT_EQ(read.outputSha256, fileSha);
    const Record& written = recs[1];
    EXPECT_EQ(written.operation, records::Operation::WriteSn);
    EXPECT_EQ(written.inputFile, file);
    EXPECT_EQ(written.inputSha256, fileSha);
    ASSERT_EQ(read.positions.size(), 24u);
    ASSERT_EQ(written.positions.size(), 24u);
    for (int k = 1; k <= 24; ++k) {
        // Positions count from 1 and the vector from 0: position 1 is at index 0, position 24 at
        // index 23.
        const auto& p = read.positions[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(p, (records::PositionEntry{k, SerialOf(11, k), Outcome::Read, ""}));
        // The product was seeded with 22, yet its record must show the serials of seed 11, those
        // from the file. The outcome is ReadBackEqual because of --verify; a writing without it
        // ends at Confirmed.
        EXPECT_EQ(written.positions[static_cast<std::size_t>(k - 1)],
                  (records::PositionEntry{k, SerialOf(11, k), Outcome::ReadBackEqual, ""}));
    }
    EXPECT_EQ(recs[2].operation, records::Operation::Identify);
    EXPECT_EQ(recs[2].positions, (std::vector<records::PositionEntry>{
                                     {3, "28 AA BB CC DD EE FF 11", Outcome::Confirmed, ""}}));
    EXPECT_EQ(recs[3].operation, records::Operation::SetAddress);
    EXPECT_EQ(recs[3].address, 1);
    EXPECT_EQ(recs[3].newAddress, 7);

    // Which sensors are in the unit.
    r = RunCli({"--records", store, "records", "--unit", "P-0042", "--operation", "write-sn"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto listed = Lines(r.out);
    // The filters leave one record: a heading, the record's own line, then a line for each of its
    // 24 positions. So listed[1] is the record and listed[2] is position 1.
    ASSERT_EQ(listed.size(), 2u + 24u) << r.out;
    // Split at white space so that column widths do not matter. The first two words are not
    // compared; words 2 to 6 are, and the size check before that keeps the iterators in range.
    std::istringstream fields(listed[1]);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    ASSERT_GE(words.size(), 8u) << listed[1];
    EXPECT_EQ(std::vector<std::string>(words.begin() + 2, words.begin() + 7),
              (std::vector<std::string>{"write-sn", "done", "P-0042", "line-3", "张三"}))
        << listed[1];
    EXPECT_EQ(listed[2], "    01  " + SerialOf(11, 1) + "  read-back-equal");
}

// The module confirms all the writes but gives a wrong serial for two positions when read, so only
// the reading back can show the difference.
TEST(CliRecords, VerifyNamesEachPositionThatReadsBackOtherwise) {
    Sim bench(Seeded(11));
    sim::Options o = Seeded(22);
    o.misread = {5, 17};
    Sim product(o);
    ASSERT_TRUE(bench.ok && product.ok);
    test::TempDir dir;
    const std::string store = (dir.path() / "records.db").string();
    const std::string file = (dir.path() / "bench.txt").string();
    ASSERT_EQ(RunCli({"-p", bench.path(), "--records", store, "read-sn", "-o", file}).code, 0);

    const CliResult r =
        RunCli({"-p", product.path(), "--records", store, "write-sn", "-i", file, "--verify"});
    // A command that fails against the module ends with 1, unlike 4 for the record store and 2 for
    // wrong arguments, which other tests here expect.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Lines(r.out).size(), 24u);  // every write was confirmed
    const auto errors = Lines(r.err);
    // One line for each differing position, then a summary naming them all. The summary without
    // the tool's name is also the record's message.
    ASSERT_EQ(errors.size(), 3u) << r.err;
    EXPECT_TRUE(Has(errors[0], "position 5: reads back")) << errors[0];
    EXPECT_TRUE(Has(errors[1], "position 17: reads back")) << errors[1];
    EXPECT_EQ(errors[2],
              "tq4710k-cli: write-sn --verify: positions 5, 17 do not read back as written");

    const auto recs = RecordsIn(store);
    ASSERT_EQ(recs.size(), 2u);
    const Record& w = recs[1];
    EXPECT_EQ(w.result, Result::Failed);
    EXPECT_EQ(w.message, "write-sn --verify: positions 5, 17 do not read back as written");
    ASSERT_EQ(w.positions.size(), 24u);
    for (const auto& p : w.positions) {
        // serial stays what was written, even where the module reads back otherwise; the differing
        // text goes to readBack beside it.
        EXPECT_EQ(p.serial, SerialOf(11, p.position));
        if (p.position == 5 || p.position == 17) {
            EXPECT_EQ(p.outcome, Outcome::ReadBackDifferent) << p.position;
            EXPECT_FALSE(p.readBack.empty());
            EXPECT_NE(p.readBack, p.serial);
        } else {
            EXPECT_EQ(p.outcome, Outcome::ReadBackEqual) << p.position;
        }
    }
}

TEST(CliRecords, StoreThatCannotBeWrittenSendsNothing) {
    Sim sim(Seeded(3));
    ASSERT_TRUE(sim.ok);
    test::TempDir dir;
    // A usable input file with a single position, so that write-sn has no other reason to stop
    // than its store.
    const std::string file = dir.write("bench.txt", "1\r\n\"28 FF 4B 1D 00 00 80 7A\"\r\n");
    // One way of naming an unusable store, by options or by environment, together with the command
    // that should be refused.
    struct Case {
        std::vector<std::string> store;  // options
        std::vector<std::string> env;
        std::vector<std::string> command;
    };
    // The folder that should hold the store does not exist; the next case names a folder where a
    // file is needed.
    const std::vector<std::string> missing = {"--records", dir.str() + "/missing/records.db"};
    const std::vector<std::string> folder = {"--records", dir.str()};
    const std::vector<Case> cases = {
        {missing, {}, {"write-sn", "-i", file}},
        {missing, {}, {"read-sn"}},
        {missing, {}, {"identify", "1"}},
        {missing, {}, {"set-address", "5"}},
        {folder, {}, {"write-sn", "-i", file, "--verify"}},
        // A plant database that does not answer: tried again briefly, then given up.
        {{},
         {"TQ4710K_RECORDS=postgresql://bench:secret@/records?host=" + dir.str() +
          "&connect_timeout=1"},
         {"write-sn", "-i", file}},
    };
    // All cases share one simulated module, so the single request count after the loop covers
    // every one of them.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-p", sim.path()};
        args.insert(args.end(), c.store.begin(), c.store.end());
        args.insert(args.end(), c.command.begin(), c.command.end());
        const CliResult r = RunCli(args, {}, c.env);
        EXPECT_EQ(r.code, 4) << c.command[0] << ": " << r.err;
        EXPECT_TRUE(Has(r.err, "record store unavailable")) << r.err;
        EXPECT_TRUE(Has(r.err, "nothing was sent")) << r.err;
        // The password in the database address must not be repeated in the error text.
        EXPECT_FALSE(Has(r.err, "secret")) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(sim.requests(), 0u);
    // The tool must not create the missing folder to make the path work.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

// A store that opens but refuses what is written: the refusal as SQL would give it. when: what
// the refusing trigger fires on ("INSERT ON records").
std::string RefusingStore(const test::TempDir& dir, const std::string& name,
                          const std::string& when) {
    const std::string path = (dir.path() / name).string();
    std::string error;
    // Opening for writing creates the file with its tables, which the trigger needs. The returned
    // store is a temporary and is gone before the same file is opened again below.
    EXPECT_TRUE(records::OpenRecordStore(path, records::OpenMode::Write, error)) << error;
    auto db = records::OpenSqlite(path, records::OpenMode::Write, error);
    EXPECT_TRUE(db) << error;
    if (db) {
        // The text in when stands between BEFORE and BEGIN, so it may carry a condition too:
        // "INSERT ON positions WHEN NEW.position > 3". ABORT undoes just the refused statement and
        // keeps earlier rows. The trigger is part of the database file, so it also acts on the
        // tool, which is another process.
        EXPECT_TRUE(db->run(std::string("CREATE TRIGGER refuse BEFORE ") + when +
                                " BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                            {}))
            << db->error();
    }
    return path;
}

TEST(CliRecords, StoreThatRefusesTheRecordAfterOpening) {
    Sim sim(Seeded(3));
    ASSERT_TRUE(sim.ok);
    test::TempDir dir;
    // The record cannot be begun: the first frame is held back.
    const std::string noBegin = RefusingStore(dir, "begin.db", "INSERT ON records");
    CliResult r = RunCli({"-p", sim.path(), "--records", noBegin, "read-sn"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_TRUE(Has(r.err, "record store unavailable")) << r.err;
    EXPECT_TRUE(Has(r.err, "disk full")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sim.requests(), 0u);

    // The record cannot be completed: the reading is done, the record stays "interrupted"
    // with every position, and the tool says so with 4.
    const std::string noEnd = RefusingStore(dir, "end.db", "UPDATE ON records");
    // Here only an UPDATE is refused. The record and its two positions are inserted as usual, and
    // the step that would finish the record fails.
    r = RunCli({"-p", sim.path(), "--records", noEnd, "read-sn", "--count", "2"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 2u);
    EXPECT_TRUE(Has(r.err, "stays \"interrupted\"")) << r.err;
    const auto recs = RecordsIn(noEnd);
    ASSERT_EQ(recs.size(), 1u);
    // The result is still the one the record was begun with, because the update that would replace
    // it was refused.
    EXPECT_EQ(recs[0].result, Result::Interrupted);
    EXPECT_EQ(recs[0].positions.size(), 2u);
}

// A position that cannot be stored stops the command there: nothing more reaches the module,
// and the tool names what the module got and what the record holds.
TEST(CliRecords, APositionThatCannotBeStoredStopsTheSending) {
    test::TempDir dir;
    const std::string file = (dir.path() / "bench.txt").string();
    {
        // The input file is made without a store, and this module is gone before the products
        // start.
        Sim bench(Seeded(11));
        ASSERT_TRUE(bench.ok);
        ASSERT_EQ(RunCli({"-p", bench.path(), "read-sn", "-o", file}).code, 0);
    }
    // frames and stored differ on purpose: the module has already answered for a position by the
    // time its storing is refused.
    struct Case {
        std::vector<std::string> command;
        std::string refused;   // the positions the store refuses
        std::uint64_t frames;  // what the module hears
        std::size_t stored;    // positions in the record
        Outcome outcome;       // of the last one stored
        std::string said;
    };
    // Reading: position 4 is read, its insert is refused, so 4 frames and 3 stored. Writing stops
    // the same way, before any reading back, so the last outcome is Confirmed. In the third case
    // the outcome condition lets all 24 confirmed writes pass and refuses the third reading back:
    // 24 + 3 = 27 frames, and position 24, the last one, is still Confirmed.
    const Case cases[] = {
        {{"read-sn"},
         "NEW.position > 3",
         4,
         3,
         Outcome::Read,
         "read-sn stopped at position 4: positions 1 to 4 were read, positions 1 to 3 are in the "
         "record; nothing more was sent"},
        {{"write-sn", "-i", file, "--verify"},
         "NEW.position > 3",
         4,
         3,
         Outcome::Confirmed,
         "write-sn stopped at position 4: positions 1 to 4 were programmed, positions 1 to 3 are "
         "in the record; nothing more was sent"},
        {{"write-sn", "-i", file, "--verify"},
         "NEW.position > 2 AND NEW.outcome = 'read-back-equal'",
         24 + 3,
         24,
         Outcome::Confirmed,
         "write-sn --verify stopped at position 3: positions 1 to 24 were programmed and are in "
         "the record, the reading back of positions 1 to 2 too; nothing more was sent"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        // A new module and a new store for each case, so that requests() starts at 0 and the store
        // holds one record.
        Sim product(Seeded(22));
        ASSERT_TRUE(product.ok);
        const std::string store = RefusingStore(dir, "refusing" + std::to_string(++n) + ".db",
                                                "INSERT ON positions WHEN " + c.refused);
        std::vector<std::string> args = {"-p", product.path(), "--records", store};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, 4) << r.err;
        EXPECT_EQ(product.requests(), c.frames);
        EXPECT_TRUE(Has(r.err, "record store unavailable: ")) << r.err;
        EXPECT_TRUE(Has(r.err, "disk full")) << r.err;
        EXPECT_TRUE(Has(r.err, c.said)) << r.err;
        const auto recs = RecordsIn(store);
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].result, Result::Interrupted);
        ASSERT_EQ(recs[0].positions.size(), c.stored);
        EXPECT_EQ(recs[0].positions.back().outcome, c.outcome);
    }
}

// The disk of the store fills in the middle of a writing: the record keeps what the module got.
TEST(CliRecords, AStoreWhoseDiskFillsKeepsUpWithTheModule) {
    // A small file system of its own that can really be filled. Where it cannot be mounted the
    // test is skipped, not failed.
    test::SmallDisk disk("1m");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    test::TempDir dir;
    const std::string file = (dir.path() / "bench.txt").string();
    const std::string store = (disk.path() / "records.db").string();
    {
        // Recorded while there is still room, so the store and its first record exist before the
        // disk fills. The serial file lies in the temporary folder, off the small disk.
        Sim bench(Seeded(11));
        ASSERT_TRUE(bench.ok);
        ASSERT_EQ(RunCli({"-p", bench.path(), "--records", store, "read-sn", "-o", file}).code, 0);
    }
    ASSERT_TRUE(disk.leaveFree(16 * 1024));
    Sim product(Seeded(22));
    ASSERT_TRUE(product.ok);
    const CliResult r =
        RunCli({"-p", product.path(), "--records", store, "write-sn", "-i", file, "--verify"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_TRUE(Has(r.err, "record store unavailable: ")) << r.err;
    // Gives the space back before the store is read. remove returns true only if the file was
    // there, so this also confirms that the disk had been filled.
    ASSERT_TRUE(std::filesystem::remove(disk.path() / "filler"));
    const auto recs = RecordsIn(store);
    ASSERT_EQ(recs.size(), 2u);
    const Record& w = recs[1];
    // Failed and Interrupted are both possible, depending on whether the record could still be
    // completed on the full disk.
    EXPECT_NE(w.result, Result::Done);
    // The sending stopped where the storing did: every position the module got is in the
    // record, but the one whose storing failed (unless the record's completion stored it).
    const std::uint64_t heard = product.requests();
    // A full run takes 24 writes and 24 readings back, 48 requests; fewer means the tool stopped
    // on the way.
    ASSERT_LT(heard, 48u) << r.err;
    // The writes come first, so the requests split at 24: 27 heard are 24 writes and 3 readings
    // back, 10 heard are 10 writes and none.
    const std::size_t writes = std::min<std::uint64_t>(heard, 24);
    const std::size_t readBack = heard - writes;
    // One missing position is allowed only if the sending stopped among the writes. With 10 heard,
    // 9 or 10 must be stored; with 27 heard, all 24.
    EXPECT_GE(w.positions.size() + (readBack == 0 ? 1 : 0), writes) << r.err;
    EXPECT_LE(w.positions.size(), writes);
    std::size_t equal = 0;
    for (const auto& p : w.positions) {
        EXPECT_EQ(p.serial, SerialOf(11, p.position));
        equal += p.outcome == Outcome::ReadBackEqual;
    }
    if (readBack > 0) {
        // The same allowance of one for the reading back: after 3 of them, at least 2 must be
        // stored as equal.
        EXPECT_GE(equal + 1, readBack);
    }
}

// A store on a medium that cannot be written (with or without the files SQLite keeps beside
// it): a recorded command is refused for that reason and sends nothing; the listing reads it.
TEST(CliRecords, AStoreOnAReadOnlyMediumIsListedAndRefusedForWhatItIs) {
    for (const bool besides : {false, true}) {
        SCOPED_TRACE(besides ? "with records.db-wal and -shm" : "records.db alone");
        test::SmallDisk disk("1m");
        if (!disk.mounted()) GTEST_SKIP() << disk.reason();
        const std::string store = (disk.path() / "records.db").string();
        {
            Sim bench(Seeded(11));
            ASSERT_TRUE(bench.ok);
            // Makes the store and its one record while the disk can still be written.
            ASSERT_EQ(
                RunCli({"-p", bench.path(), "--records", store, "read-sn", "--count", "1"}).code,
                0);
        }
        // Has to happen before the disk becomes read-only, as nothing can be removed from it
        // afterwards.
        if (!besides) {
            std::filesystem::remove(store + "-wal");
            std::filesystem::remove(store + "-shm");
        }
        ASSERT_TRUE(disk.makeReadOnly()) << std::strerror(errno);
        Sim module(Seeded(22));
        ASSERT_TRUE(module.ok);
        const CliResult refused =
            RunCli({"-p", module.path(), "--records", store, "read-sn", "--count", "1"});
        EXPECT_EQ(refused.code, 4) << refused.err;
        EXPECT_TRUE(Has(refused.err, store + ": Read-only file system; nothing was sent"))
            << refused.err;
        EXPECT_EQ(module.requests(), 0u);
        const CliResult listed = RunCli({"--records", store, "records", "--csv"});
        EXPECT_EQ(listed.code, 0) << listed.err;
        EXPECT_EQ(Lines(listed.out).size(), 2u) << listed.out;  // the header and the reading
    }
}

// Two ways to end early: a module that falls silent, where the tool itself closes the record as
// Failed, and a killed tool, which closes nothing, so the record stays Interrupted.
TEST(CliRecords, ReadingCutShortAndWritingKilledLeaveWhatWasDone) {
    test::TempDir dir;
    const std::string store = (dir.path() / "records.db").string();
    {
        // The module answers three readings, then falls silent.
        sim::Options o = Seeded(11);
        // One delay per answer: the first three come at once, the fourth after 5000 ms, far beyond
        // the 300 ms timeout given below.
        o.lateMs = {0, 0, 0, 5000};
        Sim sim(o);
        ASSERT_TRUE(sim.ok);
        const CliResult r =
            RunCli({"-p", sim.path(), "--records", store, "--timeout", "300", "read-sn"});
        EXPECT_EQ(r.code, 1) << r.err;
    }
    const std::string file = (dir.path() / "bench.txt").string();
    {
        Sim bench(Seeded(11));
        ASSERT_TRUE(bench.ok);
        ASSERT_EQ(RunCli({"-p", bench.path(), "read-sn", "-o", file}).code, 0);
    }
    {
        // Each answer 40 ms late: the tool is killed in the middle of the writing.
        sim::Options o = Seeded(22);
        // 24 positions at 40 ms take nearly a second, so after three of them more than 800 ms
        // remain in which to kill the tool.
        o.delayMs = 40;
        Sim product(o);
        ASSERT_TRUE(product.ok);
        test::Process tool;
        ASSERT_TRUE(tool.start({test::kCli, "-p", product.path(), "--records", store, "--unit",
                                "P-7", "write-sn", "-i", file}));
        // Waits for three reported positions instead of a fixed time. The check for at least 3
        // stored positions further down therefore demands that a position is stored by the time
        // its line appears.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(tool.readLine()) << i;
        // SIGKILL cannot be caught, so the tool has no chance to complete its record. What is
        // found afterwards was stored while it ran.
        tool.signal(SIGKILL);
        EXPECT_EQ(tool.wait(), 128 + SIGKILL);
    }
    const auto recs = RecordsIn(store);
    ASSERT_EQ(recs.size(), 2u);
    const Record& read = recs[0];
    EXPECT_EQ(read.result, Result::Failed);
    EXPECT_TRUE(Has(read.message, "read-sn position 4")) << read.message;
    ASSERT_EQ(read.positions.size(), 4u);
    EXPECT_EQ(read.positions[2], (records::PositionEntry{3, SerialOf(11, 3), Outcome::Read, ""}));
    // The position that got no answer is recorded too, with an empty serial, so the record shows
    // where the reading broke off.
    EXPECT_EQ(read.positions[3], (records::PositionEntry{4, "", Outcome::NoReply, ""}));

    const Record& cut = recs[1];
    EXPECT_EQ(cut.result, Result::Interrupted);
    EXPECT_EQ(cut.finishedUtc, "");
    EXPECT_EQ(cut.unit, "P-7");
    ASSERT_GE(cut.positions.size(), 3u);
    // Fewer than 24 shows that the kill really came in the middle; with all of them stored the
    // test would prove nothing.
    ASSERT_LT(cut.positions.size(), 24u);
    for (const auto& p : cut.positions) {
        EXPECT_EQ(p, (records::PositionEntry{p.position, SerialOf(11, p.position),
                                             Outcome::Confirmed, ""}));
    }
    const CliResult listed = RunCli({"--records", store, "records", "--unit", "P-7", "--csv"});
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_TRUE(Has(listed.out, ",write-sn,,")) << listed.out;
    EXPECT_TRUE(Has(listed.out, ",interrupted,")) << listed.out;
}

TEST(CliRecords, SetAddressVerifyFailsWhenTheModuleIsSilentAtItsNewAddress) {
    sim::Options o;
    o.lateMs = {0, 3000};  // the change is answered at once, the poll after it too late
    Sim sim(o);
    ASSERT_TRUE(sim.ok);
    test::TempDir dir;
    const std::string store = (dir.path() / "records.db").string();
    const CliResult r = RunCli(
        {"-p", sim.path(), "--records", store, "--timeout", "300", "set-address", "9", "--verify"});
    EXPECT_EQ(r.code, 1) << r.err;
    // The module confirmed the change, so the new address is printed even though the check after
    // it fails and the exit code is 1.
    EXPECT_EQ(r.out, "9\n");
    EXPECT_TRUE(Has(r.err, "does not answer at address 9")) << r.err;
    const auto recs = RecordsIn(store);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].result, Result::Failed);
    // The failed record keeps the new address, since the module did accept it.
    EXPECT_EQ(recs[0].newAddress, 9);
    EXPECT_TRUE(Has(recs[0].message, "does not answer at address 9")) << recs[0].message;
}

TEST(CliRecords, ListingFiltersAndItsErrors) {
    Sim sim(Seeded(5));
    ASSERT_TRUE(sim.ok);
    test::TempDir dir;
    const std::string store = (dir.path() / "records.db").string();
    // Two records that differ in their unit, with one position each, which keeps the line counts
    // below small.
    for (const char* unit : {"A", "B"}) {
        ASSERT_EQ(RunCli({"-p", sim.path(), "--records", store, "--unit", unit, "read-sn",
                          "--count", "1"})
                      .code,
                  0);
    }
    struct Case {
        std::vector<std::string> args;
        int code;
        int lines;  // of stdout
        std::string err;
    };
    // The plain listing has a heading and, for each record, its own line and one for its position:
    // 1 + 2 * 2 = 5. CSV has a heading and one line per reading: 1 + 2 = 3. A date with no records
    // after it is no error and leaves the heading alone. Wrong arguments end with 2 and print
    // nothing on stdout.
    const Case cases[] = {
        {{"records"}, 0, 1 + 2 * 2, ""},
        {{"records", "--unit", "B"}, 0, 1 + 2, ""},
        {{"records", "--since", "2999-01-01"}, 0, 1, ""},
        {{"records", "--operation", "read-sn", "--json"}, 0, 4, ""},
        {{"records", "--csv"}, 0, 1 + 2, ""},
        {{"records", "--since", "yesterday"}, 2, 0, "invalid value 'yesterday' for --since"},
        {{"records", "--operation", "poll"}, 2, 0, "invalid value 'poll' for --operation"},
        {{"records", "--csv", "--json"}, 2, 0, "either --csv or --json"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--records", store};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
        EXPECT_EQ(Lines(r.out).size(), static_cast<std::size_t>(c.lines)) << r.out;
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    }
    // A store that does not exist is not made by a listing.
    const std::string none = (dir.path() / "none.db").string();
    // Unlike the recorded commands, a listing opens the store without creating it, so a mistyped
    // path gives an error and leaves no empty store behind.
    const CliResult r = RunCli({"--records", none, "records"});
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(Has(r.err, "no records yet")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace
}  // namespace tq
