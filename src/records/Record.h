#pragma once
// One production record: who did what to which module, when and where, with what result for
// each sensor position. Plain values, shared by the record stores, the command-line tool and
// the window.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/ModuleCommands.h"

namespace tq::records {

enum class Operation { Identify, ReadSn, WriteSn, SetAddress };

// What became of one position.
enum class Outcome {
    Confirmed,          // the module answered with the serial number written or identified
    NotConfirmed,       // it answered, but not with that serial number (or a damaged reply)
    NoReply,            // it did not answer
    Read,               // a reading: the module answered with the serial number it holds
    ReadBackEqual,      // after writing, it read back as written
    ReadBackDifferent,  // after writing, it read back otherwise (readBack holds what came)
};

enum class Result {
    Interrupted,  // begun and never completed: the program ended in the middle
    Done,         // every step answered and confirmed
    Failed,       // a step was not answered or not confirmed (message says which)
};

// The names kept in the store and shown in listings: "read-sn", "no-reply", "done" ...
std::string_view Name(Operation op);
std::string_view Name(Outcome outcome);
std::string_view Name(Result result);
std::optional<Operation> ParseOperation(std::string_view name);
std::optional<Outcome> ParseOutcome(std::string_view name);
std::optional<Result> ParseResult(std::string_view name);
// The module's command an operation sends (its row of the command table has the label that
// the listings of the window show).
ModuleCommand CommandOf(Operation op);

struct PositionEntry {
    int position = 0;    // 1..24 (identify: the position identified into)
    std::string serial;  // serial-number text "28 FF 4B 1D 00 00 80 7A"; empty when none
    Outcome outcome = Outcome::NoReply;
    // What the module answered it holds, when that is not the serial number written:
    // ReadBackDifferent (read back), NotConfirmed (the write's answer); empty otherwise.
    std::string readBack;
    bool operator==(const PositionEntry&) const = default;
};

struct Record {
    std::int64_t id = 0;       // given by the store at begin
    std::string startedUtc;    // "2026-12-31T08:00:00.123Z"
    std::string finishedUtc;   // empty until completed
    std::string bench;         // host name, or --bench
    std::string operatorName;  // login name, or --operator
    std::string unit;          // the unit's label (--unit); empty when none was given
    std::string port;          // as the operator named it: "COM5" or a device path
    std::string device;        // the device opened: "/dev/ttyUSB0"
    int baud = 0;
    int address = 0;  // the module's address the operation spoke to
    Operation operation = Operation::Identify;
    std::optional<int> newAddress;  // set-address
    std::string inputFile;          // write-sn: the serial-number file and its SHA-256
    std::string inputSha256;
    std::string outputFile;  // read-sn -o: the file written and its SHA-256
    std::string outputSha256;
    std::string toolVersion;  // "tq4710k-cli 14.11.10"
    Result result = Result::Interrupted;
    std::string message;                   // why it failed, in the tool's words
    std::vector<PositionEntry> positions;  // in position order
    bool operator==(const Record&) const = default;
};

// ---- The fields of a record ---------------------------------------------------------------
// One field of a record (the positions aside), as the store keeps it and the listings show it:
// the one list of them, in the order of the store's columns and of the listings.
struct RecordField {
    std::string_view column;  // the store's column: "operator_name"
    std::string_view name;    // the listings' (CSV, JSON): "operator"
    std::variant<std::int64_t Record::*, int Record::*, std::optional<int> Record::*,
                 std::string Record::*, Operation Record::*, Result Record::*>
        member;
    bool nullWhenEmpty = false;  // an empty text is NULL in the store and null in JSON
};
std::span<const RecordField> RecordFields();
// The field's value as text: a number in decimal, an operation or a result by its name;
// nullopt for NULL (no new address, an empty text of a nullWhenEmpty field).
std::optional<std::string> FieldText(const RecordField& field, const Record& r);
// Whether the field is a number (JSON writes it without quotes).
bool IsNumberField(const RecordField& field);
// Sets the field from the store's text (nullopt: NULL); false for an operation or a result of
// no known name.
bool SetField(const RecordField& field, Record& r, const std::optional<std::string>& text);

// Which records a listing shows; every given field must match.
struct Filter {
    std::optional<std::string> unit;
    std::optional<std::string> sinceUtc;  // records started at or after, canonical UTC text
    std::optional<Operation> operation;
};

// ---- Times ---------------------------------------------------------------------------------
// Now as canonical UTC text with milliseconds: "2026-12-31T08:00:00.123Z". Canonical texts
// sort as the times they name.
std::string UtcNow();
// Reads a time given by the operator: "2026-12-31", "2026-12-31T08:00", "2026-12-31 08:00:05",
// with fractions of a second, and "Z" or an offset "+08:00" / "+0800" / "-05". Without an
// offset the time is UTC. Returns the canonical UTC text, or nullopt when it does not read.
std::optional<std::string> ParseTime(std::string_view text);

// ---- Who and where -------------------------------------------------------------------------
// The machine's host name ("unknown" when it has none).
std::string DefaultBench();
// The login name of the user running the tool ("unknown" when none can be found).
std::string DefaultOperator();

}  // namespace tq::records
