// Every command, tick and port event in any order, with any texts in every field the
// commands read. Whatever the input, a frame that goes out is one the checks allow.
#include <cstdint>
#include <string>

#include "app/FrmMain.h"
#include "fuzz/FuzzDialogs.h"
#include "fuzz/FuzzInput.h"
#include "link/Crc.h"
#include "link/HexText.h"
#include "tests/support/FakeCommPort.h"

namespace {

// Names the one kind of frame a step of the loop may send. Each step starts at None, so a case
// that sets no kind is forbidden to send anything.
enum class Sent { None, Query, Identify, ReadSn, ReadAddress, ChangeAddress, Search, WriteSn };

// Traps instead of using assert, so a failed check also stops the run in a build with NDEBUG.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The size test comes first, so a frame shorter than n fails before a span of n bytes is made over
// it.
bool CrcAt(const tq::Bytes& f, std::size_t n) {
    return f.size() >= n && tq::HasValidCrc({f.data(), n});
}

// The frame one kind of command may send.
void CheckFrame(Sent kind, const tq::Bytes& f) {
    switch (kind) {
        case Sent::None:
            Check(false);
            break;
        case Sent::Query:
            // The exact size leads the condition and && stops there on a mismatch, so the indexes
            // after it stay inside f. The other kinds checked by index keep the same order.
            Check(f.size() == 8 && CrcAt(f, 8) && f[2] == 0 && f[4] == 0 && f[5] >= 1 &&
                  f[5] <= 24);
            break;
        case Sent::Identify:
            Check(f.size() == 8 && CrcAt(f, 8) && f[1] == 0x22 && f[2] == 0x01 && f[3] >= 1 &&
                  f[3] <= 24 && f[4] == 0 && f[5] == 0x04);
            break;
        case Sent::ReadSn:
            Check(f.size() == 8 && CrcAt(f, 8) && f[1] == 0x23 && f[2] == 0x01 && f[3] >= 1 &&
                  f[5] == 0x08);
            break;
        case Sent::ReadAddress:
            // cmdReadAdd_Click builds this request from constants and no field, so the whole frame
            // is compared, CRC included.
            Check(f == tq::Bytes{0xFA, 0x25, 0x02, 0x00, 0x00, 0x01, 0x99, 0xFE});
            break;
        case Sent::ChangeAddress:
            // 249 is the limit cmdChangeID_Click keeps: a typed 250 is refused before a frame is
            // built, so nothing is written and this check is not reached, while 249 goes out as
            // f[5].
            Check(f.size() == 8 && CrcAt(f, 8) && f[1] == 0x06 && f[2] == 0x0B && f[3] == 0 &&
                  f[4] == 0 && f[5] <= 249);
            break;
        case Sent::Search:
            // The final 00 follows the CRC, which makes this frame 9 bytes long instead of 8.
            Check(f == tq::Bytes{0xFA, 0x25, 0x05, 0x01, 0x00, 0x02, 0x89, 0x4B, 0x00});
            break;
        case Sent::WriteSn:
            Check(f.size() == 14 && CrcAt(f, 14) && f[1] == 0x22 && f[2] == 0x0C);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tq::fuzz::Input in(data, size);
    tq::test::FakeCommPort port;
    tq::fuzz::NoDialogs dialogs;
    // Declared after port and dialogs, so it is destroyed before them.
    tq::FrmMain frm(port, dialogs, "/nonexistent-tq-fuzz");
    frm.MaxSensor = 24;

    // A byte of the input picks the field by its place here, modulo the count of 18: 20 picks
    // index 2, txtStartID. Reordering or adding entries changes what saved inputs do.
    tq::TextBox* fields[] = {
        &frm.txtStationID,  &frm.txtFunID,       &frm.txtStartID,    &frm.txtDataLength,
        &frm.txtTimerSet,   &frm.txtSetID[0],    &frm.txtSetID[1],   &frm.txtSensorReadID,
        &frm.txtSensorid2,  &frm.txtObjSensorid, &frm.txtSenseSn[0], &frm.txtSenseSn[1],
        &frm.txtSenseSn[2], &frm.txtSenseSn[3],  &frm.txtSenseSn[4], &frm.txtSenseSn[5],
        &frm.txtSenseSn[6], &frm.txtSenseSn[7],
    };
    constexpr std::size_t kFields = sizeof fields / sizeof fields[0];

    port.setPortOpen(true);
    port.setRThreshold(1);
    frm.PortOK = true;

    // Each turn takes at least the op byte, so the loop ends. An input that runs out inside a step
    // still completes it, as byte() then gives 0 and text() an empty string.
    while (in.remaining() > 0) {
        const std::uint8_t op = in.byte();
        const std::size_t before = port.written.size();
        Sent kind = Sent::None;
        // Eight byte values lead to each case number, for example 43 % 32 = 11, a Timer2 tick.
        // Renumbering the cases changes the meaning of saved inputs.
        switch (op % 32) {
            case 0:
            case 1:
            case 2:
            case 3: {  // the operator types into a field
                // The right side of an assignment is evaluated first, so the text precedes its
                // index byte in the input: after the op, 31 32 FF 02 puts "12" into fields[2]. The
                // next two indexed cases read in the same order.
                fields[in.byte() % kFields]->Text = in.text();
                break;
            }
            case 4:
                frm.lblCounter.Caption = in.text();
                break;
            case 5:
                frm.FileSn[in.byte() % frm.FileSn.size()] = in.text();
                break;
            case 6:
                frm.SensorSn[in.byte() % frm.SensorSn.size()] = in.text();
                break;
            case 7:
                // Two bytes cover the whole 16-bit range, negative values included: FF and FF give
                // -1.
                frm.ChennelNum = static_cast<std::int16_t>(in.byte() | (in.byte() << 8));
                break;
            case 8:
                frm.comDoOnce_Click();
                kind = Sent::Query;
                break;
            case 9:
                frm.cmdOneM_Click();
                break;
            case 10:
                frm.cmdStopOnce_Click();
                break;
            case 11:
                // Called directly, whatever Timer2.Interval holds, so a tick can also come when no
                // command has started the timer.
                frm.Timer2_Timer();
                kind = Sent::Query;
                break;
            case 12:
                frm.cmdAutoInput_Click();
                kind = Sent::Identify;
                break;
            case 13:
                frm.cmdReadSensorID_Click();
                kind = Sent::ReadSn;
                break;
            case 14:
                frm.cmdReadSNAll_Click();
                break;
            case 15:
                frm.Timer6_Timer();
                kind = Sent::ReadSn;
                break;
            case 16:
                frm.cmdAutoSearch_Click();
                kind = Sent::Search;
                break;
            case 17:
                frm.cmdSaveSn_Click();
                break;
            case 18:
                frm.cmdOpenFile_Click();
                break;
            case 19:
                frm.cmdFirst_Click();
                kind = Sent::WriteSn;
                break;
            case 20:
                frm.cmdWriteNext_Click();
                kind = Sent::WriteSn;
                break;
            case 21:
                frm.cmdWriteAllSn_Click();
                break;
            case 22:
                frm.cmdStopWrite_Click();
                break;
            case 23:
                frm.Timer3_Timer();
                kind = Sent::WriteSn;
                break;
            case 24:
                frm.cmdReadAdd_Click();
                kind = Sent::ReadAddress;
                break;
            case 25:
                frm.cmdChangeID_Click();
                kind = Sent::ChangeAddress;
                break;
            case 26:
                // The signed cast also gives negative indexes: FF becomes -1.
                frm.SelectCombo1(static_cast<std::int8_t>(in.byte()));
                break;
            case 27:
                frm.SelectCombo2(static_cast<std::int8_t>(in.byte()));
                break;
            case 28:
                frm.cmdCom_Click();
                break;
            case 29: {  // bytes from the line
                const std::size_t n = in.byte();
                tq::Bytes b;
                // Stops at the end of the input, since byte() would otherwise pad the chunk with
                // zeros. The kind stays None, so received bytes must not make the form send.
                for (std::size_t i = 0; i < n && in.remaining() > 0; ++i) b.push_back(in.byte());
                port.feed(b);
                break;
            }
            case 30:
                port.raiseEvent(in.byte() & 1 ? tq::comEventFrame : tq::comEventOverrun);
                break;
            case 31:
                if (in.byte() & 1) {
                    port.vanish();
                } else {
                    frm.Form_Load();
                }
                break;
        }
        // At most one frame per command, and only one its checks allow.
        Check(port.written.size() <= before + 1);
        if (port.written.size() == before + 1) CheckFrame(kind, port.written.back());
        // The intervals are checked after every step, not just those that set them, so a new timer
        // period must be allowed here as well.
        Check(frm.Timer2.Interval == 0 ||
              (frm.Timer2.Interval >= 50 && frm.Timer2.Interval <= 60001));
        Check(frm.Timer6.Interval == 0 || frm.Timer6.Interval == 1000);
        Check(frm.Timer3.Interval == 0 || frm.Timer3.Interval == 2000);
    }
    return 0;
}
