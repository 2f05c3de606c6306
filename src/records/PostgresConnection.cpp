// The records in a PostgreSQL database, for every bench of a plant, through libpq.
#include <chrono>
#include <thread>

#include "records/SqlStore.h"

#ifdef TQ_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace tq::records {

namespace {

// The URI as it may be shown: without the password of its user part or of a password=
// parameter.
std::string WithoutPassword(const std::string& uri) {
    std::string shown = uri;
    const std::size_t scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const std::size_t start = scheme + 3;
        const std::size_t end = shown.find_first_of("/?", start);
        const std::size_t at = shown.rfind('@', end == std::string::npos ? shown.size() : end);
        if (at != std::string::npos && at >= start) {
            const std::size_t colon = shown.find(':', start);
            if (colon != std::string::npos && colon < at) {
                shown.replace(colon + 1, at - colon - 1, "***");
            }
        }
    }
    for (const char* key : {"?password=", "&password="}) {
        const std::size_t p = shown.find(key);
        if (p == std::string::npos) continue;
        const std::size_t from = p + std::char_traits<char>::length(key);
        const std::size_t to = shown.find('&', from);
        shown.replace(from, (to == std::string::npos ? shown.size() : to) - from, "***");
    }
    return shown;
}

#ifdef TQ_HAVE_LIBPQ

// Connection attempts and the pause after each failed one; with libpq's connect_timeout
// this bounds the wait for an unreachable server to about ten seconds.
constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kRetryPause{500};
constexpr const char* kConnectTimeoutSeconds = "3";
// The key of the advisory lock under which tools bring the schema up to date.
constexpr const char* kSchemaLockKey = "4710016";

void IgnoreNotice(void*, const char*) {}

class PostgresConnection : public SqlConnection {
  public:
    ~PostgresConnection() override {
        if (conn_) PQfinish(conn_);
    }

    bool open(const std::string& uri) {
        shown_ = WithoutPassword(uri);
        // Later keywords override earlier ones: a connect_timeout in the URI wins.
        const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {kConnectTimeoutSeconds, "tq4710k", uri.c_str(), nullptr};
        // A URI that libpq cannot read will not read better the next time.
        char* parseError = nullptr;
        if (PQconninfoOption* opts = PQconninfoParse(uri.c_str(), &parseError)) {
            PQconninfoFree(opts);
        } else {
            std::string why = parseError ? parseError : "out of memory";
            PQfreemem(parseError);
            while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
            error_ = shown_ + ": " + why;
            return false;
        }
        std::string last;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            conn_ = PQconnectdbParams(keys, values, 1);
            if (conn_ && PQstatus(conn_) == CONNECTION_OK) {
                PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
                return run("SET client_encoding = 'UTF8'", {}, nullptr);
            }
            last = conn_ ? PQerrorMessage(conn_) : "out of memory";
            if (conn_) PQfinish(conn_);
            conn_ = nullptr;
            if (attempt < kAttempts) std::this_thread::sleep_for(kRetryPause * attempt);
        }
        while (!last.empty() && (last.back() == '\n' || last.back() == ' ')) last.pop_back();
        error_ = shown_ + ": cannot connect to the records database: " + last;
        return false;
    }

    bool run(const std::string& sql, const std::vector<Value>& params,
             std::vector<Row>* rows) override {
        // A connection lost between transactions (a restarted server) is made again once.
        if (PQstatus(conn_) != CONNECTION_OK && !inTransaction_) PQreset(conn_);
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const Value& v : params) values.push_back(v ? v->c_str() : nullptr);
        PGresult* res = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            std::string why = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
            if (why.empty()) why = PQerrorMessage(conn_);
            while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
            error_ = shown_ + ": " + why;
            PQclear(res);
            return false;
        }
        if (rows) {
            const int n = PQntuples(res), cols = PQnfields(res);
            for (int r = 0; r < n; ++r) {
                Row row;
                for (int c = 0; c < cols; ++c) {
                    if (PQgetisnull(res, r, c)) {
                        row.emplace_back();
                    } else {
                        row.emplace_back(
                            std::string(PQgetvalue(res, r, c),
                                        static_cast<std::size_t>(PQgetlength(res, r, c))));
                    }
                }
                rows->push_back(std::move(row));
            }
        }
        PQclear(res);
        return true;
    }

    bool beginWrite(Txn kind) override {
        // Every commit of the server reaches its disk (synchronous_commit as the plant set it).
        if (!run("BEGIN", {}, nullptr)) return false;
        inTransaction_ = true;
        if (kind == Txn::Schema &&
            !run(std::string("SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")", {},
                 nullptr)) {
            rollback();
            return false;
        }
        return true;
    }

    bool commit() override {
        const bool ok = run("COMMIT", {}, nullptr);
        inTransaction_ = false;
        return ok;
    }

    void rollback() override {
        if (inTransaction_) {
            PGresult* res = PQexec(conn_, "ROLLBACK");
            PQclear(res);
        }
        inTransaction_ = false;
    }

    bool tableExists(const std::string& name, bool& exists) override {
        std::vector<Row> rows;
        if (!run("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() "
                 "AND table_name = $1",
                 {name}, &rows)) {
            return false;
        }
        exists = !rows.empty();
        return true;
    }

    std::string idType() const override {
        return "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    }
    std::string where() const override { return shown_; }

  private:
    PGconn* conn_ = nullptr;
    std::string shown_;
    bool inTransaction_ = false;
};

#endif

}  // namespace

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri, std::string& error) {
#ifdef TQ_HAVE_LIBPQ
    auto db = std::make_unique<PostgresConnection>();
    if (!db->open(uri)) {
        error = db->error();
        return nullptr;
    }
    return db;
#else
    error = WithoutPassword(uri) + ": this build of the tool has no PostgreSQL support";
    return nullptr;
#endif
}

}  // namespace tq::records
