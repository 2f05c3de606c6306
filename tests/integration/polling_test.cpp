// The register query and cyclic polling over pseudo-terminals: against pymodbus's RTU
// server as an independent slave, and against the simulated module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/FrmMain.h"
#include "sim/PtyServer.h"
#include "tests/integration/support/PtyTest.h"
#include "tests/integration/support/PymodbusServer.h"

namespace tq {
namespace {

using namespace std::chrono_literals;

// Runs the main form over pseudo-terminals and judges each exchange by its value boxes: a box
// counts as answered once its ForeColor is kBlack, and boxes outside the queried range are
// expected in kRed. One test puts a pymodbus slave at one end of a null-modem cable and the form
// at the other; the fixture starts a simulated module instead and loads the form on its slave
// path. The tests call the click and timer handlers themselves, then pump the port until AllBlack
// holds for the queried range, and only then compare texts and counters.
bool AllBlack(const FrmMain& frm, int first, int last) {
    for (int i = first; i <= last; ++i) {
        if (frm.txtValue[static_cast<std::size_t>(i)].ForeColor != kBlack) return false;
    }
    return true;
}

TEST(PollingPeers, PymodbusHoldingRegistersShowAsTemperatures) {
    test::NullModem cable;
    ASSERT_TRUE(cable.ok());
    test::Process slave;
    ASSERT_TRUE(test::StartPython(slave, test::kPymodbusRtuServer, {cable.endA()}));
    // The query must not go out before the slave listens, so its "ready" line is awaited first.
    ASSERT_EQ(slave.readLine(30s).value_or("no answer"), "ready");

    test::PtyWindow w;
    w.load(cable.endB());
    ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();
    w.frm.txtDataLength.Text = "4";
    // Only the difference matters below, whatever loading the form has already counted.
    const std::int32_t errorsBefore = w.frm.ErrNum;
    w.frm.comDoOnce_Click();
    ASSERT_TRUE(w.dialogs.boxes.empty());
    ASSERT_TRUE(w.pumpUntil([&] { return AllBlack(w.frm, 0, 3); }, 20s)) << w.frm.txtState.Text;

    // Four registers make a reply of 3 leading bytes, 4 * 2 data bytes and 2 CRC bytes, 13 in all;
    // the state text takes three characters for each.
    EXPECT_EQ(w.frm.txtState.Text.size(), 13u * 3);
    EXPECT_EQ(w.frm.txtValue[0].Text, "25.00");
    EXPECT_EQ(w.frm.txtValue[1].Text, "0");
    EXPECT_EQ(w.frm.txtValue[2].Text, "1.00");
    EXPECT_EQ(w.frm.txtValue[3].Text, "-1.00");
    EXPECT_EQ(w.frm.ErrNum, errorsBefore + 2);  // the receive event and the error mark
    EXPECT_EQ(w.frm.statusImage, StatusImage::imgConnected);
    for (int i = 4; i < kSensorCount; ++i) EXPECT_EQ(w.frm.txtValue[i].ForeColor, kRed) << i;
}

// Fixed temperatures of sensors 1..24, negative ones among them.
std::vector<double> FixedTemperatures() {
    std::vector<double> t;
    // Index 0 gives -10.5, 1 gives 21.25, 5 gives -15.5. All values are multiples of 0.25, so two
    // decimals show them without rounding.
    for (int i = 0; i < kSensorCount; ++i) t.push_back(i % 5 == 0 ? -10.5 - i : 20.25 + i);
    return t;
}

std::string Shown(double celsius) {
    char text[32];
    // -10.5 becomes "-10.50". The pymodbus test has a box that reads plain "0", which this format
    // cannot give; the fixed temperatures contain no zero.
    std::snprintf(text, sizeof text, "%.2f", celsius);
    return text;
}

class PollingSimulator : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::Options options;
        options.temps = FixedTemperatures();
        server = std::make_unique<sim::PtyServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        w.load(server->slavePath());
        ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();
        ASSERT_TRUE(w.frm.PortOK);
    }
    void TearDown() override {
        // The port closes before the server stops, so the form does not meet a device that
        // vanishes under an open port.
        w.port.setPortOpen(false);
        if (server) server->stop();
    }
    std::unique_ptr<sim::PtyServer> server;
    test::PtyWindow w;
};

TEST_F(PollingSimulator, OneQueryFillsAllBoxes) {
    const auto temps = FixedTemperatures();
    w.frm.txtDataLength.Text = "24";
    w.frm.comDoOnce_Click();
    ASSERT_TRUE(w.pumpUntil([&] { return AllBlack(w.frm, 0, kSensorCount - 1); }));
    // 3 leading bytes, 24 * 2 data bytes and 2 CRC bytes.
    EXPECT_EQ(w.frm.lastReply.size(), 53u);
    for (int i = 0; i < kSensorCount; ++i) EXPECT_EQ(w.frm.txtValue[i].Text, Shown(temps[i])) << i;

    // Register s starts at sensor 2s - 1, which is the box the start register selects.
    w.frm.txtStartID.Text = "5";
    // Start register 5 selects sensor 2 * 5 - 1 = 9, which is box index 8; a length of 3 covers
    // indices 8 to 10.
    w.frm.txtDataLength.Text = "3";
    w.frm.comDoOnce_Click();
    ASSERT_TRUE(w.pumpUntil([&] { return AllBlack(w.frm, 8, 10); }));
    for (int i = 8; i <= 10; ++i) EXPECT_EQ(w.frm.txtValue[i].Text, Shown(temps[i])) << i;
    // Both neighbours were black after the first query, so red here shows that the second one
    // reset the boxes it does not cover.
    EXPECT_EQ(w.frm.txtValue[7].ForeColor, kRed);
    EXPECT_EQ(w.frm.txtValue[11].ForeColor, kRed);
}

TEST_F(PollingSimulator, CyclicPollingDecodesEveryReply) {
    const auto temps = FixedTemperatures();
    w.frm.txtTimerSet.Text = "50";
    w.frm.txtDataLength.Text = "24";
    w.frm.cmdOneM_Click();
    ASSERT_TRUE(w.dialogs.boxes.empty());
    ASSERT_EQ(w.frm.Timer2.Interval, 50);
    ASSERT_TRUE(w.frm.Timer2.Enabled);

    constexpr int kTicks = 20;
    for (int tick = 1; tick <= kTicks; ++tick) {
        w.frm.Timer2_Timer();  // what the front end runs at each tick
        // The caption runs one ahead of the ticks made here: 2 after the first, 21 after the
        // twentieth.
        ASSERT_EQ(w.frm.lblCounter.Caption, std::to_string(tick + 1));
        ASSERT_TRUE(w.pumpUntil([&] { return AllBlack(w.frm, 0, kSensorCount - 1); }))
            << "tick " << tick;
        // One receive event per reply and no damaged frame: the count only follows the ticks.
        ASSERT_EQ(w.frm.ErrNum, 1 + tick);
    }
    for (int i = 0; i < kSensorCount; ++i) EXPECT_EQ(w.frm.txtValue[i].Text, Shown(temps[i])) << i;

    w.frm.cmdStopOnce_Click();
    EXPECT_FALSE(w.frm.Timer2.Enabled);
    EXPECT_TRUE(w.dialogs.boxes.empty());
}

}  // namespace
}  // namespace tq
