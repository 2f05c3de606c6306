#pragma once
// A PostgreSQL server of the tests' own, started once for the whole test program: initdb
// into a temporary folder, listening only on a Unix socket there, stopped and removed at the
// end. As root it runs as the user "postgres" that Debian's package creates (or "nobody"),
// since PostgreSQL refuses to run as root.
#include <string>

namespace tq::test {

class PgServer {
  public:
    // The server, started on the first call. Check available() before use.
    static PgServer& Get();
    // Stops the server when it was started (at the end of the test program).
    static void StopIfStarted();

    bool available() const { return available_; }
    // Whether the server's programs are on this machine: then a server that does not start
    // is a failure, not a reason to skip.
    bool installed() const { return !bin_.empty(); }
    // Why the server is not available (for the skip message).
    const std::string& reason() const { return reason_; }
    // The URI of a new, empty database.
    std::string freshDatabase();

  private:
    PgServer();
    ~PgServer();
    void stop();
    int run(const std::string& command) const;  // as the server's user

    bool available_ = false;
    bool started_ = false;
    std::string reason_;
    std::string bin_;   // the folder of initdb and pg_ctl
    std::string dir_;   // the temporary folder: data/, the socket, the log
    std::string user_;  // who runs the server; empty: the test's own user
    int databases_ = 0;
};

}  // namespace tq::test
