#pragma once
// The record store written once in SQL for both databases, over a small connection
// interface that each database implements. The SQL is the common subset of SQLite and
// PostgreSQL: parameters $1, $2 ... in the order of their first use, INSERT ... RETURNING,
// INSERT ... ON CONFLICT DO UPDATE.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/RecordStore.h"

namespace tq::records {

class SqlConnection {
  public:
    using Value = std::optional<std::string>;  // NULL, or the value as text
    using Row = std::vector<Value>;

    virtual ~SqlConnection() = default;
    // Runs one statement with its parameters; rows (when given) receives what it returns.
    // False with error() set on failure.
    virtual bool run(const std::string& sql, const std::vector<Value>& params,
                     std::vector<Row>* rows = nullptr) = 0;
    enum class Txn {
        Step,     // a step that must survive the end of the program
        Durable,  // must reach the disk before commit returns
        Schema,   // durable, and under the schema lock, so that two tools never migrate at once
    };
    // Begins a transaction that will write, holding the database's write lock (SQLite).
    virtual bool beginWrite(Txn kind) = 0;
    virtual bool commit() = 0;
    virtual void rollback() = 0;
    virtual bool tableExists(const std::string& name, bool& exists) = 0;
    // The column type of the records' identity key.
    virtual std::string idType() const = 0;
    virtual bool writable() const { return true; }
    virtual std::string where() const = 0;
    const std::string& error() const { return error_; }

  protected:
    std::string error_;
};

// One step of the schema: the statements that bring version - 1 to version. "{id}" in a
// statement stands for the connection's idType().
struct Migration {
    int version;
    std::vector<std::string> statements;
};

// The schema's steps, oldest first.
const std::vector<Migration>& Migrations();

// Brings the schema to the last of migrations. A database of a later version than the last
// known is refused (an older tool must not write into it). allowCreate false: an empty
// database is refused.
bool Migrate(SqlConnection& db, const std::vector<Migration>& migrations, bool allowCreate,
             std::string& error);

// The version the database holds (0: none), or nullopt on failure.
std::optional<int> SchemaVersion(SqlConnection& db, std::string& error);

// A store on an open connection whose schema is current.
std::unique_ptr<RecordStore> MakeSqlStore(std::unique_ptr<SqlConnection> db);

// The connections; on failure null with error set.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, OpenMode mode,
                                          std::string& error);
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri, std::string& error);
// The same through the client library named (a test's: one that is missing or wrong).
std::unique_ptr<SqlConnection> OpenPostgresThrough(const char* library, const std::string& uri,
                                                   std::string& error);

// Opens a store with the given steps of the schema (tests use steps beyond the current).
std::unique_ptr<RecordStore> OpenRecordStoreWith(const std::string& spec, OpenMode mode,
                                                 const std::vector<Migration>& migrations,
                                                 std::string& error);

}  // namespace tq::records
