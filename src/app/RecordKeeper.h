#pragma once
// What the window tells the keeper of its production records, and asks it: before a frame goes
// out (the keeper may hold it back, when the record of the operation cannot be written), after
// the receive dispatcher has decoded a reply, and when an import has chosen its file. Called on
// the window's thread, inside the handler; only beforeOutput has a say in what the window does.
#include <string>

#include "link/Bytes.h"

namespace tq {

class RecordKeeper {
  public:
    virtual ~RecordKeeper() = default;
    // Before a frame goes out on the open port. False holds it back: nothing is written and the
    // window shows imgNotConnected, as on a closed port.
    virtual bool beforeOutput(const Bytes& frame) = 0;
    // After the receive dispatcher has handled a receive event (lastReply, lastDecoded).
    virtual void replyHandled() = 0;
    // The import is about to read this serial-number file.
    virtual void snFileChosen(const std::string& path) = 0;
    // While true the keeper has the line to itself (the read-back after the automatic writing):
    // the polling's ticks are held, as during the writing.
    virtual bool holdsLine() const { return false; }
};

}  // namespace tq
