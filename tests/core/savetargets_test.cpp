// The window's two saves (comm.set and the serial-number file) and its two readers, with
// something other than a plain file under the name: a symbolic link, a named pipe, a socket.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/CommSet.h"
#include "programming/SnFile.h"
#include "tests/support/FileKinds.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

const std::string kSerial = "28 01 4B 1D 00 00 80 7A";

// One of the window's saves, run on a window started with COM4 at 19200 baud.
struct Save {
    const char* what;
    std::string name;                                             // below the program folder
    std::function<void(test::Harness&)> run;                      // saves into dir / name
    std::string bytes;                                            // what the save writes
    std::function<std::string(const std::string& path)> failure;  // box text for a reason
    std::vector<std::string> successBoxes;
};

std::vector<Save> Saves() {
    return {
        {"comm.set",
         "comm.set",
         [](test::Harness& h) {
             h.frm.SelectCombo1(1);  // COM2
             h.frm.SelectCombo2(2);  // 38400
             h.dialogs.boxes.clear();
             h.frm.cmdCom_Click();
         },
         "2,38400\r\n",
         [](const std::string& path) { return "串口设置保存失败：" + path + "："; },
         {"串口设置保存成功"}},
        {"serial-number file",
         "list.txt",
         [](test::Harness& h) {
             h.frm.SensorSn[1] = kSerial;
             h.frm.SnRead[1] = true;  // as a reading of position 1 leaves it
             h.frm.txtSensorid2.Text = "2";
             h.dialogs.boxes.clear();
             h.dialogs.saveNames.push_back((h.dir.path() / "list.txt").string());
             h.frm.cmdSaveSn_Click();
         },
         FormatSnFile({kSerial}),
         [](const std::string& path) { return "无法保存序列号文件：" + path + "："; },
         {}},
    };
}

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool IsFifo(const fs::path& p) {
    return fs::symlink_status(p).type() == fs::file_type::fifo;
}

TEST(WindowSaves, ALinkIsFollowedAndAPipeIsWrittenInto) {
    for (const Save& s : Saves()) {
        SCOPED_TRACE(s.what);
        test::TempDir elsewhere;
        {
            // A link to a file in another folder: the file there takes the bytes, the link
            // stays a link, and neither folder keeps a temporary file.
            test::Harness h;
            h.load();
            elsewhere.write("target", "old");
            const fs::path name = h.dir.path() / s.name;
            fs::remove(name);
            fs::create_symlink(elsewhere.path() / "target", name);
            s.run(h);
            EXPECT_EQ(h.dialogs.texts(), s.successBoxes);
            EXPECT_TRUE(fs::is_symlink(name));
            EXPECT_EQ(elsewhere.read("target"), s.bytes);
            EXPECT_EQ(Entries(elsewhere.path()), std::vector<std::string>{"target"});
        }
        {
            // A named pipe with a reader: the reader gets the bytes, the pipe stays.
            test::Harness h;
            h.load();
            const fs::path name = h.dir.path() / s.name;
            fs::remove(name);
            ASSERT_TRUE(test::MakeFifo(name));
            test::FifoReader reader(name);
            ASSERT_TRUE(reader.ok());
            s.run(h);
            EXPECT_EQ(h.dialogs.texts(), s.successBoxes);
            EXPECT_TRUE(IsFifo(name));
            EXPECT_EQ(reader.take(), s.bytes);
        }
    }
}

// The program folder (or the folder of the serial-number file) takes no new files, but the
// file in it may be written: the save writes it in place and says it has saved.
TEST(WindowSaves, InAFolderThatTakesNoNewFilesTheFileIsWrittenInPlace) {
    for (const Save& s : Saves()) {
        SCOPED_TRACE(s.what);
        test::Harness h;
        h.load();
        const fs::path name = h.dir.path() / s.name;
        h.dir.write(s.name, "old");
        const auto before = Entries(h.dir.path());
        {
            test::FolderTakesNoNewFiles readOnly(h.dir.path(), name);
            ASSERT_TRUE(readOnly.ok());
            s.run(h);
        }
        EXPECT_EQ(h.dialogs.texts(), s.successBoxes);
        EXPECT_EQ(h.dir.read(s.name), s.bytes);
        EXPECT_EQ(Entries(h.dir.path()), before);
    }
}

TEST(WindowSaves, APipeWithoutReaderOrASocketIsReportedAndStays) {
    struct Target {
        const char* what;
        std::string reason;
    };
    for (const Save& s : Saves()) {
        for (const Target& t :
             {Target{"pipe", "没有程序读取该管道"}, Target{"socket", "不是文件、设备或管道"}}) {
            SCOPED_TRACE(std::string(s.what) + ", " + t.what);
            test::Harness h;
            h.load();
            const fs::path name = h.dir.path() / s.name;
            fs::remove(name);
            std::optional<test::UnixSocket> socket;
            if (std::string(t.what) == "pipe") {
                ASSERT_TRUE(test::MakeFifo(name));
            } else {
                socket.emplace(name.string());
                ASSERT_TRUE(socket->ok());
            }
            const auto before = Entries(h.dir.path());
            s.run(h);
            ASSERT_EQ(h.dialogs.boxes.size(), 1u);
            EXPECT_EQ(h.dialogs.boxes[0].text, s.failure(name.string()) + t.reason);
            EXPECT_EQ(h.dialogs.boxes[0].icon, MsgIcon::Critical);
            EXPECT_EQ(fs::symlink_status(name).type(),
                      socket ? fs::file_type::socket : fs::file_type::fifo);
            EXPECT_EQ(Entries(h.dir.path()), before);
        }
    }
}

// A comm.set or a serial-number file that is a named pipe is never opened (opening it would
// wait for a writer): start-up goes on as without comm.set, the import says the file is
// damaged. The feeder stands ready to write into the pipe, so that a reader that did open it
// would get a good file and the test would fail instead of hanging.
TEST(WindowReaders, APipeIsNeverOpened) {
    {
        test::Harness h;
        ASSERT_TRUE(test::MakeFifo(h.dir.path() / "comm.set"));
        test::FifoFeeder feeder((h.dir.path() / "comm.set").string(), "4,19200\r\n");
        h.frm.Form_Load();
        feeder.stop();
        EXPECT_FALSE(feeder.fed());
        EXPECT_EQ(h.frm.CommNum, 0);
        EXPECT_FALSE(h.port.portOpen());
        EXPECT_FALSE(h.frm.PortOK);
        EXPECT_TRUE(h.dialogs.boxes.empty());
    }
    {
        test::Harness h;
        h.load();
        const fs::path name = h.dir.path() / "list.txt";
        ASSERT_TRUE(test::MakeFifo(name));
        test::FifoFeeder feeder(name.string(), FormatSnFile({kSerial}));
        h.dialogs.openNames.push_back(name.string());
        h.frm.cmdOpenFile_Click();
        feeder.stop();
        EXPECT_FALSE(feeder.fed());
        EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{"输入的文件数据格式有误！请检查"});
        EXPECT_TRUE(h.frm.FileSn[1].empty());
    }
}

}  // namespace
}  // namespace tq
