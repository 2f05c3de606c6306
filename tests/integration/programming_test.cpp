// Serial numbers carried from one simulated module to another through the serial-number
// file, over pseudo-terminals.
#include <gtest/gtest.h>

#include <string>

#include "programming/SnFile.h"
#include "sim/Module.h"
#include "sim/PtyServer.h"
#include "tests/integration/support/PtyTest.h"

namespace tq {
namespace {

using namespace std::chrono_literals;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The automatic reading of positions 1 to 24, each reply awaited before the next tick.
void ReadAll24(test::PtyWindow& w) {
    w.frm.txtDataLength.Text = "24";
    w.frm.cmdReadSNAll_Click();
    for (int k = 1; k <= 24; ++k) {
        w.frm.Timer6_Timer();
        ASSERT_TRUE(w.pumpUntil([&] {
            return Count(w.frm.TXTSN.Text, "\r\n") == static_cast<std::size_t>(k);
        })) << "no reply for position "
            << k;
    }
    w.frm.Timer6_Timer();  // past the last position: the reading ends
    ASSERT_EQ(w.frm.Timer6.Interval, 0);
    ASSERT_EQ(w.frm.txtSensorid2.Text, "24");
}

TEST(ProgrammingOverPty, SerialNumbersGoFromOneModuleToAnotherThroughTheFile) {
    sim::Options first;
    first.seed = 1;
    sim::Options second;
    second.seed = 2;
    ASSERT_NE(sim::MakeSerialNumber(1, 5), sim::MakeSerialNumber(2, 5));
    sim::PtyServer source(first), target(second);
    std::string error;
    ASSERT_TRUE(source.start(&error)) << error;
    ASSERT_TRUE(target.start(&error)) << error;

    // Read all 24 from the first module and save them.
    test::PtyWindow bench;
    bench.load(source.slavePath());
    ASSERT_TRUE(bench.port.portOpen()) << bench.port.lastError();
    ReadAll24(bench);
    const std::string file = (bench.dir.path() / "module.txt").string();
    bench.dialogs.saveNames.push_back(file);
    bench.frm.cmdSaveSn_Click();
    ASSERT_EQ(bench.dialogs.texts(), std::vector<std::string>{"读取完成"});

    // Import it into a window on the second module and write it automatically.
    test::PtyWindow line;
    line.load(target.slavePath());
    ASSERT_TRUE(line.port.portOpen()) << line.port.lastError();
    line.dialogs.openNames.push_back(file);
    line.frm.cmdOpenFile_Click();
    ASSERT_TRUE(line.dialogs.boxes.empty());
    ASSERT_EQ(line.frm.ChennelNum, 24);
    line.frm.cmdWriteAllSn_Click();
    line.frm.TXTSN.Text.clear();
    for (int k = 1; k <= 24; ++k) {
        line.frm.Timer3_Timer();
        ASSERT_TRUE(line.pumpUntil([&] {
            return Count(line.frm.TXTSN.Text, "成功将编号为:") == static_cast<std::size_t>(k);
        })) << "no reply to the write of position "
            << k;
    }
    EXPECT_EQ(line.frm.Timer3.Interval, 0);
    EXPECT_EQ(line.dialogs.texts(), std::vector<std::string>{"操作结束"});
    EXPECT_NE(line.frm.TXTSN.Text.find("成功将编号为:24的传感器序列号写为：" +
                                       bench.frm.SensorSn[24] + " \r\n"),
              std::string::npos);

    // Read them back from the second module.
    ReadAll24(line);
    for (int k = 1; k <= 24; ++k) {
        EXPECT_EQ(bench.frm.SensorSn[k].size(), 23u) << k;
        EXPECT_EQ(line.frm.SensorSn[k], bench.frm.SensorSn[k]) << k;
    }
}

}  // namespace
}  // namespace tq
