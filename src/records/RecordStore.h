#pragma once
// Where records are kept: an SQLite file on the bench, or a PostgreSQL database for a plant.
// Both hold the same schema; the tool and the window see only this interface.
//
// A record is written in two steps, so that a programming cut short still leaves a trace:
// begin() stores it, before the first frame goes to the module, with the result
// "interrupted"; putPosition() stores each position as it completes; finish() stores the
// result at the end. Each step is one transaction of the database.
#include <memory>
#include <string>
#include <vector>

#include "records/Record.h"

namespace tq::records {

class RecordStore {
  public:
    virtual ~RecordStore() = default;

    // Stores r (its positions too) with the result "interrupted" and sets r.id.
    virtual bool begin(Record& r, std::string& error) = 0;
    // Stores one position of a begun record, replacing what was stored for that position.
    virtual bool putPosition(std::int64_t id, const PositionEntry& p, std::string& error) = 0;
    // Stores the end of a begun record: result, message, finish time and output file. Made
    // durable before it returns.
    virtual bool finish(const Record& r, std::string& error) = 0;
    // The records that match, oldest first, with their positions.
    virtual bool query(const Filter& f, std::vector<Record>& out, std::string& error) = 0;

    // The store as the operator named it, for messages: a file path or the URI without its
    // password.
    virtual std::string where() const = 0;
};

// The default file of the records in a configuration folder: DIR/records.db.
std::string DefaultRecordsPath(const std::string& configDir);

// Whether a store's name is a PostgreSQL URI (postgresql://... or postgres://...).
bool IsPostgresUri(const std::string& spec);

// Which store to use: --records when given, else TQ4710K_RECORDS when set and not empty,
// else the default file in the configuration folder.
std::string ChooseStore(const std::string* recordsOption, const std::string& configDir);

enum class OpenMode {
    Write,     // create the file or the tables when missing
    ReadOnly,  // listing: a missing file is an error, nothing is created
};

// Opens a store (a path or a PostgreSQL URI) and brings its schema to the current version.
// On failure returns null and says why in error (naming the store).
std::unique_ptr<RecordStore> OpenRecordStore(const std::string& spec, OpenMode mode,
                                             std::string& error);

// Whether this build keeps records in files (SQLite): false in the Windows build, which
// then runs its commands unrecorded unless a store is named.
bool HaveRecordFiles();

// The schema version that this build writes.
int CurrentSchemaVersion();

}  // namespace tq::records
