// Sensor identification, serial-number reading, sensor search.
#include <optional>
#include <string>

#include "app/FrmMain.h"
#include "link/HexText.h"
#include "link/Numeric.h"
#include "link/Texts.h"

namespace tq {

namespace {

constexpr int kReadInterval = 1000;  // ms between two positions of the automatic reading
constexpr int kReadSnReplyLength = 14;

// A new reading of serial numbers: what the window read before belongs to another module.
void BeginSnReading(FrmMain& f) {
    f.SnRead.fill(false);
    f.SnSavedSinceRead = false;
    f.snReadTally.clear();
}

// The device address of txtStationID as it goes into byte 0, or the message that refuses it.
struct AddressCheck {
    std::optional<std::uint8_t> address;
    Reason refused = Reason::None;
};

AddressCheck CheckStation(const std::string& text) {
    const auto whole = WholePartOf(text);
    if (!whole) return {std::nullopt, Reason::StationNotNumeric};
    if (!FitsByte(*whole)) return {std::nullopt, Reason::StationNotByte};
    return {static_cast<std::uint8_t>(*whole), Reason::None};
}

}  // namespace

// ---- Identification -------------------------------------------------------------------

void FrmMain::cmdAutoInput_Click() {
    const AddressCheck station = CheckStation(txtStationID.Text);
    if (!station.address) {
        Msg(station.refused);
        return;
    }
    const auto position = ParseNumber(txtSensorReadID.Text);
    if (!position) {
        Msg(Reason::IdentifyPositionNotNumeric);
        return;
    }
    const std::int64_t p = WholePart(*position);
    if (p < 1 || p > 24) {
        Msg(Reason::IdentifyPositionOutOfRange);
        return;
    }
    ShowObservationText();
    txtState.Text.clear();
    SetAllValueColors(kRed);
    CmdState = kCmdIdentify;
    CmdHex.clear();

    // The module must carry the one sensor to identify; a box that names no position
    // counts as 0.
    const auto q = WholePartOf(txtObjSensorid.Text);
    if (!q || *q == 0) {
        Msg(Reason::ObjPositionZero);
        return;
    }
    if (*q == 1) TXTSN.Text.clear();

    PreparePortForReply();
    const Bytes frame = BuildFrame(
        {*station.address, kFnSensor, kSubIdentify, static_cast<std::uint8_t>(p), 0x00, 0x04}, 8,
        5);
    CmdLenth = 13;
    CmdHex = CommandHexText(frame);
    MSComm1.setRThreshold(CmdLenth);
    txtCommand.Text = CmdHex;
    SendIfOpen(frame);

    // The box moves on whether or not the frame went out.
    if (WholePart(*position) >= MaxSensor) {
        txtSensorReadID.Text = "1";
    } else {
        txtSensorReadID.Text = ShortestText(AddInt(*position, 1));
    }
}

namespace {

// Reply bytes 3 to 10, as many as the reply holds: the serial number.
Bytes SerialBytes(const Bytes& reply) {
    Bytes serial;
    for (std::size_t i = 3; i <= 10 && i < reply.size(); ++i) serial.push_back(reply[i]);
    return serial;
}

}  // namespace

std::string SerialText(const Bytes& serial) {
    std::string text;
    for (std::uint8_t b : serial) text += (text.empty() ? "" : " ") + FrmMain::FormatHex(b);
    return text;
}

std::string IdentificationLine(const Identification& r) {
    // Each byte as two digits and a space.
    return TextOf(TextId::LinePosition) + r.position + TextOf(TextId::LineSerial) +
           CommandHexText(r.serial);
}

void FrmMain::DecodeIdentification(const Bytes& reply) {
    if (reply.size() < 4 || reply[3] != kSensorFamily) return;

    // The box has already moved on, so the position of the frame is one below it (24 when
    // it went back to 1). A box the operator has made unreadable names no position.
    Identification result{std::string(), SerialBytes(reply)};
    if (const auto box = ParseNumber(txtSensorReadID.Text)) {
        const Decimal n = AddInt(*box, -1);
        result.position = (n.intDigits.empty() && n.fracDigits.empty()) ? ShortestText(MaxSensor)
                                                                        : ShortestText(n);
    }
    TXTSN.Text += IdentificationLine(result) + "\r\n";
    lastDecoded = std::move(result);
}

// ---- Serial-number reading --------------------------------------------------------------

void FrmMain::ReadSensorID(std::int16_t Sensorid) {
    // Only what fits the frame is sent; the button checks its input before it calls here.
    const AddressCheck station = CheckStation(txtStationID.Text);
    if (!station.address || !FitsByte(Sensorid)) return;
    bool sent = false;
    snReadTally.asked.insert(Sensorid);
    // The whole reply: only a reply whose position and CRC check out counts.
    SendReadSn(*station.address, static_cast<std::uint8_t>(Sensorid), kReadSnReplyLength, sent);
}

Bytes FrmMain::SendReadSn(std::uint8_t address, std::uint8_t position, std::int16_t threshold,
                          bool& sent) {
    txtState.Text.clear();
    CmdHex.clear();
    PreparePortForReply();
    const Bytes frame =
        BuildFrame({address, kFnReadSensor, kSubReadSn, position, 0x00, 0x08}, 8, 5);
    CmdHex = CommandHexText(frame);
    MSComm1.setRThreshold(threshold);
    txtCommand.Text = CmdHex;
    sent = SendIfOpen(frame);
    return frame;
}

void FrmMain::cmdReadSensorID_Click() {
    const auto box = ParseNumber(txtSensorid2.Text);
    if (!box) {
        Msg(Reason::ReadPositionNotNumeric);
        return;
    }
    const std::int64_t n = RoundHalfEven(*box);

    // Input that cannot go into the frame ends the automatic reading; the checks come before
    // anything changes.
    auto refuse = [this](Reason reason) {
        Timer6.Interval = 0;
        Msg(reason);
    };
    if (!FitsInt16(n)) {
        refuse(Reason::ReadPositionNotInt16);
        return;
    }
    std::int64_t last = 0;
    if (n > 0) {
        const auto length = WholePartOf(txtDataLength.Text);
        if (!length) {
            refuse(Reason::ReadCountNotNumeric);
            return;
        }
        last = *length;
        if (n <= last) {
            const AddressCheck station = CheckStation(txtStationID.Text);
            if (!station.address) {
                refuse(station.refused);
                return;
            }
            if (n > 255) {
                refuse(Reason::ReadPositionNotByte);
                return;
            }
        }
    }

    ShowObservationText();
    CmdState = kCmdReadSn;
    if (n <= 0) {
        txtSensorid2.Text = "1";
        return;
    }
    if (n == 1) TXTSN.Text.clear();
    if (n <= last) {
        // Position 1 begins a new reading, and so does a single read after a save.
        if (n == 1 || (SnSavedSinceRead && Timer6.Interval == 0)) BeginSnReading(*this);
        ReadSensorID(static_cast<std::int16_t>(n));
        txtSensorid2.Text = ShortestText(WholePart(*box) + 1);
        return;
    }

    // Past the last position: the reading is over.
    if (box->intDigits == "25" && box->fracDigits.empty() && !box->negative) {
        txtSensorid2.Text = "24";
    }
    Timer6.Interval = 0;
    // A position without a valid reply is named, never passed over as read.
    const std::string failed = snReadTally.unanswered();
    if (failed.empty()) {
        Msg(Reason::ReadDone);
    } else {
        Msg(Reason::ReadDoneFailed, {failed});
    }
}

void FrmMain::cmdReadSNAll_Click() {
    const auto first = WholePartOf(txtSensorid2.Text);
    if (!first) {
        Msg(Reason::ReadAllPositionNotNumeric);
        return;
    }
    if (*first < 1 || *first > 24) {
        Msg(Reason::ReadAllPositionOutOfRange);
        return;
    }
    // The reading always starts at position 1, at the first tick.
    BeginSnReading(*this);
    txtSensorid2.Text = "1";
    TXTSN.Text.clear();
    Timer6.Interval = kReadInterval;
}

void FrmMain::Timer6_Timer() {
    cmdReadSensorID_Click();
}

std::string SerialNumberLine(const SerialNumberRead& r) {
    const auto& k = r.position;
    std::string line =
        (k && FitsByte(*k)) ? FrmMain::FormatHex(static_cast<std::uint8_t>(*k)) : "??";
    line += ":  ";
    for (std::uint8_t b : r.serial) line += " " + FrmMain::FormatHex(b);
    return line;
}

void FrmMain::DecodeSerialNumber(const Bytes& reply) {
    // The reply has passed the reply check (the dispatcher calls here only then): it carries the
    // position of the request in byte 11, whatever the box shows by now.
    SerialNumberRead result;
    if (awaited && awaited->request.size() > 3) result.position = awaited->request[3];
    result.serial = SerialBytes(reply);

    // Only a whole serial number under a known position is kept.
    const auto& k = result.position;
    if (k && *k >= 0 && *k < static_cast<std::int64_t>(SensorSn.size()) && reply.size() >= 11) {
        SensorSn[static_cast<std::size_t>(*k)] = SerialText(result.serial);
        result.kept = true;
        SnRead[static_cast<std::size_t>(*k)] = true;
    }
    if (k && reply.size() >= 11) snReadTally.answered.insert(static_cast<int>(*k));
    TXTSN.Text += SerialNumberLine(result) + "\r\n";
    lastDecoded = std::move(result);
}

// ---- Sensor search ----------------------------------------------------------------------

void FrmMain::cmdAutoSearch_Click() {
    txtState.Text.clear();
    CmdState = kCmdSearch;
    // The frame always goes to address 250; the box is only checked.
    if (!IsNumeric(txtStationID.Text)) {
        Msg(Reason::StationNotNumeric);
        return;
    }
    CmdHex.clear();
    TXTSN.Visible = true;
    TXTSN.Text.clear();
    PreparePortForReply();
    // Nine bytes go out: the CRC over bytes 0 to 5, then one byte 00.
    const Bytes frame = BuildFrame({kAnyModule, kFnModule, kSubSearch, 0x01, 0x00, 0x02}, 9, 5);
    CmdHex = CommandHexText(frame, 8);
    MSComm1.setRThreshold(6);
    txtCommand.Text = CmdHex;
    SendIfOpen(frame);
}

void FrmMain::DecodeSearch(const Bytes& reply) {
    if (reply.size() < 4 || reply[1] != kFnModule || reply[2] != 0x01) return;
    const SensorCount result{reply[3]};
    TXTSN.Text = TextOf(TextId::LineFound) + std::string("\r\n") + std::to_string(result.count);
    lastDecoded = result;
}

}  // namespace tq
