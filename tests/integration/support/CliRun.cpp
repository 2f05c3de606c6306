/*
 * Runs the command-line tool as a child process and hands back its exit code and both output
 * streams. RunCli prepares arguments and environment, forks, lets peer act in the parent while the
 * child runs, then polls for the exit and reads the captured files back through ReadWhole. A
 * global test environment sets the records variable for the whole program; RunCli swaps in another
 * value for its own child.
 */
#include "tests/integration/support/CliRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/Harness.h"

namespace tq::test {

using namespace std::chrono_literals;

const std::string kCli = std::string(TQ_BINARY_DIR) + "/bin/tq4710k-cli";

namespace {

// No run of the tool by these tests writes into the default store (records.db beside the
// built tool, where a user's own runs keep theirs): a run started without a store of its own
// inherits one in a folder of this test program, removed at its end.
class StoreOfTheTests : public ::testing::Environment {
  public:
    void SetUp() override {
        dir_ = std::make_unique<TempDir>();
        ::setenv("TQ4710K_RECORDS", (dir_->path() / "records.db").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TQ4710K_RECORDS");
        dir_.reset();
    }

  private:
    std::unique_ptr<TempDir> dir_;
};

// Registered during static initialization, so before the tests run; GoogleTest takes ownership of
// the object.
[[maybe_unused]] ::testing::Environment* const kStoreOfTheTests =
    ::testing::AddGlobalTestEnvironment(new StoreOfTheTests);

}  // namespace

std::string ReadWhole(const std::string& path) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

CliResult RunCli(const std::vector<std::string>& args, const std::function<void()>& peer,
                 const std::vector<std::string>& extraEnv) {
    TempDir dir;
    const std::string outPath = (dir.path() / "out").string();
    const std::string errPath = (dir.path() / "err").string();
    std::vector<std::string> argvStore{kCli};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into argvStore, which must not grow from here on; the same holds for envp
    // and envStore.
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string var(*e);
        // rfind at position 0 matches a prefix only. Both variables are dropped so that the test
        // program's own settings do not reach the tool.
        if (var.rfind("TQ4710K_MAP=", 0) != 0 && var.rfind("TQ4710K_RECORDS=", 0) != 0) {
            envStore.push_back(var);
        }
    }
    bool storeGiven = false;
    for (const auto& e : extraEnv) storeGiven = storeGiven || e.rfind("TQ4710K_RECORDS=", 0) == 0;
    if (!storeGiven) envStore.push_back("TQ4710K_RECORDS=" + (dir.path() / "records.db").string());
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    // The strings and pointer arrays were built before the fork, so the child only makes system
    // calls.
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    CliResult r;
    if (pid < 0) return r;
    if (peer) peer();
    // A guard against a hung tool only.
    int status = 0;
    const auto guard = std::chrono::steady_clock::now() + 60s;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > guard) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    // A tool that SIGKILL (9) ended gives 128 + 9 = 137.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadWhole(outPath);
    r.err = ReadWhole(errPath);
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream ss(text);
    // A final newline adds no empty entry, but blank lines stay: "a\n\nb\n" gives "a", "" and "b".
    for (std::string l; std::getline(ss, l);) lines.push_back(l);
    return lines;
}

}  // namespace tq::test
