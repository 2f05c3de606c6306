#pragma once
// Helpers for tests over real pseudo-terminals.
//
//   PumpUntil(port, pred, guard)   pumps a PosixCommPort (raising its OnComm events) until
//                                  pred() holds; false if the guard time ran out first.
//   Process                        a child program with its stdout on a pipe: start(argv),
//                                  readLine(guard), signal(), wait(guard), terminate(); the
//                                  destructor terminates and reaps it. stderr is inherited,
//                                  so a peer's complaints show in the test log.
//   SimProcess                     tq4710k-sim (TQ_SIM_EXE) as a child: start({"--temps",
//                                  "25,26"}) waits for the slave path it prints first;
//                                  path(), stop() (SIGTERM, returns the exit status), kill().
//   RunPython(script, args)        runs /usr/bin/python3 -c script args... (Debian's python
//                                  with pymodbus), returns the exit code and its stdout.
//   StartPython(proc, script, args) the same in the background, e.g. a pymodbus server that
//                                  prints a line when it is ready.
//   PtyPair                        a pseudo-terminal pair in raw mode for a peer played by
//                                  the test itself: master() is the test's side, slavePath()
//                                  the device for the port under test.
//   NullModem                      two pseudo-terminals joined by a relay thread, like a
//                                  null-modem cable: a peer that opens a device itself
//                                  (libmodbus, pymodbus) opens endA(), the port under test
//                                  endB(). cut() ends the relay (both ends vanish).
//   PtyWindow                      the window on a real port: a temporary program folder,
//                                  PosixCommPort, ScriptedDialogs and FrmMain; load(device)
//                                  writes comm.set "4,19200", points the port at device and
//                                  runs start-up; pump(guard)/pumpUntil(pred) deliver events.
//
// Every wait takes a guard time that only bounds a failure: tests never time success.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/FrmMain.h"
#include "posix/PosixCommPort.h"
#include "tests/support/Harness.h"
#include "tests/support/ScriptedDialogs.h"

namespace tq::test {

using namespace std::chrono_literals;

bool PumpUntil(PosixCommPort& port, const std::function<bool()>& pred,
               std::chrono::milliseconds guard = 10s);

class Process {
  public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // argv[0] is the program's path. False (with error) when it cannot be started.
    bool start(const std::vector<std::string>& argv, std::string* error = nullptr);
    // The next line of its stdout without the newline; nullopt at end of output or guard.
    std::optional<std::string> readLine(std::chrono::milliseconds guard = 10s);
    // All further stdout until it closes (or the guard).
    std::string readAll(std::chrono::milliseconds guard = 60s);
    bool signal(int sig);
    // Exit code, 128 + signal when killed, -1 if it still runs after the guard.
    int wait(std::chrono::milliseconds guard = 10s);
    // SIGTERM, then SIGKILL if it has not ended after the guard; returns as wait().
    int terminate(std::chrono::milliseconds guard = 10s);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string pending_;
};

class SimProcess {
  public:
    // Starts tq4710k-sim with these options and reads the slave path from its first line.
    bool start(const std::vector<std::string>& options = {}, std::string* error = nullptr);
    const std::string& path() const { return path_; }
    int stop() { return proc_.terminate(); }
    void kill();
    Process& process() { return proc_; }

  private:
    Process proc_;
    std::string path_;
};

struct PythonResult {
    int exitCode = -1;
    std::string output;  // its stdout
};
PythonResult RunPython(const std::string& script, const std::vector<std::string>& args = {},
                       std::chrono::milliseconds guard = 60s);
bool StartPython(Process& proc, const std::string& script,
                 const std::vector<std::string>& args = {});

class PtyPair {
  public:
    PtyPair();  // check ok() before use
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string& slavePath() const { return path_; }
    // Reads from the master what arrives within the guard until n bytes are in.
    std::vector<std::uint8_t> read(std::size_t n, std::chrono::milliseconds guard = 5s);
    bool write(const std::vector<std::uint8_t>& bytes);
    // Closes the master side: the port under test sees the device vanish.
    void closeMaster();

  private:
    int master_ = -1;
    int slave_ = -1;  // held open so the master never sees a hang-up between opens
    std::string path_;
};

class NullModem {
  public:
    NullModem();  // check ok() before use
    ~NullModem();
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;
    bool ok() const { return a_.ok() && b_.ok() && relay_.joinable(); }
    const std::string& endA() const { return a_.slavePath(); }
    const std::string& endB() const { return b_.slavePath(); }
    void cut();

  private:
    PtyPair a_, b_;
    int wake_[2] = {-1, -1};
    std::thread relay_;
};

struct PtyWindow {
    TempDir dir;
    PosixCommPort port;
    ScriptedDialogs dialogs;
    FrmMain frm{port, dialogs, dir.str()};

    // comm.set "<comPort>,<baud>", port pointed at device, then start-up.
    void load(const std::string& device, int baud = 19200, int comPort = 4);
    int pump(std::chrono::milliseconds timeout = 50ms) { return port.pump(timeout); }
    bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds guard = 10s) {
        return PumpUntil(port, pred, guard);
    }
};

}  // namespace tq::test
