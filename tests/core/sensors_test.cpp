// Sensor identification, serial-number reading and sensor search on the fake port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Crc.h"
#include "link/HexText.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

// Drives the form's sensor commands and its reading timer against a fake serial port, checking the
// bytes sent, the text boxes, the message boxes and how replies are listed. A click builds a
// frame, shows it as hex text and sets the receive threshold; the test then feeds a reply itself,
// or lets a responder queue one for flush(). The form works from its own text boxes and the
// command last given, so the order of clicks, box edits and replies within a test matters. Table
// tests build a new harness for each case, so nothing carries over from one case to the next.
const char* const kAddressFormat = "你输入的设备地址格式有误!";
const char* const kAddressRange = "你输入的设备地址格式有误,正确的值应该为0-255!";
const char* const kPositionFormat = "你输入的传感器编号格式有误!";
const char* const kPositionRange = "你输入的传感器编号格式有误,正确的值应该为1-24!";
const char* const kPositionByte = "你输入的传感器编号格式有误,正确的值应该为1-255!";
const char* const kSingleSensor = "请确保模块上只接了一个传感器，并指定了正确的传感器编号";
// Says nearly the same as kPositionRange, but the texts are compared byte for byte and the commas
// differ: half-width there, full-width here. The wording shows which check refused the input, so
// the punctuation must not be made uniform.
const char* const kReadPosition = "你输入的传感器编号格式有误，正确值为1-24!";
const char* const kReadAllPosition = "你输入的编程格式有误，正确值为1-24!";
const char* const kDataLength = "你输入的数据长度格式有误!";
const char* const kReadDone = "读取完成";
const char* const kSystemTitle = "系统提示";
const char* const kFound = "当前设备搜索到的传感器个数为:";

std::string Hex(const Bytes& b) {
    return CommandHexText(b);
}

// The state that start-up leaves: port open, address 1, 24 positions.
class SensorCommands : public ::testing::Test {
  protected:
    void SetUp() override { Prepare(h); }
    // Static, so that table tests can put a harness of their own into the same state as the
    // fixture's h.
    static void Prepare(test::Harness& t) {
        t.port.setPortOpen(true);
        t.frm.txtStationID.Text = "1";
        t.frm.MaxSensor = 24;
        // Empties the log last, so that operations() starts with the first thing the command under
        // test does to the port.
        t.port.clearLog();
    }
    std::vector<std::string> Ops() const { return h.port.operations(); }
    test::Harness h;
};

// ---- Identification -------------------------------------------------------------------

TEST_F(SensorCommands, IdentifySendsFrameAndAdvancesPosition) {
    // The old values are planted so that a box the command clears can be told from one that was
    // empty all along.
    h.frm.TXTSN.Text = "old";
    h.frm.TXTSN.Visible = false;
    h.frm.txtState.Text = "old";
    h.frm.cmdAutoInput_Click();

    // The order matters: the input buffer is emptied with the receive event switched off, and the
    // threshold is in place before the frame goes out. Otherwise stale bytes could be taken for
    // the reply, or a quick reply could arrive unannounced. The 13 is the full reply length:
    // address, function, byte count, 8 serial bytes and 2 CRC bytes.
    EXPECT_EQ(Ops(), (std::vector<std::string>{"InBufferCount=0", "InputLen=0", "InputMode=1",
                                               "RThreshold=0", "RThreshold=13",
                                               "Output=01 22 01 01 00 04 A8 32"}));
    EXPECT_EQ(h.frm.txtCommand.Text, "01 22 01 01 00 04 A8 32 ");
    EXPECT_EQ(h.frm.CmdHex, h.frm.txtCommand.Text);
    EXPECT_EQ(h.frm.CmdState, kCmdIdentify);
    EXPECT_EQ(h.frm.CmdLenth, 13);
    // The position moves on at the click, not at the reply. The reply's line therefore names the
    // box less one: the box shows 2 by then and the line says 1.
    EXPECT_EQ(h.frm.txtSensorReadID.Text, "2");
    EXPECT_EQ(h.frm.txtState.Text, "");
    EXPECT_EQ(h.frm.TXTSN.Text, "");  // txtObjSensorid "01" clears it
    EXPECT_TRUE(h.frm.TXTSN.Visible);
    EXPECT_FALSE(h.frm.PictureShow.Visible);
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgConnected);
    for (const auto& box : h.frm.txtValue) EXPECT_EQ(box.ForeColor, kRed);
    EXPECT_TRUE(h.dialogs.boxes.empty());

    h.port.feed(WithCrc({0x01, 0x22, 0x08, 0x28, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11}));
    EXPECT_EQ(h.frm.TXTSN.Text, "传感器编号:1序列号为：28 AA BB CC DD EE FF 11 \r\n");
}

TEST_F(SensorCommands, IdentifyPositionAdvance) {
    struct Case {
        const char* box;
        std::uint8_t byte3;
        const char* next;
        const char* named;  // position the reply's line names
    };
    // A half goes to the even neighbour in the frame, while the box keeps its fraction: "2.5"
    // sends 02, the box becomes 3.5, and the line names 3.5 - 1 = 2.5. Past the last position the
    // box wraps: "24.5" sends 0x18, the box returns to 1, and the line names 24, so the half is
    // lost.
    const Case cases[] = {
        {"24", 0x18, "1", "24"},   {"2.5", 0x02, "3.5", "2.5"}, {"23", 0x17, "24", "23"},
        {"24.5", 0x18, "1", "24"}, {" 7 ", 0x07, "8", "7"},     {"01", 0x01, "2", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        test::Harness t;
        Prepare(t);
        t.frm.txtSensorReadID.Text = c.box;
        t.frm.cmdAutoInput_Click();
        ASSERT_EQ(t.port.written.size(), 1u);
        EXPECT_EQ(t.port.written[0][3], c.byte3);
        EXPECT_TRUE(HasValidCrc({t.port.written[0].data(), 8}));
        EXPECT_EQ(t.frm.txtSensorReadID.Text, c.next);
        t.port.feed(WithCrc({0x01, 0x22, 0x08, 0x28, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(t.frm.TXTSN.Text,
                  std::string("传感器编号:") + c.named + "序列号为：28 01 02 03 04 05 06 07 \r\n");
    }
}

// A refusal must leave no trace: exactly one untitled message box, no port operation, and the
// command state, texts, picture and colours as they were. This differs from the later check on
// txtObjSensorid, which refuses only after part of the window has changed.
TEST_F(SensorCommands, IdentifyRefusesBadInputBeforeAnythingChanges) {
    struct Case {
        const char* station;
        const char* box;
        const char* message;
    };
    // An exponent such as "1e1" counts as unreadable, not as 10. The address "-0.1" is out of
    // range although it would round to 0, so the sign is not lost to rounding. "0.5" is refused as
    // a position, whereas "24.5" is accepted in the test above.
    const Case cases[] = {
        {"1", "0", kPositionRange},  {"1", "0.5", kPositionRange},  {"1", "25", kPositionRange},
        {"1", "-3", kPositionRange}, {"1", "1e1", kPositionFormat}, {"1", "", kPositionFormat},
        {"x", "1", kAddressFormat},  {"256", "1", kAddressRange},   {"-0.1", "1", kAddressRange},
        {"x", "0", kAddressFormat},  // the address comes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.station) + " / " + c.box);
        test::Harness t;
        Prepare(t);
        t.frm.txtStationID.Text = c.station;
        t.frm.txtSensorReadID.Text = c.box;
        t.frm.TXTSN.Text = "old";
        t.frm.txtState.Text = "old";
        t.frm.cmdAutoInput_Click();
        EXPECT_EQ(t.dialogs.texts(), std::vector<std::string>{c.message});
        EXPECT_FALSE(t.dialogs.boxes[0].title.has_value());
        EXPECT_TRUE(t.port.operations().empty());
        EXPECT_EQ(t.frm.CmdState, 0);
        EXPECT_EQ(t.frm.txtSensorReadID.Text, c.box);
        EXPECT_EQ(t.frm.TXTSN.Text, "old");
        EXPECT_EQ(t.frm.txtState.Text, "old");
        EXPECT_TRUE(t.frm.PictureShow.Visible);
        EXPECT_EQ(t.frm.txtValue[0].ForeColor, kBlack);
    }
}

// txtObjSensorid must hold a readable number of at least 1 before anything is sent. "0.9" is
// refused, so it is not rounded up to 1, and text that is no number gives the same message as 0.
TEST_F(SensorCommands, IdentifyGateOnTargetPosition) {
    for (const char* gate : {"0", "0.9", "-0", "none"}) {
        SCOPED_TRACE(gate);
        test::Harness t;
        Prepare(t);
        t.frm.txtObjSensorid.Text = gate;
        t.frm.TXTSN.Text = "old";
        t.frm.txtState.Text = "old";
        t.frm.CmdHex = "stale";
        t.frm.cmdAutoInput_Click();
        EXPECT_EQ(t.dialogs.texts(), std::vector<std::string>{kSingleSensor});
        EXPECT_TRUE(t.port.written.empty());
        EXPECT_EQ(t.frm.txtSensorReadID.Text, "1");
        // What comes before the gate stays done.
        EXPECT_FALSE(t.frm.PictureShow.Visible);
        EXPECT_TRUE(t.frm.TXTSN.Visible);
        // The list is cleared only after the gate, so a refused command keeps the earlier lines,
        // although txtState and CmdHex are already empty.
        EXPECT_EQ(t.frm.TXTSN.Text, "old");
        EXPECT_EQ(t.frm.txtState.Text, "");
        EXPECT_EQ(t.frm.CmdState, kCmdIdentify);
        EXPECT_EQ(t.frm.CmdHex, "");
        EXPECT_EQ(t.frm.txtValue[23].ForeColor, kRed);
    }

    // Any target other than 1 keeps the earlier lines.
    h.frm.txtObjSensorid.Text = "5";
    h.frm.TXTSN.Text = "line\r\n";
    h.frm.cmdAutoInput_Click();
    h.port.feed(WithCrc({0x01, 0x22, 0x08, 0x28, 0, 0, 0, 0, 0, 0, 0x01}));
    EXPECT_EQ(h.frm.TXTSN.Text, "line\r\n传感器编号:1序列号为：28 00 00 00 00 00 00 01 \r\n");
}

TEST_F(SensorCommands, IdentificationReplyDecoding) {
    struct Case {
        const char* what;
        const char* station;
        Bytes reply;  // without its CRC
        const char* box;
        const char* expected;  // appended to TXTSN
    };
    // The serial number is the 8 bytes from index 3 on, and the first of them must be 28. The
    // address 48 is 0x30 in the frame, so the pair 01 22 then occurs only inside the serial
    // number; the reply must be matched at its start, not by searching for such a pair.
    const Case cases[] = {
        {"address 1",
         "1",
         {0x01, 0x22, 0x08, 0x28, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11},
         "2",
         "传感器编号:1序列号为：28 AA BB CC DD EE FF 11 \r\n"},
        {"address 2",
         "2",
         {0x02, 0x22, 0x08, 0x28, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11},
         "2",
         "传感器编号:1序列号为：28 AA BB CC DD EE FF 11 \r\n"},
        {"01 22 inside the serial number",
         "48",
         {0x30, 0x22, 0x08, 0x28, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77},
         "6",
         "传感器编号:5序列号为：28 01 22 33 44 55 66 77 \r\n"},
        {"box back at 1",
         "1",
         {0x01, 0x22, 0x08, 0x28, 1, 2, 3, 4, 5, 6, 7},
         "1",
         "传感器编号:24序列号为：28 01 02 03 04 05 06 07 \r\n"},
        {"byte 3 not 28", "1", {0x01, 0x22, 0x08, 0x27, 1, 2, 3, 4, 5, 6, 7}, "2", ""},
        {"box made unreadable",
         "1",
         {0x01, 0x22, 0x08, 0x28, 1, 2, 3, 4, 5, 6, 7},
         "?",
         "传感器编号:序列号为：28 01 02 03 04 05 06 07 \r\n"},
        // Replies that do not answer the request: nothing is listed.
        {"another address", "1", {0x02, 0x22, 0x08, 0x28, 1, 2, 3, 4, 5, 6, 7}, "2", ""},
        {"another byte count", "1", {0x01, 0x22, 0x09, 0x28, 1, 2, 3, 4, 5, 6, 7}, "2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Harness t;
        Prepare(t);
        t.frm.txtStationID.Text = c.station;
        t.frm.txtObjSensorid.Text = "5";  // keeps the earlier lines
        t.frm.TXTSN.Text = "x";
        t.frm.cmdAutoInput_Click();
        // Changed between request and reply, because the position in the line is worked out from
        // the box when the reply arrives: "6" gives 5, "1" wraps back to 24, and "?" leaves the
        // number blank while the serial number is still listed.
        t.frm.txtSensorReadID.Text = c.box;
        t.port.feed(WithCrc(c.reply));
        EXPECT_EQ(t.frm.TXTSN.Text, std::string("x") + c.expected);
        EXPECT_EQ(t.frm.statusImage, StatusImage::imgConnected);
    }

    // A damaged reply is not listed either.
    h.frm.txtObjSensorid.Text = "5";
    h.frm.TXTSN.Text = "x";
    h.frm.cmdAutoInput_Click();
    Bytes damaged = WithCrc({0x01, 0x22, 0x08, 0x28, 1, 2, 3, 4, 5, 6, 7});
    // Index 12 is the last of the 13 bytes, so only the CRC is wrong and the serial number itself
    // is intact.
    damaged[12] ^= 0x01;
    h.port.feed(damaged);
    EXPECT_EQ(h.frm.TXTSN.Text, "x");
}

TEST_F(SensorCommands, ShortRepliesNeverReadBeyondTheirEnd) {
    // A port that raises the event at every byte: a reply that stops short lists nothing.
    h.frm.txtDataLength.Text = "24";
    h.frm.txtObjSensorid.Text = "5";
    h.frm.TXTSN.Text = "x";
    h.frm.txtSensorid2.Text = "3";
    for (void (FrmMain::*command)() :
         {&FrmMain::cmdAutoInput_Click, &FrmMain::cmdReadSensorID_Click}) {
        (h.frm.*command)();
        // Has to follow the command, which sets the threshold to the full reply length itself. At
        // 1 the handler runs with one byte, then two and so on, and has to check the length before
        // each access.
        h.port.setRThreshold(1);
        h.port.feed({0x01, 0x22, 0x08, 0x28, 0x01});
    }
    EXPECT_EQ(h.frm.TXTSN.Text, "x");
    for (const auto& sn : h.frm.SensorSn) EXPECT_EQ(sn, "");  // no partial serial number kept
}

// A closed port is no error to the user: no message box appears, only the status image changes.
// The frame text, command state, threshold and position are still updated as if the frame had gone
// out.
TEST_F(SensorCommands, IdentifyOnClosedPortStillAdvances) {
    h.port.setPortOpen(false);
    h.frm.cmdAutoInput_Click();
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgNotConnected);
    EXPECT_EQ(h.frm.txtCommand.Text, "01 22 01 01 00 04 A8 32 ");
    EXPECT_EQ(h.frm.CmdState, kCmdIdentify);
    EXPECT_EQ(h.port.rThreshold(), 13);
    EXPECT_EQ(h.frm.txtSensorReadID.Text, "2");
}

// ---- Serial-number reading --------------------------------------------------------------

// Answers every read request with a 14-byte reply whose serial number ends in the position.
Bytes SerialReply(const Bytes& frame) {
    // An empty result stands for no answer, so frames of other commands and of other lengths get
    // none.
    if (frame.size() != 8 || frame[1] != 0x23) return {};
    // The position goes in twice: at index 10 as the last serial byte, so that each position has
    // its own serial number, and at index 11, where the form looks for the confirmation of the
    // position asked.
    return WithCrc(
        {frame[0], 0x23, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, frame[3], frame[3]});
}

TEST_F(SensorCommands, ReadSingleSendsFrameAndFilesReply) {
    // The data length is the last position to read. At "2" the second click below still sends a
    // request; at "1" it would end the reading.
    h.frm.txtDataLength.Text = "2";
    h.frm.TXTSN.Text = "old";
    h.frm.cmdReadSensorID_Click();
    // One byte more than for identification: after the 8 serial bytes the reply repeats the
    // position, which makes 3 + 8 + 1 + 2 = 14.
    EXPECT_EQ(Ops(), (std::vector<std::string>{"InBufferCount=0", "InputLen=0", "InputMode=1",
                                               "RThreshold=0", "RThreshold=14",
                                               "Output=01 23 01 01 00 08 95 F7"}));
    EXPECT_EQ(h.frm.txtCommand.Text, "01 23 01 01 00 08 95 F7 ");
    EXPECT_EQ(h.frm.CmdState, kCmdReadSn);
    EXPECT_EQ(h.frm.txtSensorid2.Text, "2");
    EXPECT_EQ(h.frm.TXTSN.Text, "");  // position 1 clears the list
    EXPECT_FALSE(h.frm.PictureShow.Visible);
    EXPECT_TRUE(h.frm.TXTSN.Visible);

    h.port.feed(WithCrc({0x01, 0x23, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A, 0x01}));
    EXPECT_EQ(h.frm.TXTSN.Text, "01:   28 FF 4B 1D 00 00 80 7A\r\n");
    EXPECT_EQ(h.frm.SensorSn[1], "28 FF 4B 1D 00 00 80 7A");

    // Position 2 appends.
    h.port.responder = SerialReply;
    h.frm.cmdReadSensorID_Click();
    h.port.flush();
    EXPECT_EQ(h.frm.TXTSN.Text,
              "01:   28 FF 4B 1D 00 00 80 7A\r\n02:   28 FF 4B 1D 00 00 80 02\r\n");
    EXPECT_EQ(h.frm.SensorSn[2], "28 FF 4B 1D 00 00 80 02");
}

TEST_F(SensorCommands, SerialNumberReplyDecoding) {
    // The line and the entry belong to the position asked, which the reply confirms in byte 11,
    // whatever the box shows when the reply arrives.
    struct Case {
        int position;        // asked
        const char* listed;  // the position as listed
        int entry;           // SensorSn entry written, -1: none
    };
    // The position is listed as two hex digits, so 10 appears as 0A and 24 as 18. Entries are kept
    // up to position 64; 65 still gets its line, 41, but no entry.
    const Case cases[] = {
        {1, "01", 1},    {10, "0A", 10}, {24, "18", 24},
        {64, "40", 64},  {65, "41", -1},  // above 64: listed, not kept
        {255, "FF", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        for (const char* boxAtReply : {"", "abc", "0", "300", "2.7"}) {
            SCOPED_TRACE(boxAtReply);
            test::Harness t;
            Prepare(t);
            t.frm.txtDataLength.Text = "255";
            t.frm.txtSensorid2.Text = std::to_string(c.position);
            t.frm.cmdReadSensorID_Click();
            // The empty string means that the box keeps what the click left in it. The other
            // values are written over it and must not affect the line or the entry.
            if (*boxAtReply) t.frm.txtSensorid2.Text = boxAtReply;
            const auto k = static_cast<std::uint8_t>(c.position);
            t.port.feed(
                WithCrc({0x01, 0x23, 0x08, 0x30, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, k}));
            // Byte 3 is not tested: 30 is listed and kept like any other.
            EXPECT_EQ(t.frm.TXTSN.Text, std::string(c.listed) + ":   30 01 02 03 04 05 06 07\r\n");
            for (int e = 0; e < static_cast<int>(t.frm.SensorSn.size()); ++e) {
                // With entry -1 no index matches, so the loop then demands that the whole array is
                // empty. In the other cases it also shows that no neighbouring entry was written.
                EXPECT_EQ(t.frm.SensorSn[e], e == c.entry ? "30 01 02 03 04 05 06 07" : "") << e;
            }
        }
    }

    // A reply that does not answer is never listed: another position, another address, a
    // damaged CRC, a reply cut short.
    Bytes damaged = WithCrc({0x01, 0x23, 0x08, 0x28, 1, 2, 3, 4, 5, 6, 7, 0x02});
    damaged[13] ^= 0x01;
    // Position 2 was asked for, and each reply has one thing wrong: position 3 with a valid CRC,
    // address 5 with a valid CRC, a flipped bit in the last CRC byte, and only 11 of the 14 bytes.
    const Bytes refused[] = {WithCrc({0x01, 0x23, 0x08, 0x28, 1, 2, 3, 4, 5, 6, 7, 0x03}),
                             WithCrc({0x05, 0x23, 0x08, 0x28, 1, 2, 3, 4, 5, 6, 7, 0x02}), damaged,
                             Bytes(damaged.begin(), damaged.begin() + 11)};
    for (const Bytes& reply : refused) {
        SCOPED_TRACE(ReplyHexText(reply));
        test::Harness t;
        Prepare(t);
        t.frm.txtDataLength.Text = "24";
        t.frm.txtSensorid2.Text = "2";
        t.frm.cmdReadSensorID_Click();
        t.port.feed(reply);
        EXPECT_EQ(t.frm.TXTSN.Text, "");
        for (const auto& sn : t.frm.SensorSn) EXPECT_EQ(sn, "");
    }
}

TEST_F(SensorCommands, ReadSinglePositionBox) {
    struct Case {
        const char* box;
        int sentPosition;  // 0: nothing sent
        const char* after;
    };
    // The frame gets the rounded value, but the box moves on to the whole part plus one: "2.7"
    // sends 3 and then shows 3, "2.5" sends 2 and shows 3, "3.5" sends 4 and shows 4. Zero and
    // negative values send nothing and put the box at 1, so the next click starts at the first
    // position.
    const Case cases[] = {
        {"0", 0, "1"},   {"-2", 0, "1"}, {"2.7", 3, "3"},  {"2.5", 2, "3"},
        {"3.5", 4, "4"}, {"01", 1, "2"}, {"-0.5", 0, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        test::Harness t;
        Prepare(t);
        t.frm.txtDataLength.Text = "24";
        t.frm.txtSensorid2.Text = c.box;
        t.frm.cmdReadSensorID_Click();
        EXPECT_TRUE(t.dialogs.boxes.empty());
        EXPECT_EQ(t.frm.CmdState, kCmdReadSn);
        EXPECT_EQ(t.frm.txtSensorid2.Text, c.after);
        if (c.sentPosition == 0) {
            EXPECT_TRUE(t.port.written.empty());
        } else {
            ASSERT_EQ(t.port.written.size(), 1u);
            EXPECT_EQ(t.port.written[0][3], c.sentPosition);
        }
    }
}

TEST_F(SensorCommands, AutomaticReadingOf24Positions) {
    h.frm.txtDataLength.Text = "24";
    h.frm.txtSensorid2.Text = "01";
    h.frm.TXTSN.Text = "old";
    h.port.responder = SerialReply;
    h.frm.cmdReadSNAll_Click();
    EXPECT_EQ(h.frm.txtSensorid2.Text, "1");
    EXPECT_EQ(h.frm.TXTSN.Text, "");
    EXPECT_EQ(h.frm.Timer6.Interval, 1000);
    EXPECT_TRUE(h.frm.Timer6.running());
    EXPECT_TRUE(h.port.written.empty());  // the first position is read at the first tick

    std::string expected;
    for (int k = 1; k <= 24; ++k) {
        // The tick is called by hand, so the test does not wait for the interval. Each tick sends
        // one request, and flush() delivers its reply before the next tick asks for another
        // position.
        h.frm.Timer6_Timer();
        h.port.flush();
        const std::string sn = "28 FF 4B 1D 00 00 80 " + HexDigits(static_cast<std::uint8_t>(k));
        expected += HexDigits(static_cast<std::uint8_t>(k)) + ":   " + sn + "\r\n";
        EXPECT_EQ(h.frm.SensorSn[k], sn);
    }
    ASSERT_EQ(h.port.written.size(), 24u);
    for (int k = 1; k <= 24; ++k) EXPECT_EQ(h.port.written[k - 1][3], k);
    EXPECT_EQ(h.frm.TXTSN.Text, expected);
    EXPECT_EQ(h.frm.txtSensorid2.Text, "25");
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_EQ(h.frm.Timer6.Interval, 1000);

    int intervalWhileBoxOpen = -1;
    // Looks at the timer while the message box is open. It must already be at 0 then, or another
    // tick could come in behind the open box. The starting value -1 makes the check fail if no box
    // appears.
    h.dialogs.onBox = [&](const MsgBoxRequest&) { intervalWhileBoxOpen = h.frm.Timer6.Interval; };
    // The 25th tick finds the box at 25, above the data length of 24, and ends the reading without
    // sending. The box goes back to 24, a position that the start check accepts again.
    h.frm.Timer6_Timer();
    ASSERT_EQ(h.dialogs.boxes.size(), 1u);
    EXPECT_EQ(h.dialogs.boxes[0].text, kReadDone);
    EXPECT_EQ(h.dialogs.boxes[0].title, std::optional<std::string>(kSystemTitle));
    EXPECT_EQ(intervalWhileBoxOpen, 0);
    EXPECT_EQ(h.frm.txtSensorid2.Text, "24");
    EXPECT_EQ(h.port.written.size(), 24u);
    EXPECT_EQ(h.frm.TXTSN.Text, expected);
}

TEST_F(SensorCommands, AutomaticReadingOfOnePosition) {
    // txtDataLength "1", as the window first shows it.
    h.port.responder = SerialReply;
    h.frm.cmdReadSNAll_Click();
    h.frm.Timer6_Timer();
    h.port.flush();
    EXPECT_EQ(h.frm.txtSensorid2.Text, "2");
    h.frm.Timer6_Timer();
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kReadDone});
    EXPECT_EQ(h.frm.Timer6.Interval, 0);
    // Unlike the 25 at the end of a full reading, the 2 stays in the box: it lies beyond the data
    // length but is still a valid position.
    EXPECT_EQ(h.frm.txtSensorid2.Text, "2");
    EXPECT_EQ(h.port.written.size(), 1u);
    EXPECT_EQ(h.frm.TXTSN.Text, "01:   28 FF 4B 1D 00 00 80 01\r\n");
}

TEST_F(SensorCommands, ReadAllStartChecks) {
    struct Case {
        const char* box;
        const char* message;  // nullptr: started
    };
    // The box is only checked, not used as the starting point: "7" starts at position 1 as well.
    // "24.9" is accepted, so the check does not round it up to 25.
    const Case cases[] = {{"0", kPositionRange},     {"-3", kPositionRange}, {"25", kPositionRange},
                          {"24x", kReadAllPosition}, {"", kReadAllPosition}, {"7", nullptr},
                          {"24.9", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        test::Harness t;
        Prepare(t);
        t.frm.txtSensorid2.Text = c.box;
        t.frm.TXTSN.Text = "old";
        t.frm.cmdReadSNAll_Click();
        if (c.message) {
            EXPECT_EQ(t.dialogs.texts(), std::vector<std::string>{c.message});
            EXPECT_EQ(t.frm.txtSensorid2.Text, c.box);
            EXPECT_EQ(t.frm.TXTSN.Text, "old");
            EXPECT_EQ(t.frm.Timer6.Interval, 0);
        } else {
            EXPECT_TRUE(t.dialogs.boxes.empty());
            EXPECT_EQ(t.frm.txtSensorid2.Text, "1");
            EXPECT_EQ(t.frm.TXTSN.Text, "");
            EXPECT_EQ(t.frm.Timer6.Interval, 1000);
        }
        EXPECT_TRUE(t.port.written.empty());
    }
}

// A box that is no number at all skips the tick but leaves the timer at 1000, so the reading can
// go on once the box is readable again. The same message comes with a stopped timer when the
// number is readable but too large, as the next test shows.
TEST_F(SensorCommands, TickWithUnreadableBoxKeepsTheReadingRunning) {
    h.frm.cmdReadSNAll_Click();
    h.frm.txtSensorid2.Text = "one";
    h.frm.Timer6_Timer();
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kReadPosition});
    EXPECT_EQ(h.frm.Timer6.Interval, 1000);
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_EQ(h.frm.CmdState, 0);
}

TEST_F(SensorCommands, InputThatCannotGoIntoTheFrameStopsTheReading) {
    struct Case {
        const char* station;
        const char* box;
        const char* length;
        const char* message;
    };
    // 40000 and -32769 lie outside a signed 16-bit integer (-32768 to 32767). 256 fits there but
    // not into the frame's position byte; its data length is 300 so that the reading does not
    // simply end at that position.
    const Case cases[] = {
        {"x", "1", "24", kAddressFormat},     {"256", "1", "24", kAddressRange},
        {"-1", "1", "24", kAddressRange},     {"1", "40000", "24", kReadPosition},
        {"1", "-32769", "24", kReadPosition}, {"1", "2", "n", kDataLength},
        {"1", "256", "300", kPositionByte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.station) + " / " + c.box + " / " + c.length);
        test::Harness t;
        Prepare(t);
        t.frm.txtStationID.Text = c.station;
        t.frm.txtDataLength.Text = c.length;
        // Set by hand in place of cmdReadSNAll_Click, which would refuse some of these boxes or
        // put them back to 1.
        t.frm.Timer6.Interval = 1000;
        t.frm.txtSensorid2.Text = c.box;
        t.frm.TXTSN.Text = "old";
        int intervalWhileBoxOpen = -1;
        t.dialogs.onBox = [&](const MsgBoxRequest&) {
            intervalWhileBoxOpen = t.frm.Timer6.Interval;
        };
        t.frm.Timer6_Timer();
        EXPECT_EQ(t.dialogs.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(intervalWhileBoxOpen, 0);
        EXPECT_TRUE(t.port.operations().empty());
        EXPECT_EQ(t.frm.txtSensorid2.Text, c.box);
        // Position 1 normally clears the list, so the old text shows that the input is checked
        // before that happens.
        EXPECT_EQ(t.frm.TXTSN.Text, "old");
        EXPECT_EQ(t.frm.CmdState, 0);
    }

    // Position 255 still fits its byte, and an address the reading does not need is no
    // reason to stop at the end.
    h.frm.txtDataLength.Text = "300";
    h.frm.txtSensorid2.Text = "255";
    h.frm.cmdReadSensorID_Click();
    ASSERT_EQ(h.port.written.size(), 1u);
    EXPECT_EQ(h.port.written[0][3], 0xFF);
    // The box now shows 256, which is above 24, so this click takes the end branch before it looks
    // at the address. An address check placed first would report "bad" instead of ending the
    // reading.
    h.frm.txtDataLength.Text = "24";
    h.frm.txtStationID.Text = "bad";
    h.frm.cmdReadSensorID_Click();
    // Position 255 got no reply: the end names it.
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{"读取完成，以下位置未读到有效应答：255"});
}

TEST_F(SensorCommands, ReadingOnClosedPortMovesOn) {
    h.port.setPortOpen(false);
    h.frm.cmdReadSensorID_Click();
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgNotConnected);
    EXPECT_EQ(h.frm.txtCommand.Text, "01 23 01 01 00 08 95 F7 ");
    // Without this step an automatic reading on a closed port would ask for the same position at
    // every tick and not reach its end.
    EXPECT_EQ(h.frm.txtSensorid2.Text, "2");
}

// ---- Sensor search ----------------------------------------------------------------------

TEST_F(SensorCommands, SearchSendsNineBytesWhateverTheAddress) {
    for (const char* station : {"1", "7", "300"}) {
        SCOPED_TRACE(station);
        test::Harness t;
        Prepare(t);
        t.frm.txtStationID.Text = station;
        t.frm.TXTSN.Visible = false;
        t.frm.TXTSN.Text = "old";
        t.frm.cmdAutoSearch_Click();
        // The frame is the same for every station: it starts with FA, not with the address. After
        // the CRC 89 4B goes a ninth byte, 00, which the hex text shown to the user leaves out.
        // The threshold of 6 is the length of the search reply.
        EXPECT_EQ(t.port.operations(),
                  (std::vector<std::string>{"InBufferCount=0", "InputLen=0", "InputMode=1",
                                            "RThreshold=0", "RThreshold=6",
                                            "Output=FA 25 05 01 00 02 89 4B 00"}));
        EXPECT_EQ(t.frm.txtCommand.Text, "FA 25 05 01 00 02 89 4B ");
        EXPECT_EQ(t.frm.CmdHex, t.frm.txtCommand.Text);
        EXPECT_EQ(t.frm.CmdState, kCmdSearch);
        EXPECT_TRUE(t.frm.TXTSN.Visible);
        EXPECT_EQ(t.frm.TXTSN.Text, "");
        // Search leaves the picture visible, unlike identification and reading, which hide it.
        EXPECT_TRUE(t.frm.PictureShow.Visible);
    }
}

// The address must be a number although the frame does not use it; its range does not matter, as
// "300" is accepted above. The check comes after txtState is cleared and the command state is set,
// but before the list is cleared.
TEST_F(SensorCommands, SearchRefusesUnreadableAddress) {
    h.frm.txtStationID.Text = "one";
    h.frm.txtState.Text = "old";
    h.frm.TXTSN.Text = "old";
    h.frm.cmdAutoSearch_Click();
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kAddressFormat});
    EXPECT_TRUE(h.port.operations().empty());
    EXPECT_EQ(h.frm.txtState.Text, "");
    EXPECT_EQ(h.frm.CmdState, kCmdSearch);
    EXPECT_EQ(h.frm.TXTSN.Text, "old");
}

TEST_F(SensorCommands, SearchReplyDecoding) {
    struct Case {
        Bytes reply;
        std::string expected;
    };
    // The count is byte 3 written in decimal, so 0x0C gives 12 and 0xFF gives 255. Byte 1 must be
    // 25 and byte 2 must be 01, or nothing is listed. The address is not compared: 07 is accepted
    // while the box says 1.
    const Case cases[] = {
        {{0x01, 0x25, 0x01, 0x03, 0x00, 0x00}, std::string(kFound) + "\r\n3"},
        {{0x01, 0x25, 0x01, 0x0C, 0x00, 0x00}, std::string(kFound) + "\r\n12"},
        {{0x07, 0x25, 0x01, 0xFF, 0x00, 0x00}, std::string(kFound) + "\r\n255"},
        {{0x01, 0x25, 0x02, 0x03, 0x00, 0x00}, ""},
        {{0x01, 0x26, 0x01, 0x03, 0x00, 0x00}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.reply));
        test::Harness t;
        Prepare(t);
        t.frm.cmdAutoSearch_Click();
        t.port.feed(c.reply);
        EXPECT_EQ(t.frm.TXTSN.Text, c.expected);
        // Holds for the replies that are not listed too: the image stands for the open port, not
        // for a usable answer.
        EXPECT_EQ(t.frm.statusImage, StatusImage::imgConnected);
    }
}

TEST_F(SensorCommands, SearchOnClosedPort) {
    h.port.setPortOpen(false);
    h.frm.cmdAutoSearch_Click();
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgNotConnected);
    EXPECT_EQ(h.frm.txtCommand.Text, "FA 25 05 01 00 02 89 4B ");
    EXPECT_EQ(h.port.rThreshold(), 6);
    EXPECT_TRUE(h.frm.TXTSN.Visible);
}

}  // namespace
}  // namespace tq
