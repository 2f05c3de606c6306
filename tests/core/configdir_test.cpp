// The configuration folder: where comm.set lives for a portable copy, an installed program
// and --config-dir, and the first save into a folder that does not exist yet.
#include "install/ConfigDir.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>

#include "app/CommSet.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

TEST(ConfigDir, TheRuleOnEachKindOfInstall) {
    struct Case {
        const char* name;
        ConfigDirFacts facts;
        std::string expected;
    };
    auto facts = [](std::string program, bool holds, bool writable, std::string xdg = "",
                    std::string home = "/home/op", std::string override = "") {
        ConfigDirFacts f;
        f.override = std::move(override);
        f.programDir = std::move(program);
        f.programDirHoldsCommSet = holds;
        f.programDirWritable = writable;
        f.xdgConfigHome = std::move(xdg);
        f.home = std::move(home);
        return f;
    };
    const Case cases[] = {
        {"PortableCopy", facts("/home/op/tq", false, true), "/home/op/tq"},
        {"ReadOnlyFolderHoldingCommSet", facts("/opt/tq", true, false), "/opt/tq"},
        {"ReadOnlyInstall", facts("/opt/tq", false, false), "/home/op/.config/tq4710k"},
        {"XdgConfigHome", facts("/opt/tq", false, false, "/x/cfg/"), "/x/cfg/tq4710k"},
        {"RelativeXdgIsIgnored", facts("/opt/tq", false, false, "cfg"), "/home/op/.config/tq4710k"},
        // root can write /usr/bin, but settings never go there.
        {"WritableBelowUsr", facts("/usr/bin", false, true), "/home/op/.config/tq4710k"},
        {"BelowUsrHoldingCommSet", facts("/usr/local/bin", true, false), "/usr/local/bin"},
        {"UsrIsAPrefixOfANameOnly", facts("/usrx/bin", false, true), "/usrx/bin"},
        {"NoHomeAnywhere", facts("/opt/tq", false, false, "", ""), "/opt/tq"},
        {"OverrideWins", facts("/home/op/tq", true, true, "/x", "/home/op", "/etc/tq"), "/etc/tq"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveConfigDir(c.facts), c.expected) << c.name;
    }
    // Windows: %APPDATA% in place of the XDG folders, the program folder as everywhere.
    ConfigDirFacts win = facts("C:/Tools/TQ", false, false, "", "");
    win.appData = "C:/Users/op/AppData/Roaming";
    EXPECT_EQ(ResolveConfigDir(win), "C:/Users/op/AppData/Roaming/tq4710k");
    win.programDirWritable = true;
    EXPECT_EQ(ResolveConfigDir(win), "C:/Tools/TQ");
}

// An installed window saves into the user's folder, which does not exist yet, and the next
// start reads the setting back from there.
TEST(ConfigDir, FirstSaveMakesTheUserFolderAndTheNextStartReadsIt) {
    test::TempDir t;
    ConfigDirFacts f;
    f.programDir = (t.path() / "bin").string();
#ifdef _WIN32
    f.appData = (t.path() / "xdg").string();
    const std::string dir = ResolveConfigDir(f);
    ASSERT_EQ(dir, (t.path() / "xdg").string() + "/tq4710k");
#else
    f.xdgConfigHome = (t.path() / "xdg").string();
    const std::string dir = ResolveConfigDir(f);
    ASSERT_EQ(dir, (t.path() / "xdg" / "tq4710k").string());
#endif

    {
        test::FakeCommPort port;
        test::ScriptedDialogs dialogs;
        FrmMain frm(port, dialogs, dir);
        frm.Form_Load();  // nothing stored: the port stays closed
        EXPECT_FALSE(port.portOpen());
        frm.SelectCombo1(6);
        frm.SelectCombo2(0);
        frm.cmdCom_Click();
        ASSERT_EQ(dialogs.texts(), std::vector<std::string>{"串口设置保存成功"});
    }
    EXPECT_EQ(t.read("xdg/tq4710k/comm.set"), "7,9600\r\n");
#ifndef _WIN32
    for (const auto& made : {t.path() / "xdg", t.path() / "xdg" / "tq4710k"}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
#endif

    test::FakeCommPort port;
    test::ScriptedDialogs dialogs;
    FrmMain frm(port, dialogs, dir);
    frm.Form_Load();
    EXPECT_EQ(frm.CommNum, 7);
    EXPECT_EQ(frm.Combo1.ListIndex, 6);
    EXPECT_EQ(frm.CommRate, 9600);
    EXPECT_TRUE(port.portOpen());
    EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace tq
