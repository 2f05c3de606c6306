#pragma once
// For the tests of a full disk: a disk that fills up (a tmpfs of 16 KiB, or of another size,
// mounted on a fresh folder, root only; leaveFree fills it up to a few bytes; makeReadOnly
// turns it into a medium that cannot be written), a file size
// limit that stops writes part-way as a full disk does, and the files a temperature recording
// wrote.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Harness.h"

namespace tq::test {

class SmallDisk {
  public:
    explicit SmallDisk(const std::string& size = "16k") {
        const std::string options = "size=" + size;
        mounted_ = ::mount("tmpfs", dir_.str().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.c_str()) == 0;
        if (!mounted_) reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.str().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    // Mounts the disk again read-only, as a medium that cannot be written.
    bool makeReadOnly() {
        return ::mount(nullptr, dir_.str().c_str(), nullptr,
                       MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }
    // Fills the disk with a file of its own until about `bytes` are left (whole blocks).
    bool leaveFree(std::uint64_t bytes) {
        struct statvfs st {};
        if (::statvfs(dir_.str().c_str(), &st) != 0) return false;
        const std::uint64_t free = std::uint64_t{st.f_bavail} * st.f_frsize;
        if (free < bytes) return false;
        const std::string filler((free - bytes) / st.f_frsize * st.f_frsize, '\0');
        std::error_code ec;
        return std::filesystem::file_size(dir_.write("filler", filler), ec) == filler.size();
    }

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

// Sets the process's file size limit for the scope of a test (SIGXFSZ ignored), so that a
// write stops part-way as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lim = saved_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*old_)(int) = nullptr;
};

// The CSV files of the recordings in a folder, in name order (the names carry the date and
// the part).
inline std::vector<std::filesystem::path> Recorded(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() == ".csv") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tq::test
