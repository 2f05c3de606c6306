#pragma once
// A disk that fills up: a tmpfs of 16 KiB mounted on a fresh folder (root only), for the tests
// of a full disk.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/Harness.h"

namespace tq::test {

class SmallDisk {
  public:
    SmallDisk() {
        mounted_ =
            ::mount("tmpfs", dir_.str().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") == 0;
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

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace tq::test
