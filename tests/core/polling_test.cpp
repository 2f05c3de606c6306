// Register query, temperature display and cyclic polling on the fake port.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/Crc.h"
#include "link/HexText.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

// These texts are compared character for character with what the form shows, so a change of
// wording or punctuation in the form has to be made here as well.
const char* const kStationFormat = "你输入的设备地址格式有误!";
const char* const kFunctionFormat = "你输入的功能码格式有误!";
const char* const kLengthFormat = "你输入的数据长度格式有误!";
const char* const kStartFormat = "你输入的起始地址格式有误!";
// Answers a count that is a number but lies outside 1 to 24; text that is no number gets
// kLengthFormat instead.
const char* const kLengthRange = "你输入的数据长度格式有误,正确的值应该为1-24!";
const char* const kPortNotOpen = "打开串口出错，请确定串口是否已被占用";
// Shown for an interval that is no number at all; a number outside the accepted range gets
// kInterval50.
const char* const kInterval100 = "你输入的定时时长格式有误，应该为数字，值范围为100-60000!";
const char* const kInterval50 = "你输入的定时时长格式有误，应该为数字，值范围为50-60000!";

// A function 3 reply of the given address carrying the registers, with its CRC.
Bytes ReadReply(const std::vector<std::uint16_t>& regs, std::uint8_t address = 1,
                std::uint8_t function = 3) {
    // The third byte counts data bytes, not registers: 24 registers give 48. The cast holds up to
    // 127 registers, far above what these tests build.
    Bytes r{address, function, static_cast<std::uint8_t>(2 * regs.size())};
    for (auto v : regs) {
        // High byte first: 2500 is 0x09C4 and goes out as 09 C4.
        r.push_back(static_cast<std::uint8_t>(v >> 8));
        r.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return WithCrc(std::move(r));
}

// Each test gets its own freshly loaded form and port. Rows looped over inside one test share
// them, so those loops first put back whatever the row before may have changed.
class Polling : public ::testing::Test {
  protected:
    void SetUp() override {
        h.load();  // COM4 open, PortOK true, txtStationID "1"
        // Loading the form already works on the port; without this, the checks of the log would
        // also see the operations of the startup.
        h.port.clearLog();
    }
    // Fills the boxes with raw text and sends nothing, so that texts the form must refuse can be
    // entered too.
    void SetFields(const char* station, const char* function, const char* start,
                   const char* count) {
        h.frm.txtStationID.Text = station;
        h.frm.txtFunID.Text = function;
        h.frm.txtStartID.Text = start;
        h.frm.txtDataLength.Text = count;
    }
    // Sends a query for `count` registers from start 0 and clears what it left behind.
    void Query(int count) {
        // Emptied first, so that the check for exactly one frame holds however many queries the
        // test has already sent. A failed ASSERT leaves only this helper, and the calling test
        // goes on.
        h.port.written.clear();
        SetFields("1", "3", "0", std::to_string(count).c_str());
        h.frm.comDoOnce_Click();
        ASSERT_EQ(h.port.written.size(), 1u);
    }
    // Collects the texts of the boxes in index order, so that one comparison also catches a value
    // landing in a box that should have stayed untouched.
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& b : h.frm.txtValue) t.push_back(b.Text);
        return t;
    }
    test::Harness h;
};

TEST_F(Polling, StartupFieldsSendReadOfOneRegister) {
    // An old text and the observation view are put in place first; otherwise the emptied txtState
    // and the return to the value boxes would prove nothing.
    h.frm.txtState.Text = "old";
    h.frm.ShowObservationText();
    h.frm.comDoOnce_Click();

    // The port is asked before anything is prepared or built.
    ASSERT_FALSE(h.port.log.empty());
    EXPECT_EQ(h.port.log.front(), "PortOpen?");
    // operations() leaves out questions such as PortOpen?, so only changes and output are
    // compared, in their order. The threshold of 7 has to stand before Output, because the reply
    // may follow the request at once.
    EXPECT_EQ(
        h.port.operations(),
        (std::vector<std::string>{"InBufferCount=0", "InputLen=0", "InputMode=1", "RThreshold=0",
                                  "RThreshold=7", "Output=01 03 00 00 00 01 84 0A"}));
    // The command box keeps a blank after the last byte, which the port's log does not have.
    EXPECT_EQ(h.frm.txtCommand.Text, "01 03 00 00 00 01 84 0A ");
    EXPECT_EQ(h.frm.CmdHex, h.frm.txtCommand.Text);
    // A reply takes 5 bytes (address, function, byte count, two of CRC) plus 2 for each register:
    // 7 for one register, 53 for 24. The receive threshold gets the same number, so the event
    // comes once the reply is whole.
    EXPECT_EQ(h.frm.RecLen, 7);
    EXPECT_EQ(h.port.rThreshold(), 7);
    EXPECT_EQ(h.frm.CmdState, kCmdRegisterQuery);
    EXPECT_EQ(h.frm.txtState.Text, "");
    EXPECT_EQ(h.frm.statusImage, StatusImage::ImgYellow);
    EXPECT_TRUE(h.frm.PictureShow.Visible);
    EXPECT_FALSE(h.frm.TXTSN.Visible);
    // Red marks a box not refreshed since the query went out; a decoded value turns its box black.
    for (const auto& box : h.frm.txtValue) EXPECT_EQ(box.ForeColor, kRed);
    EXPECT_TRUE(h.dialogs.boxes.empty());

    // The reply fills element 0 and brings imgConnected to the front.
    h.port.feed({0x01, 0x03, 0x02, 0x09, 0xC4, 0xBF, 0x87});
    EXPECT_EQ(h.frm.txtValue[0].Text, "25.00");
    EXPECT_EQ(h.frm.txtValue[0].ForeColor, kBlack);
    for (int i = 1; i < kSensorCount; ++i) {
        EXPECT_EQ(h.frm.txtValue[i].Text, "0") << i;
        EXPECT_EQ(h.frm.txtValue[i].ForeColor, kRed) << i;
    }
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgConnected);
    EXPECT_EQ(h.frm.ErrNum, 1);  // the receive event itself
}

// One row of texts as typed, with the frame they must give. The head leaves out the CRC, which is
// checked separately, and recLen is 5 + 2 * count.
struct FrameCase {
    const char *station, *function, *start, *count;
    Bytes head;  // bytes 0..5
    int recLen;
};

// The fields do not round alike: address, start and count go down to the next whole number, while
// the function code goes to the nearest, halves to the even one. So 2.5 gives 2 and 3.5 gives 4,
// but a count of 2.9 gives 2 and a reply length of 5 + 4 = 9.
TEST_F(Polling, FieldsGoIntoTheirBytesWithTheirRounding) {
    const std::vector<FrameCase> cases = {
        {"1", "3", "0", "24", {1, 3, 0, 0, 0, 24}, 53},
        {"1", "3", "2.7", "1", {1, 3, 0, 2, 0, 1}, 7},  // start rounded down
        {"1", "3.5", "0", "1", {1, 4, 0, 0, 0, 1}, 7},  // function: half to even
        {"1", "2.5", "0", "1", {1, 2, 0, 0, 0, 1}, 7},
        {"1", "2.7", "0", "1", {1, 3, 0, 0, 0, 1}, 7},
        {"1.9", "3", "0", "2.9", {1, 3, 0, 0, 0, 2}, 9},  // address and count rounded down
        {" 255 ", "255", "255", "1", {255, 255, 0, 255, 0, 1}, 7},
        {"0", "-0.5", "0", "1", {0, 0, 0, 0, 0, 1}, 7},  // -0.5 rounds to 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.station) + "," + c.function + "," + c.start + "," + c.count);
        h.port.written.clear();
        SetFields(c.station, c.function, c.start, c.count);
        h.frm.comDoOnce_Click();
        ASSERT_EQ(h.port.written.size(), 1u);
        const Bytes& f = h.port.written[0];
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), c.head);
        EXPECT_TRUE(HasValidCrc(f));
        EXPECT_EQ(h.frm.RecLen, c.recLen);
        EXPECT_EQ(h.port.rThreshold(), c.recLen);
        EXPECT_TRUE(h.dialogs.boxes.empty());
    }
}

// One row of texts with the single message expected. Where several fields are bad, the message
// shows which check comes first.
struct RefusalCase {
    const char *station, *function, *start, *count;
    const char* message;
};

// The rows fix the order of the checks: the address before the count, the count's format before
// the start, and the count's range after the start's format. Swapping two of them changes the
// message in the rows with two bad fields.
TEST_F(Polling, RefusedFieldsShowOneMessageAndChangeNothing) {
    const std::vector<RefusalCase> cases = {
        {"1", "3", "0", "25", kLengthRange},
        {"1", "3", "0", "0", kLengthRange},
        {"1", "3", "0", "-1", kLengthRange},
        {"1", "3", "0", "0.9", kLengthRange},
        {"1", "3", "0", "", kLengthFormat},
        {"1", "3", "0", "abc", kLengthFormat},
        {"x", "3", "0", "abc", kStationFormat},  // the checks stop at the first failure
        {"1", "3h", "0", "1", kFunctionFormat},
        {"1", "3", "1e1", "1", kStartFormat},
        {"1", "3", "x", "abc", kLengthFormat},  // count is checked before start
        {"1", "3", "x", "25", kStartFormat},    // numeric checks before the count range
        // Values that do not fit their byte.
        {"256", "3", "0", "1", kStationFormat},
        {"-0.5", "3", "0", "1", kStationFormat},
        {"1", "255.5", "0", "1", kFunctionFormat},  // rounds to 256
        {"1", "-0.6", "0", "1", kFunctionFormat},   // rounds to -1
        {"1", "3", "-0.5", "1", kStartFormat},      // rounds down to -1
        {"1", "3", "256", "1", kStartFormat},
        {"1", "3", "99999999999999999999999", "1", kStartFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.station) + "," + c.function + "," + c.start + "," + c.count);
        // The form is shared by the rows, so the boxes and the log of the row before must go
        // before this one is judged.
        h.dialogs.boxes.clear();
        h.port.clearLog();
        // From here on the form gets values that an accepted query would replace; whatever still
        // holds them after the click was not touched by the refused one.
        h.frm.ShowObservationText();
        h.frm.txtState.Text = "state";
        h.frm.txtCommand.Text = "command";
        h.frm.CmdHex = "hex";
        h.frm.CmdState = kCmdAddress;
        h.frm.statusImage = StatusImage::imgConnected;
        h.frm.SetAllValueColors(kBlack);
        SetFields(c.station, c.function, c.start, c.count);

        h.frm.comDoOnce_Click();

        ASSERT_EQ(h.dialogs.boxes.size(), 1u);
        EXPECT_EQ(h.dialogs.boxes[0].text, c.message);
        EXPECT_EQ(h.dialogs.boxes[0].buttons, MsgButtons::Ok);
        EXPECT_EQ(h.dialogs.boxes[0].icon, MsgIcon::None);
        EXPECT_FALSE(h.dialogs.boxes[0].title.has_value());
        EXPECT_TRUE(h.port.log.empty());  // the port is not even asked
        EXPECT_TRUE(h.port.written.empty());
        // Two things do change in spite of the refusal: the value boxes come back into view and
        // CmdHex is emptied.
        EXPECT_TRUE(h.frm.PictureShow.Visible);
        EXPECT_FALSE(h.frm.TXTSN.Visible);
        EXPECT_EQ(h.frm.CmdHex, "");
        EXPECT_EQ(h.frm.txtState.Text, "state");
        EXPECT_EQ(h.frm.txtCommand.Text, "command");
        EXPECT_EQ(h.frm.CmdState, kCmdAddress);
        EXPECT_EQ(h.frm.statusImage, StatusImage::imgConnected);
        for (const auto& box : h.frm.txtValue) EXPECT_EQ(box.ForeColor, kBlack);
    }
}

// The fields are valid here, so the query gets as far as asking the port. That separates this case
// from a refused field, after which txtState and the colours stay as they were.
TEST_F(Polling, ClosedPortIsReportedAndNothingIsSent) {
    h.port.setPortOpen(false);
    h.port.clearLog();
    h.frm.txtState.Text = "state";
    h.frm.txtCommand.Text = "command";
    h.frm.comDoOnce_Click();

    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kPortNotOpen});
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgNotConnected);
    // The cleared flag matters beyond this click: while it is false, the ticks of the cyclic
    // polling send nothing and show no further message.
    EXPECT_FALSE(h.frm.PortOK);
    EXPECT_TRUE(h.port.operations().empty());
    EXPECT_TRUE(h.port.written.empty());
    // The old reply text is gone and the boxes are red, but the command text and CmdState are
    // untouched, since no frame was built.
    EXPECT_EQ(h.frm.txtState.Text, "");
    EXPECT_EQ(h.frm.txtCommand.Text, "command");
    EXPECT_NE(h.frm.CmdState, kCmdRegisterQuery);
    for (const auto& box : h.frm.txtValue) EXPECT_EQ(box.ForeColor, kRed);
}

// A register holds hundredths of a degree. Up to 0x4E20 (20000, "200.00") it is read as positive;
// above that 65536 is taken off, so 0x4E21 gives 20001 - 65536 = -45535, "-455.35". 0xFFFF is the
// error mark and shows as "0" instead of "-0.01".
TEST_F(Polling, ValueClassesAndTheirFormat) {
    const std::vector<std::pair<std::uint16_t, std::string>> cases = {
        {0x09C4, "25.00"},  {5, "0.05"},         {0, "0.00"},
        {0x4E20, "200.00"}, {0x4E21, "-455.35"}, {0xFF9C, "-1.00"},
        {0xFFFE, "-0.02"},  {1234, "12.34"},     {0xFFFF, "0"},
    };
    std::vector<std::uint16_t> regs;
    for (const auto& c : cases) regs.push_back(c.first);
    Query(static_cast<int>(regs.size()));
    h.port.feed(ReadReply(regs));

    for (std::size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(h.frm.txtValue[k].Text, cases[k].second) << std::hex << cases[k].first;
        EXPECT_EQ(h.frm.txtValue[k].ForeColor, kBlack) << k;
    }
    // The first box after the nine values was not part of the reply and must still be red.
    EXPECT_EQ(h.frm.txtValue[cases.size()].ForeColor, kRed);
}

TEST_F(Polling, ErrorMarkCountsOneErrorBesideTheEvent) {
    Query(4);
    h.frm.SetErrNum(10);
    // Starting from 10, the receive event adds one and the mark in the fourth register another:
    // 12. The marked box turns black like the rest, because its register did arrive.
    h.port.feed(ReadReply({100, 200, 300, 0xFFFF}));
    EXPECT_EQ(h.frm.txtValue[3].Text, "0");
    EXPECT_EQ(h.frm.txtValue[3].ForeColor, kBlack);
    EXPECT_EQ(h.frm.ErrNum, 12);
    EXPECT_EQ(h.frm.lblErrCounter.Caption, "12");

    // Error marks that fall beyond the last box, or before the first, still count.
    for (const char* start : {"12", "-1"}) {
        SCOPED_TRACE(start);
        // The query goes out with start 0, and only then is the start box changed: a query with
        // "-1" in it would be refused. With "12" the values aim at boxes 22 to 25, with "-1" at -4
        // to -1. Three marks and the event make 4 both times.
        Query(4);
        h.frm.txtStartID.Text = start;
        h.frm.SetErrNum(0);
        h.port.feed(ReadReply({0xFFFF, 200, 0xFFFF, 0xFFFF}));
        EXPECT_EQ(h.frm.ErrNum, 4);
    }
    for (const auto& box : h.frm.txtValue) EXPECT_EQ(box.ForeColor, kRed);  // -1: none shown
}

// elements needs one entry for each of the count values, because the loops below read it by value
// index.
struct IndexCase {
    const char* start;  // txtStartID when the reply is decoded
    int count;
    std::vector<int> elements;  // element of value k, -1: dropped
};

// The first box is 2 * (start - 1), with the start rounded down: 2 gives box 2, 12 gives 22, and
// -1 gives -4, so that its fifth value lands in box 0. A start of 0, one past the last box such as
// 13, and text that is no number all begin at box 0.
TEST_F(Polling, FirstDisplayIndexFollowsStartBoxAtDecodeTime) {
    const std::vector<IndexCase> cases = {
        {"0", 2, {0, 1}},
        {"1", 1, {0}},
        {"2", 3, {2, 3, 4}},
        {"2.9", 1, {2}},
        {"12", 4, {22, 23, -1, -1}},  // runs past 23: dropped, never wrapped to 0
        {"13", 2, {0, 1}},
        {"-1", 5, {-1, -1, -1, -1, 0}},
        {"-1000000000000000000", 2, {-1, -1}},
        {"abc", 2, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // Each row begins with "0" in the boxes, so that a text left by the row before is not
        // taken for one of its own.
        for (auto& box : h.frm.txtValue) box.Text = "0";
        Query(c.count);
        h.frm.txtStartID.Text = c.start;
        std::vector<std::uint16_t> regs;
        // The values are 100, 200 and so on, shown as "1.00", "2.00": each text tells which
        // register it came from, so a shifted or swapped value is noticed.
        for (int k = 0; k < c.count; ++k) regs.push_back(static_cast<std::uint16_t>(100 * (k + 1)));
        h.port.feed(ReadReply(regs));

        std::vector<std::string> expected(kSensorCount, "0");
        for (int k = 0; k < c.count; ++k) {
            if (c.elements[k] >= 0) expected[c.elements[k]] = std::to_string(k + 1) + ".00";
        }
        EXPECT_EQ(Texts(), expected);
        for (int i = 0; i < kSensorCount; ++i) {
            // An expected "0" stands for an untouched box here. This works only because no
            // register in this test is 0.
            EXPECT_EQ(h.frm.txtValue[i].ForeColor, expected[i] == "0" ? kRed : kBlack) << i;
        }
    }
}

TEST_F(Polling, DamagedReplyRefreshesNoBoxAndCountsOneError) {
    Query(3);
    h.frm.SetErrNum(0);
    Bytes r = ReadReply({2500, 2600, 2700});
    // Only the last CRC byte is changed. The three values themselves are intact, and still none of
    // them may be shown.
    r[r.size() - 1] ^= 0x01;
    h.port.feed(r);
    for (const auto& box : h.frm.txtValue) {
        EXPECT_EQ(box.Text, "0");
        EXPECT_EQ(box.ForeColor, kRed);
    }
    EXPECT_EQ(h.frm.ErrNum, 2);  // the event and the damaged frame
    EXPECT_EQ(h.frm.lblErrCounter.Caption, "2");
    // The raw bytes are shown although the frame is rejected, and the image still says connected:
    // something did answer.
    EXPECT_EQ(h.frm.txtState.Text, ReplyHexText(r));
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgConnected);

    // A damaged data byte as well: an error mark in it is not counted.
    Query(1);
    h.frm.SetErrNum(0);
    r = ReadReply({0xFFFF});
    r[4] = 0xFE;
    h.port.feed(r);
    EXPECT_EQ(h.frm.txtValue[0].ForeColor, kRed);
    EXPECT_EQ(h.frm.ErrNum, 2);
}

TEST_F(Polling, ReplyIsJudgedOnItsExpectedLength) {
    // Another address and function code are decoded; bytes after the frame are ignored.
    Query(2);
    Bytes r = ReadReply({2500, 0xFF9C}, 9, 4);
    // The query expects 5 + 2 * 2 = 9 bytes and 11 arrive. The CRC is checked over the first 9;
    // taken over all 11 it would not match.
    r.push_back(0xFF);
    r.push_back(0xFF);
    h.port.feed(r);
    EXPECT_EQ(h.frm.txtValue[0].Text, "25.00");
    EXPECT_EQ(h.frm.txtValue[1].Text, "-1.00");
    EXPECT_EQ(h.frm.ErrNum, 1);

    // A fragment (the threshold was lowered by a port selection while the query was
    // pending) is not decoded and read no further than it reaches.
    Query(2);
    h.frm.OpenOnComm();  // threshold 1
    h.frm.SetErrNum(0);
    // The byte count promises four data bytes but only one is there. With the threshold at 1 the
    // event comes all the same, so the decoder must compare the length with RecLen before it reads
    // a register.
    h.port.feed({0x01, 0x03, 0x04, 0x09});
    EXPECT_EQ(h.frm.txtState.Text, " 01 03 04 09");
    EXPECT_EQ(h.frm.ErrNum, 1);  // the event only: there is no frame to judge
    EXPECT_EQ(h.frm.txtValue[0].ForeColor, kRed);
    EXPECT_EQ(h.frm.txtValue[1].ForeColor, kRed);
}

// A row has either an interval or a message: the message is looked at only when interval is empty.
struct IntervalCase {
    const char* text;
    std::optional<int> interval;  // nullopt: refused
    const char* message;
};

// The limits act on the number rounded down: 49.9 counts as 49 and is refused, 60000.7 counts as
// 60000 and passes. The timer then gets the nearest whole number, halves going to the even one:
// 50.5 gives 50, 51.5 gives 52 and 60000.7 gives 60001.
TEST_F(Polling, CyclicStartChecksIntervalAfterResettingCounts) {
    const std::vector<IntervalCase> cases = {
        {"1000", 1000, nullptr},
        {"50", 50, nullptr},
        {"50.5", 50, nullptr},
        {"60000", 60000, nullptr},
        {"60000.7", 60001, nullptr},
        {"60000.5", 60000, nullptr},
        {"51.5", 52, nullptr},
        {"49", std::nullopt, kInterval50},
        {"49.9", std::nullopt, kInterval50},
        {"60001", std::nullopt, kInterval50},
        {"-100", std::nullopt, kInterval50},
        {"abc", std::nullopt, kInterval100},
        {"", std::nullopt, kInterval100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        h.dialogs.boxes.clear();
        h.frm.lblCounter.Caption = "7";
        h.frm.SetErrNum(9);
        h.frm.ShowObservationText();
        // A stopped timer with an interval that no row uses shows that a refused text neither
        // starts the timer nor changes its interval.
        h.frm.Timer2 = Timer{300, false};
        h.frm.txtTimerSet.Text = c.text;

        h.frm.cmdOneM_Click();

        // Both counts go back to 1, not 0, and they do so even when the interval is then refused.
        EXPECT_EQ(h.frm.lblCounter.Caption, "1");
        EXPECT_EQ(h.frm.ErrNum, 1);
        EXPECT_EQ(h.frm.lblErrCounter.Caption, "1");
        EXPECT_TRUE(h.frm.PictureShow.Visible);
        EXPECT_FALSE(h.frm.TXTSN.Visible);
        EXPECT_TRUE(h.port.written.empty());  // the first query comes with the first tick
        if (c.interval) {
            EXPECT_TRUE(h.dialogs.boxes.empty());
            EXPECT_EQ(h.frm.Timer2.Interval, *c.interval);
            EXPECT_TRUE(h.frm.Timer2.Enabled);
        } else {
            EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{c.message});
            EXPECT_EQ(h.frm.Timer2.Interval, 300);
            EXPECT_FALSE(h.frm.Timer2.Enabled);
        }
    }
}

TEST_F(Polling, TicksCountAndQueryAndReplyFillsBoxes) {
    // The fake module answers with as many registers as the request's low count byte asks for,
    // each 21.00 degrees, and repeats the request's address and function.
    h.port.responder = [](const Bytes& f) {
        std::vector<std::uint16_t> regs(f[5], 2100);
        return ReadReply(regs, f[0], f[1]);
    };
    h.frm.txtDataLength.Text = "24";
    h.frm.cmdOneM_Click();
    for (int tick = 1; tick <= 3; ++tick) {
        h.frm.Timer2_Timer();
        // The reply is delivered only here, which lets the last part of this test stop the polling
        // between a request and its reply.
        h.port.flush();
        // The start has set the counter to 1, so after tick n it shows n + 1.
        EXPECT_EQ(h.frm.lblCounter.Caption, std::to_string(tick + 1));
        EXPECT_EQ(h.port.written.size(), static_cast<std::size_t>(tick));
        EXPECT_EQ(h.frm.ErrNum, 1 + tick);  // one receive event per reply
    }
    for (const auto& box : h.frm.txtValue) {
        EXPECT_EQ(box.Text, "21.00");
        EXPECT_EQ(box.ForeColor, kBlack);
    }

    // Stopping leaves the counts, and a reply under way is still decoded.
    h.frm.Timer2_Timer();
    h.frm.ShowObservationText();
    h.frm.cmdStopOnce_Click();
    EXPECT_FALSE(h.frm.Timer2.Enabled);
    EXPECT_TRUE(h.frm.PictureShow.Visible);
    EXPECT_FALSE(h.frm.TXTSN.Visible);
    EXPECT_EQ(h.frm.lblCounter.Caption, "5");
    h.port.flush();
    for (const auto& box : h.frm.txtValue) EXPECT_EQ(box.ForeColor, kBlack);
    EXPECT_EQ(h.frm.ErrNum, 5);
}

// The count is kept only as the label's text. One that has reached 65536 is put back to 0 before
// the tick adds its own, so 65536 and 70000 both lead to 1; text that is no number counts as 0.
TEST_F(Polling, PollCountWrapsAfter65536) {
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"65535", "65536"}, {"65536", "1"}, {"70000", "1"}, {"abc", "1"}, {"", "1"}, {"12", "13"},
    };
    for (const auto& [before, after] : steps) {
        SCOPED_TRACE(before);
        h.port.written.clear();
        h.frm.lblCounter.Caption = before;
        h.frm.Timer2_Timer();
        EXPECT_EQ(h.frm.lblCounter.Caption, after);
        EXPECT_EQ(h.port.written.size(), 1u);
    }
}

TEST_F(Polling, TickWithoutPortOkSendsAndCountsNothing) {
    h.frm.cmdOneM_Click();
    h.frm.PortOK = false;
    // An empty count box shows that a tick repairs the box before it looks at PortOK.
    h.frm.txtDataLength.Text = "";
    for (int i = 0; i < 3; ++i) h.frm.Timer2_Timer();
    EXPECT_EQ(h.frm.lblCounter.Caption, "1");
    EXPECT_EQ(h.frm.txtDataLength.Text, "1");  // repaired all the same
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_TRUE(h.dialogs.boxes.empty());

    // The limit is applied even by a tick that does not count: 65537 falls to 0 and, with PortOK
    // false, nothing is added.
    h.frm.lblCounter.Caption = "65537";
    h.frm.Timer2_Timer();
    EXPECT_EQ(h.frm.lblCounter.Caption, "0");

    // The port set up anew: polling resumes by itself.
    h.frm.PortOK = true;
    h.frm.Timer2_Timer();
    EXPECT_EQ(h.frm.lblCounter.Caption, "1");
    EXPECT_EQ(h.port.written.size(), 1u);
}

TEST_F(Polling, FailingChecksDoNotStopPolling) {
    h.frm.cmdOneM_Click();
    // An emptied count box is put back to one register before the query's checks.
    h.frm.txtDataLength.Text = " ";
    h.frm.Timer2_Timer();
    ASSERT_EQ(h.port.written.size(), 1u);
    // Byte 5 is the low byte of the register count, here the 1 that replaced the blank text.
    EXPECT_EQ(h.port.written[0][5], 1);

    // A bad address: its message at every tick, the tick counted, the timer left running.
    h.frm.txtStationID.Text = "x";
    h.frm.Timer2_Timer();
    h.frm.Timer2_Timer();
    EXPECT_EQ(h.dialogs.texts(), (std::vector<std::string>{kStationFormat, kStationFormat}));
    // The start gives 1, the tick with the blank count box makes it 2, and the two refused ticks
    // make it 4.
    EXPECT_EQ(h.frm.lblCounter.Caption, "4");
    EXPECT_TRUE(h.frm.Timer2.running());
    EXPECT_EQ(h.port.written.size(), 1u);

    // A closed port: one message, then the ticks send nothing until the port is set up.
    h.frm.txtStationID.Text = "1";
    h.dialogs.boxes.clear();
    h.port.setPortOpen(false);
    // The first tick still finds PortOK true: it counts (4 to 5), meets the closed port, shows the
    // message and clears the flag. The other two stop at the flag, so they neither count nor show
    // a message.
    for (int i = 0; i < 3; ++i) h.frm.Timer2_Timer();
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kPortNotOpen});
    EXPECT_EQ(h.frm.lblCounter.Caption, "5");
    EXPECT_TRUE(h.frm.Timer2.running());
}

}  // namespace
}  // namespace tq
