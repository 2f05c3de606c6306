// The shared steps of sending a frame and the receive dispatcher, on the fake port.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "link/Crc.h"
#include "link/HexText.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

using Ops = std::vector<std::string>;

class Transmit : public ::testing::Test {
  protected:
    void SetUp() override {
        h.port.setPortOpen(true);
        h.port.setInputMode(1);
        h.port.setRThreshold(1);
        h.port.clearLog();
    }
    // The steps a command performs, with the register query's frame.
    void SendQuery() {
        FrmMain& f = h.frm;
        f.CmdState = kCmdRegisterQuery;
        f.txtState.Text.clear();
        f.CmdHex.clear();
        // Has to run before the frame goes out: it empties the input buffer and sets the threshold
        // to 0, as the log in StepsReachThePortInOrder shows, so the reply starts in an empty
        // buffer.
        f.PreparePortForReply();
        // 8 is the length of the whole frame and 5 the index of the last byte under the CRC, which
        // therefore lands in places 6 and 7 as 84 0A.
        const Bytes frame = f.BuildFrame({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 8, 5);
        f.CmdHex = CommandHexText(frame);
        // A reply with one register has 7 bytes: address, function, byte count, two for the value
        // and two for the CRC. The threshold is set before sending, so that the reply raises one
        // event when it is complete.
        h.port.setRThreshold(7);
        f.txtCommand.Text = f.CmdHex;
        f.SendIfOpen(frame);
    }
    test::Harness h;
};

TEST_F(Transmit, StepsReachThePortInOrder) {
    // With a threshold of 0 the fed bytes raise no event and stay in the buffer, which gives the
    // discard something to remove.
    h.port.setRThreshold(0);
    h.port.feed({0xEE, 0xEE});  // a stale byte pair from an earlier reply
    h.port.clearLog();
    SendQuery();
    EXPECT_EQ(h.port.log, (Ops{"InBufferCount=0", "InputLen=0", "InputMode=1", "RThreshold=0",
                               "RThreshold=7", "PortOpen?", "Output=01 03 00 00 00 01 84 0A"}));
    EXPECT_EQ(h.port.inBufferCount(), 0);  // the stale bytes are gone
    EXPECT_EQ(h.frm.txtCommand.Text, "01 03 00 00 00 01 84 0A ");
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgConnected);
    ASSERT_EQ(h.port.written.size(), 1u);
    EXPECT_EQ(h.port.written[0], (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
}

TEST_F(Transmit, ACommandOnAClosedPortSendsNothing) {
    h.port.setPortOpen(false);
    h.frm.txtState.Text = " 01 02";
    // PortOK is true while the port is closed: sending goes by the port itself and leaves this
    // flag as it was.
    h.frm.PortOK = true;
    SendQuery();
    EXPECT_EQ(h.frm.txtCommand.Text, "01 03 00 00 00 01 84 0A ");
    EXPECT_EQ(h.frm.txtState.Text, "");
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgNotConnected);
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_TRUE(h.frm.PortOK);
    EXPECT_EQ(h.frm.CmdState, kCmdRegisterQuery);
    EXPECT_TRUE(h.dialogs.boxes.empty());
}

TEST_F(Transmit, BuildFrameLeavesTheCrcInTheLastTwoPlaces) {
    const Bytes fourteen =
        h.frm.BuildFrame({0x01, 0x22, 0x0C, 0x01, 0x28, 1, 2, 3, 4, 5, 6, 7}, 14, 11);
    ASSERT_EQ(fourteen.size(), 14u);
    EXPECT_TRUE(HasValidCrc(fourteen));
    // The head fills places 0 to 11, so the CRC takes 12 and 13. BuildFrame also leaves its two
    // bytes in HiByte and LoByte, in sending order.
    EXPECT_EQ(fourteen[12], h.frm.HiByte);
    EXPECT_EQ(fourteen[13], h.frm.LoByte);

    // A CRC range beyond the frame: the frame stays zero-filled behind its head, no overrun.
    const Bytes shortFrame = h.frm.BuildFrame({0x01, 0x03, 0x00}, 4, 5);
    EXPECT_EQ(shortFrame, (Bytes{0x01, 0x03, 0x00, 0x00}));
}

TEST_F(Transmit, ReplyAfterTheCommandRaisesOneEventWithAllItsBytes) {
    SendQuery();
    h.port.clearLog();
    h.port.feed({0x01, 0x03, 0x02});
    EXPECT_EQ(h.frm.ErrNum, 0);  // 3 of 7 bytes
    h.port.feed({0x09, 0xC4, 0xBF, 0x87});
    // ErrNum goes up by one with an event even when the reply is good, so here it tells how often
    // the form was called.
    EXPECT_EQ(h.frm.ErrNum, 1);
    EXPECT_EQ(h.frm.lastReply, (Bytes{0x01, 0x03, 0x02, 0x09, 0xC4, 0xBF, 0x87}));
    // The reply is taken in one read and the buffer is emptied afterwards, so leftover bytes
    // cannot begin the next reply.
    EXPECT_EQ(h.port.operations(), (Ops{"Input", "InBufferCount=0"}));
}

// ---- The receive dispatcher --------------------------------------------------------------

class Dispatcher : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        h.port.setPortOpen(true);
        h.port.setInputMode(1);
        h.port.setRThreshold(7);
        h.frm.statusImage = StatusImage::imgNotConnected;
        h.frm.txtCommand.Text = "01 03 00 00 00 01 84 0A ";
    }
    test::Harness h;
};

// CmdState picks the decoding. Without one the general part still runs: the bytes are shown, the
// event counted, the image set and the buffer emptied.
TEST_P(Dispatcher, CodesWithoutADecodingShowTheBytesOnly) {
    h.frm.CmdState = static_cast<std::int16_t>(GetParam());
    const auto valuesBefore = h.frm.txtValue;
    h.port.feed({0x02, 0x03, 0x02, 0x09, 0xC4, 0xFB, 0x87});

    EXPECT_EQ(h.frm.txtState.Text, " 02 03 02 09 C4 FB 87");
    EXPECT_EQ(h.frm.txtState.Text.size(), 21u);
    EXPECT_EQ(h.frm.ErrNum, 1);
    EXPECT_EQ(h.frm.lblErrCounter.Caption, "1");
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgConnected);
    EXPECT_EQ(h.frm.CmdState, GetParam());
    EXPECT_EQ(h.frm.txtCommand.Text, "01 03 00 00 00 01 84 0A ");
    for (std::size_t i = 0; i < valuesBefore.size(); ++i) {
        EXPECT_EQ(h.frm.txtValue[i].Text, valuesBefore[i].Text);
        EXPECT_EQ(h.frm.txtValue[i].ForeColor, valuesBefore[i].ForeColor);
    }
    EXPECT_TRUE(h.frm.TXTSN.Text.empty());
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_EQ(h.port.inBufferCount(), 0);
}

// The codes include a negative one and 32767, the largest that fits the std::int16_t cast in the
// test; a larger one would change in the cast and fail the comparison with GetParam().
INSTANTIATE_TEST_SUITE_P(Codes, Dispatcher, ::testing::Values(0, 4, 7, 9, -1, 32767));

TEST(DispatcherEvents, OtherEventsOnlyCount) {
    test::Harness h;
    h.port.setPortOpen(true);
    h.port.setRThreshold(1);
    h.frm.txtState.Text = " 01";
    h.frm.statusImage = StatusImage::imgNotConnected;
    h.port.clearLog();
    for (int code : {comEventFrame, comEventOverrun, comEventBreak}) h.port.raiseEvent(code);
    EXPECT_EQ(h.frm.ErrNum, 3);
    EXPECT_EQ(h.frm.lblErrCounter.Caption, "3");
    EXPECT_EQ(h.frm.txtState.Text, " 01");
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgNotConnected);
    EXPECT_TRUE(h.port.operations().empty());  // no Input, no discard
}

TEST(DispatcherEvents, ErrNumStopsAtTheLargest32BitValue) {
    test::Harness h;
    h.port.setPortOpen(true);
    h.port.setRThreshold(1);
    // One below the limit: the first event reaches 2147483647 and the next two stay there, where a
    // plain increment would overflow a signed 32-bit integer.
    h.frm.SetErrNum(2147483646);
    h.port.feed({0x01});
    EXPECT_EQ(h.frm.ErrNum, 2147483647);
    h.port.feed({0x02});
    h.port.raiseEvent(comEventFrame);
    EXPECT_EQ(h.frm.ErrNum, 2147483647);
    EXPECT_EQ(h.frm.lblErrCounter.Caption, "2147483647");
    EXPECT_EQ(h.frm.txtState.Text, " 02");  // the rest of the event still runs
}

TEST(DispatcherEvents, TheRestOfALongReplyRaisesAFurtherEvent) {
    test::Harness h;
    h.port.setPortOpen(true);
    h.port.setRThreshold(3);
    h.port.feed({1, 2, 3});
    EXPECT_EQ(h.frm.txtState.Text, " 01 02 03");
    // Two bytes are below the threshold of 3 and wait in the buffer; the next one completes the
    // group, whose text replaces the first.
    h.port.feed({4, 5});
    EXPECT_EQ(h.frm.ErrNum, 1);
    h.port.feed({6});
    EXPECT_EQ(h.frm.ErrNum, 2);
    EXPECT_EQ(h.frm.txtState.Text, " 04 05 06");
}

// ---- What each decoding case hands on as values -------------------------------------------

// Each case leaves a record of what it found; the window's line is made from the same values.
// A reply its checks refuse, a code without a case and another kind of event leave none.
TEST(DecodedRecords, EachCaseHandsItsFindingsAsValues) {
    test::Harness h;
    h.port.setPortOpen(true);
    FrmMain& f = h.frm;
    f.txtStationID.Text = "1";
    f.MaxSensor = 24;
    const Bytes sn{0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A};
    // Puts a reply together as head, the 8 serial bytes and tail. The CRC comes last because it
    // covers all of them.
    auto withSn = [&](Bytes head, Bytes tail) {
        head.insert(head.end(), sn.begin(), sn.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return WithCrc(head);
    };

    f.txtStartID.Text = "12";
    f.txtDataLength.Text = "3";
    f.comDoOnce_Click();
    // The byte count 6 covers three registers in hundredths: 0x09C4 is 2500, hence 25.00; 0xFFFF
    // is the error mark and not -0.01; 0xFF9C is -100 as a signed 16-bit number, hence -1.00.
    h.port.feed(WithCrc({0x01, 0x03, 0x06, 0x09, 0xC4, 0xFF, 0xFF, 0xFF, 0x9C}));
    // The pointer reaches into f.lastDecoded, so it is good just until the next feed replaces the
    // record; the same goes for id, read and written below.
    const auto* values = std::get_if<RegisterValues>(&f.lastDecoded);
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(values->values.size(), 3u);
    EXPECT_EQ(values->values[0].box, 22);
    EXPECT_EQ(values->values[0].text, "25.00");
    EXPECT_TRUE(values->values[1].error());
    EXPECT_EQ(values->values[1].text, "0");
    EXPECT_EQ(values->values[2].box, 24);  // beyond the last box: shown nowhere
    EXPECT_EQ(values->values[2].text, "-1.00");

    f.txtSensorReadID.Text = "5";
    f.txtObjSensorid.Text = "01";
    f.cmdAutoInput_Click();
    // This reply carries no position, so the "5" in the record comes from txtSensorReadID, as
    // text.
    h.port.feed(withSn({0x01, 0x22, 0x08}, {}));
    const auto* id = std::get_if<Identification>(&f.lastDecoded);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->position, "5");
    EXPECT_EQ(id->serial, sn);
    EXPECT_EQ(f.TXTSN.Text, IdentificationLine(*id) + "\r\n");

    f.txtDataLength.Text = "24";
    f.txtSensorid2.Text = "7";
    f.cmdReadSensorID_Click();
    // Here the position follows the serial number in the reply and arrives as the number 7, which
    // is also the index where SensorSn keeps the serial number.
    h.port.feed(withSn({0x01, 0x23, 0x08}, {0x07}));
    const auto* read = std::get_if<SerialNumberRead>(&f.lastDecoded);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->position, 7);
    EXPECT_EQ(read->serial, sn);
    EXPECT_TRUE(read->kept);
    EXPECT_EQ(f.SensorSn[7], SerialText(read->serial));
    EXPECT_NE(f.TXTSN.Text.find(SerialNumberLine(*read) + "\r\n"), std::string::npos);

    f.FileSn[1] = SerialText(sn);
    f.ChennelNum = 1;
    f.cmdFirst_Click();
    // The head is the same 01 22 08 as for the identification above, yet the record is a
    // WriteConfirmed: the function byte alone does not choose the case.
    h.port.feed(withSn({0x01, 0x22, 0x08}, {0x01}));
    const auto* written = std::get_if<WriteConfirmed>(&f.lastDecoded);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->position, "1");
    EXPECT_EQ(written->serial, sn);
    EXPECT_NE(f.TXTSN.Text.find(WriteConfirmedLine(*written) + "\r\n"), std::string::npos);

    f.cmdAutoSearch_Click();
    h.port.feed({0x01, 0x25, 0x01, 0x0C, 0x00, 0x00});
    ASSERT_TRUE(std::holds_alternative<SensorCount>(f.lastDecoded));
    EXPECT_EQ(std::get<SensorCount>(f.lastDecoded).count, 12);

    f.cmdReadAdd_Click();
    // The reply comes from address 7 while txtStationID holds 1, and this case takes it: the
    // address is what is being asked for.
    h.port.feed({0x07, 0x25, 0x01, 0x07, 0x00, 0x00});
    ASSERT_TRUE(std::holds_alternative<AddressRead>(f.lastDecoded));
    EXPECT_EQ(std::get<AddressRead>(f.lastDecoded).address, 7);

    // Refused by their case, no case, another event: no record.
    const std::vector<std::pair<const char*, std::function<void()>>> nothing = {
        {"damaged register reply",
         [&] {
             f.txtDataLength.Text = "1";
             f.comDoOnce_Click();
             h.port.feed({0x01, 0x03, 0x02, 0x09, 0xC4, 0x00, 0x00});
         }},
        {"no family byte 28",
         [&] {
             f.cmdFirst_Click();
             // The CRC is valid here, so it is not the CRC check that refuses this reply.
             h.port.feed(WithCrc({0x01, 0x22, 0x08, 0x27, 1, 2, 3, 4, 5, 6, 7, 0x01}));
         }},
        {"no case",
         [&] {
             f.CmdState = 4;
             h.port.setRThreshold(1);
             h.port.feed({0x01});
         }},
    };
    for (const auto& [what, run] : nothing) {
        SCOPED_TRACE(what);
        // A record is put in first, so that monostate shows the event cleared it and not that
        // there was none before.
        f.lastDecoded = SensorCount{1};
        run();
        EXPECT_TRUE(std::holds_alternative<std::monostate>(f.lastDecoded));
    }
}

}  // namespace
}  // namespace tq
