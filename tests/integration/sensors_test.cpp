// The address, identification and serial-number commands over a pseudo-terminal against
// the simulated module.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/FrmMain.h"
#include "link/HexText.h"
#include "posix/PosixCommPort.h"
#include "sim/PtyServer.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

using namespace std::chrono_literals;

// Dallas/Maxim CRC-8 (x^8 + x^5 + x^4 + 1), the last byte of a 1-Wire ROM code.
std::uint8_t Crc8(const std::uint8_t* data, std::size_t n) {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ b) & 1) != 0;
            crc >>= 1;
            if (mix) crc ^= 0x8C;
            b >>= 1;
        }
    }
    return crc;
}

// The bytes of a serial-number text "28 FF ..." (23 characters).
Bytes SerialBytes(const std::string& text) {
    Bytes b;
    for (std::size_t i = 0; i + 2 <= text.size(); i += 3) {
        if (auto v = ParseHexByte(text.substr(i, 2))) b.push_back(*v);
    }
    return b;
}

// A window on a real serial port: the slave side of the simulator's pseudo-terminal.
class SimulatedModule : public ::testing::Test {
  protected:
    void Start(sim::Options options) {
        server = std::make_unique<sim::PtyServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        port.setDeviceOverride(server->slavePath());
        ASSERT_TRUE(port.setSettings("19200,N,8,1")) << port.lastError();
        ASSERT_TRUE(port.setPortOpen(true)) << port.lastError();
        // What start-up leaves: receive events on, address 1, 24 positions.
        port.setRThreshold(1);
        frm.txtStationID.Text = "1";
        frm.MaxSensor = 24;
    }
    void TearDown() override {
        port.setPortOpen(false);
        if (server) server->stop();
    }
    // Raises the port's events until done() holds; the guard only stops a test that hangs.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds guard = 10s) {
        const auto end = std::chrono::steady_clock::now() + guard;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            port.pump(50ms);
        }
        return true;
    }

    test::TempDir dir;
    PosixCommPort port;
    test::ScriptedDialogs dialogs;
    FrmMain frm{port, dialogs, dir.str()};
    std::unique_ptr<sim::PtyServer> server;
};

TEST_F(SimulatedModule, ReadAndChangeTheAddressThenPollAtTheNewOne) {
    sim::Options options;
    options.address = 7;
    options.temps = std::vector<double>{25.5};
    Start(options);

    frm.cmdReadAdd_Click();
    ASSERT_TRUE(PumpUntil([&] { return frm.txtStationID.Text == "7"; })) << frm.txtState.Text;
    EXPECT_EQ(frm.txtSetID[0].Text, "7");
    EXPECT_EQ(frm.TXTSN.Text, "设备当前地址为:\r\n7");
    EXPECT_EQ(frm.statusImage, StatusImage::imgConnected);

    frm.txtSetID[1].Text = "9";
    frm.cmdChangeID_Click();
    EXPECT_EQ(frm.txtCommand.Text.substr(0, 18), "07 06 0B 00 00 09 ");
    ASSERT_TRUE(PumpUntil([&] { return frm.txtStationID.Text == "9"; })) << frm.txtState.Text;
    EXPECT_EQ(frm.TXTSN.Text, "设备当前地址为:\r\n9");

    // The register query now goes to the address the reply left in txtStationID.
    frm.txtDataLength.Text = "1";
    frm.comDoOnce_Click();
    EXPECT_EQ(frm.txtCommand.Text.substr(0, 6), "09 03 ");
    ASSERT_TRUE(PumpUntil([&] { return frm.txtValue[0].ForeColor == kBlack; }))
        << frm.txtState.Text;
    EXPECT_EQ(frm.txtValue[0].Text, "25.50");
    ASSERT_GE(frm.lastReply.size(), 7u);
    EXPECT_EQ(frm.lastReply[0], 9);
}

TEST_F(SimulatedModule, IdentifyIntoPositionFiveAndReadItBack) {
    Bytes rom = {0x28, 0x5A, 0x13, 0xC4, 0x07, 0x00, 0x91};
    rom.push_back(Crc8(rom.data(), rom.size()));
    std::uint64_t code = 0;
    for (std::uint8_t b : rom) code = (code << 8) | b;
    sim::Options options;
    options.newSensor = code;
    Start(options);
    std::string serial;
    for (std::uint8_t b : rom) serial += (serial.empty() ? "" : " ") + HexDigits(b);

    frm.TXTSN.Text = "old";
    frm.txtSensorReadID.Text = "5";
    frm.cmdAutoInput_Click();  // txtObjSensorid "01": the list starts afresh
    EXPECT_EQ(frm.txtSensorReadID.Text, "6");
    ASSERT_TRUE(PumpUntil([&] { return !frm.TXTSN.Text.empty(); })) << frm.txtState.Text;
    EXPECT_EQ(frm.TXTSN.Text, "传感器编号:5序列号为：" + serial + " \r\n");

    frm.txtDataLength.Text = "24";
    frm.txtSensorid2.Text = "5";
    frm.cmdReadSensorID_Click();
    ASSERT_TRUE(PumpUntil([&] { return !frm.SensorSn[5].empty(); })) << frm.txtState.Text;
    EXPECT_EQ(frm.SensorSn[5], serial);
    EXPECT_EQ(frm.TXTSN.Text, "传感器编号:5序列号为：" + serial + " \r\n05:   " + serial + "\r\n");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SimulatedModule, AutomaticReadingOfAll24Positions) {
    Start(sim::Options{});
    frm.txtDataLength.Text = "24";
    frm.cmdReadSNAll_Click();
    ASSERT_EQ(frm.Timer6.Interval, 1000);

    for (int k = 1; k <= 24; ++k) {
        SCOPED_TRACE(k);
        frm.lastReply.clear();
        frm.Timer6_Timer();
        ASSERT_EQ(frm.txtSensorid2.Text, std::to_string(k + 1));
        // The module answers 14 bytes; the event comes at 11. Wait for the rest too, as the
        // one-second interval does, so that it cannot run into the next reply.
        ASSERT_TRUE(PumpUntil([&] {
            return !frm.SensorSn[k].empty() && frm.lastReply.size() + port.inBufferCount() >= 14;
        })) << frm.txtState.Text;
    }
    frm.Timer6_Timer();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"读取完成"});
    EXPECT_EQ(frm.Timer6.Interval, 0);
    EXPECT_EQ(frm.txtSensorid2.Text, "24");

    std::set<std::string> distinct;
    for (int k = 1; k <= 24; ++k) {
        SCOPED_TRACE(k);
        const Bytes sn = SerialBytes(frm.SensorSn[k]);
        ASSERT_EQ(sn.size(), 8u) << frm.SensorSn[k];
        EXPECT_EQ(sn[0], 0x28);
        EXPECT_EQ(Crc8(sn.data(), 7), sn[7]) << frm.SensorSn[k];
        distinct.insert(frm.SensorSn[k]);
    }
    EXPECT_EQ(distinct.size(), 24u);
    // One line per position, 0x01 to 0x18.
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = frm.TXTSN.Text.find("\r\n", at)) != std::string::npos; at += 2) {
        ++lines;
    }
    EXPECT_EQ(lines, 24u);
    EXPECT_EQ(frm.TXTSN.Text.substr(0, 6), "01:   ");
    EXPECT_NE(frm.TXTSN.Text.find("18:   " + frm.SensorSn[24] + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tq
