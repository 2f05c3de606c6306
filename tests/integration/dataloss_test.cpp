// Saves that never lose data: a power cut (the process killed) between writing and renaming,
// or at any moment of a save, leaves the old file or the new one whole, never a mix; a full
// disk gives a clear message and keeps the old file.
//
// The process that saves is this test program itself, started again to run only the
// disabled test DataLossChild.DISABLED_Save with its role in the environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CommSet.h"
#include "app/FrmMain.h"
#include "link/AtomicFile.h"
#include "programming/SnFile.h"
#include "tests/support/FakeCommPort.h"
#include "tests/support/Harness.h"
#include "tests/support/ScriptedDialogs.h"

extern char** environ;

namespace tq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A serial-number text that differs by position and by which of two saves wrote it.
std::string Serial(int k, int variant) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "28 %02X 4B 1D 00 00 %02X 7A", k, variant ? 0xAA : 0x55);
    return buf;
}

// The 24 records the save writes after the positions 1 to 24 were read.
std::string SnFileBytes(int variant) {
    std::vector<std::string> records;
    for (int k = 1; k <= 24; ++k) records.push_back(Serial(k, variant));
    return FormatSnFile(records);
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename());
    std::sort(n.begin(), n.end());
    return n;
}

// ---- The saving process ------------------------------------------------------------------

// TQ_DATALOSS_ROLE: "commset" saves COM2 at 38400 once; "commset-loop" saves COM2 and COM3
// by turns for ever; "snfile" saves the 24 serial numbers of variant 1 into
// TQ_DATALOSS_FILE once; "snfile-loop" saves variants 1 and 0 by turns for ever.
// TQ_DATALOSS_DIR is the program folder.
TEST(DataLossChild, DISABLED_Save) {
    const char* role = std::getenv("TQ_DATALOSS_ROLE");
    const char* dir = std::getenv("TQ_DATALOSS_DIR");
    if (!role || !dir) GTEST_SKIP() << "runs only as the saving process of DataLoss tests";
    test::FakeCommPort port;
    test::ScriptedDialogs dialogs;
    FrmMain frm(port, dialogs, dir);
    const std::string r = role;
    const bool loop = r.size() > 5 && r.substr(r.size() - 5) == "-loop";
    for (int turn = 0;; ++turn) {
        dialogs.boxes.clear();
        if (r.rfind("commset", 0) == 0) {
            frm.Combo1.ListIndex = turn % 2 == 0 ? 1 : 2;  // COM2, COM3
            frm.Combo2.ListIndex = 2;                      // 38400
            frm.cmdCom_Click();
        } else {
            const int variant = turn % 2 == 0 ? 1 : 0;
            for (std::size_t k = 1; k <= 24; ++k) {
                frm.SensorSn[k] = Serial(static_cast<int>(k), variant);
                frm.SnRead[k] = true;  // as the reading of 24 leaves them
            }
            frm.txtSensorid2.Text = "24";
            dialogs.saveNames.push_back(std::string(std::getenv("TQ_DATALOSS_FILE")));
            frm.cmdSaveSn_Click();
        }
        if (!loop) break;
    }
}

// ---- The tests ---------------------------------------------------------------------------

// Starts the saving process with these variables added to the environment.
pid_t StartSaver(const std::vector<std::string>& vars) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("TQ_TEST_PAUSE_BEFORE_RENAME=", 0) == 0 || v.rfind("GTEST_", 0) == 0) continue;
        env.push_back(v);
    }
    env.insert(env.end(), vars.begin(), vars.end());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);

    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=DataLossChild.DISABLED_Save";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Exit status of the saving process (128 + signal when killed), -1 after the guard.
int WaitSaver(pid_t pid, std::chrono::milliseconds guard = 20s) {
    const auto deadline = Clock::now() + guard;
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        if (r < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &st, 0);
            return -1;
        }
        std::this_thread::sleep_for(2ms);
    }
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds guard = 20s) {
    const auto deadline = Clock::now() + guard;
    while (!pred()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void PowerCut(pid_t pid) {
    ::kill(pid, SIGKILL);
    EXPECT_EQ(WaitSaver(pid), 128 + SIGKILL);
}

// The kill comes after the new contents are complete and on disk in the temporary file and
// before the rename: the file keeps its old contents, and what is read afterwards is the old
// setting or the old records.
TEST(DataLoss, PowerCutBetweenWriteAndRename) {
    struct Case {
        const char* what;
        const char* role;
        std::string file, oldBytes, newBytes;
    };
    const std::vector<Case> cases = {
        {"comm.set", "commset", "comm.set", "4,19200\r\n", "2,38400\r\n"},
        {"serial-number file", "snfile", "list.txt", SnFileBytes(0), SnFileBytes(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path file = dir.path() / c.file;
        const fs::path marker = dir.path() / "paused";
        dir.write(c.file, c.oldBytes);

        const pid_t pid =
            StartSaver({"TQ_DATALOSS_ROLE=" + std::string(c.role), "TQ_DATALOSS_DIR=" + dir.str(),
                        "TQ_DATALOSS_FILE=" + file.string(),
                        "TQ_TEST_PAUSE_BEFORE_RENAME=" + marker.string()});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }))
            << "the save never reached the rename";
        // The new contents are all in the temporary file beside the old one.
        const std::string tmp = Slurp(marker);
        EXPECT_EQ(fs::path(tmp).parent_path(), dir.path());
        EXPECT_EQ(Slurp(tmp), c.newBytes);
        // A save meanwhile leaves the paused save's temporary file alone: it is in progress.
        ASSERT_TRUE(SaveFile(file.string(), c.oldBytes));
        EXPECT_EQ(Slurp(tmp), c.newBytes);
        PowerCut(pid);

        EXPECT_EQ(Slurp(file), c.oldBytes);
        // After the restart the old contents are what the window reads.
        test::Harness after;
        if (std::string(c.role) == "commset") {
            const auto stored = ReadCommSet(file.string());
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->port, 4);
            EXPECT_EQ(stored->rate, 19200);
        } else {
            after.dialogs.openNames.push_back(file.string());
            after.frm.cmdOpenFile_Click();
            EXPECT_TRUE(after.dialogs.boxes.empty());
            EXPECT_EQ(after.frm.ChennelNum, 24);
            EXPECT_EQ(after.frm.FileSn[24], Serial(24, 0));
        }
        // A save that is not cut short replaces the file whole and removes the leftover.
        const pid_t again =
            StartSaver({"TQ_DATALOSS_ROLE=" + std::string(c.role), "TQ_DATALOSS_DIR=" + dir.str(),
                        "TQ_DATALOSS_FILE=" + file.string()});
        ASSERT_GT(again, 0);
        EXPECT_EQ(WaitSaver(again), 0);
        EXPECT_EQ(Slurp(file), c.newBytes);
        EXPECT_FALSE(fs::exists(tmp));
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{c.file, "paused"}));
    }
}

// Saves by turns of two contents, killed at random moments: every time the file holds one of
// the two whole.
TEST(DataLoss, PowerCutAtAnyMoment) {
    struct Case {
        const char* what;
        const char* role;
        std::string file, a, b;
    };
    const std::vector<Case> cases = {
        {"comm.set", "commset-loop", "comm.set", "3,38400\r\n", "2,38400\r\n"},
        {"serial-number file", "snfile-loop", "list.txt", SnFileBytes(0), SnFileBytes(1)},
    };
    std::mt19937 rng(4710);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path file = dir.path() / c.file;
        for (int cut = 0; cut < 25; ++cut) {
            dir.write(c.file, c.a);
            const pid_t pid =
                StartSaver({"TQ_DATALOSS_ROLE=" + std::string(c.role),
                            "TQ_DATALOSS_DIR=" + dir.str(), "TQ_DATALOSS_FILE=" + file.string()});
            ASSERT_GT(pid, 0);
            // The first save writes b; from then on the saves alternate.
            ASSERT_TRUE(WaitFor([&] { return Slurp(file) == c.b; }));
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 5000));
            PowerCut(pid);
            const std::string now = Slurp(file);
            EXPECT_TRUE(now == c.a || now == c.b)
                << "cut " << cut << ": " << now.size() << " bytes";
        }
    }
}

// ---- A full disk ---------------------------------------------------------------------------

// A tmpfs of 16 KiB mounted on a fresh folder, filled to the last byte.
class FullDisk {
  public:
    FullDisk() {
        if (::mount("tmpfs", dir_.str().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") != 0) {
            reason_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
                      "); needs root or CAP_SYS_ADMIN";
            return;
        }
        mounted_ = true;
    }
    ~FullDisk() {
        if (mounted_) ::umount2(dir_.str().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    std::string path() const { return dir_.str(); }
    std::string write(const std::string& name, const std::string& bytes) {
        return dir_.write(name, bytes);
    }
    std::string read(const std::string& name) { return dir_.read(name); }
    // Takes every free block.
    bool fill() {
        const int fd = ::open((dir_.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        const std::string block(512, 'F');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        for (;;) {
            if (::write(fd, "F", 1) <= 0) break;
        }
        ::close(fd);
        return full;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir_.path())) n.push_back(e.path().filename());
        std::sort(n.begin(), n.end());
        return n;
    }

  private:
    test::TempDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

TEST(DataLoss, FullDiskKeepsTheOldFile) {
    FullDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string oldCommSet = "4,19200\r\n";
    const std::string oldList = SnFileBytes(0);
    disk.write("comm.set", oldCommSet);
    disk.write("list.txt", oldList);
    ASSERT_TRUE(disk.fill());

    test::FakeCommPort port;
    test::ScriptedDialogs dialogs;
    FrmMain frm(port, dialogs, disk.path());
    frm.Form_Load();
    ASSERT_EQ(frm.CommNum, 4);

    frm.SelectCombo1(1);
    frm.SelectCombo2(2);
    dialogs.boxes.clear();
    frm.cmdCom_Click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text,
              "串口设置保存失败：" + CommSetPath(disk.path()) + "：磁盘空间不足");
    EXPECT_EQ(dialogs.boxes[0].icon, MsgIcon::Critical);
    EXPECT_EQ(disk.read("comm.set"), oldCommSet);

    for (std::size_t k = 1; k <= 24; ++k) {
        frm.SensorSn[k] = Serial(static_cast<int>(k), 1);
        frm.SnRead[k] = true;
    }
    frm.txtSensorid2.Text = "24";
    frm.ChennelNum = 3;
    dialogs.boxes.clear();
    dialogs.saveNames.push_back(disk.path() + "/list.txt");
    frm.cmdSaveSn_Click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const std::string& text = dialogs.boxes[0].text;
    EXPECT_NE(text.find("list.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("磁盘空间不足"), std::string::npos) << text;
    EXPECT_EQ(disk.read("list.txt"), oldList);
    // A save that did not happen does not count as the file last saved.
    EXPECT_EQ(frm.ChennelNum, 3);

    // No temporary file is left behind.
    EXPECT_EQ(disk.names(), (std::vector<std::string>{"comm.set", "filler", "list.txt"}));
}

}  // namespace
}  // namespace tq
