// The port to a module inside the process (--simulate where there are no pseudo-terminals):
// the window's commands get the module's answers through it, each after its time on the line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <variant>

#include "app/FrmMain.h"
#include "sim/LoopbackCommPort.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

using namespace std::chrono_literals;

struct Bench {
    test::TempDir dir;
    sim::LoopbackCommPort port{sim::Options{}};
    test::ScriptedDialogs dialogs;
    FrmMain frm{port, dialogs, dir.str()};

    Bench() {
        EXPECT_EQ(frm.StartUp(CommSetting{1, 19200}, true), StartupPort::Open);
        frm.txtStationID.Text = "1";
    }
    // Pumps until the window has decoded a reply (or a second has passed).
    bool decoded() {
        frm.lastDecoded = {};
        for (int i = 0; i < 100 && std::holds_alternative<std::monostate>(frm.lastDecoded); ++i) {
            port.pump(10ms);
        }
        return !std::holds_alternative<std::monostate>(frm.lastDecoded);
    }
};

TEST(Loopback, TheWindowPollsReadsAndWritesTheModuleInsideTheProcess) {
    Bench b;
    b.frm.txtDataLength.Text = "24";
    b.frm.comDoOnce_Click();
    // The answer is on the line for a while: nothing has arrived when the request is out.
    EXPECT_EQ(b.port.inBufferCount(), 0);
    ASSERT_TRUE(b.decoded());
    const auto* values = std::get_if<RegisterValues>(&b.frm.lastDecoded);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->values.size(), 24u);

    const Bytes serial = Bytes(b.port.bus().module(0).state().serial[4].begin(),
                               b.port.bus().module(0).state().serial[4].end());
    b.frm.txtSensorid2.Text = "5";
    b.frm.cmdReadSensorID_Click();
    ASSERT_TRUE(b.decoded());
    const auto* read = std::get_if<SerialNumberRead>(&b.frm.lastDecoded);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->serial, serial);

    // Position 5's serial number written into position 7, and the module holds it.
    b.frm.txtObjSensorid.Text = "7";
    for (int i = 0; i < 8; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", serial[static_cast<std::size_t>(i)]);
        b.frm.txtSenseSn[static_cast<std::size_t>(i)].Text = hex;
    }
    b.frm.WriteSensorSn();
    ASSERT_TRUE(b.decoded());
    EXPECT_NE(std::get_if<WriteConfirmed>(&b.frm.lastDecoded), nullptr);
    const auto& held = b.port.bus().module(0).state().serial[6];
    EXPECT_EQ(Bytes(held.begin(), held.end()), serial);
    EXPECT_TRUE(b.dialogs.boxes.empty());
}

}  // namespace
}  // namespace tq
