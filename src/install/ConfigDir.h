#pragma once
// The configuration folder: where comm.set and every other settings file of the tool lives.
//
// A portable copy keeps its settings beside the program, as it always has: the program's
// folder is used when it already holds comm.set or can be written. An installed program (its
// folder read-only to the user, or below /usr) keeps them in $XDG_CONFIG_HOME/tq4710k, else
// ~/.config/tq4710k (on Windows %APPDATA%\tq4710k); that folder is created by the first save.
// --config-dir wins over both.
#include <string>

namespace tq {

// The facts the rule looks at.
struct ConfigDirFacts {
    std::string override;    // --config-dir; wins when not empty
    std::string programDir;  // the folder of the running program
    bool programDirHoldsCommSet = false;
    bool programDirWritable = false;
    std::string xdgConfigHome;  // $XDG_CONFIG_HOME (ignored unless an absolute path)
    std::string home;           // the user's home folder
    std::string appData;        // Windows: %APPDATA%, in place of the two above; else empty
};

// The rule itself, on given facts.
std::string ResolveConfigDir(const ConfigDirFacts& facts);

// The folder of the running program ("." when it cannot be found). On Windows with forward
// slashes ("C:/Tools/TQ4710K"), as Qt writes them: every Windows call takes them.
std::string ProgramDir();

// The configuration folder of this run: override (--config-dir) when not empty, else the
// rule above on this machine's program folder, environment and user. The window, the
// command-line tool and every feature that keeps a settings file ask this one function.
std::string ConfigDir(const std::string& override = {});

// Creates dir and its missing parents (mode 0700, as for the user's configuration folders).
// On Windows the folders inherit the permissions of their parents.
// True when it exists afterwards; otherwise errorCode (when given) holds the errno.
bool MakeConfigDir(const std::string& dir, int* errorCode = nullptr);

}  // namespace tq
