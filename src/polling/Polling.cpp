// Register query, register value display, cyclic polling.
//
// "单次" sends one Modbus read request built from the four boxes of "MODBUS设置"; the module
// answers 2 x N + 5 bytes, and the receive dispatcher (kCmdRegisterQuery) turns each register into
// a temperature in hundredths of a degree Celsius (values above 20000 are negative, two's
// complement; 0xFFFF marks a sensor error). "循环" repeats the query on Timer2.
#include <cstdint>
#include <string>

#include "app/FrmMain.h"
#include "link/Crc.h"
#include "link/HexText.h"
#include "link/Numeric.h"

namespace tq {

namespace {

constexpr std::int64_t kMinInterval = 50;
constexpr std::int64_t kMaxInterval = 60000;
constexpr std::int64_t kPollCountWrap = 65535;  // a count above this restarts at 1
constexpr std::uint16_t kErrorMark = 0xFFFF;
constexpr std::uint16_t kMaxPositive = 20000;

// "#0.00" of hundredths: at least one digit before the point, exactly two after it, a
// leading minus for a negative number. Integer arithmetic only.
std::string FormatHundredths(std::int32_t hundredths) {
    const bool negative = hundredths < 0;
    const std::int32_t magnitude = negative ? -hundredths : hundredths;
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / 100);
    text += '.';
    text += static_cast<char>('0' + magnitude / 10 % 10);
    text += static_cast<char>('0' + magnitude % 10);
    return text;
}

// The box text of one register value; the error mark shows "0".
std::string TemperatureText(std::uint16_t v) {
    if (v == kErrorMark) return "0";
    if (v <= kMaxPositive) return FormatHundredths(v);
    return FormatHundredths(static_cast<std::int32_t>(v) - 65536);
}

// The element of txtValue that receives the first value, from the start register box as it
// reads when the reply is decoded.
std::int64_t FirstDisplayIndex(const std::string& startText) {
    const auto s = WholePartOf(startText);
    if (!s || *s == 0) return 0;
    const std::int64_t index = 2 * (*s - 1);  // |s| <= 1e18: no overflow
    return index > kSensorCount - 1 ? 0 : index;
}

}  // namespace

void FrmMain::comDoOnce_Click() {
    ShowTemperaturePanel();
    CmdHex.clear();

    // Every check comes before anything changes, so a refused query leaves the window and
    // the port as they were.
    const auto station = WholePartOf(txtStationID.Text);
    if (!station) return Msg(Reason::StationNotNumeric);
    const auto function = RoundHalfEvenOf(txtFunID.Text);
    if (!function) return Msg(Reason::FunctionNotNumeric);
    const auto count = WholePartOf(txtDataLength.Text);
    if (!count) return Msg(Reason::CountNotNumeric);
    const auto start = WholePartOf(txtStartID.Text);
    if (!start) return Msg(Reason::StartNotNumeric);
    if (!InRange(*count, 1, kSensorCount)) return Msg(Reason::CountOutOfRange);
    // Each of these goes into one byte of the frame.
    if (!FitsByte(*station)) return Msg(Reason::QueryStationNotByte);
    if (!FitsByte(*function)) return Msg(Reason::FunctionNotByte);
    if (!FitsByte(*start)) return Msg(Reason::StartNotByte);

    txtState.Text.clear();
    SetAllValueColors(kRed);

    // From here on a step the port refuses is skipped.
    if (!MSComm1.portOpen()) {
        Msg(Reason::PortNotOpen);
        statusImage = StatusImage::imgNotConnected;
        PortOK = false;
        return;
    }
    statusImage = StatusImage::ImgYellow;  // stays in front until the reply arrives
    PreparePortForReply();
    const auto n = static_cast<std::uint8_t>(*count);
    const Bytes frame =
        BuildFrame({static_cast<std::uint8_t>(*station), static_cast<std::uint8_t>(*function), 0x00,
                    static_cast<std::uint8_t>(*start), 0x00, n},
                   8, 5);
    RecLen = static_cast<std::int16_t>(2 * n + 5);
    MSComm1.setRThreshold(RecLen);
    CmdState = kCmdRegisterQuery;
    Output(frame);
    CmdHex = CommandHexText(frame);
    txtCommand.Text = CmdHex;
}

void FrmMain::DecodeRegisterValues(const Bytes& reply) {
    // The module answers RecLen bytes: address, function code, byte count, the registers,
    // and the CRC. Only a whole frame with a good CRC refreshes the boxes; a damaged one
    // counts as one error and leaves them red. Bytes beyond RecLen are ignored.
    if (RecLen < 5) return;
    const auto recLen = static_cast<std::size_t>(RecLen);
    if (reply.size() < recLen) return;  // not a whole frame: nothing can be trusted
    if (!HasValidCrc({reply.data(), recLen})) {
        AddErrNum();
        return;
    }

    RegisterValues result;
    std::int64_t index = FirstDisplayIndex(txtStartID.Text);
    for (std::size_t i = 3; i + 3 <= recLen; i += 2) {
        const auto v = static_cast<std::uint16_t>(reply[i] * 256 + reply[i + 1]);
        result.values.push_back(RegisterValue{index, v, TemperatureText(v)});
        ++index;
    }
    for (const RegisterValue& value : result.values) {
        const bool hasBox = value.box >= 0 && value.box < kSensorCount;
        if (hasBox) txtValue[static_cast<std::size_t>(value.box)].Text = value.text;
        if (value.error()) AddErrNum();
        if (hasBox) txtValue[static_cast<std::size_t>(value.box)].ForeColor = kBlack;
    }
    lastDecoded = std::move(result);
}

void FrmMain::cmdOneM_Click() {
    ShowTemperaturePanel();
    lblCounter.Caption = "1";
    SetErrNum(1);
    const auto interval = ParseNumber(txtTimerSet.Text);
    if (!interval) return Msg(Reason::IntervalNotNumeric);
    const std::int64_t whole = WholePart(*interval);
    if (whole < kMinInterval || whole > kMaxInterval) return Msg(Reason::IntervalOutOfRange);
    Timer2.Interval = static_cast<int>(RoundHalfEven(*interval));  // 60000.7 gives 60001
    Timer2.Enabled = true;
}

void FrmMain::cmdStopOnce_Click() {
    PictureShow.Visible = true;
    Timer2.Enabled = false;
    TXTSN.Visible = false;
}

void FrmMain::Timer2_Timer() {
    if (!IsNumeric(txtDataLength.Text)) txtDataLength.Text = "1";
    // The poll count lives in the caption; a caption that does not read as a number counts
    // as 0.
    std::int64_t polls = WholePartOf(lblCounter.Caption).value_or(0);
    if (polls > kPollCountWrap) {
        polls = 0;
        lblCounter.Caption = "0";
    }
    if (!PortOK) return;
    lblCounter.Caption = std::to_string(polls + 1);  // polls <= 65535 or far below 1e18
    comDoOnce_Click();
}

}  // namespace tq
