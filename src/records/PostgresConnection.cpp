// The records in a PostgreSQL database, for every bench of a plant, through libpq.
//
// libpq is loaded when a PostgreSQL store is first opened, not linked: it brings TLS,
// Kerberos and LDAP with it, and loading them took about 12 ms and 5 MB from every start of
// the window and of the tool, whether or not records go to a plant database.
#include <chrono>
#include <mutex>  // std::call_once
#include <thread>

#include "records/SqlStore.h"

#ifdef TQ_HAVE_LIBPQ
#include <dlfcn.h>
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

// The functions of libpq this store calls, from the library loaded at run time.
struct Libpq {
    decltype(&::PQclear) clear = nullptr;
    decltype(&::PQconninfoFree) conninfoFree = nullptr;
    decltype(&::PQconninfoParse) conninfoParse = nullptr;
    decltype(&::PQconnectdbParams) connectdbParams = nullptr;
    decltype(&::PQerrorMessage) errorMessage = nullptr;
    decltype(&::PQexec) exec = nullptr;
    decltype(&::PQexecParams) execParams = nullptr;
    decltype(&::PQfinish) finish = nullptr;
    decltype(&::PQfreemem) freemem = nullptr;
    decltype(&::PQgetisnull) getisnull = nullptr;
    decltype(&::PQgetlength) getlength = nullptr;
    decltype(&::PQgetvalue) getvalue = nullptr;
    decltype(&::PQnfields) nfields = nullptr;
    decltype(&::PQntuples) ntuples = nullptr;
    decltype(&::PQreset) reset = nullptr;
    decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&::PQresultStatus) resultStatus = nullptr;
    decltype(&::PQsetNoticeProcessor) setNoticeProcessor = nullptr;
    decltype(&::PQstatus) status = nullptr;
};

template <typename Function>
bool Find(void* handle, const char* name, Function& f, const char* library, std::string& why) {
    f = reinterpret_cast<Function>(dlsym(handle, name));
    if (!f) why = std::string(library) + " has no function " + name;
    return f != nullptr;
}

// Loads the library and finds its functions; false, with the reason in why, when it or one of
// its functions cannot be found. The library stays loaded.
bool Load(const char* library, Libpq& pq, std::string& why) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        why = std::string(
                  "PostgreSQL's client library cannot be loaded (install the package "
                  "libpq5): ") +
              (e ? e : library);
        return false;
    }
    return Find(handle, "PQclear", pq.clear, library, why) &&
           Find(handle, "PQconninfoFree", pq.conninfoFree, library, why) &&
           Find(handle, "PQconninfoParse", pq.conninfoParse, library, why) &&
           Find(handle, "PQconnectdbParams", pq.connectdbParams, library, why) &&
           Find(handle, "PQerrorMessage", pq.errorMessage, library, why) &&
           Find(handle, "PQexec", pq.exec, library, why) &&
           Find(handle, "PQexecParams", pq.execParams, library, why) &&
           Find(handle, "PQfinish", pq.finish, library, why) &&
           Find(handle, "PQfreemem", pq.freemem, library, why) &&
           Find(handle, "PQgetisnull", pq.getisnull, library, why) &&
           Find(handle, "PQgetlength", pq.getlength, library, why) &&
           Find(handle, "PQgetvalue", pq.getvalue, library, why) &&
           Find(handle, "PQnfields", pq.nfields, library, why) &&
           Find(handle, "PQntuples", pq.ntuples, library, why) &&
           Find(handle, "PQreset", pq.reset, library, why) &&
           Find(handle, "PQresultErrorMessage", pq.resultErrorMessage, library, why) &&
           Find(handle, "PQresultStatus", pq.resultStatus, library, why) &&
           Find(handle, "PQsetNoticeProcessor", pq.setNoticeProcessor, library, why) &&
           Find(handle, "PQstatus", pq.status, library, why);
}

// libpq.so.5, loaded at the first call; a test names another library (loaded at each call).
const Libpq* LoadLibpq(const char* library, std::string& why) {
    if (library) {
        auto* pq = new Libpq;  // kept: a connection made from it may live on
        if (Load(library, *pq, why)) return pq;
        delete pq;
        return nullptr;
    }
    static std::once_flag once;
    static Libpq pq;
    static std::string failure;
    std::call_once(once, [] {
        if (!Load("libpq.so.5", pq, failure) && failure.empty()) failure = "libpq.so.5";
    });
    if (!failure.empty()) {
        why = failure;
        return nullptr;
    }
    return &pq;
}

class PostgresConnection : public SqlConnection {
  public:
    ~PostgresConnection() override {
        if (conn_) pq_->finish(conn_);
    }

    bool open(const std::string& uri, const char* library) {
        shown_ = WithoutPassword(uri);
        std::string why;
        pq_ = LoadLibpq(library, why);
        if (!pq_) {
            error_ = shown_ + ": " + why;
            return false;
        }
        // Later keywords override earlier ones: a connect_timeout in the URI wins.
        const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {kConnectTimeoutSeconds, "tq4710k", uri.c_str(), nullptr};
        // A URI that libpq cannot read will not read better the next time.
        char* parseError = nullptr;
        if (PQconninfoOption* opts = pq_->conninfoParse(uri.c_str(), &parseError)) {
            pq_->conninfoFree(opts);
        } else {
            std::string why = parseError ? parseError : "out of memory";
            pq_->freemem(parseError);
            while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
            error_ = shown_ + ": " + why;
            return false;
        }
        std::string last;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            conn_ = pq_->connectdbParams(keys, values, 1);
            if (conn_ && pq_->status(conn_) == CONNECTION_OK) {
                pq_->setNoticeProcessor(conn_, IgnoreNotice, nullptr);
                return run("SET client_encoding = 'UTF8'", {}, nullptr);
            }
            last = conn_ ? pq_->errorMessage(conn_) : "out of memory";
            if (conn_) pq_->finish(conn_);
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
        if (pq_->status(conn_) != CONNECTION_OK && !inTransaction_) pq_->reset(conn_);
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const Value& v : params) values.push_back(v ? v->c_str() : nullptr);
        PGresult* res = pq_->execParams(conn_, sql.c_str(), static_cast<int>(values.size()),
                                        nullptr, values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = res ? pq_->resultStatus(res) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            std::string why = res ? pq_->resultErrorMessage(res) : pq_->errorMessage(conn_);
            if (why.empty()) why = pq_->errorMessage(conn_);
            while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
            error_ = shown_ + ": " + why;
            pq_->clear(res);
            return false;
        }
        if (rows) {
            const int n = pq_->ntuples(res), cols = pq_->nfields(res);
            for (int r = 0; r < n; ++r) {
                Row row;
                for (int c = 0; c < cols; ++c) {
                    if (pq_->getisnull(res, r, c)) {
                        row.emplace_back();
                    } else {
                        row.emplace_back(
                            std::string(pq_->getvalue(res, r, c),
                                        static_cast<std::size_t>(pq_->getlength(res, r, c))));
                    }
                }
                rows->push_back(std::move(row));
            }
        }
        pq_->clear(res);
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
            PGresult* res = pq_->exec(conn_, "ROLLBACK");
            pq_->clear(res);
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
    const Libpq* pq_ = nullptr;
    PGconn* conn_ = nullptr;
    std::string shown_;
    bool inTransaction_ = false;
};

#endif

}  // namespace

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri, std::string& error) {
    return OpenPostgresThrough(nullptr, uri, error);
}

std::unique_ptr<SqlConnection> OpenPostgresThrough(const char* library, const std::string& uri,
                                                   std::string& error) {
#ifdef TQ_HAVE_LIBPQ
    auto db = std::make_unique<PostgresConnection>();
    if (!db->open(uri, library)) {
        error = db->error();
        return nullptr;
    }
    return db;
#else
    (void)library;
    error = WithoutPassword(uri) + ": this build of the tool has no PostgreSQL support";
    return nullptr;
#endif
}

}  // namespace tq::records
