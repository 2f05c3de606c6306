// The common steps of sending a frame, and the receive dispatcher: operations of the window,
// on the port interface of the link layer.
#include "app/FrmMain.h"
#include "link/HexText.h"

namespace tq {

bool FrmMain::Crc16(const Bytes& cmdstring, std::int16_t j) {
    return tq::Crc16(cmdstring, j, HiByte, LoByte);
}

std::string FrmMain::FormatHex(std::uint8_t bb) {
    return tq::FormatHex(bb);
}

void FrmMain::PreparePortForReply() {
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
    if (Crc16(frame, crcEnd) && static_cast<std::size_t>(crcEnd) + 2 < length) {
        frame[static_cast<std::size_t>(crcEnd) + 1] = HiByte;
        frame[static_cast<std::size_t>(crcEnd) + 2] = LoByte;
    }
    return frame;
}

bool FrmMain::SendIfOpen(const Bytes& frame) {
    if (MSComm1.portOpen()) {
        statusImage = StatusImage::imgConnected;
        return MSComm1.output(frame);
    }
    statusImage = StatusImage::imgNotConnected;
    return false;
}

void FrmMain::MSComm1_OnComm() {
    AddErrNum();
    if (MSComm1.commEvent() != comEvReceive) return;
    Bytes reply = MSComm1.input();
    MSComm1.setInBufferCount(0);
    txtState.Text = ReplyHexText(reply);
    lastReply = reply;
    switch (CmdState) {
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
        default:
            break;
    }
    statusImage = StatusImage::imgConnected;
}

}  // namespace tq
