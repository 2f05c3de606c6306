// The common steps of sending a frame, and the receive dispatcher: operations of the window,
// on the port interface of the link layer.
#include "app/FrmMain.h"
#include "link/Crc.h"
#include "link/HexText.h"

namespace tq {

bool FrmMain::Crc16(const Bytes& cmdstring, std::int16_t j) {
    // Elements 0..j: a j below 0 takes none (FF FF); one beyond the array is refused.
    if (j >= 0 && static_cast<std::size_t>(j) >= cmdstring.size()) return false;
    const std::size_t n = j < 0 ? 0 : static_cast<std::size_t>(j) + 1;
    const std::uint16_t reg = CrcOf({cmdstring.data(), n});
    HiByte = static_cast<std::uint8_t>(reg & 0xFF);
    LoByte = static_cast<std::uint8_t>(reg >> 8);
    return true;
}

std::string FrmMain::FormatHex(std::uint8_t bb) {
    return HexDigits(bb);
}

void FrmMain::PreparePortForReply() {
    // The journal sees what is thrown away: a reply that came short, a late one.
    if (traffic && MSComm1.inBufferCount() > 0) {
        const Bytes stale = MSComm1.input();
        traffic->bytesDropped(stale, CmdState);
    }
    MSComm1.setInBufferCount(0);
    MSComm1.setInputLen(0);
    MSComm1.setInputMode(1);
    MSComm1.setRThreshold(0);
}

void FrmMain::ResetPort() {
    MSComm1.setInputMode(1);
    MSComm1.setInputLen(0);
    MSComm1.setInBufferCount(0);
    MSComm1.setOutBufferCount(0);
    MSComm1.setSThreshold(0);
    MSComm1.setRThreshold(1);
    MSComm1.setInputMode(1);
}

Bytes FrmMain::BuildFrame(std::initializer_list<std::uint8_t> head, std::size_t length,
                          std::int16_t crcEnd) {
    Bytes frame(length, 0);
    std::size_t i = 0;
    for (std::uint8_t b : head) {
        if (i < length) frame[i] = b;
        ++i;
    }
    if (Crc16(frame, crcEnd) && crcEnd >= -1 && static_cast<std::size_t>(crcEnd + 2) < length) {
        frame[static_cast<std::size_t>(crcEnd) + 1] = HiByte;
        frame[static_cast<std::size_t>(crcEnd) + 2] = LoByte;
    }
    return frame;
}

bool FrmMain::SendIfOpen(const Bytes& frame) {
    if (MSComm1.portOpen()) {
        statusImage = StatusImage::imgConnected;
        return Output(frame);
    }
    statusImage = StatusImage::imgNotConnected;
    return false;
}

bool FrmMain::Output(const Bytes& frame) {
    if (records && !records->beforeOutput(frame)) {
        statusImage = StatusImage::imgNotConnected;  // nothing went out, as on a closed port
        return false;
    }
    ++framesSent;
    if (traffic) traffic->frameWriting();
    const bool written = MSComm1.output(frame);
    if (traffic) traffic->frameSent(frame, CmdState, written);
    return written;
}

void FrmMain::MSComm1_OnComm() {
    AddErrNum();
    const int event = MSComm1.commEvent();
    if (event != comEvReceive) {
        if (traffic) traffic->portEvent(event, CmdState);
        return;
    }
    lastDecoded = std::monostate{};
    ++receiveEvents;
    Bytes reply = MSComm1.input();
    if (traffic) traffic->bytesReceived(reply, CmdState);
    MSComm1.setInBufferCount(0);
    txtState.Text = ReplyHexText(reply);
    lastReply = reply;
    // Every code has its case; any other value decodes nothing.
    switch (static_cast<CmdCode>(CmdState)) {
        case kCmdRegisterQuery:
            DecodeRegisterValues(reply);
            break;
        case kCmdIdentify:
            DecodeIdentification(reply);
            break;
        case kCmdReadSn:
            DecodeSerialNumber(reply);
            break;
        case kCmdAddress:
            DecodeAddress(reply);
            break;
        case kCmdSearch:
            DecodeSearch(reply);
            break;
        case kCmdWriteSn:
            DecodeWriteSn(reply);
            break;
        case kCmdReadBack:  // the read-back judges the reply itself
            break;
    }
    statusImage = StatusImage::imgConnected;
    if (records) records->replyHandled();
}

}  // namespace tq
