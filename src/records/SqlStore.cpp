#include "records/SqlStore.h"

#include <cstdlib>
#include <map>

namespace tq::records {

namespace {

using Value = SqlConnection::Value;
using Row = SqlConnection::Row;

Value Text(const std::string& s) {
    return s.empty() ? Value() : Value(s);
}
Value Number(long long n) {
    return std::to_string(n);
}
std::string Str(const Value& v) {
    return v ? *v : std::string();
}

const char* const kSchemaVersionTable = "schema_version";

std::string WithIdType(std::string sql, const std::string& idType) {
    const std::string mark = "{id}";
    for (std::size_t at; (at = sql.find(mark)) != std::string::npos;) {
        sql.replace(at, mark.size(), idType);
    }
    return sql;
}

// The record's columns, in the order of RecordFields(); an insert leaves out the id, which the
// store gives.
std::string Columns(bool withId) {
    std::string out;
    for (const RecordField& f : RecordFields()) {
        if (!withId && f.column == "id") continue;
        if (!out.empty()) out += ", ";
        out += f.column;
    }
    return out;
}

bool ToRecord(const Row& row, Record& r, std::string& error) {
    const auto fields = RecordFields();
    if (row.size() != fields.size()) {
        error = "unexpected columns";
        return false;
    }
    bool known = true;
    for (std::size_t i = 0; i < fields.size(); ++i) known = SetField(fields[i], r, row[i]) && known;
    if (!known) {
        error = "record " + std::to_string(r.id) + " names an unknown operation or result";
        return false;
    }
    return true;
}

class SqlStore : public RecordStore {
  public:
    explicit SqlStore(std::unique_ptr<SqlConnection> db) : db_(std::move(db)) {}

    bool begin(Record& r, std::string& error) override {
        if (!db_->beginWrite(SqlConnection::Txn::Step)) return fail(error);
        std::vector<Row> rows;
        // A record begins interrupted, until finish completes it.
        std::vector<Value> values;
        std::string placeholders;
        for (const RecordField& f : RecordFields()) {
            if (f.column == "id") continue;
            values.push_back(f.column == "result" ? Value(std::string(Name(Result::Interrupted)))
                                                  : FieldText(f, r));
            placeholders += (placeholders.empty() ? "$" : ", $") + std::to_string(values.size());
        }
        const bool ok = db_->run("INSERT INTO records (" + Columns(false) + ") VALUES (" +
                                     placeholders + ") RETURNING id",
                                 values, &rows);
        if (!ok || rows.size() != 1 || !rows[0][0]) return abandon(error);
        const std::int64_t id = std::atoll(rows[0][0]->c_str());
        for (const PositionEntry& p : r.positions) {
            if (!upsert(id, p)) return abandon(error);
        }
        if (!db_->commit()) return abandon(error);
        r.id = id;
        r.result = Result::Interrupted;
        return true;
    }

    bool putPosition(std::int64_t id, const PositionEntry& p, std::string& error) override {
        return upsert(id, p) || fail(error);
    }

    bool finish(const Record& r, std::string& error) override {
        if (!db_->beginWrite(SqlConnection::Txn::Durable)) return fail(error);
        std::vector<Row> rows;
        if (!db_->run("UPDATE records SET finished_utc = $1, result = $2, message = $3, "
                      "output_file = $4, output_sha256 = $5 WHERE id = $6 RETURNING id",
                      {Text(r.finishedUtc), std::string(Name(r.result)), Text(r.message),
                       Text(r.outputFile), Text(r.outputSha256), Number(r.id)},
                      &rows)) {
            return abandon(error);
        }
        if (rows.empty()) {
            db_->rollback();
            error = db_->where() + ": no record " + std::to_string(r.id) + " to complete";
            return false;
        }
        for (const PositionEntry& p : r.positions) {
            if (!upsert(r.id, p)) return abandon(error);
        }
        return db_->commit() || abandon(error);
    }

    bool query(const Filter& f, std::vector<Record>& out, std::string& error) override {
        std::string where;
        std::vector<Value> params;
        auto add = [&](const char* column, const char* op, std::string value) {
            where += where.empty() ? " WHERE " : " AND ";
            params.emplace_back(std::move(value));
            where += std::string(column) + " " + op + " $" + std::to_string(params.size());
        };
        if (f.unit) add("unit", "=", *f.unit);
        if (f.sinceUtc) add("started_utc", ">=", *f.sinceUtc);
        if (f.operation) add("operation", "=", std::string(Name(*f.operation)));

        std::vector<Row> rows;
        if (!db_->run(
                "SELECT " + Columns(true) + " FROM records" + where + " ORDER BY started_utc, id",
                params, &rows)) {
            return fail(error);
        }
        std::vector<Record> found(rows.size());
        std::map<std::int64_t, std::size_t> byId;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!ToRecord(rows[i], found[i], error)) {
                error = db_->where() + ": " + error;
                return false;
            }
            byId[found[i].id] = i;
        }
        std::vector<Row> positions;
        if (!db_->run("SELECT record_id, position, serial, outcome, read_back FROM positions "
                      "WHERE record_id IN (SELECT id FROM records" +
                          where + ") ORDER BY record_id, position",
                      params, &positions)) {
            return fail(error);
        }
        for (const Row& row : positions) {
            const auto it = byId.find(std::atoll(Str(row[0]).c_str()));
            const auto outcome = ParseOutcome(Str(row[3]));
            if (it == byId.end() || !outcome) continue;  // a record begun since the first query
            found[it->second].positions.push_back(
                {std::atoi(Str(row[1]).c_str()), Str(row[2]), *outcome, Str(row[4])});
        }
        out = std::move(found);
        return true;
    }

    std::string where() const override { return db_->where(); }

  private:
    bool upsert(std::int64_t id, const PositionEntry& p) {
        return db_->run(
            "INSERT INTO positions (record_id, position, serial, outcome, read_back) VALUES ($1, "
            "$2, $3, $4, $5) ON CONFLICT (record_id, position) DO UPDATE SET serial = "
            "excluded.serial, outcome = excluded.outcome, read_back = excluded.read_back",
            {Number(id), Number(p.position), Text(p.serial), std::string(Name(p.outcome)),
             Text(p.readBack)});
    }
    bool fail(std::string& error) {
        error = db_->error();
        return false;
    }
    bool abandon(std::string& error) {
        error = db_->error();
        db_->rollback();
        return false;
    }

    std::unique_ptr<SqlConnection> db_;
};

}  // namespace

const std::vector<Migration>& Migrations() {
    static const std::vector<Migration> steps = {
        {1,
         {"CREATE TABLE schema_version (version INTEGER NOT NULL)",
          "CREATE TABLE records ("
          "id {id}, "
          "started_utc TEXT NOT NULL, "
          "finished_utc TEXT, "
          "bench TEXT NOT NULL, "
          "operator_name TEXT NOT NULL, "
          "unit TEXT, "
          "port TEXT NOT NULL, "
          "device TEXT NOT NULL, "
          "baud INTEGER NOT NULL, "
          "address INTEGER NOT NULL, "
          "operation TEXT NOT NULL, "
          "new_address INTEGER, "
          "input_file TEXT, "
          "input_sha256 TEXT, "
          "output_file TEXT, "
          "output_sha256 TEXT, "
          "tool_version TEXT NOT NULL, "
          "result TEXT NOT NULL, "
          "message TEXT)",
          "CREATE TABLE positions ("
          "record_id BIGINT NOT NULL REFERENCES records (id), "
          "position INTEGER NOT NULL, "
          "serial TEXT, "
          "outcome TEXT NOT NULL, "
          "read_back TEXT, "
          "PRIMARY KEY (record_id, position))",
          "CREATE INDEX records_unit ON records (unit)",
          "CREATE INDEX records_started ON records (started_utc)"}},
    };
    return steps;
}

int CurrentSchemaVersion() {
    return Migrations().back().version;
}

std::optional<int> SchemaVersion(SqlConnection& db, std::string& error) {
    bool exists = false;
    if (!db.tableExists(kSchemaVersionTable, exists)) {
        error = db.error();
        return std::nullopt;
    }
    if (!exists) return 0;
    std::vector<Row> rows;
    if (!db.run("SELECT MAX(version) FROM schema_version", {}, &rows)) {
        error = db.error();
        return std::nullopt;
    }
    return rows.empty() || !rows[0][0] ? 0 : std::atoi(rows[0][0]->c_str());
}

bool Migrate(SqlConnection& db, const std::vector<Migration>& migrations, bool allowCreate,
             std::string& error) {
    const int latest = migrations.empty() ? 0 : migrations.back().version;
    // Checks the version; true with done set when nothing (more) is to be done.
    auto check = [&](int version, bool& done) {
        done = version == latest;
        if (version > latest) {
            error = db.where() + ": the records have schema version " + std::to_string(version) +
                    ", newer than this tool knows (" + std::to_string(latest) +
                    "): use a newer tool";
            return false;
        }
        if (version == 0 && !allowCreate) {
            error = db.where() + ": no records yet";
            return false;
        }
        return true;
    };
    auto version = SchemaVersion(db, error);
    bool done = false;
    if (!version || !check(*version, done)) return false;
    if (done) return true;
    if (!db.writable()) {
        error = db.where() + ": the records have schema version " + std::to_string(*version) +
                " and must be brought to version " + std::to_string(latest) +
                ", which needs write access";
        return false;
    }

    // Another tool may be doing the same: look again under the lock.
    if (!db.beginWrite(SqlConnection::Txn::Schema)) {
        error = db.error();
        return false;
    }
    version = SchemaVersion(db, error);
    if (!version || !check(*version, done)) {
        db.rollback();
        return false;
    }
    for (const Migration& m : migrations) {
        if (m.version <= *version) continue;
        for (const std::string& sql : m.statements) {
            if (!db.run(WithIdType(sql, db.idType()), {})) {
                error = db.where() + ": bringing the records to schema version " +
                        std::to_string(m.version) + ": " + db.error();
                db.rollback();
                return false;
            }
        }
    }
    if (!db.run("DELETE FROM schema_version", {}) ||
        !db.run("INSERT INTO schema_version (version) VALUES ($1)", {Number(latest)}) ||
        !db.commit()) {
        error = db.error();
        db.rollback();
        return false;
    }
    return true;
}

std::unique_ptr<RecordStore> MakeSqlStore(std::unique_ptr<SqlConnection> db) {
    return std::make_unique<SqlStore>(std::move(db));
}

std::unique_ptr<RecordStore> OpenRecordStoreWith(const std::string& spec, OpenMode mode,
                                                 const std::vector<Migration>& migrations,
                                                 std::string& error) {
    std::unique_ptr<SqlConnection> db =
        IsPostgresUri(spec) ? OpenPostgres(spec, error) : OpenSqlite(spec, mode, error);
    if (!db) return nullptr;
    if (!Migrate(*db, migrations, mode == OpenMode::Write, error)) return nullptr;
    return MakeSqlStore(std::move(db));
}

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& spec, OpenMode mode,
                                             std::string& error) {
    return OpenRecordStoreWith(spec, mode, Migrations(), error);
}

std::string DefaultRecordsPath(const std::string& configDir) {
    if (configDir.empty()) return "records.db";
    return configDir.back() == '/' ? configDir + "records.db" : configDir + "/records.db";
}

bool IsPostgresUri(const std::string& spec) {
    return spec.rfind("postgresql://", 0) == 0 || spec.rfind("postgres://", 0) == 0;
}

std::string ChooseStore(const std::string* recordsOption, const std::string& configDir) {
    if (recordsOption) return *recordsOption;
    if (const char* env = std::getenv("TQ4710K_RECORDS"); env && *env) return env;
    return DefaultRecordsPath(configDir);
}

}  // namespace tq::records
