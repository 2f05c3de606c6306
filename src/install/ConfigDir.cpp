// The rule of the configuration folder; the facts of this machine come from
// ConfigDirPosix.cpp or ConfigDirWin.cpp.
#include "install/ConfigDir.h"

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

}  // namespace

std::string ResolveConfigDir(const ConfigDirFacts& f) {
    if (!f.override.empty()) return f.override;
    if (f.programDirHoldsCommSet || (f.programDirWritable && !BelowUsr(f.programDir)))
        return f.programDir;
    if (!f.appData.empty()) return Join(f.appData, kFolderName);
    // The XDG rule: a relative $XDG_CONFIG_HOME is invalid and ignored.
    if (!f.xdgConfigHome.empty() && f.xdgConfigHome.front() == '/')
        return Join(f.xdgConfigHome, kFolderName);
    if (!f.home.empty()) return Join(Join(f.home, ".config"), kFolderName);
    return f.programDir;  // nowhere else to go; a save reports why it failed
}

}  // namespace tq
