#include "install/ConfigDir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace tq {
namespace {

constexpr const char* kFolderName = "tq4710k";

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Programs below /usr are installed ones: nothing of a user's is written there, even when
// the user is root (a "sudo tq4710k" must not leave a comm.set that later runs cannot save).
bool BelowUsr(const std::string& dir) {
    return dir == "/usr" || dir.rfind("/usr/", 0) == 0;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "";
}

}  // namespace

std::string ResolveConfigDir(const ConfigDirFacts& f) {
    if (!f.override.empty()) return f.override;
    if (f.programDirHoldsCommSet || (f.programDirWritable && !BelowUsr(f.programDir)))
        return f.programDir;
    // The XDG rule: a relative $XDG_CONFIG_HOME is invalid and ignored.
    if (!f.xdgConfigHome.empty() && f.xdgConfigHome.front() == '/')
        return Join(f.xdgConfigHome, kFolderName);
    if (!f.home.empty()) return Join(Join(f.home, ".config"), kFolderName);
    return f.programDir;  // nowhere else to go; a save reports why it failed
}

std::string ProgramDir() {
    std::error_code ec;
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
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        path = dir.substr(0, pos);
        if (path.empty() || path.back() == '/') continue;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
    }
    if (::stat(dir.c_str(), &st) != 0) return failed(errno);
    return S_ISDIR(st.st_mode) ? true : failed(ENOTDIR);
}

}  // namespace tq
