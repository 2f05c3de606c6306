// The records in an SQLite file: WAL mode, so that a listing never waits for a writer and
// several tools on one bench can write at once; a busy time-out, so that they take turns.
#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "link/HexText.h"
#include "link/Utf8Path.h"
#include "records/SqlStore.h"

namespace tq::records {

namespace {

// How long a tool waits for another that holds the file's write lock.
constexpr int kBusyTimeoutMs = 10000;

// The system's file layer, but a write-ahead log that already exists is opened without the
// create flag: SQLite then does not sync the folder with the log's first sync, which only a
// new file needs (a second sync, as slow as the first, at the end of every record).
sqlite3_vfs* gSystemVfs = nullptr;

// What a path names: nothing, a file, a folder, or something else (a device, a pipe, a socket).
enum class Kind { None, File, Folder, Other };
Kind KindOf(const std::string& path) {
#ifdef _WIN32
    std::error_code ec;
    const auto st = std::filesystem::status(PathOfUtf8(path), ec);
    if (ec || !std::filesystem::exists(st)) return Kind::None;
    if (std::filesystem::is_regular_file(st)) return Kind::File;
    return std::filesystem::is_directory(st) ? Kind::Folder : Kind::Other;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Kind::None;
    if (S_ISREG(st.st_mode)) return Kind::File;
    return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
#endif
}

int OpenKeepingFolder(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags,
                      int* outFlags) {
    if (name && (flags & SQLITE_OPEN_WAL) && (flags & SQLITE_OPEN_CREATE)) {
        if (KindOf(name) == Kind::File &&
            gSystemVfs->xOpen(gSystemVfs, name, file, flags & ~SQLITE_OPEN_CREATE, outFlags) ==
                SQLITE_OK) {
            return SQLITE_OK;
        }
    }
    return gSystemVfs->xOpen(gSystemVfs, name, file, flags, outFlags);
}

const char* RecordsVfs() {
    static const char* const name = [] {
        static sqlite3_vfs vfs;
        gSystemVfs = sqlite3_vfs_find(nullptr);
        if (!gSystemVfs) return static_cast<const char*>(nullptr);
        vfs = *gSystemVfs;
        vfs.pNext = nullptr;
        vfs.zName = "tq-records";
        vfs.xOpen = OpenKeepingFolder;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
    }();
    return name;
}

// The file is on a file system mounted read-only, and no write-ahead log with records in it
// lies beside it (one that does is read the usual way, with its index file).
bool OnReadOnlyMedium(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return false;  // a read-only medium fails to open as it stands, with Windows' reason
#else
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0 || !(fs.f_flag & ST_RDONLY)) return false;
    struct stat wal {};
    return ::stat((path + "-wal").c_str(), &wal) != 0 || wal.st_size == 0;
#endif
}

// file:PATH?immutable=1, the path's bytes other than letters, digits and -._~/ as %XX.
std::string ImmutableUri(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) != 0 || std::strchr("-._~/", c) != nullptr) {
            uri += c;
        } else {
            uri += '%' + HexDigits(b);
        }
    }
    return uri + "?immutable=1";
}

class SqliteConnection : public SqlConnection {
  public:
    ~SqliteConnection() override {
        if (db_) sqlite3_close_v2(db_);
    }

    bool open(const std::string& path, OpenMode mode) {
        path_ = path;
        const Kind kind = KindOf(path);
        const bool exists = kind != Kind::None;
        if (kind == Kind::Folder) return failWith("is a folder");
        // SQLite would take a device or a pipe for a file and make its journal beside it
        // (/dev/null-journal).
        if (kind == Kind::Other) return failWith("not a file (a device, a pipe or a socket)");
        if (!exists && mode == OpenMode::ReadOnly) return failWith("no records yet (no such file)");
#ifndef _WIN32
        if (mode == OpenMode::Write) {
            // A medium that cannot be written, or a file or folder this user may not write:
            // said as it is, before SQLite fails to make its files beside the store.
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            for (const std::string& p : {exists ? path : std::string(),
                                         folder.empty() ? std::string(".") : folder.string()}) {
                if (!p.empty() && ::access(p.c_str(), W_OK) != 0 &&
                    (errno == EROFS || errno == EACCES || errno == EPERM)) {
                    return failWith(std::strerror(errno));
                }
            }
        }
#endif
        int rc = SQLITE_ERROR;
        if (mode == OpenMode::ReadOnly && OnReadOnlyMedium(path)) {
            // Nothing can change the file, and SQLite could make no file beside it: read as it
            // stands.
            rc = sqlite3_open_v2(ImmutableUri(path).c_str(), &db_,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 RecordsVfs());
            readOnly_ = true;
            if (rc != SQLITE_OK) return failSqlite();
        } else {
            const int flags =
                SQLITE_OPEN_READWRITE | (mode == OpenMode::Write ? SQLITE_OPEN_CREATE : 0);
            rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, RecordsVfs());
        }
        if (rc != SQLITE_OK && mode == OpenMode::ReadOnly) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                 RecordsVfs());
            readOnly_ = true;
        }
        if (rc != SQLITE_OK) return failSqlite();
        sqlite3_extended_result_codes(db_, 1);
        // The write-ahead log stays as a file when the last tool closes (emptied by the
        // checkpoint at the close, so that records.db alone holds every record): a file made
        // anew for each run would cost a sync of the folder.
        int persist = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // The first statement reads the file: a file that is not a database fails here.
        // Turning a new file to WAL takes its lock without waiting under the busy time-out
        // (while another tool does the same, or creates the tables): wait here instead.
        if (!readOnly_) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
            while (!pragma("PRAGMA journal_mode=WAL")) {
                const int rc = sqlite3_errcode(db_);
                if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) ||
                    std::chrono::steady_clock::now() > until) {
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return pragma("PRAGMA synchronous=NORMAL") && pragma("PRAGMA foreign_keys=ON");
    }

    bool run(const std::string& sql, const std::vector<Value>& params,
             std::vector<Row>* rows) override {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) !=
            SQLITE_OK) {
            return failSqlite();
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            const int rc =
                params[i] ? sqlite3_bind_text(st, at, params[i]->data(),
                                              static_cast<int>(params[i]->size()), SQLITE_TRANSIENT)
                          : sqlite3_bind_null(st, at);
            if (rc != SQLITE_OK) {
                sqlite3_finalize(st);
                return failSqlite();
            }
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!rows) continue;
            Row row;
            const int n = sqlite3_column_count(st);
            for (int c = 0; c < n; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_NULL) {
                    row.emplace_back();
                } else {
                    const auto* text = sqlite3_column_text(st, c);
                    row.emplace_back(
                        std::string(reinterpret_cast<const char*>(text),
                                    static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
                }
            }
            rows->push_back(std::move(row));
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return failSqlite();
        return true;
    }

    bool beginWrite(Txn kind) override {
        // The end of a record and a schema step reach the disk at their commit; the steps
        // between need only survive the end of the program, which the write-ahead log gives
        // without a sync. The level cannot change inside a transaction.
        durable_ = kind != Txn::Step;
        if (durable_ && !pragma("PRAGMA synchronous=FULL")) return false;
        // IMMEDIATE takes the write lock at once (waiting for it under the busy time-out), so
        // that a transaction never fails half-way because another writer came first.
        if (run("BEGIN IMMEDIATE", {}, nullptr)) return true;
        restoreSync();
        return false;
    }

    bool commit() override {
        const bool ok = run("COMMIT", {}, nullptr);
        if (!ok) rollback();
        restoreSync();
        return ok;
    }

    void rollback() override {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        restoreSync();
    }

    bool tableExists(const std::string& name, bool& exists) override {
        std::vector<Row> rows;
        if (!run("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1", {name}, &rows)) {
            return false;
        }
        exists = !rows.empty();
        return true;
    }

    std::string idType() const override {
        return "INTEGER PRIMARY KEY";
    }
    bool writable() const override {
        return !readOnly_;
    }
    std::string where() const override {
        return path_;
    }

  private:
    bool pragma(const char* sql) {
        return run(sql, {}, nullptr);
    }
    void restoreSync() {
        if (!durable_) return;
        durable_ = false;
        const std::string error = error_;
        pragma("PRAGMA synchronous=NORMAL");
        error_ = error;
    }

    bool failWith(const std::string& why) {
        error_ = path_ + ": " + why;
        return false;
    }
    bool failSqlite() {
        std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        const int err = db_ ? sqlite3_system_errno(db_) : 0;
        const int rc = db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM;
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
            why = "locked by another program for more than " +
                  std::to_string(kBusyTimeoutMs / 1000) + " s";
        } else if (err != 0 && ((rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_IOERR ||
                                (rc & 0xff) == SQLITE_READONLY || (rc & 0xff) == SQLITE_FULL)) {
            why += std::string(" (") + std::strerror(err) + ")";
        }
        return failWith(why);
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
    bool durable_ = false;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, OpenMode mode,
                                          std::string& error) {
    auto db = std::make_unique<SqliteConnection>();
    if (!db->open(path, mode)) {
        error = db->error();
        return nullptr;
    }
    return db;
}

bool HaveRecordFiles() {
    return true;
}

}  // namespace tq::records
