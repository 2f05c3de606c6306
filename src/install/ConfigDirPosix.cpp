// The facts of the configuration folder on POSIX: the program's folder, the environment, the
// user; and the making of the folder.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "install/ConfigDir.h"

namespace tq {
namespace {

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// $HOME counts first, so a run with a changed environment follows it; the password entry of the
// real user is asked only when HOME is unset or empty. Empty when neither names a folder.
std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "";
}

}  // namespace

std::string ProgramDir() {
    std::error_code ec;
    // The link names the binary itself, so a start through PATH or a symbolic link still gives its
    // real folder.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return ".";
    return exe.parent_path().string();
}

std::string ConfigDir(const std::string& override) {
    ConfigDirFacts f;
    f.override = override;
    if (!f.override.empty()) return f.override;
    f.programDir = ProgramDir();
    struct stat st {};
    f.programDirHoldsCommSet = ::stat(Join(f.programDir, "comm.set").c_str(), &st) == 0;
    // Making a file needs write and search permission on the folder; AT_EACCESS asks for the
    // effective user, whose rights a save will have.
    f.programDirWritable =
        ::faccessat(AT_FDCWD, f.programDir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    f.xdgConfigHome = Env("XDG_CONFIG_HOME");
    f.home = HomeFolder();
    return ResolveConfigDir(f);
}

bool MakeConfigDir(const std::string& dir, int* errorCode) {
    auto failed = [errorCode](int err) {
        if (errorCode) *errorCode = err;
        return false;
    };
    if (dir.empty()) return failed(ENOENT);
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? true : failed(ENOTDIR);
    // Each missing folder from the top down; one that appears meanwhile is as good.
    std::string path;
    // For "/a/b" the prefixes are "/a" and "/a/b": pos + 1 skips the leading slash, and at npos
    // substr gives the whole path.
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        path = dir.substr(0, pos);
        // A doubled or trailing slash names no new folder.
        if (path.empty() || path.back() == '/') continue;
        // EEXIST may also be a plain file in the way: the next mkdir or the final check then
        // reports ENOTDIR.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
    }
    if (::stat(dir.c_str(), &st) != 0) return failed(errno);
    return S_ISDIR(st.st_mode) ? true : failed(ENOTDIR);
}

}  // namespace tq
