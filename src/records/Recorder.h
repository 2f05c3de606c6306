#pragma once
// The record of one operation, from before its first frame to its end: what the tool and the
// window use around a command.
//
//   Recorder rec(store, header);          // header: bench, operator, unit, port, operation ...
//   if (!rec.begin(error)) ...            // nothing may be sent: the store cannot be written
//   rec.position({k, serial, Outcome::Confirmed});   // as each position completes
//   rec.finish(Result::Done, "", error);  // at the end
//
// A program that ends between begin and finish leaves the record "interrupted", holding the
// positions completed so far.
#include <string>

#include "records/RecordStore.h"

namespace tq::records {

class Recorder {
  public:
    // store null: nothing is recorded and every step succeeds.
    Recorder(RecordStore* store, Record header);

    // Stores the record with the result "interrupted" (startedUtc now, unless set).
    bool begin(std::string& error);
    // Stores the outcome of one position, replacing an earlier one of the same position.
    // A store that fails here is told again at finish, which stores every position anew.
    void position(const PositionEntry& p);
    // Stores the result (finishedUtc now, unless set) and every position.
    bool finish(Result result, const std::string& message, std::string& error);

    Record& record() { return record_; }
    const Record& record() const { return record_; }
    bool begun() const { return begun_; }
    // The first failure of position(), empty when none.
    const std::string& positionError() const { return positionError_; }

  private:
    RecordStore* store_;
    Record record_;
    bool begun_ = false;
    std::string positionError_;
};

}  // namespace tq::records
