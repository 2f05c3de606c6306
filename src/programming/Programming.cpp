// Serial-number file, write frame, write sequencing.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/FrmMain.h"
#include "link/AtomicFile.h"
#include "link/HexText.h"
#include "link/Numeric.h"
#include "link/Texts.h"
#include "programming/SnFile.h"

namespace tq {

namespace {

constexpr int kWriteInterval = 2000;  // ms between two positions of the automatic writing
constexpr int kWriteThreshold = 14;   // the whole reply: its position and CRC are checked

// Puts the pieces of FileSn entry k into txtSenseSn 0..7. Fails when k names no entry or the
// entry has fewer than eight pieces; the boxes filled before that keep their new text.
bool LoadEntry(FrmMain& f, std::int64_t k) {
    if (k < 0 || k >= static_cast<std::int64_t>(f.FileSn.size())) return false;
    const std::vector<std::string> pieces = SplitSnText(f.FileSn[static_cast<std::size_t>(k)]);
    for (std::size_t i = 0; i < f.txtSenseSn.size(); ++i) {
        if (i >= pieces.size()) return false;
        f.txtSenseSn[i].Text = pieces[i];
    }
    return true;
}

// The twelve bytes before the CRC of the write frame, or the field that does not convert.
struct WriteHead {
    enum class Problem { None, Address, Position, SerialByte };
    std::array<std::uint8_t, 12> bytes{};
    Problem problem = Problem::None;
    std::size_t box = 0;  // the txtSenseSn element, for SerialByte
};

WriteHead BuildWriteHead(const FrmMain& f) {
    WriteHead h;
    const auto address = WholePartOf(f.txtStationID.Text);
    if (!address || !FitsByte(*address)) {
        h.problem = WriteHead::Problem::Address;
        return h;
    }
    const auto position = WholePartOf(f.txtObjSensorid.Text);
    if (!position || !FitsByte(*position)) {
        h.problem = WriteHead::Problem::Position;
        return h;
    }
    h.bytes[0] = static_cast<std::uint8_t>(*address);
    h.bytes[1] = kFnSensor;
    h.bytes[2] = kSubWriteSn;
    h.bytes[3] = static_cast<std::uint8_t>(*position);
    for (std::size_t i = 0; i < f.txtSenseSn.size(); ++i) {
        const auto b = ParseHexByte(f.txtSenseSn[i].Text);
        if (!b) {
            h.problem = WriteHead::Problem::SerialByte;
            h.box = i;
            return h;
        }
        h.bytes[4 + i] = *b;
    }
    return h;
}

}  // namespace

// ---- Serial-number file -----------------------------------------------------------------

void FrmMain::cmdSaveSn_Click() {
    const auto box = ParseNumber(txtSensorid2.Text);
    if (!box) {
        Msg(Reason::SaveCountNotNumeric);
        return;
    }
    const std::int64_t whole = WholePart(*box);
    // After positions 1 to 24 were read one by one the box stands one past them, on 25.
    const bool pastAll24 = whole == 25 && SnRead[24];
    if (whole < 1 || (whole > 24 && !pastAll24)) {
        Msg(Reason::SaveCountOutOfRange);
        return;
    }
    FileDialogRequest req;
    req.initDir = AppDir;
    req.flags = cdlOFNOverwritePrompt;
    req.filter = TextOf(TextId::SaveFilter);
    const auto chosen = dialogs.showSave(req);
    if (!chosen || chosen->empty()) return;
    const std::string path = SnFileName(*chosen);

    // The positions the current reading read, up to the highest of them; record k is
    // position k, so one it did not read is written empty. The box is left as the reading
    // left it, and saving again writes the same records.
    std::size_t count = 0;
    for (std::size_t k = 1; k <= kSensorCount; ++k) {
        if (SnRead[k]) count = k;
    }
    std::vector<std::string> records;
    for (std::size_t k = 1; k <= count; ++k) records.push_back(SnRead[k] ? SensorSn[k] : "");

    if (const FileResult r = SaveFile(path, FormatSnFile(records)); !r) {
        Msg(Reason::SaveFailed, {path, SaveFailureText(r)});
        return;
    }
    ChennelNum = static_cast<std::int16_t>(count);
    SnSavedSinceRead = true;
}

void FrmMain::cmdOpenFile_Click() {
    ShowObservationText();
    FileDialogRequest req;
    req.initDir = AppDir;
    req.flags = cdlOFNFileMustExist | cdlOFNPathMustExist | cdlOFNNoChangeDir | cdlOFNHideReadOnly;
    req.filter = TextOf(TextId::OpenFilter);
    req.cancelError = true;
    req.title = TextOf(TextId::OpenTitle);
    const auto chosen = dialogs.showOpen(req);
    if (!chosen) {
        Msg(Reason::ImportCancelled);
        return;
    }
    if (records) records->snFileChosen(*chosen);
    TXTSN.Text.clear();

    // The file is read only as far as its last record.
    SnFileReader reader;
    const bool readable = ReadFileChunks(
        *chosen, [&reader](std::string_view piece) { return reader.feed(piece); }, nullptr);
    const SnFileReadResult file = reader.finish(readable);
    if (!file.countRead) {
        Msg(readable ? Reason::ImportDamaged : Reason::ImportUnreadable);
        return;
    }
    ChennelNum = file.count;
    TXTSN.Text = TextOf(TextId::LineChannelsBefore) + std::to_string(file.count) +
                 TextOf(TextId::LineChannelsAfter) + "\r\n";
    for (std::size_t i = 0; i < file.records.size(); ++i) {
        const std::size_t k = i + 1;
        FileSn[k] = file.records[i];
        TXTSN.Text += FormatHex(static_cast<std::uint8_t>(k)) + "#: " + file.records[i] + "\r\n";
    }
    if (file.failed() || !LoadEntry(*this, 1)) Msg(Reason::ImportDamaged);
}

// ---- Write frame ------------------------------------------------------------------------

bool FrmMain::WriteSensorSn() {
    txtState.Text.clear();
    ResetPort();
    txtCommand.Text.clear();
    statusImage = StatusImage::ImgYellow;
    CmdState = kCmdWriteSn;
    CmdHex.clear();
    PreparePortForReply();

    const WriteHead head = BuildWriteHead(*this);
    if (head.problem != WriteHead::Problem::None) return false;
    const auto& b = head.bytes;
    const Bytes frame = BuildFrame(
        {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]}, 14, 11);
    CmdHex = CommandHexText(frame);
    MSComm1.setRThreshold(kWriteThreshold);
    txtCommand.Text = CmdHex;
    SnWritePosition = txtObjSensorid.Text;
    if (Timer3.running()) snWriteTally.asked.insert(b[3]);
    SendIfOpen(frame);
    return true;
}

std::string WriteConfirmedLine(const WriteConfirmed& r) {
    // Each byte as two digits and a space.
    return TextOf(TextId::LineWrittenBefore) + r.position + TextOf(TextId::LineWrittenMiddle) +
           CommandHexText(r.serial);
}

void FrmMain::DecodeWriteSn(const Bytes& reply) {
    if (reply.size() < 4 || reply[3] != kSensorFamily) return;
    // The serial number stands in reply bytes 3 to 10.
    WriteConfirmed result{SnWritePosition, {}};
    for (std::size_t i = 3; i <= 10 && i < reply.size(); ++i) result.serial.push_back(reply[i]);
    // The module answers with the serial number it now holds: the success line only when that
    // is the one sent (frame bytes 4 to 11).
    const Bytes* sent = awaited ? &awaited->request : nullptr;
    if (sent && sent->size() >= 12 &&
        std::equal(result.serial.begin(), result.serial.end(), sent->begin() + 4,
                   sent->begin() + 12)) {
        TXTSN.Text += WriteConfirmedLine(result) + "\r\n";
        snWriteTally.answered.insert((*sent)[3]);
    }
    lastDecoded = std::move(result);
}

// ---- Write sequencing -------------------------------------------------------------------

namespace {

void ImportFirst(FrmMain& f) {
    f.Msg(Reason::WriteNotImported);
}

// Stops the automatic writing and says why in one box.
void StopWriting(FrmMain& f, Reason why, std::initializer_list<std::string> args) {
    f.Timer3.Interval = 0;
    f.Msg(why, args);
}

// A field's text as a message quotes it: at most 32 bytes (cut at a character boundary, "…"
// marks the cut), control characters as '?', so that a box never carries a megabyte or a NUL.
std::string Quoted(const std::string& text) {
    constexpr std::size_t kMax = 32;
    std::size_t n = text.size();
    if (n > kMax) {
        n = kMax;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::string q = text.substr(0, n);
    for (char& c : q) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    if (n < text.size()) q += TextOf(TextId::Ellipsis);
    return q;
}

void StopAtPosition(FrmMain& f) {
    StopWriting(f, Reason::AutoWriteBadPosition, {Quoted(f.txtObjSensorid.Text)});
}

// The automatic writing stops at the field WriteSensorSn could not convert.
void StopAtField(FrmMain& f, const WriteHead& h) {
    switch (h.problem) {
        case WriteHead::Problem::Address:
            StopWriting(f, Reason::AutoWriteBadAddress, {Quoted(f.txtStationID.Text)});
            return;
        case WriteHead::Problem::Position:
            StopAtPosition(f);
            return;
        case WriteHead::Problem::SerialByte:
            StopWriting(f, Reason::AutoWriteBadSerialByte,
                        {std::to_string(h.box + 1), Quoted(f.txtSenseSn[h.box].Text)});
            return;
        case WriteHead::Problem::None:
            break;
    }
}

}  // namespace

void FrmMain::cmdFirst_Click() {
    ShowObservationText();
    txtObjSensorid.Text = "1";
    txtCommand.Text.clear();
    if (!LoadEntry(*this, 1) || !WriteSensorSn()) ImportFirst(*this);
}

void FrmMain::cmdWriteNext_Click() {
    const auto current = ParseNumber(txtObjSensorid.Text);
    if (!current) {
        ImportFirst(*this);
        return;
    }
    const Decimal x = AddInt(*current, 1);
    txtObjSensorid.Text = ShortestText(x);
    const std::int16_t n = ChennelNum;
    if (n == 0) {
        ImportFirst(*this);
        return;
    }
    if (WholePart(x) > n) {
        Msg(Reason::WriteWrap, {std::to_string(n)});
        txtObjSensorid.Text = "1";
        return;
    }
    ShowObservationText();
    if (!LoadEntry(*this, RoundHalfEven(x)) || !WriteSensorSn()) ImportFirst(*this);
}

void FrmMain::cmdWriteAllSn_Click() {
    ShowObservationText();
    txtObjSensorid.Text = "1";
    Timer3.Interval = kWriteInterval;
    snWriteTally.clear();
    writeEnding = false;
}

void FrmMain::cmdStopWrite_Click() {
    ShowObservationText();
    Timer3.Interval = 0;
    writeEnding = false;
}

void FrmMain::EndAutoWrite() {
    writeEnding = false;
    Timer3.Interval = 0;
    const std::string failed = snWriteTally.unanswered();
    if (failed.empty()) {
        Msg(Reason::WriteDone);
    } else {
        Msg(Reason::WriteDoneFailed, {failed});
    }
}

void FrmMain::Timer3_Timer() {
    // The step after the last frame passed without its reply.
    if (writeEnding) {
        EndAutoWrite();
        return;
    }
    const auto x = ParseNumber(txtObjSensorid.Text);
    if (!x) {
        StopAtPosition(*this);
        return;
    }
    const std::int16_t n = ChennelNum;
    if (WholePart(*x) >= static_cast<std::int64_t>(n) + 1) {
        EndAutoWrite();
        return;
    }
    const std::int64_t k = RoundHalfEven(*x);
    if (k < 0 || k >= static_cast<std::int64_t>(FileSn.size())) {
        StopAtPosition(*this);
        return;
    }
    if (!LoadEntry(*this, k)) {
        StopWriting(*this, Reason::AutoWriteBadEntry, {std::to_string(k)});
        return;
    }
    if (!WriteSensorSn()) {
        // Nothing was sent; the fields that refused are as WriteSensorSn found them.
        StopAtField(*this, BuildWriteHead(*this));
        return;
    }
    if (AddInt(*x, -static_cast<std::int64_t>(n)).negative) {
        txtObjSensorid.Text = ShortestText(AddInt(*x, 1));
    } else if (awaited && awaited->cmd == kCmdWriteSn) {
        // The end waits for the last reply (or one more step), so that it can name every
        // position that was not confirmed; the polling stays held until then.
        writeEnding = true;
    } else {
        EndAutoWrite();
    }
}

}  // namespace tq
