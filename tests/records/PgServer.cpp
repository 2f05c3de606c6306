/*
 * Runs one PostgreSQL server for the whole test program and makes a new database on each request.
 * The first Get() builds the instance: the constructor looks up the server's programs, makes a
 * folder, runs initdb, then pg_ctl, and a step that fails sets reason_ and returns with available_
 * still false. Nothing deletes the instance, so a global test environment calls StopIfStarted()
 * after the last test. Shell commands go through run(), which changes user when the tests run as
 * root.
 */
#include "tests/records/PgServer.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tq::test {

namespace fs = std::filesystem;

namespace {

// Makes one shell word: a quote inside closes the string, adds an escaped quote and opens it
// again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Debian keeps the server's programs in /usr/lib/postgresql/VERSION/bin.
std::string FindServerBin() {
    std::string best;
    int bestVersion = -1;
    std::error_code ec;
    // With ec a missing folder gives an empty loop instead of an exception, and the empty result
    // then means not installed.
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = e.path() / "bin";
        const int version = std::atoi(e.path().filename().c_str());
        // Versions compare as numbers, so 16 beats 9; as text it would lose.
        if (version > bestVersion && fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl")) {
            best = bin.string();
            bestVersion = version;
        }
    }
    return best;
}

struct StopAtEnd : ::testing::Environment {
    void TearDown() override { PgServer::StopIfStarted(); }
};
const auto* const kStopAtEnd = ::testing::AddGlobalTestEnvironment(new StopAtEnd);

PgServer* gServer = nullptr;

}  // namespace

PgServer& PgServer::Get() {
    if (!gServer) gServer = new PgServer;
    return *gServer;
}

void PgServer::StopIfStarted() {
    if (gServer) gServer->stop();
}

PgServer::PgServer() {
    bin_ = FindServerBin();
    if (bin_.empty()) {
        reason_ =
            "no PostgreSQL server on this machine (Debian package postgresql, installed by "
            "scripts/bootstrap): the PostgreSQL record tests are skipped";
        return;
    }
    char tmpl[] = "/tmp/tq-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        reason_ = "cannot make a temporary folder";
        return;
    }
    dir_ = tmpl;
    if (::geteuid() == 0) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) pw = ::getpwnam("nobody");
        // mkdtemp gives the folder mode 0700, so the server's user must own it to write there.
        if (!pw || ::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            reason_ = "running as root with no user postgres or nobody to run the server";
            return;
        }
        user_ = pw->pw_name;
    }
    const std::string data = dir_ + "/data";
    if (run(bin_ + "/initdb -D " + Quote(data) +
            " -U postgres -A trust -E UTF8 --locale=C --no-sync > " + Quote(dir_ + "/initdb.log") +
            " 2>&1") != 0) {
        std::ifstream log(dir_ + "/initdb.log");
        std::stringstream ss;
        ss << log.rdbuf();
        reason_ = "initdb failed: " + ss.str();
        return;
    }
    // The whole string reaches the server through one -o argument. The empty listen_addresses
    // turns TCP off, and fsync can be off because the data need not survive a crash.
    const std::string options = "-k " + dir_ +
                                " -c listen_addresses= -c fsync=off -c synchronous_commit=off "
                                "-c full_page_writes=off -c max_connections=40";
    started_ = run(bin_ + "/pg_ctl -D " + Quote(data) + " -l " + Quote(dir_ + "/server.log") +
                   " -o " + Quote(options) + " -w -t 60 start > /dev/null") == 0;
    if (!started_) {
        std::ifstream log(dir_ + "/server.log");
        std::stringstream ss;
        ss << log.rdbuf();
        reason_ = "the PostgreSQL server did not start: " + ss.str();
        return;
    }
    available_ = true;
}

PgServer::~PgServer() {
    stop();
}

void PgServer::stop() {
    if (started_) {
        // The server must be down before its folder goes. Immediate mode skips the shutdown
        // checkpoint, which data about to be deleted does not need.
        run(bin_ + "/pg_ctl -D " + Quote(dir_ + "/data") + " -m immediate -w stop > /dev/null");
        started_ = false;
    }
    available_ = false;
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        dir_.clear();
    }
}

int PgServer::run(const std::string& command) const {
    // The command is quoted a second time here, so its redirections also open as the server's
    // user; cd / leaves a folder that user may be unable to read.
    const std::string line =
        user_.empty() ? command
                      : "runuser -u " + user_ + " -- sh -c " + Quote("cd / && " + command);
    return std::system(line.c_str());
}

std::string PgServer::freshDatabase() {
    // Process 812 gets records_812_1, then records_812_2.
    const std::string name =
        "records_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
    const std::string admin = "postgresql:///postgres?host=" + dir_ + "&user=postgres";
    PGconn* c = PQconnectdb(admin.c_str());
    EXPECT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return "postgresql:///" + name + "?host=" + dir_ + "&user=postgres";
}

}  // namespace tq::test
