#pragma once
// A port whose receive side is a ReceiveQueue: the operations that every port of this program
// does alike (input mode, InputLen, the thresholds, emptying the buffers, CommEvent and the
// last error), and the raising of the events that the queue makes due on the caller's thread.
// A port adds only its device's input and output, what emptying a buffer means for its
// driver, and when it delivers the events that the queue makes due.
#include <string>

#include "link/CommPort.h"
#include "link/ReceiveQueue.h"

namespace tq {

class QueuedCommPort : public CommPort {
  public:
    bool setInputMode(int mode) override;    // 0 or 1: Input always delivers bytes
    bool setInputLen(int n) override;        // from 0
    bool setInBufferCount(int n) override;   // 0 only
    bool setOutBufferCount(int n) override;  // 0 only
    bool setSThreshold(int n) override;      // from 0: no send events are raised
    bool setRThreshold(int n) override;      // from 0
    int rThreshold() const override { return queue_.threshold(); }
    int inBufferCount() const override { return static_cast<int>(queue_.size()); }
    int commEvent() const override { return event_; }
    std::string lastError() const override { return error_; }

  protected:
    // What the driver holds besides the queue: discarded with InBufferCount 0 and
    // OutBufferCount 0.
    virtual void discardDriverInput() {}
    virtual void discardDriverOutput() {}
    // RThreshold changed: bytes already waiting may now be due.
    virtual void thresholdChanged() {}
    bool fail(std::string what) {
        error_ = std::move(what);
        return false;
    }
    // Raises one event: CommEvent becomes event, and OnComm (when set) runs with inHandler_
    // true.
    void raise(int event);
    // Raises the events that the queue makes due, one at a time through raise(), and returns
    // how many (also those raised with no OnComm set). whileOpen: stops as soon as the port
    // reports closed (a handler closed it, the device went), asked before each event.
    int deliverDue(bool whileOpen);

    ReceiveQueue queue_;
    int event_ = 0;  // the event being reported
    std::string error_;
    bool inHandler_ = false;  // an OnComm that raise() called runs
};

}  // namespace tq
