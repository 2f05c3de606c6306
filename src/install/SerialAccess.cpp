/*
 * Explains a refused serial device by comparing its group and mode bits with the groups of this
 * process and with the group database. The checks narrow down step by step: the device exists,
 * permission is what fails, its group could help, and the process lacks that group. What remains
 * is a user listed but not logged in again, or one not listed. On Windows no hint is given.
 */
#include "install/SerialAccess.h"

#ifdef _WIN32

namespace tq {

// Windows keeps no group of serial devices: a port that refuses to open is held by another
// program, or missing.
std::optional<std::string> SerialAccessHint(const std::string&) {
    return std::nullopt;
}

}  // namespace tq

#else

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tq {
namespace {

// The effective user, as in the access test. Without a password entry the literal $USER stays in
// the printed command for the shell to expand.
std::string UserName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    return "$USER";
}

// The effective group is tested by itself because getgroups need not include it. The call with
// size 0 only counts; a failed second call gives -1 and the loop does not run.
bool ProcessHasGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    return false;
}

// Looks at the database, which may already list a user whose running session lacks the group.
bool ListedInGroup(const group& g, const std::string& user) {
    for (char** m = g.gr_mem; m && *m; ++m)
        if (user == *m) return true;
    return false;
}

}  // namespace

std::optional<std::string> SerialAccessHint(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) return std::nullopt;
    if (::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return std::nullopt;
    if (errno != EACCES && errno != EPERM) return std::nullopt;

    const std::string user = UserName();
    const group* g = ::getgrgid(st.st_gid);
    const std::string name = g && g->gr_name ? g->gr_name : std::to_string(st.st_gid);
    const std::string head =
        device + ": permission denied: the device belongs to the group " + name + ", ";
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (st.st_gid == 0 || !groupMayUse)
        return head + "which may not read and write it: ask the administrator for access";
    if (ProcessHasGroup(st.st_gid)) return std::nullopt;  // the group is not what keeps it closed
    if (g && ListedInGroup(*g, user))
        return head + "which " + user + " joined after logging in: log out and in again";
    return head + "which " + user + " is not in: run 'sudo adduser " + user + " " + name +
           "', then log out and in again";
}

}  // namespace tq

#endif
