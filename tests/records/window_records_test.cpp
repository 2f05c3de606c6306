// The window's production records on the fake port, answered by the simulated module: which
// frames make a record, each outcome, the end of a run, the read-back after writing, a store
// that cannot be written, a window closed in the middle.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "link/Sha256.h"
#include "production/WindowRecords.h"
#include "programming/SnFile.h"
#include "records/RecordStore.h"
#include "records/SqlStore.h"
#include "sim/Module.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

using production::WindowRecords;
using records::Outcome;
using records::Result;
using Clock = WindowRecords::Clock;

std::string Hex(const sim::SerialNumber& sn) {
    return SerialText(Bytes(sn.begin(), sn.end()));
}

class WindowRecordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.load();
        ASSERT_TRUE(h.port.portOpen());
        start(h.dir.str() + "/records.db");
    }

    // The module, the keeper of the records on spec, a clock of the test's own.
    void start(const std::string& spec, sim::Options o = {}) {
        module = std::make_unique<sim::Module>(o);
        h.port.responder = [this](const Bytes& f) {
            Bytes out;
            if (f.size() > 3 && silent.count(f[3])) return out;
            for (const auto& ex : module->receive(f))
                out.insert(out.end(), ex.reply.begin(), ex.reply.end());
            if (damaged && !out.empty()) out.back() ^= 0xFF;  // the CRC
            return out;
        };
        keeper.reset();
        keeper = std::make_unique<WindowRecords>(
            h.frm, WindowRecords::Setup{spec, h.dir.str(), "bench-1", "op", "tq4710k 9.9",
                                        [] { return std::string("/dev/pts/9"); },
                                        [this] { return clock; }});
    }

    // One event of the window: its handler, then what the window does after every event.
    void event(const std::function<void()>& handler) {
        handler();
        keeper->afterEvent();
    }
    void replies() {
        event([this] { h.port.flush(); });
    }
    // Time passes; what the keeper waits for runs when it is due, each as an event.
    void pass(int ms) {
        const auto until = clock + std::chrono::milliseconds(ms);
        for (auto at = keeper->wakeAt(); at && *at <= until; at = keeper->wakeAt()) {
            clock = std::max(clock, *at);
            event([this] { keeper->wake(); });
            replies();
        }
        clock = until;
    }

    std::vector<records::Record> stored(const std::string& name = "records.db") {
        std::string error;
        auto store =
            records::OpenRecordStore(h.dir.str() + "/" + name, records::OpenMode::ReadOnly, error);
        EXPECT_TRUE(store) << error;
        std::vector<records::Record> out;
        if (store) {
            EXPECT_TRUE(store->query({}, out, error)) << error;
        }
        return out;
    }

    // Imports a file of n serial numbers (sim's serial numbers of seed 7).
    std::string import(int n) {
        std::vector<std::string> recs;
        for (int k = 1; k <= n; ++k) recs.push_back(Hex(sim::MakeSerialNumber(7, k)));
        const std::string path = h.dir.write("sn.txt", FormatSnFile(recs));
        h.dialogs.openNames.push_back(path);
        event([this] { h.frm.cmdOpenFile_Click(); });
        return path;
    }

    // "自动写入", then its ticks 2000 ms apart, each reply before the next tick.
    void autoWrite() {
        event([this] { h.frm.cmdWriteAllSn_Click(); });
        while (h.frm.Timer3.running()) {
            pass(2000);
            event([this] { h.frm.Timer3_Timer(); });
            replies();
        }
    }
    // "读全部" of positions 1 to last, its ticks 1000 ms apart.
    void autoRead(int last) {
        h.frm.txtDataLength.Text = std::to_string(last);
        event([this] { h.frm.cmdReadSNAll_Click(); });
        while (h.frm.Timer6.running()) {
            pass(1000);
            event([this] { h.frm.Timer6_Timer(); });
            replies();
        }
    }

    // The store refuses every position the SQL condition `when` holds for ("NEW.position > 1").
    void refusePositions(const std::string& path, const std::string& when) {
        std::string error;
        ASSERT_TRUE(records::OpenRecordStore(path, records::OpenMode::Write, error)) << error;
        auto db = records::OpenSqlite(path, records::OpenMode::Write, error);
        ASSERT_TRUE(db) << error;
        ASSERT_TRUE(db->run("CREATE TRIGGER refuse BEFORE INSERT ON positions WHEN " + when +
                                " BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                            {}))
            << db->error();
    }

    test::Harness h;
    std::unique_ptr<sim::Module> module;
    std::set<int> silent;  // positions the module does not answer
    bool damaged = false;  // its replies come with a bad CRC
    Clock::time_point clock = Clock::now();
    std::unique_ptr<WindowRecords> keeper;
};

TEST_F(WindowRecordsTest, AutomaticWritingIsOneRecordWithEveryPositionConfirmed) {
    keeper->unit = "  P-0042 ";
    const std::string file = import(3);
    autoWrite();
    EXPECT_EQ(keeper->current(), nullptr);  // ended with the last reply
    const auto rs = stored();
    ASSERT_EQ(rs.size(), 1u);
    const records::Record& r = rs[0];
    EXPECT_EQ(r.operation, records::Operation::WriteSn);
    EXPECT_EQ(r.result, Result::Done) << r.message;
    EXPECT_EQ(r.unit, "P-0042");
    EXPECT_EQ(r.port, "COM4");
    EXPECT_EQ(r.device, "/dev/pts/9");
    EXPECT_EQ(r.baud, 19200);
    EXPECT_EQ(r.address, 1);
    EXPECT_EQ(r.inputFile, file);
    std::string sha;
    ASSERT_TRUE(Sha256OfFile(file, sha, nullptr));
    EXPECT_EQ(r.inputSha256, sha);
    ASSERT_EQ(r.positions.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(r.positions[k - 1].position, k);
        EXPECT_EQ(r.positions[k - 1].outcome, Outcome::Confirmed);
        EXPECT_EQ(r.positions[k - 1].serial, Hex(sim::MakeSerialNumber(7, k)));
    }
    // The window did what it always does: three frames, its box at the end, nothing else.
    EXPECT_EQ(h.port.written.size(), 3u);
    ASSERT_EQ(h.dialogs.boxes.size(), 1u);
    EXPECT_EQ(h.dialogs.boxes[0].reason, Reason::WriteDone);
}

// A position without a reply is "no reply" once the next frame goes out; the run's last one
// once its step has passed. A damaged reply is no confirmation, and the window shows no line.
TEST_F(WindowRecordsTest, PositionsWithoutAConfirmingReplyNameThemselves) {
    import(3);
    silent = {2, 3};
    autoWrite();
    ASSERT_NE(keeper->current(), nullptr);  // the last position waits one step
    pass(1999);
    EXPECT_NE(keeper->current(), nullptr);
    pass(1);
    EXPECT_EQ(keeper->current(), nullptr);
    auto rs = stored();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].result, Result::Failed);
    ASSERT_EQ(rs[0].positions.size(), 3u);
    EXPECT_EQ(rs[0].positions[0].outcome, Outcome::Confirmed);
    EXPECT_EQ(rs[0].positions[1].outcome, Outcome::NoReply);
    EXPECT_EQ(rs[0].positions[2].outcome, Outcome::NoReply);
    EXPECT_NE(rs[0].message.find("无应答：位置 2、3"), std::string::npos) << rs[0].message;

    // The end of the writing named the positions too.
    ASSERT_EQ(h.dialogs.boxes.size(), 1u);
    EXPECT_EQ(h.dialogs.boxes[0].text, "操作结束，以下位置未收到写入确认：2、3");

    silent.clear();
    damaged = true;
    h.frm.TXTSN.Text.clear();
    event([this] { h.frm.cmdFirst_Click(); });
    replies();
    EXPECT_EQ(h.frm.TXTSN.Text, "");
    rs = stored();
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[1].result, Result::Failed);
    ASSERT_EQ(rs[1].positions.size(), 1u);
    EXPECT_EQ(rs[1].positions[0].outcome, Outcome::NotConfirmed);
}

// Each single command is a record of its own, ended by its reply; one whose reply never
// comes ends with the next frame.
TEST_F(WindowRecordsTest, SingleCommandsEachMakeOneRecord) {
    import(1);
    event([this] { h.frm.cmdAutoInput_Click(); });  // identify into position 1
    replies();
    event([this] { h.frm.cmdReadSensorID_Click(); });  // read position 1
    replies();
    event([this] { h.frm.cmdFirst_Click(); });  // write entry 1 into position 1
    replies();
    h.frm.txtSetID[0].Text = "1";
    h.frm.txtSetID[1].Text = "7";
    event([this] { h.frm.cmdChangeID_Click(); });
    replies();
    h.frm.txtSensorid2.Text = "2";
    h.frm.txtDataLength.Text = "24";
    silent = {2};
    event([this] { h.frm.cmdReadSensorID_Click(); });  // at address 7, position 2: no reply
    replies();
    event([this] { h.frm.comDoOnce_Click(); });  // any next frame ends it

    const auto rs = stored();
    ASSERT_EQ(rs.size(), 5u);
    const struct {
        records::Operation op;
        Result result;
        int address;
        std::optional<Outcome> outcome;
    } want[] = {
        {records::Operation::Identify, Result::Done, 1, Outcome::Confirmed},
        {records::Operation::ReadSn, Result::Done, 1, Outcome::Read},
        {records::Operation::WriteSn, Result::Done, 1, Outcome::Confirmed},
        {records::Operation::SetAddress, Result::Done, 1, std::nullopt},
        {records::Operation::ReadSn, Result::Failed, 7, Outcome::NoReply},
    };
    for (std::size_t i = 0; i < rs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rs[i].operation, want[i].op);
        EXPECT_EQ(rs[i].result, want[i].result) << rs[i].message;
        EXPECT_EQ(rs[i].address, want[i].address);
        EXPECT_EQ(rs[i].positions.size(), want[i].outcome ? 1u : 0u);
        if (want[i].outcome && !rs[i].positions.empty()) {
            EXPECT_EQ(rs[i].positions[0].outcome, *want[i].outcome);
        }
    }
    EXPECT_EQ(rs[0].positions[0].serial, Hex(module->newSensor()));
    EXPECT_EQ(rs[3].newAddress, 7);
}

TEST_F(WindowRecordsTest, TheReadBackNamesThePositionThatDiffers) {
    sim::Options o;
    o.misread = {2};
    start(h.dir.str() + "/records.db", o);
    keeper->readBackAfterWrite = true;
    import(3);
    autoWrite();
    const std::string txtsn = h.frm.TXTSN.Text;
    const auto sensorSn = h.frm.SensorSn;
    EXPECT_TRUE(h.frm.HoldPollTick());  // the polling waits for the read-back too
    pass(2000);
    EXPECT_EQ(keeper->current(), nullptr);
    EXPECT_FALSE(h.frm.HoldPollTick());
    EXPECT_EQ(h.port.written.size(), 6u);  // three writes, three reads back
    EXPECT_EQ(h.port.written[4][1], 0x23);
    EXPECT_EQ(h.port.written[4][3], 2);
    EXPECT_EQ(h.frm.CmdState, kCmdReadBack);
    // The window's reading is left as it was: no lines, no serial numbers kept.
    EXPECT_EQ(h.frm.TXTSN.Text, txtsn);
    EXPECT_EQ(h.frm.SensorSn, sensorSn);

    ASSERT_EQ(h.dialogs.boxes.size(), 2u);
    EXPECT_EQ(h.dialogs.boxes[1].reason, Reason::ReadBackDifferent);
    EXPECT_NE(h.dialogs.boxes[1].text.find("位置 2："), std::string::npos);
    EXPECT_EQ(h.dialogs.boxes[1].text.find("位置 1"), std::string::npos);
    const auto rs = stored();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].result, Result::Failed);
    ASSERT_EQ(rs[0].positions.size(), 3u);
    EXPECT_EQ(rs[0].positions[0].outcome, Outcome::ReadBackEqual);
    EXPECT_EQ(rs[0].positions[1].outcome, Outcome::ReadBackDifferent);
    EXPECT_NE(rs[0].positions[1].readBack, rs[0].positions[1].serial);
    EXPECT_EQ(rs[0].positions[2].outcome, Outcome::ReadBackEqual);

    // Another command in the middle of a read-back cancels it.
    event([this] { h.frm.cmdWriteAllSn_Click(); });
    while (h.frm.Timer3.running()) {
        pass(2000);
        event([this] { h.frm.Timer3_Timer(); });
        replies();
    }
    clock += std::chrono::milliseconds(100);
    event([this] { keeper->wake(); });           // the first read-back is out
    event([this] { h.frm.comDoOnce_Click(); });  // a register query
    EXPECT_EQ(h.dialogs.boxes.back().reason, Reason::ReadBackCancelled);
    EXPECT_EQ(stored().back().result, Result::Failed);
}

// A store that cannot be written holds back every recorded frame; a run stops at once.
TEST_F(WindowRecordsTest, AnUnwritableStoreHoldsEveryFrameBack) {
    h.dir.write("file", "");
    start(h.dir.str() + "/file/records.db");
    import(3);
    const struct {
        const char* name;
        std::function<void()> click;
    } commands[] = {
        {"identify", [this] { h.frm.cmdAutoInput_Click(); }},
        {"read", [this] { h.frm.cmdReadSensorID_Click(); }},
        {"write", [this] { h.frm.cmdFirst_Click(); }},
        {"address", [this] { h.frm.cmdChangeID_Click(); }},
        {"automatic writing",
         [this] {
             h.frm.cmdWriteAllSn_Click();
             h.frm.Timer3_Timer();
         }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        h.dialogs.boxes.clear();
        event(c.click);
        EXPECT_TRUE(h.port.written.empty());
        ASSERT_FALSE(h.dialogs.boxes.empty());
        EXPECT_EQ(h.dialogs.boxes[0].reason, Reason::RecordStoreUnavailable);
        EXPECT_EQ(h.frm.statusImage, StatusImage::imgNotConnected);
    }
    EXPECT_FALSE(h.frm.Timer3.running());
    // What the store does not record still goes out.
    event([this] { h.frm.comDoOnce_Click(); });
    EXPECT_EQ(h.port.written.size(), 1u);
}

// A position that cannot be stored stops the run there: nothing more goes out, and a box says
// which positions the module got and which the record holds.
TEST_F(WindowRecordsTest, APositionThatCannotBeStoredStopsTheRun) {
    const struct {
        const char* name;
        const char* refused;
        bool readBack;
        std::size_t frames;  // that went out
        const char* sent;    // the positions the box names
        const char* kept;
    } cases[] = {
        {"automatic writing", "NEW.position > 1", false, 2, "1、2", "1"},
        {"automatic reading", "NEW.position > 1", false, 2, "1、2", "1"},
        {"read-back", "NEW.position > 1 AND NEW.outcome = 'read-back-equal'", true, 3 + 2,
         "1、2、3", "1、2、3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".db";
        refusePositions(h.dir.str() + "/" + name, c.refused);
        start(h.dir.str() + "/" + name);
        keeper->readBackAfterWrite = c.readBack;
        h.port.written.clear();
        h.dialogs.boxes.clear();
        import(3);
        if (std::string(c.name) == "automatic reading") {
            autoRead(3);
        } else {
            autoWrite();
        }
        pass(10000);
        EXPECT_FALSE(h.frm.Timer3.running() || h.frm.Timer6.running());
        EXPECT_EQ(h.port.written.size(), c.frames);
        ASSERT_FALSE(h.dialogs.boxes.empty());
        const MsgBoxRequest& box = h.dialogs.boxes.back();
        EXPECT_EQ(box.reason, Reason::RecordPositionFailed);
        EXPECT_NE(box.text.find("disk full"), std::string::npos) << box.text;
        EXPECT_NE(box.text.find(std::string("发给模块的位置：") + c.sent + "\n"), std::string::npos)
            << box.text;
        EXPECT_NE(box.text.find(std::string("记入生产记录的位置：") + c.kept), std::string::npos)
            << box.text;
        EXPECT_EQ(keeper->current(), nullptr);
        // A new record is begun by the next recorded frame, as ever.
        event([this] { h.frm.cmdAutoInput_Click(); });
        EXPECT_EQ(h.port.written.size(), c.frames + 1);
        keeper.reset();
        const auto rs = stored(name);
        ASSERT_GE(rs.size(), 1u);
        EXPECT_EQ(rs[0].result, Result::Interrupted);
    }
}

// Closed in the middle of a run: "interrupted" with the positions so far. Closed while a
// single command waits for its reply: that reply is missing.
TEST_F(WindowRecordsTest, AWindowClosedInTheMiddle) {
    import(3);
    event([this] { h.frm.cmdWriteAllSn_Click(); });
    pass(2000);
    event([this] { h.frm.Timer3_Timer(); });
    replies();
    pass(2000);
    event([this] { h.frm.Timer3_Timer(); });
    keeper.reset();
    auto rs = stored();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].result, Result::Interrupted);
    EXPECT_TRUE(rs[0].finishedUtc.empty());
    ASSERT_EQ(rs[0].positions.size(), 1u);
    EXPECT_EQ(rs[0].positions[0].outcome, Outcome::Confirmed);

    start(h.dir.str() + "/records.db");
    event([this] { h.frm.cmdAutoInput_Click(); });
    keeper.reset();
    rs = stored();
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[1].result, Result::Failed);
    EXPECT_EQ(rs[1].positions.at(0).outcome, Outcome::NoReply);
}

}  // namespace
}  // namespace tq
