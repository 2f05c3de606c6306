#include "cli/LinePort.h"

#include "link/HexText.h"

namespace tq::cli {

LinePort::LinePort(PosixCommPort& inner, bool verbose) : inner_(inner), verbose_(verbose) {
    inner_.setRThreshold(0);
    // Events of the line itself (errors, an overflow, the device gone) reach the window.
    inner_.OnComm = [this] {
        event_ = inner_.commEvent();
        if (OnComm) OnComm();
    };
}

void LinePort::beginExchange() {
    held = false;
    heldReason.clear();
    framesWritten = 0;
    lastWritten.clear();
    sentAt.reset();
    deliveredAt.reset();
}

bool LinePort::setPortOpen(bool open) {
    waiting_.clear();
    const bool ok = inner_.setPortOpen(open);
    inner_.setRThreshold(0);
    return ok;
}

bool LinePort::setInBufferCount(int n) {
    waiting_.clear();
    // The window's discard before a request reaches the line; the one inside the receive
    // event concerns only what was handed over.
    if (delivering_) return n == 0;
    return inner_.setInBufferCount(n);
}

bool LinePort::setRThreshold(int n) {
    if (n < 0) return false;
    rThreshold_ = n;
    return true;
}

bool LinePort::output(const Bytes& frame) {
    if (beforeFrame && !beforeFrame(heldReason)) {
        held = true;
        return false;
    }
    if (verbose_) std::fprintf(stderr, "> %s\n", CommandHexText(frame).c_str());
    if (!sentAt) sentAt = Clock::now();
    ++framesWritten;
    lastWritten = frame;
    return inner_.output(frame);
}

Bytes LinePort::takeRaw() {
    Bytes bytes = inner_.input();
    if (verbose_ && !bytes.empty()) std::fprintf(stderr, "<%s\n", ReplyHexText(bytes).c_str());
    return bytes;
}

void LinePort::deliver(const Bytes& reply) {
    waiting_ = reply;
    event_ = comEvReceive;
    if (!deliveredAt) deliveredAt = Clock::now();
    delivering_ = true;
    if (OnComm) OnComm();
    delivering_ = false;
    waiting_.clear();
}

Bytes LinePort::input() {
    Bytes bytes;
    bytes.swap(waiting_);
    return bytes;
}

}  // namespace tq::cli
