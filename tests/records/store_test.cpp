// The record stores, SQLite and PostgreSQL, through the same tests: every operation and
// outcome read back as written, the listing's filters, the schema from an empty store and
// its migration to a later version, ten tools writing at once, a tool killed in the middle.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "records/Recorder.h"
#include "records/SqlStore.h"
#include "tests/records/PgServer.h"
#include "tests/support/Harness.h"

namespace tq::records {
namespace {

using test::PgServer;
using test::TempDir;

// The test parameter; it decides what spec_ holds and how connect() opens it.
enum class Backend { Sqlite, Postgres };

// A serial that differs only in its last byte, written in hex: Sn(24) ends in 18. For k from 0 to
// 255 the text has 23 characters and fits the buffer.
std::string Sn(int k) {
    char s[32];
    std::snprintf(s, sizeof s, "28 FF 4B 1D 00 00 80 %02X", k);
    return s;
}

// What is known before a command runs. The id, the times and the result are left alone, since they
// come from the recorder, the store or the test.
Record Header(Operation op, const std::string& unit = "P-0042") {
    Record r;
    r.bench = "bench-3";
    r.operatorName = "张三";
    r.unit = unit;
    r.port = "COM5";
    r.device = "/dev/ttyUSB0";
    r.baud = 19200;
    r.address = 1;
    r.operation = op;
    r.toolVersion = "tq4710k-cli 14.11.10";
    return r;
}

// Runs each TEST_P once for SQLite and once for PostgreSQL. SetUp() gives every test an empty
// store of its own, named by spec_, so tests can count records without seeing those of another
// test.
class StoreTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgres) {
            PgServer& pg = PgServer::Get();
            if (!pg.available()) {
                // A machine without the server's programs skips these tests; one that has them but
                // cannot start the server must fail, or a broken setup would pass unnoticed. Both
                // macros return from SetUp(), and the test body then does not run.
                if (pg.installed()) FAIL() << pg.reason();
                GTEST_SKIP() << pg.reason();
            }
            spec_ = pg.freshDatabase();
        } else {
            // Only the path is made here. The file must not exist yet, because the schema test
            // checks that a listing does not create it.
            spec_ = (dir_.path() / "records.db").string();
        }
    }

    // Passing other steps lets a test act as a tool with a different schema version. On failure
    // the result is null, so callers assert on it before use.
    std::unique_ptr<RecordStore> open(OpenMode mode = OpenMode::Write,
                                      const std::vector<Migration>& steps = Migrations()) {
        std::string error;
        auto store = OpenRecordStoreWith(spec_, mode, steps, error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    // A plain connection beside the store, for looking at the schema and at columns that Record
    // does not carry.
    std::unique_ptr<SqlConnection> connect() {
        std::string error;
        auto db = GetParam() == Backend::Postgres ? OpenPostgres(spec_, error)
                                                  : OpenSqlite(spec_, OpenMode::Write, error);
        EXPECT_TRUE(db) << error;
        return db;
    }
    std::vector<Record> all(RecordStore& store, const Filter& f = {}) {
        std::vector<Record> out;
        std::string error;
        EXPECT_TRUE(store.query(f, out, error)) << error;
        return out;
    }
    // Writes one record as a command does: begun, its positions one by one, finished.
    Record write(RecordStore& store, Record header, const std::vector<PositionEntry>& positions,
                 Result result, const std::string& message = "") {
        // The store gets the same calls in the same order as from a tool, so these tests cover the
        // recorder and the store together.
        Recorder rec(&store, std::move(header));
        std::string error;
        EXPECT_TRUE(rec.begin(error)) << error;
        for (const PositionEntry& p : positions) rec.position(p);
        // position() returns nothing, so a position the store refused shows only here.
        EXPECT_EQ(rec.positionError(), "");
        EXPECT_TRUE(rec.finish(result, message, error)) << error;
        // The recorder's copy now has the id and the times, and can be compared with what a query
        // returns.
        return rec.record();
    }

    TempDir dir_;
    std::string spec_;
};

// Writes five records that between them use different operations, outcomes and optional fields,
// then compares each one whole with what the store returns. A column that is dropped, swapped or
// cut short on the way in or out breaks the equality.
TEST_P(StoreTest, EveryOperationAndOutcomeReadsBackAsWritten) {
    auto store = open();
    ASSERT_TRUE(store);
    std::vector<Record> expected;

    expected.push_back(write(*store, Header(Operation::Identify),
                             {{3, Sn(3), Outcome::Confirmed, ""}}, Result::Done));

    // Quotes and a comma in the unit would break a statement that pasted values into its SQL text.
    Record read = Header(Operation::ReadSn, "lot 7, \"B\"");
    read.outputFile = "bench.txt";
    read.outputSha256 = std::string(64, 'a');
    // Position 3 got no reply, so its serial is empty and must come back empty.
    expected.push_back(write(*store, read,
                             {{1, Sn(1), Outcome::Read, ""},
                              {2, Sn(2), Outcome::Read, ""},
                              {3, "", Outcome::NoReply, ""}},
                             Result::Failed, "read-sn position 3: no reply within 1000 ms"));

    Record written = Header(Operation::WriteSn);
    // The path has characters outside ASCII, which both databases must return byte for byte.
    written.inputFile = "/srv/批次/bench.txt";
    written.inputSha256 = std::string(64, 'b');
    // Position 1 is confirmed, then read back equal: the later outcome replaces the first.
    expected.push_back(write(*store, written,
                             {{1, Sn(1), Outcome::Confirmed, ""},
                              {2, Sn(2), Outcome::NotConfirmed, ""},
                              {3, Sn(3), Outcome::NoReply, ""},
                              {4, Sn(4), Outcome::ReadBackDifferent, Sn(0x44)},
                              {1, Sn(1), Outcome::ReadBackEqual, ""}},
                             Result::Failed, "write-sn: positions 2, 3, 4 not as written"));

    // An empty unit and no positions: the record must still be listed, though it has no position
    // rows to go with it.
    Record address = Header(Operation::SetAddress, "");
    address.newAddress = 9;
    expected.push_back(write(*store, address, {}, Result::Done));

    // Begun and never finished.
    Recorder cut(store.get(), Header(Operation::WriteSn));
    std::string error;
    ASSERT_TRUE(cut.begin(error)) << error;
    // No finish() follows, so this position is in the store only if position() wrote it at once.
    cut.position({1, Sn(1), Outcome::Confirmed, ""});
    expected.push_back(cut.record());

    const std::vector<Record> got = all(*store);
    ASSERT_EQ(got.size(), expected.size());
    // The index pairing relies on the query returning records in the order they were begun.
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], expected[i]) << "record " << i << ": " << Name(expected[i].operation);
    }
    // Five position steps went in for this record, but position 1 came twice, so four are left.
    EXPECT_EQ(got[2].positions.size(), 4u);
    EXPECT_EQ(got[2].positions[0].outcome, Outcome::ReadBackEqual);
    EXPECT_EQ(got[4].result, Result::Interrupted);
    EXPECT_EQ(got[4].finishedUtc, "");
    std::set<std::int64_t> ids;
    for (const Record& r : got) ids.insert(r.id);
    EXPECT_EQ(ids.size(), got.size());
}

// Writes four records with fixed start times, then runs filters by unit, by start time and by
// operation, alone and together.
TEST_P(StoreTest, ListingFilters) {
    auto store = open();
    ASSERT_TRUE(store);
    struct Row {
        const char* started;
        Operation op;
        const char* unit;
    };
    // The first two rows are one millisecond apart, on either side of the time used in the
    // filters. This pins the limit as inclusive: the row at exactly 00:00:00.000Z is listed and
    // the one at 23:59:59.999Z is not.
    const Row rows[] = {
        {"2026-12-30T23:59:59.999Z", Operation::ReadSn, "A"},
        {"2026-12-31T00:00:00.000Z", Operation::WriteSn, "A"},
        {"2026-12-31T08:00:00.000Z", Operation::WriteSn, "B"},
        {"2027-01-02T00:00:00.000Z", Operation::SetAddress, ""},
    };
    std::vector<std::int64_t> ids;
    for (const Row& row : rows) {
        Record h = Header(row.op, row.unit);
        // The test needs begin() to keep a start time that is already set, as otherwise all four
        // rows would carry the present time.
        h.startedUtc = row.started;
        ids.push_back(write(*store, h, {{1, Sn(1), Outcome::Confirmed, ""}}, Result::Done).id);
    }
    struct Case {
        Filter filter;
        std::vector<int> rows;
    };
    // A filter holds unit, earliest start and operation, in that order, and nullopt leaves that
    // condition out. The numbers are indexes into rows. Conditions add up: unit A gives rows 0 and
    // 1, and with the start time and WriteSn only row 1 is left.
    const Case cases[] = {
        {{}, {0, 1, 2, 3}},
        {{"A", std::nullopt, std::nullopt}, {0, 1}},
        {{"nobody", std::nullopt, std::nullopt}, {}},
        {{std::nullopt, "2026-12-31T00:00:00.000Z", std::nullopt}, {1, 2, 3}},
        {{std::nullopt, std::nullopt, Operation::WriteSn}, {1, 2}},
        {{"A", "2026-12-31T00:00:00.000Z", Operation::WriteSn}, {1}},
        {{"B", std::nullopt, Operation::ReadSn}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> want;
        // Turns row indexes into the ids the store gave out, since the test cannot know those
        // beforehand.
        for (int i : c.rows) want.push_back(ids[static_cast<std::size_t>(i)]);
        std::vector<std::int64_t> got;
        for (const Record& r : all(*store, c.filter)) {
            got.push_back(r.id);
            // A filter picks records but must not lose the positions that belong to them.
            EXPECT_EQ(r.positions.size(), 1u) << r.id;
        }
        EXPECT_EQ(got, want) << c.filter.unit.value_or("-") << " "
                             << c.filter.sinceUtc.value_or("-") << " "
                             << (c.filter.operation ? Name(*c.filter.operation) : "-");
    }
}

// One store goes through its whole life here, and each stage needs the one before: no schema, the
// current schema, the same opened again, a later version, and at last a refusal.
TEST_P(StoreTest, SchemaFromAnEmptyStoreAndOnToALaterVersion) {
    // A listing of an empty store creates nothing.
    std::string error;
    // For SQLite the file is missing; for PostgreSQL the database exists but has no tables. Both
    // must give the same message.
    EXPECT_FALSE(OpenRecordStore(spec_, OpenMode::ReadOnly, error));
    EXPECT_NE(error.find("no records yet"), std::string::npos) << error;
    if (GetParam() == Backend::Sqlite) {
        EXPECT_FALSE(std::filesystem::exists(spec_));
    }

    auto store = open();
    ASSERT_TRUE(store);
    {
        auto db = connect();
        EXPECT_EQ(SchemaVersion(*db, error), CurrentSchemaVersion()) << error;
    }
    const Record kept =
        write(*store, Header(Operation::ReadSn), {{1, Sn(1), Outcome::Read, ""}}, Result::Done);
    // Closes the store, so that the next open() starts from what was saved and not from a live
    // connection.
    store.reset();
    // Opening again changes nothing.
    store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(all(*store), std::vector<Record>{kept});
    store.reset();

    // A later tool adds a column; the records written before stay.
    std::vector<Migration> later = Migrations();
    // Changes only the local list. The added step has the next version number, so opening with
    // this list has exactly one migration to apply.
    later.push_back({later.back().version + 1, {"ALTER TABLE records ADD COLUMN line TEXT"}});
    store = open(OpenMode::Write, later);
    ASSERT_TRUE(store);
    // The store with the later schema must still read the older record unchanged.
    EXPECT_EQ(all(*store), std::vector<Record>{kept});
    {
        auto db = connect();
        EXPECT_EQ(SchemaVersion(*db, error), later.back().version) << error;
        std::vector<SqlConnection::Row> rows;
        // The statement fails if the column was not added, and the one row shows that the old
        // record survived the change.
        EXPECT_TRUE(db->run("SELECT line FROM records", {}, &rows)) << db->error();
        EXPECT_EQ(rows.size(), 1u);
    }
    store.reset();

    // The older tool then refuses to write into it.
    EXPECT_FALSE(OpenRecordStore(spec_, OpenMode::Write, error));
    EXPECT_NE(error.find("newer than this tool knows"), std::string::npos) << error;
}

// Forks a child that runs body and exits with its result (0 good).
pid_t Child(const std::function<int()>& body) {
    // The child must leave by _exit: returning would carry on with the test program in a second
    // process, and exit() would run its cleanup there. A failed EXPECT in the child would not
    // reach the parent either, so the bodies report through their exit code.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

TEST_P(StoreTest, TenToolsWritingAtOnceLoseNoRecord) {
    // 100 records come from ten processes, each with its own connection. With 24 positions a
    // record that makes 2400 single position writes that can collide.
    constexpr int kTools = 10, kRecordsEach = 10;
    // All ten start on an empty store at the same moment: they race to create the schema too.
    int gate[2];
    // The pipe serves as a starting gate. Each child blocks in read() until no write end is left
    // open anywhere, so every child must close its own copy first; one copy left open would keep
    // them all waiting.
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> tools;
    for (int t = 0; t < kTools; ++t) {
        tools.push_back(Child([&, t] {
            ::close(gate[1]);
            // No byte ever comes: read() returns at end of file, and its result does not matter.
            char c;
            (void)!::read(gate[0], &c, 1);
            std::string error;
            auto store = OpenRecordStore(spec_, OpenMode::Write, error);
            if (!store) {
                std::fprintf(stderr, "tool %d: %s\n", t, error.c_str());
                // The exit codes tell the stages apart: 1 for opening, 2 for begin, 3 for a
                // position or the finish.
                return 1;
            }
            for (int i = 0; i < kRecordsEach; ++i) {
                Record h = Header(Operation::WriteSn);
                h.bench = "bench-" + std::to_string(t);
                Recorder rec(store.get(), h);
                if (!rec.begin(error)) {
                    std::fprintf(stderr, "tool %d begin: %s\n", t, error.c_str());
                    return 2;
                }
                for (int k = 1; k <= 24; ++k) rec.position({k, Sn(k), Outcome::Confirmed, ""});
                // A failed position leaves the loop before finish(), so the record stays
                // interrupted and the exit code shows it.
                if (!rec.positionError().empty() || !rec.finish(Result::Done, "", error)) {
                    std::fprintf(stderr, "tool %d: %s%s\n", t, rec.positionError().c_str(),
                                 error.c_str());
                    return 3;
                }
            }
            return 0;
        }));
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate
    // All children must have ended before the store is read, or the counts would depend on timing.
    for (pid_t pid : tools) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    auto store = open(OpenMode::ReadOnly);
    ASSERT_TRUE(store);
    const auto records = all(*store);
    EXPECT_EQ(records.size(), static_cast<std::size_t>(kTools * kRecordsEach));
    std::map<std::string, int> perBench;
    std::set<std::int64_t> ids;
    for (const Record& r : records) {
        // The total alone could hide one record lost and another stored twice, so the records are
        // also counted for each tool and their ids compared.
        ++perBench[r.bench];
        ids.insert(r.id);
        EXPECT_EQ(r.result, Result::Done);
        EXPECT_EQ(r.positions.size(), 24u);
    }
    EXPECT_EQ(ids.size(), records.size());
    EXPECT_EQ(perBench.size(), static_cast<std::size_t>(kTools));
    for (const auto& [bench, n] : perBench) EXPECT_EQ(n, kRecordsEach) << bench;
}

TEST_P(StoreTest, ToolKilledMidRecordLeavesItInterruptedWithThePositionsDone) {
    // The store is a temporary and is closed again at the end of this statement, so the child does
    // not inherit an open connection through fork().
    ASSERT_TRUE(open());  // the schema exists, as after any earlier run
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t tool = Child([&] {
        std::string error;
        auto store = OpenRecordStore(spec_, OpenMode::Write, error);
        if (!store) return 1;
        Recorder rec(store.get(), Header(Operation::WriteSn));
        if (!rec.begin(error)) return 2;
        // Five positions are stored before the child reports, so the parent can expect exactly
        // five.
        for (int k = 1; k <= 5; ++k) rec.position({k, Sn(k), Outcome::Confirmed, ""});
        (void)!::write(ready[1], "x", 1);
        ::pause();  // position 6 is on the wire when the tool dies
        return 0;
    });
    ::close(ready[1]);
    char c;
    // Waits until the five positions are written, so the kill cannot come too early. If the child
    // ends before that, the last write end closes, read() returns 0 and the test fails instead of
    // hanging; that is why the parent closed its own copy first.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(tool, SIGKILL);
    // Waiting also makes sure the process is gone, and its file locks with it, before the store is
    // opened again.
    int status = 0;
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);

    auto store = open();
    ASSERT_TRUE(store);
    auto records = all(*store);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, Result::Interrupted);
    EXPECT_EQ(records[0].finishedUtc, "");
    // Index 4 is position 5, the last one before the kill, which shows that no written position
    // was held back in the tool.
    ASSERT_EQ(records[0].positions.size(), 5u);
    EXPECT_EQ(records[0].positions[4], (PositionEntry{5, Sn(5), Outcome::Confirmed, ""}));
    // The store is not left locked: the next tool writes.
    write(*store, Header(Operation::ReadSn), {}, Result::Done);
    // The interrupted record stays beside the new one; opening the store again does not clear it
    // away.
    EXPECT_EQ(all(*store).size(), 2u);
}

// Gives the tests a readable ending in place of a number.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Postgres ? "postgres" : "sqlite";
}
INSTANTIATE_TEST_SUITE_P(Sqlite, StoreTest, ::testing::Values(Backend::Sqlite), BackendName);
INSTANTIATE_TEST_SUITE_P(Postgres, StoreTest, ::testing::Values(Backend::Postgres), BackendName);

// Each path fails for its own reason, and the message must hold both the path and that reason.
// What was in the folder must stay as it was.
TEST(SqliteStore, StoresThatCannotBeOpenedSayWhy) {
    TempDir dir;
    // An ordinary text file with a wrong path given by mistake: opening it as a store must not
    // change a byte.
    const std::string notDb = dir.write("bench.txt", "24\r\n\"28 FF 4B 1D 00 00 80 7A\"\r\n");
    struct Case {
        std::string path;
        const char* why;
    };
    // A pipe or a device is no store: nothing is opened, and nothing is made beside it.
    const std::string fifo = dir.str() + "/records.db";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string device = dir.str() + "/null.db";
    // The link is named like a database but leads to a device, so the check must look at what the
    // link leads to.
    std::filesystem::create_symlink("/dev/null", device);
    const Case cases[] = {
        {dir.str() + "/missing/records.db", "unable to open"},
        {dir.str(), "is a folder"},
        {notDb, "not a database"},
        {fifo, "not a file"},
        {device, "not a file"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(OpenRecordStore(c.path, OpenMode::Write, error)) << c.path;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    EXPECT_EQ(dir.read("bench.txt"), "24\r\n\"28 FF 4B 1D 00 00 80 7A\"\r\n");
    std::set<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        entries.insert(e.path().filename());
    }
    // The exact set shows that the missing folder was not created and that no journal or other
    // file was left beside the refused ones.
    EXPECT_EQ(entries, (std::set<std::string>{"bench.txt", "null.db", "records.db"}));
    // SQLite names a rollback journal after the database with -journal added, so following the
    // link could have left one in /dev.
    EXPECT_FALSE(std::filesystem::exists("/dev/null-journal"));
}

// Needs no server: the folder has no socket, so the first case fails on connecting, and the second
// fails because libpq does not know the option.
TEST(PostgresStore, UnreachableOrMalformedSaysWhyWithoutThePassword) {
    TempDir dir;
    struct Case {
        std::string uri;
        const char* why;
    };
    const Case cases[] = {
        {"postgresql://tester:secret@/records?host=" + dir.str() + "&connect_timeout=1",
         "cannot connect"},
        {"postgresql://tester:secret@/records?host=" + dir.str() + "&nonsense=1", "nonsense"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(OpenRecordStore(c.uri, OpenMode::Write, error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        // The user name stays readable and only the password is masked, also where the message
        // carries libpq's own text about the URI.
        EXPECT_NE(error.find("tester:***@"), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
}

TEST(PostgresStore, AMissingClientLibrarySaysWhichPackageToInstall) {
    // libpq is loaded only when a PostgreSQL store is opened: a machine without it gets a
    // store that cannot be opened, with the reason, never a crash.
    for (const char* library : {"libtq-no-such-libpq.so.5", "libc.so.6"}) {
        std::string error;
        EXPECT_FALSE(OpenPostgresThrough(library, "postgresql://tester:secret@/records", error));
        EXPECT_NE(error.find("postgresql://tester:***@/records: "), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
    std::string error;
    // The loop has already checked that these calls fail, so only the text matters here: the first
    // names the package to install, the second the library that lacks the functions.
    OpenPostgresThrough("libtq-no-such-libpq.so.5", "postgresql:///records", error);
    EXPECT_NE(error.find("install the package libpq5"), std::string::npos) << error;
    OpenPostgresThrough("libc.so.6", "postgresql:///records", error);
    EXPECT_NE(error.find("libc.so.6 has no function PQ"), std::string::npos) << error;
}

}  // namespace
}  // namespace tq::records
