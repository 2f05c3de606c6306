#pragma once
// Production records in tq4710k-cli: the store of a run, the record of one command, and the
// records command.
#include <memory>
#include <string>

#include "cli/Session.h"
#include "records/Recorder.h"

namespace tq::cli {

// Opens the store of this run for writing: --records, else TQ4710K_RECORDS, else records.db
// in the configuration folder (made when missing). On failure returns null and error says
// why, naming the store.
std::unique_ptr<records::RecordStore> OpenRunStore(const Invocation& inv, std::string& error);

// The record of one command. While it lives, the first frame the window sends begins the
// record; a record that cannot be begun holds the frame back and the exchange ends with the
// store's failure (Exchange::Outcome::RecordFailed), so that nothing reaches the module
// unrecorded. A command that sends nothing leaves no record.
class CommandRecord {
  public:
    CommandRecord(Session& s, records::RecordStore* store, records::Operation op);
    ~CommandRecord();
    CommandRecord(const CommandRecord&) = delete;
    CommandRecord& operator=(const CommandRecord&) = delete;

    records::Record& header() { return rec_.record(); }
    // Stores the outcome of a position (a later one of the same position replaces it). False
    // when the store refused it: from then on every frame is held back, so that the record
    // never lags the module; the command stops and says so with stopped().
    bool position(int k, const Bytes& serial, records::Outcome outcome, const Bytes& readBack = {});
    // After position() failed: reports the store's failure, where the command stopped and what
    // the module got ("write-sn stopped at position 4: positions 1 to 4 were programmed, ...");
    // returns the exit code 4.
    int stopped(const std::string& where, const std::string& done);
    // Completes the record with the command's exit code and its last message; returns the
    // exit code to give: 4 when the record could not be completed after a command that
    // otherwise succeeded.
    int end(int code);
    // Why the record could not be begun (the exchange reports it).
    const std::string& beginError() const { return beginError_; }

  private:
    Session& s_;
    records::Recorder rec_;
    std::string beginError_;
};

// How the outcome of an exchange that did not decode reads in a record.
records::Outcome OutcomeOf(const Exchange& ex);

// tq4710k-cli records: lists the records of the store; returns the exit code.
int ListRecords(const Invocation& inv);

}  // namespace tq::cli
