// Reading and changing the device address on the fake port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Crc.h"
#include "link/HexText.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

// Presses the read and change address commands on a form wired to a fake port, then compares the
// frames written, the order of the port settings and what the form shows. A command leaves
// CmdState at kCmdAddress and bytes fed to the port afterwards are decoded as an address, so each
// reply test issues its command first. A new address may be 0 to 249 and the current one 0 to 255,
// while the read request goes to 250.
const char* const kNewAddressRange = "请指定正确的设备地址，正确值范围为0-249!";
const char* const kAddressFormat = "你输入的设备地址格式有误!";
const char* const kAddressRange = "你输入的设备地址格式有误,正确的值应该为0-255!";

// The text has a blank after every byte, the last included, which the substr length used below
// relies on.
std::string Hex(const Bytes& b) {
    return CommandHexText(b);
}

class AddressCommands : public ::testing::Test {
  protected:
    // The port is opened before the log is cleared, so Ops() holds only what the command under
    // test does.
    void SetUp() override {
        h.port.setPortOpen(true);
        h.frm.txtStationID.Text = "1";
        h.frm.MaxSensor = 24;
        h.port.clearLog();
    }
    std::vector<std::string> Ops() const { return h.port.operations(); }
    test::Harness h;
};

TEST_F(AddressCommands, ReadAddressSendsFixedFrameAndCopiesReplyAddress) {
    h.frm.TXTSN.Text = "old";
    h.frm.TXTSN.Visible = false;
    h.frm.txtState.Text = "old";
    h.frm.txtStationID.Text = "3";  // the request goes to 250 whatever this holds
    h.frm.cmdReadAdd_Click();

    // RThreshold goes to 0 and then to the reply's length, 6, before the frame is written, so the
    // threshold is in place when the answer arrives.
    EXPECT_EQ(Ops(), (std::vector<std::string>{"InBufferCount=0", "InputLen=0", "InputMode=1",
                                               "RThreshold=0", "RThreshold=6",
                                               "Output=FA 25 02 00 00 01 99 FE"}));
    EXPECT_EQ(h.frm.txtCommand.Text, "FA 25 02 00 00 01 99 FE ");
    EXPECT_EQ(h.frm.CmdHex, h.frm.txtCommand.Text);
    EXPECT_EQ(h.frm.CmdState, kCmdAddress);
    EXPECT_EQ(h.frm.txtState.Text, "");
    EXPECT_TRUE(h.frm.TXTSN.Visible);
    EXPECT_TRUE(h.frm.PictureShow.Visible);  // not touched
    EXPECT_EQ(h.frm.TXTSN.Text, "");
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgConnected);
    for (int i = 0; i < kSensorCount; ++i) {
        EXPECT_EQ(h.frm.txtValue[i].ForeColor, i <= 19 ? kRed : kBlack) << i;
    }

    h.port.feed({0x07, 0x25, 0x02, 0x00, 0x07, 0x12});
    EXPECT_EQ(h.frm.txtSetID[0].Text, "7");
    EXPECT_EQ(h.frm.txtStationID.Text, "7");
    EXPECT_EQ(h.frm.TXTSN.Text, "设备当前地址为:\r\n7");
    EXPECT_TRUE(h.dialogs.boxes.empty());
}

TEST_F(AddressCommands, ChangeAddressFrameAndEcho) {
    h.frm.txtSetID[0].Text = "1";
    h.frm.txtSetID[1].Text = "2";
    h.frm.TXTSN.Text = "kept";
    h.frm.TXTSN.Visible = false;
    h.frm.cmdChangeID_Click();

    // The frame is the current address 01, function 06, register 0B 00, the new address as 00 02
    // and two CRC bytes. The echo is eight bytes long as well, hence the threshold of 8.
    EXPECT_EQ(Ops(), (std::vector<std::string>{"InBufferCount=0", "InputLen=0", "InputMode=1",
                                               "RThreshold=0", "RThreshold=8",
                                               "Output=01 06 0B 00 00 02 0A 2F"}));
    EXPECT_EQ(h.frm.txtCommand.Text, "01 06 0B 00 00 02 0A 2F ");
    EXPECT_EQ(h.frm.CmdState, kCmdAddress);
    EXPECT_TRUE(h.frm.TXTSN.Visible);
    EXPECT_EQ(h.frm.TXTSN.Text, "kept");
    for (int i = 0; i < kSensorCount; ++i) {
        EXPECT_EQ(h.frm.txtValue[i].ForeColor, i <= 1 ? kRed : kBlack) << i;
    }

    // The address shown is byte 0 of the echo, whatever it is.
    h.port.feed({0x02, 0x06, 0x0B, 0x00, 0x00, 0x02, 0x0A, 0x2F});
    EXPECT_EQ(h.frm.txtSetID[0].Text, "2");
    EXPECT_EQ(h.frm.txtStationID.Text, "2");
    EXPECT_EQ(h.frm.TXTSN.Text, "设备当前地址为:\r\n2");
}

TEST_F(AddressCommands, ChangeAddressInputs) {
    struct Case {
        const char* current;
        const char* next;
        const char* message;  // nullptr: sent
        const char* frame;
    };
    // Fractions are rounded down before the range applies: -0.5 becomes -1 and is refused, 249.9
    // becomes 249 (F9) and 255.7 becomes 255 (FF). Blanks around a number are accepted, but an
    // empty field is a format error.
    const Case cases[] = {
        {"1", "250", kNewAddressRange, nullptr},
        {"1", "-0.5", kNewAddressRange, nullptr},  // rounds down to -1
        {"1", "249.9", nullptr, "01 06 0B 00 00 F9"},
        {"1", "0", nullptr, "01 06 0B 00 00 00"},
        {" 255.7 ", "3", nullptr, "FF 06 0B 00 00 03"},
        {"1", "two", kAddressFormat, nullptr},
        {"1", "", kAddressFormat, nullptr},
        {"x1", "3", kAddressFormat, nullptr},
        {"256", "3", kAddressRange, nullptr},
        {"-1", "3", kAddressRange, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " -> " + c.next);
        // A fresh form for each case, so no frame or message box carries over from the one before.
        test::Harness t;
        t.port.setPortOpen(true);
        t.frm.txtSetID[0].Text = c.current;
        t.frm.txtSetID[1].Text = c.next;
        t.frm.TXTSN.Visible = false;
        t.frm.txtState.Text = "before";
        t.frm.CmdHex = "stale";
        t.frm.cmdChangeID_Click();
        // The state and the colours change even when the input is then refused.
        EXPECT_EQ(t.frm.CmdState, kCmdAddress);
        EXPECT_EQ(t.frm.txtValue[1].ForeColor, kRed);
        EXPECT_EQ(t.frm.txtValue[2].ForeColor, kBlack);
        if (c.message) {
            ASSERT_EQ(t.dialogs.texts(), std::vector<std::string>{c.message});
            EXPECT_FALSE(t.dialogs.boxes[0].title.has_value());
            EXPECT_TRUE(t.port.written.empty());
            // A refusal still clears the frame text of the command before, but leaves txtState and
            // TXTSN as they were.
            EXPECT_EQ(t.frm.CmdHex, "");
            EXPECT_EQ(t.frm.txtCommand.Text, "");
            EXPECT_EQ(t.frm.txtState.Text, "before");
            EXPECT_FALSE(t.frm.TXTSN.Visible);
        } else {
            EXPECT_TRUE(t.dialogs.boxes.empty());
            ASSERT_EQ(t.port.written.size(), 1u);
            // Six bytes at three characters each make 18; the CRC bytes after them are covered by
            // HasValidCrc.
            EXPECT_EQ(Hex(t.port.written[0]).substr(0, 18), std::string(c.frame) + " ");
            EXPECT_TRUE(HasValidCrc(t.port.written[0]));
        }
    }
}

TEST_F(AddressCommands, ClosedPortShowsFrameWithoutSending) {
    h.port.setPortOpen(false);
    h.frm.cmdReadAdd_Click();
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgNotConnected);
    EXPECT_EQ(h.frm.txtCommand.Text, "FA 25 02 00 00 01 99 FE ");

    h.frm.cmdChangeID_Click();
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgNotConnected);
    EXPECT_EQ(h.frm.txtCommand.Text.substr(0, 6), "01 06 ");
    EXPECT_EQ(h.frm.CmdState, kCmdAddress);
}

TEST_F(AddressCommands, LaterRepliesAreDecodedAsAddressesUntilAnotherCommand) {
    h.frm.cmdReadAdd_Click();
    h.port.feed({0x09, 0x25, 0x02, 0x00, 0x09, 0x00});
    EXPECT_EQ(h.frm.txtStationID.Text, "9");
    // The first byte alone gives the address: FF followed by five zeros shows 255, without a new
    // command in between.
    h.port.feed({0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(h.frm.txtSetID[0].Text, "255");
    EXPECT_EQ(h.frm.TXTSN.Text, "设备当前地址为:\r\n255");
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgConnected);
}

}  // namespace
}  // namespace tq
