// The port selection (Combo1) and the settings save (cmdCom), on the fake port.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/CommSet.h"
#include "tests/support/Harness.h"
#ifndef _WIN32
#include "tests/support/SmallDisk.h"
#endif

namespace tq {
namespace {

using Ops = std::vector<std::string>;

std::vector<std::string> Entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A window started with COM4 at 19200 baud.
class PortSelect : public ::testing::Test {
  protected:
    void SetUp() override {
        h.load("4,19200\r\n");
        ASSERT_TRUE(h.port.portOpen());
        h.port.clearLog();
    }
    void ExpectOneBox(Reason reason, const std::string& text, MsgIcon icon,
                      std::optional<std::string> title) {
        ASSERT_EQ(h.dialogs.boxes.size(), 1u);
        const MsgBoxRequest& box = h.dialogs.boxes[0];
        EXPECT_EQ(box.reason, reason);
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.buttons, MsgButtons::Ok);
        EXPECT_EQ(box.icon, icon);
        EXPECT_EQ(box.title, title);
    }
    test::Harness h;
};

TEST_F(PortSelect, PickingAnotherPortReopensAtTheRateInForceWithoutSaving) {
    h.frm.SelectCombo2(2);  // the rate list is not read by the selection
    h.frm.SelectCombo1(2);  // COM3
    EXPECT_EQ(h.port.log,
              (Ops{"PortOpen?", "PortOpen=false", "CommPort=3", "Settings=19200,N,8,1", "PortOpen?",
                   "PortOpen=true", "RThreshold=1", "InputMode=1", "PortOpen?"}));
    EXPECT_EQ(h.frm.CommNum, 3);
    EXPECT_EQ(h.frm.CommRate, 19200);
    EXPECT_TRUE(h.port.portOpen());
    EXPECT_EQ(h.port.commPort(), 3);
    EXPECT_TRUE(h.frm.PortOK);
    EXPECT_EQ(h.dir.read("comm.set"), "4,19200\r\n");
    EXPECT_TRUE(h.dialogs.boxes.empty());
}

TEST_F(PortSelect, PickingWhileClosedOpensThePort) {
    h.port.setPortOpen(false);
    h.frm.statusImage = StatusImage::imgNotConnected;
    h.port.clearLog();
    h.frm.SelectCombo1(0);
    EXPECT_EQ(h.port.log, (Ops{"PortOpen?", "CommPort=1", "Settings=19200,N,8,1", "PortOpen?",
                               "PortOpen=true", "RThreshold=1", "InputMode=1", "PortOpen?"}));
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgConnected);
    EXPECT_TRUE(h.port.portOpen());
    EXPECT_EQ(h.frm.CommNum, 1);
}

TEST_F(PortSelect, APortThatCannotOpenFailsSilently) {
    h.port.absentPorts = {3};
    h.frm.PortOK = false;
    h.frm.SelectCombo1(2);
    EXPECT_FALSE(h.port.portOpen());
    EXPECT_EQ(h.frm.CommNum, 3);
    EXPECT_TRUE(h.frm.PortOK);
    EXPECT_EQ(h.port.rThreshold(), 1);
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgNotConnected);  // COM4 closed, COM3 absent
}

TEST_F(PortSelect, AHeldPortEndsTheSelectionQuietly) {
    h.port.stayOpenOnClose = true;
    h.frm.PortOK = false;
    h.frm.SelectCombo1(2);
    EXPECT_EQ(std::count(h.port.log.begin(), h.port.log.end(), "PortOpen=true"), 0);
    EXPECT_FALSE(h.frm.PortOK);
    EXPECT_TRUE(h.dialogs.boxes.empty());
}

TEST(PortSelectBoth, NoEntrySelectedAsksForAPort) {
    const std::vector<std::pair<const char*, std::function<void(FrmMain&)>>> handlers = {
        {"Combo1_Click", [](FrmMain& f) { f.Combo1_Click(); }},
        {"cmdCom_Click", [](FrmMain& f) { f.cmdCom_Click(); }}};
    for (const auto& [name, run] : handlers) {
        SCOPED_TRACE(name);
        test::Harness w;
        w.load("4,19200\r\n");
        w.port.clearLog();
        w.frm.Combo1.ListIndex = -1;  // the operator typed a text instead of picking
        w.frm.Combo1.Text = "COM9";
        run(w.frm);
        ASSERT_EQ(w.dialogs.boxes.size(), 1u);
        EXPECT_EQ(w.dialogs.boxes[0].text, "请选择端口");
        EXPECT_EQ(w.dialogs.boxes[0].icon, MsgIcon::None);
        EXPECT_EQ(w.dialogs.boxes[0].title, std::nullopt);
        EXPECT_EQ(w.port.operations(), (Ops{"PortOpen=false"}));
        EXPECT_FALSE(w.port.portOpen());
        EXPECT_EQ(w.frm.CommNum, 4);
        EXPECT_EQ(w.frm.CommRate, 19200);
        EXPECT_EQ(w.dir.read("comm.set"), "4,19200\r\n");
    }
}

TEST_F(PortSelect, SaveWritesPortAndRate) {
    h.frm.SelectCombo1(1);  // COM2
    h.frm.SelectCombo2(2);  // 38400
    h.port.clearLog();
    h.frm.cmdCom_Click();
    EXPECT_EQ(h.port.operations(), (Ops{"PortOpen=false", "CommPort=2", "Settings=38400,N,8,1",
                                        "PortOpen=true", "RThreshold=1", "InputMode=1"}));
    EXPECT_EQ(h.dir.read("comm.set"), "2,38400\r\n");
    EXPECT_EQ(h.frm.CommNum, 2);
    EXPECT_EQ(h.frm.CommRate, 38400);
    EXPECT_TRUE(h.port.portOpen());
    EXPECT_EQ(h.port.settings, "38400,N,8,1");
    EXPECT_TRUE(h.frm.PortOK);
    ExpectOneBox(Reason::SettingsSaved, "串口设置保存成功", MsgIcon::None, "系统提示");
    EXPECT_EQ(Entries(h.dir.path()), Ops{"comm.set"});  // no temporary file left
}

TEST(SettingsSave, WithoutARateSelectedTakesTheFirstEntry) {
    test::Harness w;
    w.load("5,4800\r\n");
    ASSERT_EQ(w.frm.Combo2.ListIndex, -1);
    w.frm.Combo2.Text = "115200";  // typed, not picked
    w.frm.cmdCom_Click();
    EXPECT_EQ(w.frm.CommRate, 9600);
    EXPECT_EQ(w.port.settings, "9600,N,8,1");
    EXPECT_EQ(w.dir.read("comm.set"), "5,9600\r\n");
}

TEST_F(PortSelect, SaveToAPortInUseSavesNothing) {
    h.port.stayOpenOnClose = true;
    h.frm.SelectCombo2(2);
    h.frm.cmdCom_Click();
    ExpectOneBox(Reason::PortInUse, "所选的串行端口已被其他设备所使用!", MsgIcon::Exclamation,
                 "系统信息");
    EXPECT_EQ(h.dir.read("comm.set"), "4,19200\r\n");
    EXPECT_EQ(std::count(h.port.log.begin(), h.port.log.end(), "PortOpen=true"), 0);
}

TEST_F(PortSelect, SaveToAnAbsentPortStillSaves) {
    h.port.absentPorts = {7};
    h.frm.Combo1.ListIndex = 6;  // picked without running the selection yet
    h.frm.cmdCom_Click();
    EXPECT_FALSE(h.port.portOpen());
    EXPECT_TRUE(h.frm.PortOK);
    EXPECT_EQ(h.dir.read("comm.set"), "7,19200\r\n");
    ExpectOneBox(Reason::SettingsSaved, "串口设置保存成功", MsgIcon::None, "系统提示");
}

// Tests run as root, who may write into any directory whatever its mode bits; the file is
// made unwritable in ways that hold for root too.
struct Unwritable {
    const char* name;
    std::function<void(test::Harness&)> prepare;
    std::string reason;
};

#ifndef _WIN32
using test::FileSizeLimit;
#endif

TEST(SettingsSave, AFileThatCannotBeWrittenIsReportedAndKeepsItsContents) {
    const Unwritable cases[] = {
        // A folder called comm.set stands where the file goes.
        {"DirectoryInTheWay",
         [](test::Harness& w) {
             std::filesystem::remove(w.dir.path() / "comm.set");
             std::filesystem::create_directory(w.dir.path() / "comm.set");
         },
         "同名的文件夹已存在"},
        // The program folder lies below a regular file, so it cannot exist.
        {"FolderBelowAFile",
         [](test::Harness& w) {
             w.dir.write("plain", "x");
             w.frm.AppDir = (w.dir.path() / "plain" / "sub").string();
         },
         "所在文件夹不存在"},
#ifndef _WIN32
        // The write stops after 4 bytes.
        {"WriteStopsPartWay", [](test::Harness&) {}, "文件超出允许的大小"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Harness w;
        w.load("4,19200\r\n");
        c.prepare(w);
        const auto before = Entries(w.dir.path());
        w.frm.SelectCombo1(2);
        w.frm.SelectCombo2(2);
        {
#ifndef _WIN32
            std::optional<FileSizeLimit> limit;
            if (std::string(c.name) == "WriteStopsPartWay") limit.emplace(4);
#endif
            w.frm.cmdCom_Click();
        }
        const std::string path = CommSetPath(w.frm.AppDir);
        ASSERT_EQ(w.dialogs.boxes.size(), 1u);
        EXPECT_EQ(w.dialogs.boxes[0].reason, Reason::SettingsSaveFailed);
        EXPECT_EQ(w.dialogs.boxes[0].text, "串口设置保存失败：" + path + "：" + c.reason);
        EXPECT_EQ(w.dialogs.boxes[0].icon, MsgIcon::Critical);
        EXPECT_EQ(w.dialogs.boxes[0].title, std::optional<std::string>("系统提示"));
        EXPECT_EQ(Entries(w.dir.path()), before);  // nothing half-written beside it
        if (std::filesystem::is_regular_file(w.dir.path() / "comm.set")) {
            EXPECT_EQ(w.dir.read("comm.set"), "4,19200\r\n");
        }
        // The port itself was reopened with the new settings.
        EXPECT_TRUE(w.port.portOpen());
        EXPECT_EQ(w.port.settings, "38400,N,8,1");
        EXPECT_TRUE(w.frm.PortOK);
    }
}

}  // namespace
}  // namespace tq
