// The hint for a serial device refused for lack of permission, as the user nobody sees it.
#include "install/SerialAccess.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/Harness.h"

namespace tq {
namespace {

// The hint for path as the user and group nobody (uid and gid 65534) get it, or "-" for none.
std::string HintAsNobody(const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    // A process that has given up root cannot take it back, so the change of user happens in a
    // child and the test itself stays root for the next case.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The groups go first and the user last: after setuid the process may no longer change its
        // groups. A supplementary group kept from root could let the child in and so hide the
        // hint.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const auto hint = SerialAccessHint(path);
        const std::string out = hint ? *hint : "-";
        if (::write(fds[1], out.data(), out.size()) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    // The loop ends at end of file, which comes only once no write end is open; hence the parent
    // closes its own copy first.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child failed";
}

TEST(SerialAccess, NamesTheGroupAndTheFixOnlyWhenPermissionIsWhatRefuses) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const group* dialout = ::getgrnam("dialout");
    if (!dialout) GTEST_SKIP() << "no group dialout";
    // Others need search permission on the directory, or nobody could not reach the device
    // whatever its own mode.
    test::TempDir dir;
    ::chmod(dir.str().c_str(), 0755);
    struct Case {
        const char* name;
        gid_t gid;
        mode_t mode;
        std::string expected;  // "-": no hint
    };
    const std::string device = dir.str() + "/ttyUSB0";
    const Case cases[] = {
        {"GroupMayUseIt", dialout->gr_gid, 0660,
         device + ": permission denied: the device belongs to the group dialout, which nobody "
                  "is not in: run 'sudo adduser nobody dialout', then log out and in again"},
        {"NoGroupMayUseIt", dialout->gr_gid, 0600,
         device + ": permission denied: the device belongs to the group dialout, which may not "
                  "read and write it: ask the administrator for access"},
        {"OpenToAll", dialout->gr_gid, 0666, "-"},
    };
    for (const auto& c : cases) {
        dir.write("ttyUSB0", "");
        // Root stays the owner, so nobody is judged by the other bits: 0660 and 0600 refuse it and
        // differ only in what the group may do, while 0666 lets it in.
        ASSERT_EQ(::chown(device.c_str(), 0, c.gid), 0);
        ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
        EXPECT_EQ(HintAsNobody(device), c.expected) << c.name;
    }
    EXPECT_EQ(HintAsNobody(dir.str() + "/ttyNone"), "-") << "a missing device";
    EXPECT_FALSE(SerialAccessHint(device)) << "root may open it";
}

}  // namespace
}  // namespace tq
