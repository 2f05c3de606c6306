// Hostile texts in every field a command reads: each command refuses what it cannot use with
// its own message (or, where the window is silent by design, silently), never crashes, and
// sends only frames its checks allow.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/Crc.h"
#include "link/HexText.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

using test::Harness;

// The kinds of hostile text: not numeric at all, numeric with the value zero, and numeric
// far beyond every range.
enum class Kind { NotNumeric, NegativeZero, Huge };

// The name labels failures, so the text itself, which can be a megabyte or hold a NUL, is not used
// as a label. The kind selects which of a row's three outcomes applies.
struct Hostile {
    const char* name;
    std::string text;
    Kind kind;
};

// The list is a function-local static: the megabyte strings are built once, on the first call, and
// the returned reference stays valid for every loop that uses it.
const std::vector<Hostile>& HostileTexts() {
    static const std::vector<Hostile> texts = {
        {"empty", "", Kind::NotNumeric},
        {"blanks", "   \t ", Kind::NotNumeric},
        {"exponent", "1e999", Kind::NotNumeric},
        {"hex", "0x10", Kind::NotNumeric},
        {"full-width digits", "\xEF\xBC\x91\xEF\xBC\x92", Kind::NotNumeric},
        {"NUL", std::string("\0", 1), Kind::NotNumeric},
        {"digit and NUL", std::string("1\0", 2), Kind::NotNumeric},
        {"1 MB of letters", std::string(1 << 20, 'x'), Kind::NotNumeric},
        {"minus zero", "-0", Kind::NegativeZero},
        {"10000 digits", std::string(10000, '9'), Kind::Huge},
        {"1 MB of digits", std::string(1 << 20, '7'), Kind::Huge},
    };
    return texts;
}

// These eight bytes also appear in serialReply in BoxesReadWhenTheReplyArrives; change both
// together.
const std::string kSn1 = "28 FF 4B 1D 00 00 80 7A";

// What a command does with a text: the one message it shows ("" for none) and the reason that
// box carries, and whether a frame goes out.
struct Outcome {
    // Compared as a prefix of the box text, so a message that goes on with variable detail needs
    // just its fixed beginning here.
    std::string message;
    bool sends = false;
    Reason reason = Reason::None;  // the reason the box carries
};

// Names the set of checks ExpectAllowed applies. None means that any frame at all is a failure.
enum class Frame { None, Query, Identify, ReadSn, ChangeAddress, Search, WriteSn };

// One field paired with one command that reads it. The test calls prepare, put and run in that
// order on a freshly loaded window, then picks one of the three outcomes by the kind of text.
struct Row {
    const char* what;
    std::function<void(FrmMain&)> prepare;  // beyond start-up
    std::function<void(FrmMain&, const std::string&)> put;
    std::function<void(FrmMain&)> run;
    // Consulted when exactly one frame went out, so a row whose outcomes all refuse still names
    // the frame its command would send.
    Frame frame;
    Outcome notNumeric, negativeZero, huge;
};

// The test calls prepare without checking it, and an empty std::function would throw, so rows with
// nothing to prepare need this.
void NoPrep(FrmMain&) {}

// Three imported serial numbers, as an import leaves them.
void Imported(FrmMain& f) {
    // Entries are filled from index 1; index 0 is left as it was.
    for (int k = 1; k <= 3; ++k) f.FileSn[static_cast<std::size_t>(k)] = kSn1;
    // The count must match the entries filled above, and kWrap quotes the same 3.
    f.ChennelNum = 3;
}

const std::string kStation = "你输入的设备地址格式有误!";
// After the shared beginning this text has a comma where kStation has an exclamation mark, so
// neither is a prefix of the other and the prefix comparison still tells them apart.
const std::string kStationRange = "你输入的设备地址格式有误,正确的值应该为0-255!";
const std::string kFunction = "你输入的功能码格式有误!";
const std::string kStart = "你输入的起始地址格式有误!";
const std::string kLength = "你输入的数据长度格式有误!";
const std::string kLengthRange = "你输入的数据长度格式有误,正确的值应该为1-24!";
const std::string kInterval = "你输入的定时时长格式有误，应该为数字，值范围为100-60000!";
const std::string kIntervalRange = "你输入的定时时长格式有误，应该为数字，值范围为50-60000!";
const std::string kNewAddressRange = "请指定正确的设备地址，正确值范围为0-249!";
const std::string kPosition = "你输入的传感器编号格式有误!";
const std::string kPositionRange = "你输入的传感器编号格式有误,正确的值应该为1-24!";
// Close to kPositionRange but not the same bytes: the comma here is full-width and the wording
// after it is shorter. The two cannot be merged.
const std::string kReadPosition = "你输入的传感器编号格式有误，正确值为1-24!";
const std::string kProgramFormat = "你输入的编程格式有误，正确值为1-24!";
const std::string kSingleSensor = "请确保模块上只接了一个传感器，并指定了正确的传感器编号";
const std::string kImportFirst = "请先导入按正确的传感器序列号格式";
const std::string kReadDone = "读取完成";
const std::string kWriteDone = "操作结束";
const std::string kWrap = std::string("导入的序列号条数仅为") + "3" + ",下一个就循环操作了！";
const std::string kAutoStopped = "自动写入已停止：";  // followed by the reason

// An empty message is a demand, not a wildcard: the test then fails if any box was shown.
const Outcome kSent{"", true};
const Outcome kSilent{"", false};
// Means one box and no frame. It therefore also serves for boxes that report an end, such as
// kReadDone and kWriteDone, when the command sends nothing.
Outcome Refused(const std::string& m, Reason reason) {
    return {m, false, reason};
}

// The outcomes follow each field's range. "-0" counts as 0, so as a station it is a valid byte and
// the poll goes out, while as a data length it falls below 1 and is refused. The search sends even
// with a huge station, because its expected frame is a constant that holds nothing from the box.
std::vector<Row> Rows() {
    auto station = [](FrmMain& f, const std::string& t) { f.txtStationID.Text = t; };
    auto length = [](FrmMain& f, const std::string& t) { f.txtDataLength.Text = t; };
    auto sensorid2 = [](FrmMain& f, const std::string& t) { f.txtSensorid2.Text = t; };
    auto objSensorid = [](FrmMain& f, const std::string& t) { f.txtObjSensorid.Text = t; };
    return {
        {"txtStationID / comDoOnce", NoPrep, station, [](FrmMain& f) { f.comDoOnce_Click(); },
         Frame::Query, Refused(kStation, Reason::StationNotNumeric), kSent,
         Refused(kStation, Reason::QueryStationNotByte)},
        {"txtStationID / cmdAutoInput", NoPrep, station, [](FrmMain& f) { f.cmdAutoInput_Click(); },
         Frame::Identify, Refused(kStation, Reason::StationNotNumeric), kSent,
         Refused(kStationRange, Reason::StationNotByte)},
        {"txtStationID / cmdReadSensorID", NoPrep, station,
         [](FrmMain& f) { f.cmdReadSensorID_Click(); }, Frame::ReadSn,
         Refused(kStation, Reason::StationNotNumeric), kSent,
         Refused(kStationRange, Reason::StationNotByte)},
        {"txtStationID / cmdAutoSearch", NoPrep, station,
         [](FrmMain& f) { f.cmdAutoSearch_Click(); }, Frame::Search,
         Refused(kStation, Reason::StationNotNumeric), kSent, kSent},
        {"txtStationID / cmdFirst", Imported, station, [](FrmMain& f) { f.cmdFirst_Click(); },
         Frame::WriteSn, Refused(kImportFirst, Reason::WriteNotImported), kSent,
         Refused(kImportFirst, Reason::WriteNotImported)},
        {"txtFunID / comDoOnce", NoPrep,
         [](FrmMain& f, const std::string& t) { f.txtFunID.Text = t; },
         [](FrmMain& f) { f.comDoOnce_Click(); }, Frame::Query,
         Refused(kFunction, Reason::FunctionNotNumeric), kSent,
         Refused(kFunction, Reason::FunctionNotByte)},
        {"txtStartID / comDoOnce", NoPrep,
         [](FrmMain& f, const std::string& t) { f.txtStartID.Text = t; },
         [](FrmMain& f) { f.comDoOnce_Click(); }, Frame::Query,
         Refused(kStart, Reason::StartNotNumeric), kSent, Refused(kStart, Reason::StartNotByte)},
        {"txtDataLength / comDoOnce", NoPrep, length, [](FrmMain& f) { f.comDoOnce_Click(); },
         Frame::Query, Refused(kLength, Reason::CountNotNumeric),
         Refused(kLengthRange, Reason::CountOutOfRange),
         Refused(kLengthRange, Reason::CountOutOfRange)},
        // A tick replaces a count that is not numeric by 1 and polls.
        {"txtDataLength / Timer2", NoPrep, length, [](FrmMain& f) { f.Timer2_Timer(); },
         Frame::Query, kSent, Refused(kLengthRange, Reason::CountOutOfRange),
         Refused(kLengthRange, Reason::CountOutOfRange)},
        {"txtDataLength / cmdReadSensorID", NoPrep, length,
         [](FrmMain& f) { f.cmdReadSensorID_Click(); }, Frame::ReadSn,
         Refused(kLength, Reason::ReadCountNotNumeric), Refused(kReadDone, Reason::ReadDone),
         kSent},
        {"txtTimerSet / cmdOneM", NoPrep,
         [](FrmMain& f, const std::string& t) { f.txtTimerSet.Text = t; },
         [](FrmMain& f) { f.cmdOneM_Click(); }, Frame::None,
         Refused(kInterval, Reason::IntervalNotNumeric),
         Refused(kIntervalRange, Reason::IntervalOutOfRange),
         Refused(kIntervalRange, Reason::IntervalOutOfRange)},
        {"txtSetID(0) / cmdChangeID", NoPrep,
         [](FrmMain& f, const std::string& t) { f.txtSetID[0].Text = t; },
         [](FrmMain& f) { f.cmdChangeID_Click(); }, Frame::ChangeAddress,
         Refused(kStation, Reason::CurrentAddressNotNumeric), kSent,
         Refused(kStationRange, Reason::CurrentAddressNotByte)},
        {"txtSetID(1) / cmdChangeID", NoPrep,
         [](FrmMain& f, const std::string& t) { f.txtSetID[1].Text = t; },
         [](FrmMain& f) { f.cmdChangeID_Click(); }, Frame::ChangeAddress,
         Refused(kStation, Reason::NewAddressNotNumeric), kSent,
         Refused(kNewAddressRange, Reason::NewAddressOutOfRange)},
        {"txtSensorReadID / cmdAutoInput", NoPrep,
         [](FrmMain& f, const std::string& t) { f.txtSensorReadID.Text = t; },
         [](FrmMain& f) { f.cmdAutoInput_Click(); }, Frame::Identify,
         Refused(kPosition, Reason::IdentifyPositionNotNumeric),
         Refused(kPositionRange, Reason::IdentifyPositionOutOfRange),
         Refused(kPositionRange, Reason::IdentifyPositionOutOfRange)},
        // A position of 0 or below sets the box back to 1 without a word.
        {"txtSensorid2 / cmdReadSensorID", NoPrep, sensorid2,
         [](FrmMain& f) { f.cmdReadSensorID_Click(); }, Frame::ReadSn,
         Refused(kReadPosition, Reason::ReadPositionNotNumeric), kSilent,
         Refused(kReadPosition, Reason::ReadPositionNotInt16)},
        {"txtSensorid2 / cmdReadSNAll", NoPrep, sensorid2,
         [](FrmMain& f) { f.cmdReadSNAll_Click(); }, Frame::None,
         Refused(kProgramFormat, Reason::ReadAllPositionNotNumeric),
         Refused(kPositionRange, Reason::ReadAllPositionOutOfRange),
         Refused(kPositionRange, Reason::ReadAllPositionOutOfRange)},
        {"txtSensorid2 / cmdSaveSn", NoPrep, sensorid2, [](FrmMain& f) { f.cmdSaveSn_Click(); },
         Frame::None, Refused(kProgramFormat, Reason::SaveCountNotNumeric),
         Refused(kPositionRange, Reason::SaveCountOutOfRange),
         Refused(kPositionRange, Reason::SaveCountOutOfRange)},
        // txtObjSensorid is only a gate here: anything but 0 lets the frame go.
        {"txtObjSensorid / cmdAutoInput", NoPrep, objSensorid,
         [](FrmMain& f) { f.cmdAutoInput_Click(); }, Frame::Identify,
         Refused(kSingleSensor, Reason::ObjPositionZero),
         Refused(kSingleSensor, Reason::ObjPositionZero), kSent},
        {"txtObjSensorid / cmdWriteNext", Imported, objSensorid,
         [](FrmMain& f) { f.cmdWriteNext_Click(); }, Frame::WriteSn,
         Refused(kImportFirst, Reason::WriteNotImported), kSent, Refused(kWrap, Reason::WriteWrap)},
        {"txtObjSensorid / Timer3",
         [](FrmMain& f) {
             Imported(f);
             // The row calls Timer3_Timer itself, so the test does not wait for this interval to
             // elapse.
             f.Timer3.Interval = 2000;
         },
         objSensorid, [](FrmMain& f) { f.Timer3_Timer(); }, Frame::WriteSn,
         Refused(kAutoStopped, Reason::AutoWriteBadPosition),
         Refused(kAutoStopped, Reason::AutoWriteBadEntry), Refused(kWriteDone, Reason::WriteDone)},
        // The eighth serial-number piece of an imported entry.
        {"FileSn(1) / cmdFirst", Imported,
         [](FrmMain& f, const std::string& t) { f.FileSn[1] = "28 FF 4B 1D 00 00 80 " + t; },
         [](FrmMain& f) { f.cmdFirst_Click(); }, Frame::WriteSn,
         Refused(kImportFirst, Reason::WriteNotImported),
         Refused(kImportFirst, Reason::WriteNotImported),
         Refused(kImportFirst, Reason::WriteNotImported)},
    };
}

// The frame a command of this kind may send, whatever the fields held.
void ExpectAllowed(Frame kind, const Bytes& f) {
    // Built up front because it labels the failures below and is itself what the Search case
    // compares.
    const std::string hex = CommandHexText(f);
    switch (kind) {
        case Frame::None:
            ADD_FAILURE() << "nothing should be sent, got " << hex;
            return;
        case Frame::Query:
            // The size is asserted before any byte is indexed. A failed ASSERT returns from this
            // function alone; the caller's loops carry on with the next text.
            ASSERT_EQ(f.size(), 8u) << hex;
            // The function code f[1] is left unchecked because the txtFunID row may change it:
            // "-0" there is sent. The count must be within 1-24 even when the box held no number.
            EXPECT_TRUE(f[5] >= 1 && f[5] <= 24) << hex;
            break;
        case Frame::Identify:
            ASSERT_EQ(f.size(), 8u) << hex;
            EXPECT_EQ(f[1], 0x22) << hex;
            EXPECT_TRUE(f[3] >= 1 && f[3] <= 24) << hex;
            break;
        case Frame::ReadSn:
            ASSERT_EQ(f.size(), 8u) << hex;
            EXPECT_EQ(f[1], 0x23) << hex;
            EXPECT_GE(f[3], 1) << hex;
            break;
        case Frame::ChangeAddress:
            ASSERT_EQ(f.size(), 8u) << hex;
            EXPECT_EQ(f[1], 0x06) << hex;
            // The upper end of the 0-249 range in kNewAddressRange. The byte is unsigned, so there
            // is no lower end to check.
            EXPECT_LE(f[5], 249) << hex;
            break;
        case Frame::Search:
            // The whole frame is fixed, so one text comparison covers its nine bytes, and the
            // eight-byte check at the end is skipped.
            EXPECT_EQ(hex, "FA 25 05 01 00 02 89 4B 00 ");
            return;
        case Frame::WriteSn:
            // This frame is 14 bytes long and its CRC is checked over all of them, so the case
            // returns before the eight-byte check below.
            ASSERT_EQ(f.size(), 14u) << hex;
            EXPECT_EQ(f[1], 0x22) << hex;
            EXPECT_EQ(f[2], 0x0C) << hex;
            EXPECT_TRUE(HasValidCrc({f.data(), 14})) << hex;
            return;
    }
    // Reached by the cases that break, each of which has already asserted a size of 8, so reading
    // eight bytes stays in bounds.
    EXPECT_TRUE(HasValidCrc({f.data(), 8})) << hex;
}

TEST(HostileInput, EveryFieldOfEveryCommand) {
    // The range-for keeps the temporary vector from Rows() alive for the whole loop, so the
    // references to a row and to its outcomes stay valid.
    for (const Row& row : Rows()) {
        for (const Hostile& h : HostileTexts()) {
            SCOPED_TRACE(std::string(row.what) + " with " + h.name);
            // A new harness for each pair, so the box and frame counts below cannot include what
            // an earlier pair left behind.
            auto harness = std::make_unique<Harness>();
            harness->load();
            FrmMain& f = harness->frm;
            // Must come before put: in the FileSn(1) row Imported fills the entry that put then
            // overwrites. The other way round, the valid serial number would replace the hostile
            // one.
            row.prepare(f);
            row.put(f, h.text);
            // Taken just before the command runs, so frames written during start-up or preparation
            // are not counted.
            const std::size_t sentBefore = harness->port.written.size();

            row.run(f);

            const Outcome& want = h.kind == Kind::NotNumeric     ? row.notNumeric
                                  : h.kind == Kind::NegativeZero ? row.negativeZero
                                                                 : row.huge;
            const auto& boxes = harness->dialogs.boxes;
            if (want.message.empty()) {
                // The streamed text is evaluated on failure alone, when there is at least one box,
                // so front() is valid there.
                EXPECT_TRUE(boxes.empty()) << boxes.front().text.substr(0, 200);
            } else {
                // Guards the boxes[0] accesses below. Here a failed ASSERT leaves the test body,
                // so the remaining pairs are not run.
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].text.substr(0, want.message.size()), want.message)
                    << boxes[0].text.substr(0, 200);
                // The text alone is not enough: comDoOnce shows kStation both for a station that
                // is not numeric and for one that is no byte, and just the reason separates the
                // two.
                EXPECT_EQ(boxes[0].reason, want.reason) << boxes[0].text.substr(0, 200);
                // A refusal may quote the field, but never a megabyte or a NUL of it.
                EXPECT_LT(boxes[0].text.size(), 512u);
                EXPECT_EQ(boxes[0].text.find('\0'), std::string::npos);
            }
            const std::size_t sent = harness->port.written.size() - sentBefore;
            EXPECT_EQ(sent, want.sends ? 1u : 0u);
            // back() is this command's frame only when exactly one was written; other counts have
            // already failed on the line above.
            if (sent == 1) ExpectAllowed(row.frame, harness->port.written.back());
            // A refused file save opens no dialog.
            EXPECT_TRUE(harness->dialogs.saveRequests.empty());
        }
    }
}

// The decoders read the position and start boxes again when the reply arrives: whatever the
// operator has typed there by then is harmless. A serial number is filed under the position
// that the request asked and the reply confirms, never under the box.
TEST(HostileInput, BoxesReadWhenTheReplyArrives) {
    // Twelve bytes plus the CRC make 14. The serial number sits in bytes 3 to 10, and the 0x02
    // after it is the position the reply confirms, which must equal the one requested below.
    const Bytes serialReply =
        WithCrc({0x01, 0x23, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A, 0x02});
    // A different serial number from serialReply, so the last search of TXTSN cannot be satisfied
    // by the text of the earlier exchange.
    const Bytes identifyReply =
        WithCrc({0x01, 0x22, 0x08, 0x28, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11});
    // The value bytes 09 C4 are 2500, shown as "25.00". The CRC is written out as the last two
    // bytes.
    const Bytes registerReply{0x01, 0x03, 0x02, 0x09, 0xC4, 0xBF, 0x87};
    for (const Hostile& h : HostileTexts()) {
        SCOPED_TRACE(h.name);
        Harness harness;
        harness.load();
        FrmMain& f = harness.frm;

        // The pattern of all three exchanges: send with usable boxes, spoil the box, then feed the
        // reply. Spoiling it earlier would test the command's own checks instead of the decoder.
        f.comDoOnce_Click();
        f.txtStartID.Text = h.text;
        harness.port.feed(registerReply);
        // A start that names no pair of boxes puts the first value into box 0.
        EXPECT_EQ(f.txtValue[0].Text, "25.00");
        EXPECT_EQ(f.txtValue[0].ForeColor, kBlack);

        // cmdReadSensorID reads this box too: with a count of 0 it reports kReadDone and sends no
        // request, so a usable count is set first.
        f.txtDataLength.Text = "24";
        f.txtSensorid2.Text = "2";
        f.cmdReadSensorID_Click();
        f.txtSensorid2.Text = h.text;
        harness.port.feed(serialReply);
        // Walks every slot, so a serial number filed under the hostile position, or under a second
        // one, fails as well as a missing one.
        for (std::size_t k = 0; k < f.SensorSn.size(); ++k) {
            EXPECT_EQ(f.SensorSn[k], k == 2 ? "28 FF 4B 1D 00 00 80 7A" : "") << k;
        }
        EXPECT_NE(f.TXTSN.Text.find("28 FF 4B 1D 00 00 80 7A"), std::string::npos);

        f.txtSensorReadID.Text = "2";
        f.cmdAutoInput_Click();
        f.txtSensorReadID.Text = h.text;
        harness.port.feed(identifyReply);
        EXPECT_NE(f.TXTSN.Text.find("28 AA BB CC DD EE FF 11 "), std::string::npos);
        // Covers all three exchanges: neither the requests nor the spoiled boxes may raise a
        // message.
        EXPECT_TRUE(harness.dialogs.boxes.empty());
    }
}

// Hostile serial-number files and comm.set files: the import says the file is damaged and
// changes no entry; start-up leaves the port closed for the operator to choose.
TEST(HostileInput, Files) {
    for (const Hostile& h : HostileTexts()) {
        SCOPED_TRACE(h.name);
        Harness harness;
        // The hostile text stands where the record count belongs, followed by a well-formed
        // record. An import that ignored the bad count would store kSn1 and overwrite the "kept"
        // entry below.
        harness.dir.write("bad.txt", h.text + "\r\n\"" + kSn1 + "\"\r\n");
        harness.dir.write("comm.set", h.text + "," + h.text + "\r\n");
        // Called after both files are written, because start-up reads comm.set; a file written
        // later would have no effect on the checks that follow.
        harness.frm.Form_Load();
        EXPECT_FALSE(harness.frm.PortOK);
        EXPECT_FALSE(harness.port.portOpen());
        EXPECT_EQ(harness.frm.CommRate, 9600);

        // A marker set after start-up and before the import, so any write to the first entry
        // shows.
        harness.frm.FileSn[1] = "kept";
        // Queues the answer to the open-file dialog, so it has to be in place before the click.
        harness.dialogs.openNames.push_back((harness.dir.path() / "bad.txt").string());
        harness.frm.cmdOpenFile_Click();
        ASSERT_EQ(harness.dialogs.boxes.size(), 1u);
        // Compared whole, unlike the prefix check in the first test, so the message may not quote
        // anything from the file.
        EXPECT_EQ(harness.dialogs.boxes[0].text, "输入的文件数据格式有误！请检查");
        // A count of 0 ("-0") reads no record; nothing else gets as far as a record.
        EXPECT_EQ(harness.frm.FileSn[1], "kept");
        EXPECT_TRUE(harness.port.written.empty());
    }
}

}  // namespace
}  // namespace tq
