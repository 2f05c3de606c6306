/*
 * Stands in for a serial port in memory: setters and transfers append a line to a log, even when
 * they are then refused, and a refusal returns false with its reason in error_. A sent frame goes
 * to written and to the responder, whose answer is held in replies_ until flush() feeds it to the
 * receive queue. From there deliver() raises the due events, and input() takes the bytes out.
 */
#include "tests/support/FakeCommPort.h"

#include "link/HexText.h"

namespace tq::test {

std::vector<std::string> FakeCommPort::operations() const {
    std::vector<std::string> ops;
    // Queries of the open state are left out, so how often the code asks does not alter the
    // sequence a test compares.
    for (const auto& e : log) {
        if (e != "PortOpen?") ops.push_back(e);
    }
    return ops;
}

bool FakeCommPort::settable(const char* what) {
    if (refuseWhileClosed && !open_) {
        error_ = std::string(what) + ": port not open";
        return false;
    }
    return true;
}

bool FakeCommPort::setCommPort(std::int16_t port) {
    log.push_back("CommPort=" + std::to_string(port));
    if (open_) {
        error_ = "port is open";
        return false;
    }
    if (port < 1 || refusedPorts.count(port)) {
        error_ = "invalid port number";
        return false;
    }
    port_ = port;
    return true;
}

bool FakeCommPort::setSettings(const std::string& s) {
    log.push_back("Settings=" + s);
    if (refuseSettings) {
        error_ = "invalid settings";
        return false;
    }
    settings = s;
    return true;
}

bool FakeCommPort::setPortOpen(bool open) {
    log.push_back(open ? "PortOpen=true" : "PortOpen=false");
    if (!open) {
        // With stayOpenOnClose the call still succeeds and empties the queue, but portOpen() goes
        // on answering true.
        if (!stayOpenOnClose) open_ = false;
        queue_.clear();
        return true;
    }
    if (open_) {
        error_ = "port already open";
        return false;
    }
    if (absentPorts.count(port_)) {
        error_ = "COM" + std::to_string(port_) + ": no such port";
        return false;
    }
    open_ = true;
    queue_.clear();
    // Stopped first, so that counting from an earlier opening does not go on when driverCounts is
    // now unset.
    lineErrors_.stop();
    if (driverCounts) lineErrors_.start(*driverCounts);
    return true;
}

bool FakeCommPort::portOpen() const {
    log.push_back("PortOpen?");
    return open_;
}

bool FakeCommPort::setInputMode(int mode) {
    log.push_back("InputMode=" + std::to_string(mode));
    // A refusal by settable() short-circuits, so neither the base class nor inputMode_ changes.
    if (!settable("InputMode") || !QueuedCommPort::setInputMode(mode)) return false;
    inputMode_ = mode;
    return true;
}

bool FakeCommPort::setInputLen(int n) {
    log.push_back("InputLen=" + std::to_string(n));
    return settable("InputLen") && QueuedCommPort::setInputLen(n);
}

bool FakeCommPort::setInBufferCount(int n) {
    log.push_back("InBufferCount=" + std::to_string(n));
    return settable("InBufferCount") && QueuedCommPort::setInBufferCount(n);
}

bool FakeCommPort::setOutBufferCount(int n) {
    log.push_back("OutBufferCount=" + std::to_string(n));
    return settable("OutBufferCount") && QueuedCommPort::setOutBufferCount(n);
}

bool FakeCommPort::setSThreshold(int n) {
    log.push_back("SThreshold=" + std::to_string(n));
    return settable("SThreshold") && QueuedCommPort::setSThreshold(n);
}

bool FakeCommPort::setRThreshold(int n) {
    log.push_back("RThreshold=" + std::to_string(n));
    return settable("RThreshold") && QueuedCommPort::setRThreshold(n);
}

bool FakeCommPort::output(const Bytes& frame) {
    // Three characters a byte less the last one: a frame of 2 bytes logs 5 characters. The empty
    // frame is handled apart because 0 * 3 - 1 would wrap around in size_t.
    log.push_back("Output=" +
                  CommandHexText(frame).substr(0, frame.empty() ? 0 : frame.size() * 3 - 1));
    if (!open_) {
        error_ = "port not open";
        return false;
    }
    written.push_back(frame);
    if (responder) {
        Bytes r = responder(frame);
        // Only held here: delivering now would run the receive handler inside the sender's own
        // call. Answers to several frames join up in order.
        replies_.insert(replies_.end(), r.begin(), r.end());
    }
    return true;
}

Bytes FakeCommPort::input() {
    log.push_back("Input");
    return queue_.take();
}

void FakeCommPort::feed(const Bytes& bytes) {
    if (!open_) return;  // a closed port receives nothing
    queue_.append(bytes);
    if (driverCounts) lineErrors_.update(*driverCounts, queue_);
    deliver();
}

void FakeCommPort::flush() {
    Bytes r;
    // Emptied before feeding, since a handler may send another frame; its answer then waits for
    // the next flush().
    r.swap(replies_);
    if (!r.empty()) feed(r);
}

void FakeCommPort::raiseEvent(int code) {
    queue_.raise(code);
    deliver();
}

void FakeCommPort::vanish() {
    // Closed and emptied before the event, so its handler already finds the port gone.
    open_ = false;
    queue_.clear();
    raiseEvent(comEventDeviceGone);
}

// Raises the due events one at a time, also on a port that vanished (its comEventDeviceGone);
// what becomes due while a handler runs (bytes fed, an event raised from inside it) waits
// until that handler has ended.
void FakeCommPort::deliver() {
    if (!inHandler_) deliverDue(false);
}

}  // namespace tq::test
