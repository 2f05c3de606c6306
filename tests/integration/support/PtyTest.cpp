/*
 * Starts child programs, makes pseudo-terminals and pumps port events, with steady-clock deadlines
 * on the waits that a test makes. Process spawns a child and collects its stdout through a pipe;
 * SimProcess and the Python helpers are thin layers over it. PtyPair owns both ends of one
 * pseudo-terminal, and NullModem copies bytes between the masters of two such pairs on a thread of
 * its own. Descriptor and pid members hold -1 while there is nothing behind them, and the methods
 * test for that before they act.
 */
#include "tests/integration/support/PtyTest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// POSIX leaves this declaration to the program. Process::start passes environ on, so children
// inherit the test program's environment.
extern char** environ;

namespace tq::test {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and stops at 0, because poll takes a negative timeout as wait
// forever.
int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool PumpUntil(PosixCommPort& port, const std::function<bool()>& pred,
               std::chrono::milliseconds guard) {
    const auto deadline = Clock::now() + guard;
    // The condition is tested before the clock, so one that came true in the last pump still
    // counts.
    while (!pred()) {
        if (Clock::now() >= deadline) return false;
        // Short slices get pred tested again soon: 200 ms left gives 50, 20 ms left gives 21. The
        // added 1 makes up for MsLeft rounding down, so the last fraction of a millisecond does
        // not spin on a timeout of 0.
        port.pump(std::chrono::milliseconds(std::min(50, MsLeft(deadline) + 1)));
    }
    return true;
}

// ---- Process --------------------------------------------------------------------------

Process::~Process() {
    if (pid_ > 0) terminate();
    if (out_ >= 0) ::close(out_);
}

bool Process::start(const std::vector<std::string>& argv, std::string* error) {
    if (pid_ > 0 || argv.empty()) {
        if (error) *error = "already running or no program";
        return false;
    }
    int pipeFds[2];
    // Close-on-exec keeps both ends out of other programs the test starts; the dup2 action gives
    // this child a stdout without that flag. The parent closes its write end after the spawn,
    // since an open one would keep readers from seeing end of file.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The child starts with the default signal mask and dispositions.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipeFds[1]);
    // posix_spawn returns the error number itself, so rc and not errno is turned into text.
    if (rc != 0) {
        ::close(pipeFds[0]);
        if (error) *error = argv[0] + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    out_ = pipeFds[0];
    pending_.clear();
    status_ = -1;
    return true;
}

// Bytes past a newline wait in pending_ for the next call: a read of "a\nb" returns "a" and keeps
// "b", which comes out as the last line if the output then ends. An unfinished line also stays
// there when the guard runs out.
std::optional<std::string> Process::readLine(std::chrono::milliseconds guard) {
    const auto deadline = Clock::now() + guard;
    for (;;) {
        const auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        if (out_ < 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        const int r = ::poll(&p, 1, MsLeft(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            if (pending_.empty()) return std::nullopt;
            std::string line;
            line.swap(pending_);
            return line;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string Process::readAll(std::chrono::milliseconds guard) {
    const auto deadline = Clock::now() + guard;
    std::string all;
    // Starts with what readLine had read ahead, so mixing the two loses no bytes.
    all.swap(pending_);
    while (out_ >= 0) {
        pollfd p{out_, POLLIN, 0};
        const int r = ::poll(&p, 1, MsLeft(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            break;
        }
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

bool Process::signal(int sig) {
    // With no child pid_ is -1, which kill would take as every process it may signal.
    return pid_ > 0 && ::kill(pid_, sig) == 0;
}

int Process::wait(std::chrono::milliseconds guard) {
    if (pid_ <= 0) return status_;
    const auto deadline = Clock::now() + guard;
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // Once reaped, the pid may be given to another process, so it is forgotten; later
            // calls return the stored status.
            pid_ = -1;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (r < 0 && errno != EINTR) {
            pid_ = -1;
            return status_;
        }
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(5ms);
    }
}

int Process::terminate(std::chrono::milliseconds guard) {
    if (pid_ <= 0) return status_;
    signal(SIGTERM);
    const int st = wait(guard);
    // A child that SIGTERM (15) ended returns 143 here; -1 means it still runs.
    if (st != -1) return st;
    signal(SIGKILL);
    return wait(guard);
}

// ---- SimProcess -----------------------------------------------------------------------

bool SimProcess::start(const std::vector<std::string>& options, std::string* error) {
    std::vector<std::string> argv{TQ_SIM_EXE};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!proc_.start(argv, error)) return false;
    auto line = proc_.readLine(10s);
    if (!line || line->empty()) {
        if (error) *error = "tq4710k-sim printed no path";
        proc_.terminate();
        return false;
    }
    path_ = *line;
    return true;
}

void SimProcess::kill() {
    proc_.signal(SIGKILL);
    proc_.wait();
}

// ---- Python ---------------------------------------------------------------------------

bool StartPython(Process& proc, const std::string& script, const std::vector<std::string>& args) {
    // No shell is involved, so script and args need no quoting; args arrive as sys.argv[1] onward.
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return proc.start(argv);
}

PythonResult RunPython(const std::string& script, const std::vector<std::string>& args,
                       std::chrono::milliseconds guard) {
    Process proc;
    PythonResult result;
    if (!StartPython(proc, script, args)) return result;
    // Output is drained before the wait, as a child that fills the pipe would block in its write
    // and not exit.
    result.output = proc.readAll(guard);
    result.exitCode = proc.wait(guard);
    if (result.exitCode == -1) result.exitCode = proc.terminate();
    return result;
}

// ---- PtyPair --------------------------------------------------------------------------

PtyPair::PtyPair() {
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Each early return leaves master_ at -1, which ok() reports as failure.
    if (m < 0) return;
    char name[256];
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
        ::close(m);
        return;
    }
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        ::close(m);
        return;
    }
    // Raw mode switches off echo, line editing and newline translation, so binary data passes
    // unchanged. The master is made non-blocking so that read and write wait in poll, under their
    // deadlines, and not in the transfer itself.
    termios tio{};
    ::tcgetattr(s, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(s, TCSANOW, &tio);
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    master_ = m;
    slave_ = s;
    path_ = name;
}

PtyPair::~PtyPair() {
    closeMaster();
    if (slave_ >= 0) ::close(slave_);
}

void PtyPair::closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

std::vector<std::uint8_t> PtyPair::read(std::size_t n, std::chrono::milliseconds guard) {
    const auto deadline = Clock::now() + guard;
    std::vector<std::uint8_t> got;
    while (master_ >= 0 && got.size() < n) {
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, MsLeft(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        std::uint8_t buf[4096];
        // Asks only for what is still missing, so bytes beyond n stay queued for the next read:
        // with n = 8 and 5 in, at most 3 are taken.
        const ssize_t k = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
        if (k > 0) {
            got.insert(got.end(), buf, buf + k);
        } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    return got;
}

bool PtyPair::write(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    const auto deadline = Clock::now() + 5s;
    while (master_ >= 0 && done < bytes.size()) {
        // The terminal may take only part of the bytes; when it is full, EAGAIN leads to a poll
        // for room.
        const ssize_t k = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (k > 0) {
            done += static_cast<std::size_t>(k);
        } else if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{master_, POLLOUT, 0};
            if (::poll(&p, 1, MsLeft(deadline)) <= 0) return false;
        } else {
            return false;
        }
    }
    return done == bytes.size();
}

// ---- NullModem -----------------------------------------------------------------------

NullModem::NullModem() {
    if (!a_.ok() || !b_.ok() || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    relay_ = std::thread([this] {
        std::uint8_t buf[4096];
        for (;;) {
            pollfd p[3] = {
                {a_.master(), POLLIN, 0}, {b_.master(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(p, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // The wake byte is looked at first, so bytes still waiting at the masters are not
            // passed on after a cut.
            if (p[2].revents) return;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                if (n > 0) (i == 0 ? b_ : a_).write({buf, buf + n});
            }
        }
    });
}

NullModem::~NullModem() {
    cut();
}

void NullModem::cut() {
    // The relay must have ended before the descriptors close, or it could poll numbers already
    // reused. A second call finds nothing to join and the descriptors at -1, so the destructor may
    // follow an explicit cut().
    if (relay_.joinable()) {
        const char c = 1;
        (void)!::write(wake_[1], &c, 1);
        relay_.join();
    }
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    a_.closeMaster();
    b_.closeMaster();
}

// ---- PtyWindow ------------------------------------------------------------------------

void PtyWindow::load(const std::string& device, int baud, int comPort) {
    port.setDeviceOverride(device);
    // The file has the port number first and the baud rate second, the reverse of the parameters.
    dir.write("comm.set", std::to_string(comPort) + "," + std::to_string(baud) + "\r\n");
    frm.Form_Load();
}

}  // namespace tq::test
