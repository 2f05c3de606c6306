// Save and import of the serial-number file, the write frame and the write sequencing, on
// the fake port with scripted dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/Crc.h"
#include "link/HexText.h"
#include "programming/SnFile.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

const std::string kMsgSaveFormat = "你输入的编程格式有误，正确值为1-24!";
const std::string kMsgSaveRange = "你输入的传感器编号格式有误,正确的值应该为1-24!";
const std::string kMsgFileData = "输入的文件数据格式有误！请检查";
const std::string kMsgImportFirst = "请先导入按正确的传感器序列号格式";
const std::string kMsgWriteDone = "操作结束";

// The serial number the test module carries in position k.
Bytes SerialOf(int k) {
    return {0x28, static_cast<std::uint8_t>(k), 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A};
}

std::string TextOf(const Bytes& sn) {
    std::string s;
    for (auto b : sn) s += (s.empty() ? "" : " ") + HexDigits(b);
    return s;
}

std::string SerialText(int k) {
    return TextOf(SerialOf(k));
}

// A module on the fake port: answers the read-serial-number and write-serial-number frames
// and keeps what was written.
struct FakeModule {
    std::map<int, Bytes> serials;
    std::set<int> silent;  // positions whose serial number never comes back
    std::vector<int> writtenPositions;

    Bytes answer(const Bytes& f) {
        if (f.size() == 8 && f[1] == 0x23) {
            const int pos = f[3];
            if (silent.count(pos)) return {};
            const Bytes sn = serials.count(pos) ? serials[pos] : SerialOf(pos);
            Bytes r{f[0], 0x23, 0x08};
            r.insert(r.end(), sn.begin(), sn.end());
            r.push_back(f[3]);
            return WithCrc(r);
        }
        if (f.size() == 14 && f[1] == 0x22 && f[2] == 0x0C) {
            const int pos = f[3];
            serials[pos] = Bytes(f.begin() + 4, f.begin() + 12);
            writtenPositions.push_back(pos);
            Bytes r{f[0], 0x22, 0x08};
            r.insert(r.end(), f.begin() + 4, f.begin() + 12);
            r.push_back(f[3]);
            return WithCrc(r);
        }
        return {};
    }
};

class Programming : public ::testing::Test {
  protected:
    void SetUp() override {
        h.load();
        ASSERT_TRUE(h.port.portOpen());
        h.port.responder = [this](const Bytes& f) { return module.answer(f); };
    }

    // Imports a file with these bytes through the open dialog.
    void importBytes(const std::string& bytes) {
        h.dialogs.openNames.push_back(h.dir.write("in.txt", bytes));
        h.frm.cmdOpenFile_Click();
    }
    void importRecords(const std::vector<std::string>& records) {
        importBytes(FormatSnFile(records));
    }

    // Saves under this name and returns the file's bytes.
    std::string save(const std::string& name = "out.txt") {
        h.dialogs.saveNames.push_back((h.dir.path() / name).string());
        h.frm.cmdSaveSn_Click();
        return h.dir.read(name);
    }

    // The automatic reading of positions 1..length to its end.
    void readAll(int length) {
        h.frm.txtDataLength.Text = std::to_string(length);
        h.frm.cmdReadSNAll_Click();
        for (int tick = 0; tick <= length; ++tick) {
            h.frm.Timer6_Timer();
            h.port.flush();
        }
        ASSERT_EQ(h.frm.Timer6.Interval, 0);
        h.dialogs.boxes.clear();  // "读取完成"
    }
    // "读单个" on positions from..to, the box set to from first.
    void readSingle(int from, int to) {
        h.frm.txtDataLength.Text = "24";
        h.frm.txtSensorid2.Text = std::to_string(from);
        for (int k = from; k <= to; ++k) {
            h.frm.cmdReadSensorID_Click();
            h.port.flush();
        }
    }
    // The module on the line is now another one: every position carries another serial number.
    void nextModule(int variant) {
        for (int k = 1; k <= 24; ++k) module.serials[k] = SerialOf(variant + k);
    }

    std::vector<std::string> boxes() const {
        std::vector<std::string> t;
        for (const auto& b : h.frm.txtSenseSn) t.push_back(b.Text);
        return t;
    }

    // Positions of the write frames sent since the last call.
    std::vector<int> sentPositions() {
        std::vector<int> p;
        for (const auto& f : h.port.written) {
            if (f.size() == 14) p.push_back(f[3]);
        }
        h.port.written.clear();
        return p;
    }

    test::Harness h;
    FakeModule module;
};

// ---- Save ------------------------------------------------------------------------------

TEST_F(Programming, SaveRefusesABadPositionBoxWithoutADialog) {
    const std::pair<const char*, const std::string*> cases[] = {
        {"0", &kMsgSaveRange},    {"-3", &kMsgSaveRange}, {"25", &kMsgSaveRange},
        {"24x", &kMsgSaveFormat}, {"", &kMsgSaveFormat},
    };
    h.frm.ChennelNum = 7;
    for (const auto& [box, message] : cases) {
        h.dialogs.boxes.clear();
        h.frm.txtSensorid2.Text = box;
        h.frm.cmdSaveSn_Click();
        EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{*message}) << box;
        EXPECT_EQ(h.frm.txtSensorid2.Text, box);
    }
    EXPECT_TRUE(h.dialogs.saveRequests.empty());
    EXPECT_EQ(h.frm.ChennelNum, 7);
}

TEST_F(Programming, SaveDialogAndNameRules) {
    h.frm.txtSensorid2.Text = "2";
    h.frm.SensorSn[1] = SerialText(1);
    h.frm.SnRead[1] = true;
    for (const char* name : {"list", "list.TXT", "list.txt"}) {
        h.dialogs.saveNames.push_back((h.dir.path() / name).string());
        h.frm.cmdSaveSn_Click();
    }
    ASSERT_EQ(h.dialogs.saveRequests.size(), 3u);
    const FileDialogRequest& req = h.dialogs.saveRequests[0];
    EXPECT_EQ(req.initDir, h.dir.str());
    EXPECT_EQ(req.flags, 2);
    EXPECT_EQ(req.filter, "txt|*.txt");
    EXPECT_EQ(req.title, "");
    const std::string expected = "1\r\n\"" + SerialText(1) + "\"\r\n";
    EXPECT_EQ(h.dir.read("list.txt"), expected);
    EXPECT_EQ(h.dir.read("list.TXT.txt"), expected);
    // Nothing else: neither "list" nor "list.TXT" (names compared as written, so that this
    // holds where file names ignore case too).
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(h.dir.path())) {
        names.insert(e.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"comm.set", "list.TXT.txt", "list.txt"}));
    EXPECT_TRUE(h.dialogs.boxes.empty());
}

TEST_F(Programming, SaveCancelledChangesNothing) {
    h.frm.txtSensorid2.Text = "11";
    h.frm.ChennelNum = 7;
    h.frm.cmdSaveSn_Click();  // no name scripted: the operator cancels
    EXPECT_EQ(h.dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(h.frm.txtSensorid2.Text, "11");
    EXPECT_EQ(h.frm.ChennelNum, 7);
    EXPECT_TRUE(h.dialogs.boxes.empty());
}

// The save writes the serial numbers of the current reading only. Record k stays position k:
// a position the reading did not read is written empty, never with an earlier module's text.
TEST_F(Programming, SaveWritesOnlyWhatTheCurrentReadingRead) {
    readAll(24);
    nextModule(100);
    module.silent = {5};
    std::vector<std::string> expected;
    for (int k = 1; k <= 23; ++k) expected.push_back(k == 5 ? "" : TextOf(SerialOf(100 + k)));

    // A module of 23 sensors whose position 5 does not answer, saved halfway and at the end.
    h.frm.txtDataLength.Text = "23";
    h.frm.cmdReadSNAll_Click();
    for (int tick = 1; tick <= 24; ++tick) {
        h.frm.Timer6_Timer();
        h.port.flush();
        if (tick == 10) {
            EXPECT_EQ(save("half.txt"), FormatSnFile(std::vector<std::string>(
                                            expected.begin(), expected.begin() + 10)));
        }
    }
    ASSERT_EQ(h.frm.txtSensorid2.Text, "24");
    EXPECT_EQ(save("a.txt"), FormatSnFile(expected));
    EXPECT_EQ(save("b.txt"), FormatSnFile(expected));
    EXPECT_EQ(h.frm.ChennelNum, 23);
    EXPECT_EQ(h.frm.txtSensorid2.Text, "24");

    // A new automatic reading has read nothing before its first tick.
    h.frm.cmdReadSNAll_Click();
    h.frm.Timer6.Interval = 0;
    EXPECT_EQ(save(), "0\r\n");
    EXPECT_EQ(h.frm.ChennelNum, 0);
    // The end of the reading names the position that did not answer.
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{"读取完成，以下位置未读到有效应答：5"});
}

// Single reads begin a new reading at position 1, and after a save; until then they add to
// the reading (a position read again after the automatic reading, say).
TEST_F(Programming, SingleReadsBeginANewReadingAtPositionOneAndAfterASave) {
    readAll(24);
    nextModule(100);
    readSingle(1, 3);
    const std::vector<std::string> firstThree = {TextOf(SerialOf(101)), TextOf(SerialOf(102)),
                                                 TextOf(SerialOf(103))};
    EXPECT_EQ(save(), FormatSnFile(firstThree));
    EXPECT_EQ(save(), FormatSnFile(firstThree));

    nextModule(200);
    readSingle(3, 4);
    EXPECT_EQ(save(), FormatSnFile({"", "", TextOf(SerialOf(203)), TextOf(SerialOf(204))}));

    readSingle(6, 6);
    readSingle(2, 2);
    EXPECT_EQ(save(), FormatSnFile({"", TextOf(SerialOf(202)), "", "", "", TextOf(SerialOf(206))}));
    EXPECT_EQ(h.frm.ChennelNum, 6);

    nextModule(300);
    module.silent = {5};
    readAll(24);
    readSingle(5, 5);  // does not answer again
    module.silent.clear();
    readSingle(5, 5);
    std::vector<std::string> all;
    for (int k = 1; k <= 24; ++k) all.push_back(TextOf(SerialOf(300 + k)));
    EXPECT_EQ(save(), FormatSnFile(all));

    // All 24 read one by one leave the box on 25, which the save then takes.
    readSingle(1, 24);
    ASSERT_EQ(h.frm.txtSensorid2.Text, "25");
    EXPECT_EQ(save(), FormatSnFile(all));
    EXPECT_TRUE(h.dialogs.boxes.empty());
}

TEST_F(Programming, SaveAfterSingleReadsOfTheModule) {
    h.frm.txtDataLength.Text = "24";
    for (int k = 1; k <= 5; ++k) {
        h.frm.cmdReadSensorID_Click();
        h.port.flush();
    }
    ASSERT_EQ(h.frm.txtSensorid2.Text, "6");
    std::vector<std::string> expected;
    for (int k = 1; k <= 5; ++k) expected.push_back(SerialText(k));
    EXPECT_EQ(save(), FormatSnFile(expected));
    EXPECT_EQ(save(), FormatSnFile(expected));
}

TEST_F(Programming, SaveAfterTheAutomaticReadingOfAll24) {
    h.frm.txtDataLength.Text = "24";
    h.frm.cmdReadSNAll_Click();
    for (int tick = 1; tick <= 25; ++tick) {
        h.frm.Timer6_Timer();
        h.port.flush();
    }
    ASSERT_EQ(h.frm.txtSensorid2.Text, "24");
    ASSERT_EQ(h.frm.Timer6.Interval, 0);
    std::vector<std::string> expected;
    for (int k = 1; k <= 24; ++k) expected.push_back(SerialText(k));
    EXPECT_EQ(save(), FormatSnFile(expected));
    EXPECT_EQ(save(), FormatSnFile(expected));
    EXPECT_EQ(h.frm.ChennelNum, 24);
}

TEST_F(Programming, SaveThatCannotWriteSaysSoAndChangesNothing) {
    h.dir.write("plain", "x");
    std::filesystem::create_directory(h.dir.path() / "taken.txt");
    h.dir.write("taken.txt/keep", "k");
    h.frm.txtSensorid2.Text = "3";
    h.frm.SensorSn[1] = SerialText(1);
    h.frm.ChennelNum = 7;
    for (const std::string target : {"plain/list.txt", "taken.txt"}) {
        h.dialogs.boxes.clear();
        h.dialogs.saveNames.push_back((h.dir.path() / target).string());
        h.frm.cmdSaveSn_Click();
        ASSERT_EQ(h.dialogs.boxes.size(), 1u) << target;
        EXPECT_NE(h.dialogs.boxes[0].text.find(target), std::string::npos)
            << h.dialogs.boxes[0].text;
        EXPECT_EQ(h.dialogs.boxes[0].icon, MsgIcon::Critical);
        EXPECT_EQ(h.frm.ChennelNum, 7);
        EXPECT_EQ(h.frm.txtSensorid2.Text, "3");
    }
    EXPECT_EQ(h.dir.read("taken.txt/keep"), "k");
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(h.dir.path())) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"comm.set", "plain", "taken.txt"}));
}

// ---- Import ----------------------------------------------------------------------------

TEST_F(Programming, ImportListsTheFileAndFillsTheBoxes) {
    h.frm.PictureShow.Visible = true;
    h.frm.TXTSN.Visible = false;
    h.frm.TXTSN.Text = "old";
    importBytes(
        "3\r\n\"28 01 4B 1D 00 00 80 7A\"\r\n\"\"\r\n  28 03 4B 1D 00 00 80 7A\r\nextra\r\n");
    ASSERT_EQ(h.dialogs.openRequests.size(), 1u);
    const FileDialogRequest& req = h.dialogs.openRequests[0];
    EXPECT_EQ(req.initDir, h.dir.str());
    EXPECT_EQ(req.flags, 0x180C);
    EXPECT_EQ(req.filter, "序列号文件 (*.txt)|*.txt|所有文件（*）|*.*");
    EXPECT_EQ(req.title, "打开文件");
    EXPECT_TRUE(req.cancelError);

    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_EQ(h.frm.ChennelNum, 3);
    EXPECT_EQ(h.frm.TXTSN.Text,
              "该设备共有3个通道\r\n01#: 28 01 4B 1D 00 00 80 7A\r\n02#: \r\n"
              "03#: 28 03 4B 1D 00 00 80 7A\r\n");
    EXPECT_EQ(h.frm.FileSn[1], "28 01 4B 1D 00 00 80 7A");
    EXPECT_EQ(h.frm.FileSn[2], "");
    EXPECT_EQ(h.frm.FileSn[3], "28 03 4B 1D 00 00 80 7A");
    EXPECT_EQ(boxes(), (std::vector<std::string>{"28", "01", "4B", "1D", "00", "00", "80", "7A"}));
    EXPECT_FALSE(h.frm.PictureShow.Visible);
    EXPECT_TRUE(h.frm.TXTSN.Visible);
}

TEST_F(Programming, ImportOfASavedFileGivesBackEveryPosition) {
    h.frm.txtSensorid2.Text = "24";
    for (int k = 1; k <= 24; ++k) {
        h.frm.SensorSn[k] = k == 7 ? "" : SerialText(k);
        h.frm.SnRead[k] = k != 7;
    }
    save("list");
    h.dialogs.openNames.push_back((h.dir.path() / "list.txt").string());
    h.frm.cmdOpenFile_Click();
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_EQ(h.frm.ChennelNum, 24);
    for (int k = 1; k <= 24; ++k) EXPECT_EQ(h.frm.FileSn[k], h.frm.SensorSn[k]) << k;
    EXPECT_NE(h.frm.TXTSN.Text.find("\r\n07#: \r\n"), std::string::npos);
    EXPECT_NE(h.frm.TXTSN.Text.find("\r\n18#: " + SerialText(24) + "\r\n"), std::string::npos);
}

TEST_F(Programming, ImportCancelledShowsTheMessageOnly) {
    h.frm.TXTSN.Text = "kept";
    h.frm.ChennelNum = 7;
    h.frm.cmdOpenFile_Click();
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kMsgFileData});
    EXPECT_EQ(h.frm.TXTSN.Text, "kept");
    EXPECT_EQ(h.frm.ChennelNum, 7);
}

// Files refused at or before the count: the listing is empty and nothing else changes.
TEST_F(Programming, ImportOfAnUnusableFileChangesNothing) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"count not a number", "abc\r\n\"28 01 4B 1D 00 00 80 7A\"\r\n"},
        {"count with fraction", "1.5\r\n\"28 01 4B 1D 00 00 80 7A\"\r\n"},
        {"count beyond 16 bits", "70000\r\n"},
        {"binary", std::string("\x7f"
                               "ELF\x02\x01\x01\0\0\0",
                               10)},
        {"count line of megabytes", std::string(3 << 20, '1') + "\r\n"},
    };
    h.frm.FileSn[1] = SerialText(9);
    for (const auto& [what, bytes] : cases) {
        h.dialogs.boxes.clear();
        h.frm.ChennelNum = 7;
        h.frm.TXTSN.Text = "old";
        importBytes(bytes);
        EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kMsgFileData}) << what;
        EXPECT_EQ(h.frm.TXTSN.Text, "") << what;
        EXPECT_EQ(h.frm.ChennelNum, 7) << what;
        EXPECT_EQ(h.frm.FileSn[1], SerialText(9)) << what;
        EXPECT_EQ(boxes()[0], "40") << what;
    }
}

TEST_F(Programming, ImportOfAFileThatVanishedAfterTheDialog) {
    h.frm.ChennelNum = 7;
    h.dialogs.openNames.push_back((h.dir.path() / "gone.txt").string());
    h.frm.cmdOpenFile_Click();
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kMsgFileData});
    EXPECT_EQ(h.frm.ChennelNum, 7);
    EXPECT_EQ(h.frm.TXTSN.Text, "");
}

TEST_F(Programming, ImportKeepsTheWholeRecordsBeforeAFault) {
    const std::string first = "3\r\n\"28 01 4B 1D 00 00 80 7A\"\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"file ends inside record 2", first + "\"28 02 4B"},
        {"record 2 of megabytes", first + "\"" + std::string(3 << 20, 'A') + "\"\r\n"},
        {"control byte in record 2", first + "\"28 02\x1B[2J\"\r\n\"C\"\r\n"},
    };
    for (const auto& [what, bytes] : cases) {
        h.dialogs.boxes.clear();
        h.frm.FileSn[2] = "old 2";
        importBytes(bytes);
        EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kMsgFileData}) << what;
        EXPECT_EQ(h.frm.ChennelNum, 3) << what;
        EXPECT_EQ(h.frm.TXTSN.Text, "该设备共有3个通道\r\n01#: 28 01 4B 1D 00 00 80 7A\r\n")
            << what;
        EXPECT_EQ(h.frm.FileSn[1], "28 01 4B 1D 00 00 80 7A") << what;
        EXPECT_EQ(h.frm.FileSn[2], "old 2") << what;
        EXPECT_EQ(boxes()[0], "40") << what;  // the boxes are filled only from a complete file
    }
}

// Whatever follows the last record is never read: megabytes of it, long lines, binary bytes.
TEST_F(Programming, ImportReadsNoFurtherThanTheLastRecord) {
    std::string bytes = FormatSnFile({SerialText(1), SerialText(2)});
    bytes += std::string(3 << 20, 'x') + "\r\n";
    bytes += std::string(
        "\x7F"
        "ELF\0\0\"\r\n",
        9);
    for (int i = 0; i < 100000; ++i) bytes += "\"28 FF\"\r\n";
    importBytes(bytes);
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_EQ(h.frm.ChennelNum, 2);
    EXPECT_EQ(h.frm.TXTSN.Text,
              "该设备共有2个通道\r\n01#: " + SerialText(1) + "\r\n02#: " + SerialText(2) + "\r\n");
    EXPECT_EQ(h.frm.FileSn[2], SerialText(2));
    EXPECT_EQ(boxes(), (std::vector<std::string>{"28", "01", "4B", "1D", "00", "00", "80", "7A"}));
}

// The file is text in the 8-bit code page: a record of GBK bytes is read as it stands and only
// its write fails, on the piece that is no hexadecimal number; a note after the quote is dropped.
TEST_F(Programming, ImportOfEightBitText) {
    const std::string gbk = "28 02 4B 1D 00 00 80 \xB1\xB8";
    importBytes("2\r\n\"" + SerialText(1) + "\" \xD7\xA2\xCA\xCD\r\n\"" + gbk + "\"\r\n");
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_EQ(h.frm.ChennelNum, 2);
    EXPECT_EQ(h.frm.FileSn[1], SerialText(1));
    EXPECT_EQ(h.frm.FileSn[2], gbk);
    EXPECT_EQ(h.frm.TXTSN.Text,
              "该设备共有2个通道\r\n01#: " + SerialText(1) + "\r\n02#: " + gbk + "\r\n");

    h.port.written.clear();
    h.frm.cmdWriteNext_Click();  // entry 2 into position 2
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kMsgImportFirst});
}

TEST_F(Programming, ImportOfTooManyRecords) {
    std::vector<std::string> records;
    for (int k = 1; k <= 300; ++k) records.push_back("R" + std::to_string(k));
    std::string file200 = "200\r\n";
    for (int k = 0; k < 200; ++k) file200 += "\"" + records[k] + "\"\r\n";

    importBytes(file200);
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kMsgFileData});
    EXPECT_EQ(h.frm.ChennelNum, 200);
    EXPECT_EQ(h.frm.FileSn[128], "R128");
    EXPECT_NE(h.frm.TXTSN.Text.find("\r\n80#: R128\r\n"), std::string::npos);
    EXPECT_EQ(h.frm.TXTSN.Text.find("R129"), std::string::npos);

    h.dialogs.boxes.clear();
    importRecords(records);
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kMsgFileData});
    EXPECT_EQ(h.frm.ChennelNum, 300);
    EXPECT_EQ(h.frm.TXTSN.Text, "该设备共有300个通道\r\n");
}

TEST_F(Programming, ImportSplitsEntryOneWhateverTheCount) {
    // The first import of a count of 0 finds entry 1 empty.
    importRecords({});
    EXPECT_EQ(h.frm.TXTSN.Text, "该设备共有0个通道\r\n");
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kMsgFileData});
    EXPECT_EQ(h.frm.ChennelNum, 0);

    // Fewer than eight pieces: the pieces present are filled, then the message.
    h.dialogs.boxes.clear();
    importRecords({"28 01  1D"});
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{kMsgFileData});
    EXPECT_EQ(boxes(), (std::vector<std::string>{"28", "01", "", "1D", "0", "0", "0", "0"}));
}

// ---- Write frame -----------------------------------------------------------------------

TEST_F(Programming, WriteFrameFromTheFirstShownBoxes) {
    h.port.clearLog();
    h.frm.txtState.Text = "x";
    ASSERT_TRUE(h.frm.WriteSensorSn());
    const std::string hex =
        "01 22 0C 01 40 00 00 00 00 00 00 00 F0 26";  // address 1 after start-up
    EXPECT_EQ(h.port.operations(),
              (std::vector<std::string>{
                  "InputMode=1", "InputLen=0", "InBufferCount=0", "OutBufferCount=0",
                  "SThreshold=0", "RThreshold=1", "InputMode=1", "InBufferCount=0", "InputLen=0",
                  "InputMode=1", "RThreshold=0", "RThreshold=14", "Output=" + hex}));
    ASSERT_EQ(h.port.written.size(), 1u);
    EXPECT_TRUE(HasValidCrc({h.port.written[0].data(), 14}));
    EXPECT_EQ(h.frm.txtCommand.Text, hex + " ");
    EXPECT_EQ(h.frm.CmdHex, hex + " ");
    EXPECT_EQ(h.frm.txtState.Text, "");
    EXPECT_EQ(h.frm.CmdState, kCmdWriteSn);
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgConnected);
}

TEST_F(Programming, WriteFrameRefusesTextsThatDoNotConvert) {
    struct Case {
        const char* what;
        int box;  // -1: station, -2: position
        const char* text;
    };
    const Case cases[] = {
        {"box 100", 0, "100"},       {"empty box", 3, ""},      {"not hex", 7, "G1"},
        {"address 256", -1, "256"},  {"address text", -1, "x"}, {"position -1", -2, "-1"},
        {"position 256", -2, "256"},
    };
    for (const Case& c : cases) {
        test::Harness w;
        w.load();
        if (c.box >= 0) w.frm.txtSenseSn[c.box].Text = c.text;
        if (c.box == -1) w.frm.txtStationID.Text = c.text;
        if (c.box == -2) w.frm.txtObjSensorid.Text = c.text;
        w.frm.txtCommand.Text = "x";
        EXPECT_FALSE(w.frm.WriteSensorSn()) << c.what;
        EXPECT_TRUE(w.port.written.empty()) << c.what;
        EXPECT_EQ(w.frm.txtCommand.Text, "") << c.what;
        EXPECT_EQ(w.frm.statusImage, StatusImage::ImgYellow) << c.what;
        EXPECT_EQ(w.frm.CmdState, kCmdWriteSn) << c.what;
        EXPECT_EQ(w.port.rThreshold(), 0) << c.what;
    }
}

TEST_F(Programming, WriteFrameOnAClosedPortSendsNothing) {
    h.port.setPortOpen(false);
    EXPECT_TRUE(h.frm.WriteSensorSn());
    EXPECT_TRUE(h.port.written.empty());
    EXPECT_EQ(h.frm.statusImage, StatusImage::imgNotConnected);
    EXPECT_EQ(h.port.rThreshold(), 14);
    EXPECT_EQ(h.frm.txtCommand.Text.size(), 42u);
}

TEST_F(Programming, ReplyWithSerialNumberAddsTheSuccessLine) {
    // Address 2: the line takes the serial number from the reply bytes, whatever the address.
    h.port.responder = nullptr;
    h.frm.txtStationID.Text = "2";
    h.frm.TXTSN.Text = "";
    const auto setBoxes = [this](const Bytes& sn) {
        for (std::size_t i = 0; i < 8; ++i) h.frm.txtSenseSn[i].Text = HexDigits(sn[i]);
    };
    const auto reply = [](Bytes sn) {
        Bytes r{0x02, 0x22, 0x08};
        r.insert(r.end(), sn.begin(), sn.end());
        r.push_back(0x01);
        return WithCrc(r);
    };
    const Bytes sn{0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A};
    setBoxes(sn);
    ASSERT_TRUE(h.frm.WriteSensorSn());
    h.frm.txtObjSensorid.Text = "2";  // moved on before the reply
    h.port.feed(reply(sn));
    EXPECT_EQ(h.frm.TXTSN.Text, "成功将编号为:01的传感器序列号写为：28 FF 4B 1D 00 00 80 7A \r\n");

    // No success line: a family byte other than 28, a module that holds another serial number
    // than the one sent, a reply that fails the check.
    const Bytes family29{0x29, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A};
    const Bytes other{0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7B};
    Bytes badCrc = reply(sn);
    badCrc.back() ^= 0x01;
    const std::vector<std::pair<Bytes, Bytes>> refused = {
        {family29, reply(family29)}, {sn, reply(other)}, {sn, badCrc}};
    for (const auto& [sent, answer] : refused) {
        h.frm.txtObjSensorid.Text = "01";
        setBoxes(sent);
        h.frm.TXTSN.Text = "";
        ASSERT_TRUE(h.frm.WriteSensorSn());
        h.port.feed(answer);
        EXPECT_EQ(h.frm.TXTSN.Text, "") << ReplyHexText(answer);
    }
}

// ---- Write sequencing ------------------------------------------------------------------

class Sequencing : public Programming {
  protected:
    void SetUp() override {
        Programming::SetUp();
        importRecords({SerialText(101), SerialText(102), SerialText(103)});
        ASSERT_TRUE(h.dialogs.boxes.empty());
        h.frm.TXTSN.Text.clear();
        h.port.written.clear();
    }
    void tick() {
        h.frm.Timer3_Timer();
        h.port.flush();
    }
    void click(void (FrmMain::*handler)()) {
        (h.frm.*handler)();
        h.port.flush();
    }
};

TEST_F(Sequencing, AutomaticWritingOfThreeEntries) {
    int intervalAtBox = -1;
    h.dialogs.onBox = [&](const MsgBoxRequest&) { intervalAtBox = h.frm.Timer3.Interval; };
    h.frm.txtObjSensorid.Text = "7";
    h.frm.cmdWriteAllSn_Click();
    EXPECT_EQ(h.frm.Timer3.Interval, 2000);
    EXPECT_EQ(h.frm.txtObjSensorid.Text, "1");
    EXPECT_TRUE(h.port.written.empty());

    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(sentPositions(), (std::vector<int>{1, 2, 3}));
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(module.serials[k], SerialOf(100 + k)) << k;
    EXPECT_EQ(h.frm.Timer3.Interval, 0);
    EXPECT_EQ(h.frm.txtObjSensorid.Text, "3");
    ASSERT_EQ(h.dialogs.boxes.size(), 1u);
    EXPECT_EQ(h.dialogs.boxes[0].text, kMsgWriteDone);
    EXPECT_EQ(h.dialogs.boxes[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(h.dialogs.boxes[0].title, std::optional<std::string>("系统提示"));
    EXPECT_EQ(intervalAtBox, 0);
    const std::string line = "的传感器序列号写为：";
    EXPECT_EQ(h.frm.TXTSN.Text, "成功将编号为:1" + line + SerialText(101) + " \r\n" +
                                    "成功将编号为:2" + line + SerialText(102) + " \r\n" +
                                    "成功将编号为:3" + line + SerialText(103) + " \r\n");
}

TEST_F(Sequencing, FirstThenNextWrapsAfterTheLastEntry) {
    click(&FrmMain::cmdFirst_Click);
    click(&FrmMain::cmdWriteNext_Click);
    click(&FrmMain::cmdWriteNext_Click);
    EXPECT_EQ(sentPositions(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(h.dialogs.boxes.empty());

    click(&FrmMain::cmdWriteNext_Click);
    EXPECT_TRUE(sentPositions().empty());
    ASSERT_EQ(h.dialogs.boxes.size(), 1u);
    EXPECT_EQ(h.dialogs.boxes[0].text, "导入的序列号条数仅为3,下一个就循环操作了！");
    EXPECT_EQ(h.dialogs.boxes[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(h.dialogs.boxes[0].title, std::nullopt);
    EXPECT_EQ(h.frm.txtObjSensorid.Text, "1");

    click(&FrmMain::cmdWriteNext_Click);
    EXPECT_EQ(sentPositions(), (std::vector<int>{2}));
    EXPECT_EQ(module.serials[2], SerialOf(102));
}

TEST_F(Sequencing, NextFromTheFirstShownPositionWritesEntryTwo) {
    ASSERT_EQ(h.frm.txtObjSensorid.Text, "01");
    click(&FrmMain::cmdWriteNext_Click);
    EXPECT_EQ(h.frm.txtObjSensorid.Text, "2");
    EXPECT_EQ(sentPositions(), (std::vector<int>{2}));
    EXPECT_EQ(module.serials[2], SerialOf(102));
}

TEST_F(Sequencing, StopThenRestartBeginsAtPositionOne) {
    h.frm.cmdWriteAllSn_Click();
    tick();
    tick();
    h.frm.cmdStopWrite_Click();
    EXPECT_EQ(h.frm.Timer3.Interval, 0);
    EXPECT_EQ(h.frm.txtObjSensorid.Text, "3");
    h.frm.cmdWriteAllSn_Click();
    EXPECT_EQ(h.frm.Timer3.Interval, 2000);
    tick();
    EXPECT_EQ(sentPositions(), (std::vector<int>{1, 2, 1}));
    EXPECT_TRUE(h.dialogs.boxes.empty());
}

TEST_F(Sequencing, EmptyEntryOrNoImportSendsNothing) {
    importRecords({SerialText(101), ""});
    h.dialogs.boxes.clear();
    click(&FrmMain::cmdWriteNext_Click);  // entry 2 is empty
    EXPECT_TRUE(sentPositions().empty());
    ASSERT_EQ(h.dialogs.boxes.size(), 1u);
    EXPECT_EQ(h.dialogs.boxes[0].text, kMsgImportFirst);
    EXPECT_EQ(h.dialogs.boxes[0].title, std::optional<std::string>("Orvane提示"));
    EXPECT_EQ(h.frm.txtObjSensorid.Text, "2");

    test::Harness fresh;  // before any import
    fresh.load();
    fresh.frm.cmdFirst_Click();
    EXPECT_TRUE(fresh.port.written.empty());
    EXPECT_EQ(fresh.dialogs.texts(), std::vector<std::string>{kMsgImportFirst});

    fresh.dialogs.boxes.clear();
    fresh.frm.cmdWriteNext_Click();  // N = 0: advanced, then the message
    EXPECT_EQ(fresh.frm.txtObjSensorid.Text, "2");
    EXPECT_EQ(fresh.dialogs.texts(), std::vector<std::string>{kMsgImportFirst});
    EXPECT_TRUE(fresh.port.written.empty());
}

TEST_F(Sequencing, EntryWithATrailingSpaceStillLoads) {
    importBytes("1\r\n\"" + SerialText(55) + " \"\r\n");
    ASSERT_TRUE(h.dialogs.boxes.empty());
    click(&FrmMain::cmdFirst_Click);
    EXPECT_EQ(sentPositions(), (std::vector<int>{1}));
    EXPECT_EQ(module.serials[1], SerialOf(55));
}

TEST_F(Sequencing, AutomaticWritingWithNothingImportedEndsAtTheFirstTick) {
    test::Harness fresh;
    fresh.load();
    fresh.frm.cmdWriteAllSn_Click();
    fresh.frm.Timer3_Timer();
    EXPECT_TRUE(fresh.port.written.empty());
    EXPECT_EQ(fresh.frm.Timer3.Interval, 0);
    EXPECT_EQ(fresh.dialogs.texts(), std::vector<std::string>{kMsgWriteDone});
}

// A tick that cannot write stops the writing, sends nothing and says why in one box.
TEST_F(Sequencing, FailureDuringATickStopsTheWriting) {
    struct Case {
        const char* what;
        std::function<void(FrmMain&)> spoil;
        const char* names;  // the reason names this text
    };
    const Case cases[] = {
        {"short entry", [](FrmMain& f) { f.FileSn[2] = "28 01 02"; }, "2"},
        {"bad hex in entry", [](FrmMain& f) { f.FileSn[2] = "28 01 02 03 04 05 06 XY"; }, "XY"},
        {"address", [](FrmMain& f) { f.txtStationID.Text = "300"; }, "300"},
        {"position text", [](FrmMain& f) { f.txtObjSensorid.Text = "2a"; }, "2a"},
        {"position beyond the table",
         [](FrmMain& f) {
             f.txtObjSensorid.Text = "200";
             f.ChennelNum = 300;
         },
         "200"},
    };
    for (const Case& c : cases) {
        importRecords({SerialText(101), SerialText(102), SerialText(103)});
        h.frm.txtStationID.Text = "2";
        h.port.written.clear();
        h.dialogs.boxes.clear();
        h.frm.cmdWriteAllSn_Click();
        tick();
        ASSERT_EQ(sentPositions(), std::vector<int>{1}) << c.what;
        c.spoil(h.frm);
        int intervalAtBox = -1;
        h.dialogs.onBox = [&](const MsgBoxRequest&) { intervalAtBox = h.frm.Timer3.Interval; };
        tick();
        EXPECT_TRUE(sentPositions().empty()) << c.what;
        EXPECT_EQ(h.frm.Timer3.Interval, 0) << c.what;
        EXPECT_EQ(intervalAtBox, 0) << c.what;
        ASSERT_EQ(h.dialogs.boxes.size(), 1u) << c.what;
        EXPECT_NE(h.dialogs.boxes[0].text.find(c.names), std::string::npos)
            << c.what << ": " << h.dialogs.boxes[0].text;
        h.dialogs.onBox = nullptr;
    }
}

}  // namespace
}  // namespace tq
