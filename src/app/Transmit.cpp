// The common steps of sending a frame, and the receive dispatcher: operations of the window,
// on the port interface of the link layer.
#include <algorithm>

#include "app/FrmMain.h"
#include "app/ReplyShapes.h"
#include "link/Crc.h"
#include "link/HexText.h"
#include "link/ReplyMatch.h"
#include "link/Texts.h"

namespace tq {

namespace {

// A single identification, reading or writing holds the polling this long for its reply; a
// module answers within milliseconds.
constexpr int kPollHoldMs = 1000;

// The commands whose replies pass the reply check before they count.
bool IsChecked(std::int16_t cmd) {
    return cmd == kCmdIdentify || cmd == kCmdReadSn || cmd == kCmdWriteSn;
}

// The reply's shape as the command table gives it.
ReplyShape ShapeOf(std::int16_t cmd, const Bytes& request) {
    const CommandRow* row = RowOfCode(cmd, request);
    return row ? row->reply(request) : ReplyShape{};
}

// Whether a whole frame is the reply to the poll sent before the sensor command.
bool AnswersPoll(const Bytes& frame, const std::optional<FrmMain::AwaitedReply>& poll) {
    if (!poll || poll->cmd != kCmdRegisterQuery) return false;
    return Examine(frame, poll->request, QueryReply(poll->request), true, true).kind ==
           Verdict::Kind::Reply;
}

}  // namespace

std::string FrmMain::PositionTally::unanswered() const {
    std::string text;
    for (int k : asked) {
        if (answered.count(k) == 0)
            text += (text.empty() ? "" : TextOf(TextId::ListSeparator)) + std::to_string(k);
    }
    return text;
}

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
    replyBytes.clear();
}

void FrmMain::ResetPort() {
    MSComm1.setInputMode(1);
    MSComm1.setInputLen(0);
    MSComm1.setInBufferCount(0);
    MSComm1.setOutBufferCount(0);
    MSComm1.setSThreshold(0);
    MSComm1.setRThreshold(1);
    MSComm1.setInputMode(1);
    replyBytes.clear();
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
    if (written) {
        // The frame before, when its reply is still out, is overtaken: its reply may still come
        // ahead of this one's.
        overtaken = std::move(awaited);
        awaited = AwaitedReply{CmdState, frame, false};
        pollHeldMs = 0;
    }
    return written;
}

bool FrmMain::PollingHeldByRun() const {
    return Timer6.running() || Timer3.running() || (records && records->holdsLine());
}

bool FrmMain::HoldPollTick() {
    if (PollingHeldByRun()) return true;
    if (!awaited || !IsChecked(awaited->cmd) || pollHeldMs >= kPollHoldMs) return false;
    pollHeldMs += std::max(Timer2.Interval, 1);
    return true;
}

void FrmMain::TakeCheckedReply(const Bytes& bytes) {
    // The identification, the serial-number reading and writing: what came since the frame went
    // out is taken apart by the reply check. The echo and noise are skipped, the reply of a poll
    // sent just before is decoded as register values, other frames are discarded; the reply
    // itself is decoded, and a refusal or a damaged reply ends the wait with nothing shown.
    using K = Verdict::Kind;
    replyBytes.insert(replyBytes.end(), bytes.begin(), bytes.end());
    txtState.Text = ReplyHexText(replyBytes);
    std::optional<AwaitedReply> done;
    while (!replyBytes.empty()) {
        if (!awaited || awaited->cmd != CmdState) {
            replyBytes.clear();  // nothing is awaited: the bytes answer nothing
            break;
        }
        const Verdict v =
            Examine(replyBytes, awaited->request, ShapeOf(awaited->cmd, awaited->request),
                    awaited->echoSkipped, false);
        if (v.kind == K::NeedMore) break;
        const auto end = replyBytes.begin() + static_cast<std::ptrdiff_t>(v.length);
        const Bytes head(replyBytes.begin(), end);
        replyBytes.erase(replyBytes.begin(), end);
        if (v.kind == K::Echo) {
            awaited->echoSkipped = true;
        } else if (v.kind == K::Mismatch) {
            if (AnswersPoll(head, overtaken)) {
                overtaken.reset();
                DecodeRegisterValues(head);
            }
        } else if (v.kind != K::Noise) {
            // The reply, the module's refusal, or the reply damaged: the wait is over.
            lastReply = head;
            lastDecoded = std::monostate{};
            if (v.kind == K::Reply) {
                if (CmdState == kCmdIdentify) DecodeIdentification(head);
                if (CmdState == kCmdReadSn) DecodeSerialNumber(head);
                if (CmdState == kCmdWriteSn) DecodeWriteSn(head);
            }
            done = std::move(awaited);
            awaited.reset();
            overtaken.reset();
            if (records) records->replyHandled();
        }
    }
    if (!replyBytes.empty()) {
        MSComm1.setRThreshold(1);  // the rest of a frame raises the next event, however short
    } else if (done && MSComm1.rThreshold() == 1) {
        MSComm1.setRThreshold(ShapeOf(done->cmd, done->request).length);
    }
    statusImage = StatusImage::imgConnected;
    if (done && done->cmd == kCmdWriteSn && writeEnding) EndAutoWrite();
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
    lastReply = reply;
    if (IsChecked(CmdState)) {
        TakeCheckedReply(reply);
        return;
    }
    txtState.Text = ReplyHexText(reply);
    // Every code has its case; any other value decodes nothing.
    switch (static_cast<CmdCode>(CmdState)) {
        case kCmdRegisterQuery:
            DecodeRegisterValues(reply);
            if (awaited && awaited->cmd == kCmdRegisterQuery &&
                std::holds_alternative<RegisterValues>(lastDecoded)) {
                awaited.reset();
            }
            break;
        case kCmdAddress:
            DecodeAddress(reply);
            break;
        case kCmdSearch:
            DecodeSearch(reply);
            break;
        case kCmdIdentify:  // taken apart by TakeCheckedReply
        case kCmdReadSn:
        case kCmdWriteSn:
        case kCmdReadBack:  // the read-back judges the reply itself
            break;
    }
    statusImage = StatusImage::imgConnected;
    if (records) records->replyHandled();
}

}  // namespace tq
