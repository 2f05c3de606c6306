#include "link/QueuedCommPort.h"

namespace tq {

bool QueuedCommPort::setInputMode(int mode) {
    if (mode != 0 && mode != 1) return fail("invalid input mode " + std::to_string(mode));
    return true;
}

bool QueuedCommPort::setInputLen(int n) {
    if (n < 0) return fail("invalid input length " + std::to_string(n));
    queue_.setInputLen(n);
    return true;
}

bool QueuedCommPort::setInBufferCount(int n) {
    if (n != 0) return fail("InBufferCount can only be set to 0");
    discardDriverInput();
    queue_.discard();
    return true;
}

bool QueuedCommPort::setOutBufferCount(int n) {
    if (n != 0) return fail("OutBufferCount can only be set to 0");
    discardDriverOutput();
    return true;
}

bool QueuedCommPort::setSThreshold(int n) {
    if (n < 0) return fail("invalid send threshold " + std::to_string(n));
    return true;
}

bool QueuedCommPort::setRThreshold(int n) {
    if (n < 0) return fail("invalid receive threshold " + std::to_string(n));
    queue_.setThreshold(n);
    thresholdChanged();
    return true;
}

void QueuedCommPort::raise(int event) {
    event_ = event;
    if (!OnComm) return;
    inHandler_ = true;
    OnComm();
    inHandler_ = false;
}

int QueuedCommPort::deliverDue(bool whileOpen) {
    int raised = 0;
    while (!whileOpen || portOpen()) {
        const int code = queue_.next();
        if (code == 0) break;
        raise(code);
        ++raised;
    }
    return raised;
}

}  // namespace tq
