/*
 * Ties a command's production record to the frames it sends. The constructor fills the record's
 * header and hangs a hook on the port, so that the record begins with the first frame about to go
 * out. Outcomes of positions are added after that, and the command closes with end(), or reports a
 * store that refused a position with stopped(). Listing is separate: it opens the store read-only,
 * queries it and prints the result as one text.
 */
#include "cli/Records.h"

#include <cstdio>

#include "cli/Commands.h"
#include "install/ConfigDir.h"
#include "install/Version.h"
#include "link/HexText.h"
#include "records/Listing.h"

namespace tq::cli {

std::unique_ptr<records::RecordStore> OpenRunStore(const Invocation& inv, std::string& error) {
    const std::string configDir = ConfigDir(inv.configDir.value_or(""));
    const std::string spec = records::ChooseStore(inv.records ? &*inv.records : nullptr, configDir);
    // Only the default store has its folder made here; a store chosen elsewhere leaves the
    // configuration folder alone.
    const bool inConfigDir = spec == records::DefaultRecordsPath(configDir);
    if (inConfigDir) MakeConfigDir(configDir);  // an installed program's first run
    return records::OpenRecordStore(spec, records::OpenMode::Write, error);
}

CommandRecord::CommandRecord(Session& s, records::RecordStore* store, records::Operation op)
    : s_(s), rec_(store, {}) {
    const Invocation& inv = s.inv();
    records::Record& h = rec_.record();
    h.bench = inv.bench ? *inv.bench : records::DefaultBench();
    h.operatorName = inv.operatorName ? *inv.operatorName : records::DefaultOperator();
    h.unit = inv.unit.value_or("");
    h.port = s.portName();
    h.device = s.device();
    h.baud = s.frm().CommRate;
    h.address = inv.address;
    h.operation = op;
    h.toolVersion = std::string("tq4710k-cli ") + kVersion;
    // The order of the checks matters: a failed position must hold the frame back although the
    // record has begun, so it is looked at before begun(). A record that fails to begin is tried
    // again at the next frame.
    s.port().beforeFrame = [this](std::string& why) {
        if (!rec_.positionError().empty()) {
            why = rec_.positionError();
            return false;
        }
        if (rec_.begun()) return true;
        if (rec_.begin(beginError_)) return true;
        why = beginError_;
        return false;
    };
}

CommandRecord::~CommandRecord() {
    // The hook captures this object, and the port outlives it: left in place, the next frame would
    // call into a destroyed record.
    s_.port().beforeFrame = nullptr;
}

bool CommandRecord::position(int k, const Bytes& serial, records::Outcome outcome,
                             const Bytes& readBack) {
    // Without a begun record there is nothing to add to, which is no failure: true lets the
    // command go on.
    if (!rec_.begun()) return true;
    rec_.position({k, serial.empty() ? "" : SerialText(serial), outcome,
                   readBack.empty() ? "" : SerialText(readBack)});
    return rec_.positionError().empty();
}

int CommandRecord::stopped(const std::string& where, const std::string& done) {
    Session::Error("record store unavailable: " + rec_.positionError() + "; " + where + ": " +
                   done + "; nothing more was sent");
    return kExitRecords;
}

int CommandRecord::end(int code) {
    if (!rec_.begun()) return code;
    std::string error;
    // The message is the last error reported, so a failing command has to report its reason before
    // it calls end().
    const std::string message = code == kExitOk ? std::string() : Session::LastError();
    if (rec_.finish(code == kExitOk ? records::Result::Done : records::Result::Failed, message,
                    error)) {
        return code;
    }
    Session::Error("record store unavailable: the record of this " +
                   std::string(records::Name(rec_.record().operation)) +
                   " stays \"interrupted\": " + error);
    // A command that already failed keeps its own exit code; only a success turns into
    // kExitRecords.
    return code == kExitOk ? kExitRecords : code;
}

records::Outcome OutcomeOf(const Exchange& ex) {
    using O = Exchange::Outcome;
    switch (ex.outcome) {
        case O::BadCrc:
        case O::Exception:  // the module answered, refusing
        case O::Ok:
            return records::Outcome::NotConfirmed;
        default:
            return records::Outcome::NoReply;
    }
}

int ListRecords(const Invocation& inv) {
    const std::string configDir = ConfigDir(inv.configDir.value_or(""));
    const std::string spec = records::ChooseStore(inv.records ? &*inv.records : nullptr, configDir);
    std::string error;
    auto store = records::OpenRecordStore(spec, records::OpenMode::ReadOnly, error);
    if (!store) {
        Session::Error("record store unavailable: " + error);
        return kExitRecords;
    }
    records::Filter filter;
    filter.unit = inv.unit;
    filter.sinceUtc = inv.list.sinceUtc;
    if (inv.list.operation) filter.operation = records::ParseOperation(*inv.list.operation);
    std::vector<records::Record> found;
    if (!store->query(filter, found, error)) {
        Session::Error("record store unavailable: " + error);
        return kExitRecords;
    }
    const records::ListFormat format =
        inv.list.format == RecordsFormat::Csv    ? records::ListFormat::Csv
        : inv.list.format == RecordsFormat::Json ? records::ListFormat::Json
                                                 : records::ListFormat::Table;
    // An empty result is no failure: it is formatted like any other and the command succeeds.
    const std::string text = records::FormatRecords(found, format);
    return PrintText(text, kExitOk);
}

}  // namespace tq::cli
