// The sensor commands while the cyclic polling runs, on the fake port: replies glued together
// are taken apart by the reply check, each going to what it answers; the polling's ticks are
// held while a reading or writing runs; the end names the positions without a valid answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Crc.h"
#include "link/HexText.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

const Bytes kSerial{0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A};

// The module's reply to a poll of 24 registers from address 1: 25.00 degrees, then -1.00
// (09 C4 FF 9C: the bytes that used to be listed as a serial number).
Bytes PollReply() {
    Bytes r{0x01, 0x03, 48};
    for (int i = 0; i < 12; ++i) r.insert(r.end(), {0x09, 0xC4, 0xFF, 0x9C});
    return WithCrc(r);
}

Bytes SerialReply(std::uint8_t position) {
    Bytes r{0x01, 0x23, 0x08};
    r.insert(r.end(), kSerial.begin(), kSerial.end());
    r.push_back(position);
    return WithCrc(r);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Cyclic polling of 24 registers every 200 ms from address 1.
void StartPolling(test::Harness& t) {
    t.load();
    ASSERT_TRUE(t.port.portOpen());
    t.frm.txtStationID.Text = "1";
    t.frm.txtDataLength.Text = "24";
    t.frm.txtTimerSet.Text = "200";
    t.frm.cmdOneM_Click();
    ASSERT_TRUE(t.frm.Timer2.running());
}

// A poll and the reading of position 4 in the same millisecond: both frames are out before
// either reply comes.
void PollThenRead(test::Harness& t) {
    t.frm.Timer2_Timer();
    t.frm.txtSensorid2.Text = "4";
    t.frm.cmdReadSensorID_Click();
    ASSERT_EQ(t.port.written.size(), 2u);
}

class Overlap : public ::testing::Test {
  protected:
    void SetUp() override { StartPolling(h); }
    test::Harness h;
};

TEST_F(Overlap, GluedRepliesGoEachToWhatTheyAnswer) {
    const Bytes pollRequest = WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x18});
    const Bytes readRequest = WithCrc({0x01, 0x23, 0x01, 0x04, 0x00, 0x08});
    struct Case {
        const char* what;
        Bytes line;         // the bytes on the line, in order
        std::size_t piece;  // how many arrive at a time (0: all at once)
    };
    const Case cases[] = {
        {"glued", Cat({PollReply(), SerialReply(4)}), 0},
        {"glued, in pieces of 5 bytes", Cat({PollReply(), SerialReply(4)}), 5},
        {"an adapter's echo of each request",
         Cat({pollRequest, PollReply(), readRequest, SerialReply(4)}), 0},
        {"noise before", Cat({Bytes{0x00, 0xFF, 0x13}, PollReply(), SerialReply(4)}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Harness t;
        StartPolling(t);
        PollThenRead(t);
        if (c.piece == 0) {
            t.port.feed(c.line);
        } else {
            for (std::size_t i = 0; i < c.line.size(); i += c.piece) {
                const std::size_t end = std::min(i + c.piece, c.line.size());
                t.port.feed(Bytes(c.line.begin() + static_cast<std::ptrdiff_t>(i),
                                  c.line.begin() + static_cast<std::ptrdiff_t>(end)));
            }
        }
        // The poll's values reach their boxes, the serial number its position.
        EXPECT_EQ(t.frm.txtValue[0].Text, "25.00");
        EXPECT_EQ(t.frm.txtValue[23].Text, "-1.00");
        EXPECT_EQ(t.frm.txtValue[23].ForeColor, kBlack);
        EXPECT_EQ(t.frm.TXTSN.Text, "04:   28 FF 4B 1D 00 00 80 7A\r\n");
        EXPECT_EQ(t.frm.SensorSn[4], "28 FF 4B 1D 00 00 80 7A");
        EXPECT_EQ(t.frm.lastReply, SerialReply(4));
        EXPECT_EQ(t.port.rThreshold(), 14);  // as the reading set it, once the reply is whole
    }
}

TEST_F(Overlap, AReplyThatAnswersNothingIsNeverListed) {
    // The poll's reply, then a reply to another position: neither is the serial number of
    // position 4. The window waits on for the reply to its request, and takes it once.
    PollThenRead(h);
    h.port.feed(Cat({PollReply(), SerialReply(5)}));
    EXPECT_EQ(h.frm.txtValue[0].Text, "25.00");
    EXPECT_EQ(h.frm.TXTSN.Text, "");
    h.port.feed(SerialReply(4));
    h.port.feed(SerialReply(4));
    EXPECT_EQ(h.frm.TXTSN.Text, "04:   28 FF 4B 1D 00 00 80 7A\r\n");
    EXPECT_EQ(h.frm.SensorSn[5], "");

    // A refusal of the module ends the wait the same way.
    h.frm.txtSensorid2.Text = "6";
    h.frm.cmdReadSensorID_Click();
    h.port.feed(Cat({WithCrc({0x01, 0xA3, 0x02}), SerialReply(6)}));
    EXPECT_EQ(h.frm.TXTSN.Text, "04:   28 FF 4B 1D 00 00 80 7A\r\n");
    EXPECT_EQ(h.frm.SensorSn[6], "");
}

TEST_F(Overlap, PollingIsHeldWhileAReadingOrWritingRuns) {
    // The automatic reading, from its click to its end.
    h.frm.cmdReadSNAll_Click();
    EXPECT_TRUE(h.frm.PollingHeldByRun());
    for (int tick = 0; tick < 3; ++tick) EXPECT_TRUE(h.frm.HoldPollTick());
    h.frm.Timer6.Interval = 0;
    EXPECT_FALSE(h.frm.HoldPollTick());

    // The automatic writing, until its last reply.
    h.frm.FileSn[1] = SerialText(kSerial);
    h.frm.ChennelNum = 1;
    h.frm.cmdWriteAllSn_Click();
    EXPECT_TRUE(h.frm.HoldPollTick());
    h.frm.Timer3_Timer();  // the last position goes out; the end waits for its reply
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_TRUE(h.frm.Timer3.running());
    EXPECT_TRUE(h.frm.HoldPollTick());
    Bytes confirmation{0x01, 0x22, 0x08};
    confirmation.insert(confirmation.end(), kSerial.begin(), kSerial.end());
    confirmation.push_back(0x01);
    h.port.feed(WithCrc(confirmation));
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{"操作结束"});
    EXPECT_FALSE(h.frm.Timer3.running());
    EXPECT_FALSE(h.frm.HoldPollTick());

    // A single identification holds the ticks until its reply, or for a second at most.
    h.frm.cmdAutoInput_Click();
    int held = 0;
    while (h.frm.HoldPollTick()) ++held;
    EXPECT_EQ(held, 5);  // 5 ticks of 200 ms
    h.frm.cmdAutoInput_Click();
    EXPECT_TRUE(h.frm.HoldPollTick());
    Bytes identified{0x01, 0x22, 0x08};
    identified.insert(identified.end(), kSerial.begin(), kSerial.end());
    h.port.feed(WithCrc(identified));
    EXPECT_FALSE(h.frm.HoldPollTick());
    EXPECT_NE(h.frm.TXTSN.Text.find("序列号为：28 FF 4B 1D 00 00 80 7A "), std::string::npos);
}

TEST_F(Overlap, TheEndOfAWritingNamesThePositionsNotConfirmed) {
    // Three entries; the module confirms 1, answers 2 with another serial number, and never
    // answers 3: the end comes one step after the last frame.
    h.frm.ChennelNum = 3;
    for (int k = 1; k <= 3; ++k) h.frm.FileSn[k] = SerialText(kSerial);
    h.frm.cmdWriteAllSn_Click();
    for (int k = 1; k <= 3; ++k) {
        h.frm.Timer3_Timer();
        Bytes r{0x01, 0x22, 0x08};
        r.insert(r.end(), kSerial.begin(), kSerial.end());
        if (k == 2) r[10] ^= 0x01;
        r.push_back(static_cast<std::uint8_t>(k));
        if (k != 3) h.port.feed(WithCrc(r));
    }
    EXPECT_TRUE(h.dialogs.boxes.empty());
    h.frm.Timer3_Timer();
    ASSERT_EQ(h.dialogs.boxes.size(), 1u);
    EXPECT_EQ(h.dialogs.boxes[0].text, "操作结束，以下位置未收到写入确认：2、3");
    EXPECT_EQ(h.dialogs.boxes[0].title, std::optional<std::string>("系统提示"));
    EXPECT_EQ(h.frm.Timer3.Interval, 0);
    EXPECT_EQ(h.port.written.size(), 3u);
    EXPECT_EQ(h.frm.TXTSN.Text, "成功将编号为:1的传感器序列号写为：28 FF 4B 1D 00 00 80 7A \r\n");
}

}  // namespace
}  // namespace tq
