/*
 * Gives each TempDir a folder of its own for its lifetime; files pass through in binary mode, so
 * line ends such as \r\n stay as given.
 */
#include "tests/support/Harness.h"

#include <fstream>
#include <random>
#include <sstream>

namespace tq::test {

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        path_ = std::filesystem::temp_directory_path() /
                ("tq-test-" + std::to_string(rd()) + std::to_string(rd()));
        // False means the folder already exists, so new random numbers are drawn; other failures
        // throw.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // remove_all cannot empty a folder whose owner rights a test took away.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    const auto p = path_ / name;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
    return p.string();
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream f(path_ / name, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace tq::test
