#pragma once
// The POSIX step that gives up a lock file held open (the recording's FileLock, the port's
// PortLock).
#include <unistd.h>

#include <string>

namespace tq {

// Removes the file while still holding it, so that no one locks the name about to be given
// up, then closes it; fd -1 and path empty afterwards. Nothing when fd is below 0.
inline void ReleaseLockFile(int& fd, std::string& path) {
    if (fd < 0) return;
    ::unlink(path.c_str());
    ::close(fd);
    fd = -1;
    path.clear();
}

}  // namespace tq
