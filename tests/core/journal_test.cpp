// The traffic journal on the window's traffic (fake port, a clock of the test's own): what
// each kind of exchange leaves in it, its line format, and its bounds.
#include "journal/Journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Crc.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

class TestClock : public JournalClock {
  public:
    std::int64_t utc = 1798711438123;  // 2026-12-31T10:03:58.123Z
    std::int64_t mono = 5'000'000'000;
    std::int64_t utcMs() override { return utc; }
    std::int64_t monoUs() override { return mono; }
    void advanceUs(std::int64_t us) {
        mono += us;
        utc += us / 1000;
    }
};

const Bytes kQuery = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
const Bytes kReply = WithCrc({0x01, 0x03, 0x02, 0x09, 0xC4});  // 25.00

class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.load();  // COM4 open, txtStationID "1"
        h.frm.traffic = &journal;
        journal.onFinal = [this](const JournalEntry& e) { finals.push_back(e.line()); };
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < journal.size(); ++i) out.push_back(journal.at(i).line());
        return out;
    }
    test::Harness h;
    TestClock clock;
    Journal journal{kJournalDefaultEntries, &clock};
    std::vector<std::string> finals;
};

TEST_F(JournalTest, APollIsItsFrameAndItsReplyWithTheRoundTrip) {
    h.frm.comDoOnce_Click();
    clock.advanceUs(1878);
    h.port.feed(kReply);
    ASSERT_EQ(h.frm.txtValue[0].Text, "25.00");

    ASSERT_EQ(journal.size(), 2u);
    const JournalEntry tx = journal.at(0);
    EXPECT_EQ(tx.kind, TrafficKind::Sent);
    EXPECT_EQ(tx.copyBytes(), kQuery);
    EXPECT_EQ(tx.crc, FrameCrc::Good);
    const JournalEntry rx = journal.at(1);
    EXPECT_EQ(rx.kind, TrafficKind::Received);
    EXPECT_EQ(rx.copyBytes(), kReply);
    EXPECT_EQ(rx.crc, FrameCrc::Good);
    EXPECT_EQ(rx.rttUs, 1878);
    EXPECT_FALSE(rx.open) << "a whole reply is final";
    EXPECT_EQ(journal.queriesSent(), 1u);

    const std::vector<std::string> want = {
        "2026-12-31T10:03:58.123Z 5000000000 tx query 8 ok - - 01 03 00 00 00 01 84 0A\n",
        "2026-12-31T10:03:58.124Z 5000001878 rx query 7 ok 1878 - 01 03 02 09 C4 BF 87\n",
    };
    EXPECT_EQ(lines(), want);
    EXPECT_EQ(finals, want) << "each entry final once, in order";

    std::string csv = JournalCsvHeader();
    for (std::size_t i = 0; i < journal.size(); ++i) AppendJournalCsvRow(csv, journal.at(i));
    EXPECT_EQ(csv,
              "utc,mono_us,kind,command,length,crc,rtt_us,parts,bytes\n"
              "2026-12-31T10:03:58.123Z,5000000000,tx,query,8,ok,,,01 03 00 00 00 01 84 0A\n"
              "2026-12-31T10:03:58.124Z,5000001878,rx,query,7,ok,1878,,01 03 02 09 C4 BF 87\n");
}

// The serial number of a position: the window waits for 11 bytes and the module answers 14;
// the last three wait unread until the next command throws them away. The journal shows one
// reply of two pieces.
TEST_F(JournalTest, AReplyInSeveralPiecesIsOneEntryWithTheTimesOfItsPieces) {
    const Bytes reply =
        WithCrc({0x01, 0x23, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A, 0x01});
    ASSERT_EQ(reply.size(), 14u);
    h.frm.txtSensorid2.Text = "1";
    h.frm.cmdReadSensorID_Click();
    h.port.setRThreshold(11);  // a port that raises the event before the whole reply is in
    clock.advanceUs(3000);
    h.port.feed(Bytes(reply.begin(), reply.begin() + 11));
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_TRUE(journal.at(1).open);
    EXPECT_EQ(journal.at(1).crc, FrameCrc::Unknown);
    EXPECT_EQ(finals.size(), 1u) << "the reply is not final while it waits for its rest";

    clock.advanceUs(2500);
    h.port.feed(Bytes(reply.begin() + 11, reply.end()));  // the window waits for the rest
    EXPECT_EQ(h.frm.SensorSn[1], "28 FF 4B 1D 00 00 80 7A");
    clock.advanceUs(500000);
    h.frm.comDoOnce_Click();

    ASSERT_EQ(journal.size(), 3u);
    const JournalEntry rx = journal.at(1);
    EXPECT_EQ(rx.copyBytes(), reply);
    EXPECT_EQ(rx.crc, FrameCrc::Good);
    EXPECT_EQ(rx.rttUs, 3000);
    ASSERT_EQ(rx.partCount(), 2u);
    EXPECT_EQ(rx.partAt(0).bytes, 11u);
    EXPECT_EQ(rx.partAt(1).bytes, 3u);
    EXPECT_EQ(rx.partAt(1).offsetUs, 2500u);
    EXPECT_NE(rx.line().find(" rx read-sn 14 ok 3000 11@0,3@2500 01 23 08 28 "), std::string::npos)
        << rx.line();
    std::string csv;
    AppendJournalCsvRow(csv, rx);
    EXPECT_NE(csv.find(",rx,read-sn,14,ok,3000,11@0 3@2500,01 23 08 28 "), std::string::npos)
        << csv;
    EXPECT_EQ(journal.at(2).kind, TrafficKind::Sent);

    // Bytes beyond the reply that a send throws away are an entry of their own.
    const Bytes reply7 = kReply;
    h.port.feed(Bytes(reply7.begin(), reply7.begin() + 3));  // below the threshold: no event
    h.frm.comDoOnce_Click();
    ASSERT_EQ(journal.size(), 5u);
    EXPECT_EQ(journal.at(3).kind, TrafficKind::Dropped);
    EXPECT_NE(journal.at(3).line().find(" drop query 3 - "), std::string::npos)
        << journal.at(3).line();
}

TEST_F(JournalTest, ABadCrcAndAnExceptionReplyAreJudgedWhole) {
    struct Case {
        const char* what;
        Bytes reply;
        FrameCrc crc;
    };
    Bytes damaged = kReply;
    damaged.back() ^= 0xFF;
    const std::vector<Case> cases = {
        {"bad CRC", damaged, FrameCrc::Bad},
        {"exception reply", WithCrc({0x01, 0x83, 0x02}), FrameCrc::Good},
        {"noise before the reply", Bytes{0x00, 0x01, 0x03, 0x02, 0x09, 0xC4, 0xBF, 0x87},
         FrameCrc::Bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        journal.clear();
        h.frm.comDoOnce_Click();
        h.port.feed(c.reply);
        // An exception reply is shorter than the threshold: the next send throws it away.
        if (journal.size() < 2) h.frm.comDoOnce_Click();
        ASSERT_GE(journal.size(), 2u);
        const JournalEntry rx = journal.at(1);
        EXPECT_EQ(rx.crc, c.crc);
        EXPECT_FALSE(rx.open);
        EXPECT_EQ(rx.copyBytes(), c.reply);
    }
}

// A write that takes its time (a busy machine, a slow driver): the frame went out when the
// write began, and its reply's round trip counts from there.
TEST_F(JournalTest, AFrameIsTimedWhenItsWriteBegins) {
    const std::int64_t before = clock.mono;
    journal.frameWriting();
    clock.advanceUs(700);
    journal.frameSent(kQuery, kCmdRegisterQuery, true);
    clock.advanceUs(300);
    journal.bytesReceived(kReply, kCmdRegisterQuery);
    EXPECT_EQ(journal.at(0).monoUs, before);
    EXPECT_EQ(journal.at(1).rttUs, 1000);
}

TEST_F(JournalTest, ALateReplyKeepsItsTimeSinceTheRequest) {
    h.frm.comDoOnce_Click();
    clock.advanceUs(1'500'000);
    h.port.feed(kReply);
    // A second answer to the same request (a repeater, a module that answers twice).
    clock.advanceUs(20'000);
    h.port.feed(kReply);
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal.at(1).rttUs, 1'500'000);
    EXPECT_EQ(journal.at(2).rttUs, 1'520'000);
    EXPECT_EQ(journal.at(2).crc, FrameCrc::Good);
    EXPECT_NE(journal.at(2).line().find(" rx query 7 ok 1520000 - "), std::string::npos);
}

// An adapter that hears its own transmission: the request comes back before the reply.
TEST_F(JournalTest, TheEchoOfTheRequestIsAnEntryOfItsOwn) {
    h.frm.comDoOnce_Click();
    h.port.feed(kQuery);
    h.port.feed(kReply);
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal.at(1).kind, TrafficKind::Echo);
    EXPECT_EQ(journal.at(1).crc, FrameCrc::Good);
    EXPECT_EQ(journal.at(2).kind, TrafficKind::Received);
    EXPECT_EQ(journal.at(2).crc, FrameCrc::Good);
    EXPECT_NE(journal.at(1).line().find(" echo query 8 ok 0 - 01 03 00 00 00 01 84 0A\n"),
              std::string::npos)
        << journal.at(1).line();

    // A reply whose first pieces look like the start of the request is the reply all the same.
    journal.clear();
    journal.frameSent(kQuery, kCmdRegisterQuery, true);
    journal.bytesReceived(Bytes{0x01}, kCmdRegisterQuery);
    journal.bytesReceived(Bytes{0x03}, kCmdRegisterQuery);
    journal.bytesReceived(Bytes(kReply.begin() + 2, kReply.end()), kCmdRegisterQuery);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal.at(1).kind, TrafficKind::Received);
    EXPECT_EQ(journal.at(1).copyBytes(), kReply);
    EXPECT_EQ(journal.at(1).partCount(), 3u);
    EXPECT_EQ(journal.at(1).crc, FrameCrc::Good);
}

TEST_F(JournalTest, PortEventsAndBytesBeforeAnyCommand) {
    // After start-up every byte raises an event (threshold 1) and no command is pending: the
    // pieces make one entry until something else happens.
    h.port.feed({0x55});
    clock.advanceUs(100);
    h.port.feed({0xAA, 0x01});
    h.port.raiseEvent(comEventFrame);
    h.frm.comDoOnce_Click();
    h.port.raiseEvent(comEventDeviceGone);
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].substr(25), "5000000000 rx none 3 - - 1@0,2@100 55 AA 01\n");
    EXPECT_EQ(got[1].substr(25), "5000000100 frame none 0 - - - -\n");
    EXPECT_EQ(got[3].substr(25), "5000000100 gone query 0 - - - -\n");
    EXPECT_EQ(finals, got);
}

TEST_F(JournalTest, TheRingKeepsTheNewestEntriesAndCutsAFlood) {
    Journal small(10, &clock);
    h.frm.traffic = &small;
    for (int i = 0; i < 25; ++i) {
        h.frm.comDoOnce_Click();
        h.port.feed(kReply);
    }
    EXPECT_EQ(small.size(), 10u);
    EXPECT_EQ(small.firstSeq(), 40u);
    EXPECT_EQ(small.endSeq(), 50u);
    EXPECT_EQ(small.at(9).copyBytes(), kReply);
    EXPECT_EQ(small.at(0).kind, TrafficKind::Sent);
    EXPECT_FALSE(small.find(39).has_value());
    EXPECT_EQ(small.find(49)->copyBytes(), kReply);
    EXPECT_EQ(small.queriesSent(), 25u);

    // A flood: counted whole, kept in part; the ring's memory stays what it was.
    h.frm.comDoOnce_Click();
    const Bytes flood(100'000, 0x5A);
    h.port.feed(flood);
    const JournalEntry rx = small.at(small.size() - 1);
    EXPECT_EQ(rx.length, flood.size());
    EXPECT_LT(rx.kept(), flood.size());
    EXPECT_EQ(rx.kept(), 1024u) << "a quarter of the 4 KiB that ten entries get";
    const std::string line = rx.line();
    EXPECT_EQ(line.substr(line.size() - 10), "5A 5A ...\n") << line.substr(0, 80);
    EXPECT_NE(line.find(" rx query 100000 bad "), std::string::npos) << line.substr(0, 80);
    // Entries go once their bytes are needed: the flood and what fits beside it stay.
    for (int i = 0; i < 40; ++i) {
        h.frm.comDoOnce_Click();
        h.port.feed(kReply);
    }
    EXPECT_EQ(small.size(), 10u);
    for (std::size_t i = 0; i < small.size(); ++i) {
        const JournalEntry e = small.at(i);
        EXPECT_EQ(e.copyBytes(), i % 2 == 0 ? kQuery : kReply) << i;
    }

    small.clear();
    EXPECT_TRUE(small.empty());
    h.frm.comDoOnce_Click();
    EXPECT_EQ(small.at(0).seq, small.endSeq() - 1) << "numbering goes on after a clear";
}

TEST(JournalNames, CommandsAndReplyLengths) {
    EXPECT_EQ(CommandName(0), "none");
    EXPECT_EQ(CommandName(kCmdSearch), "search");
    EXPECT_EQ(CommandName(7), "7");
    // The read-back after the automatic writing reads serial numbers: its replies are 14 bytes.
    EXPECT_EQ(CommandName(kCmdReadBack), "read-back");
    EXPECT_EQ(ExpectedReplyLength(kCmdReadBack, Bytes{0x01, 0x23, 0x01, 0x05, 0x00, 0x08}), 14u);
    EXPECT_EQ(ExpectedReplyLength(kCmdRegisterQuery, kQuery), 7u);
    EXPECT_EQ(ExpectedReplyLength(kCmdAddress, Bytes{0xFA, 0x25, 0x02, 0, 0, 1}), 6u);
    EXPECT_EQ(ExpectedReplyLength(kCmdAddress, Bytes{0x01, 0x06, 0x0B, 0, 0, 2}), 8u);
    EXPECT_EQ(ExpectedReplyLength(7, kQuery), 0u);
}

}  // namespace
}  // namespace tq
