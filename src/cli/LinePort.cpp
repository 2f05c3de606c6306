#include "cli/LinePort.h"

#include "link/HexText.h"

namespace tq::cli {

LinePort::LinePort(PosixCommPort& inner, bool verbose) : inner_(inner), verbose_(verbose) {
    inner_.OnComm = [this] {
        const bool receive = inner_.commEvent() == comEvReceive;
        if (OnComm) OnComm();
        if (receive) {
            ++receiveEvents;
            if (!decodedAt) decodedAt = Clock::now();
        }
    };
}

void LinePort::beginExchange() {
    framesWritten = 0;
    lastWritten.clear();
    sentAt.reset();
    decodedAt.reset();
    received.clear();
    receiveEvents = 0;
}

bool LinePort::output(const Bytes& frame) {
    if (verbose_) std::fprintf(stderr, "> %s\n", CommandHexText(frame).c_str());
    if (!sentAt) sentAt = Clock::now();
    ++framesWritten;
    lastWritten = frame;
    return inner_.output(frame);
}

Bytes LinePort::input() {
    Bytes bytes = inner_.input();
    if (verbose_ && !bytes.empty()) std::fprintf(stderr, "<%s\n", ReplyHexText(bytes).c_str());
    received.insert(received.end(), bytes.begin(), bytes.end());
    return bytes;
}

}  // namespace tq::cli
