/*
 * Turns the port number and baud rate into the one-line settings file and back. Reading goes from
 * ReadCommSet through ParseCommSet, which moves a single index over the text as Field consumes
 * each number; writing makes the folder first, then hands CommSetText's line to SaveFile. Failures
 * come back as nullopt or a FileResult.
 */
#include "app/CommSet.h"

#include "install/ConfigDir.h"
#include "link/AtomicFile.h"
#include "link/Numeric.h"

namespace tq {
namespace {

constexpr std::size_t kMaxFileBytes = 4096;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool EndsField(char c) {
    return c == ',' || IsBlank(c) || c == '\r' || c == '\n';
}

// One field as a non-negative integer no larger than max.
std::optional<std::int64_t> Field(std::string_view text, std::size_t& i, std::int64_t max) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !EndsField(text[i])) ++i;
    const auto value = DigitsValue(text.substr(start, i - start), static_cast<std::uint64_t>(max));
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

}  // namespace

std::string CommSetPath(const std::string& appDir) {
    if (appDir.empty()) return "comm.set";
    if (appDir.back() == '/') return appDir + "comm.set";
    return appDir + "/comm.set";
}

// For "4,19200\r\n" the first Field stops at index 1, the comma is stepped over, and the second
// starts at index 2 and stops at CR. Whatever follows the second field is not looked at.
std::optional<CommSetting> ParseCommSet(std::string_view text) {
    std::size_t i = 0;
    const auto port = Field(text, i, 32767);
    if (!port) return std::nullopt;
    while (i < text.size() && IsBlank(text[i])) ++i;
    // The comma is optional: "4 19200" gives the same setting as "4,19200".
    if (i < text.size() && text[i] == ',') ++i;
    const auto rate = Field(text, i, 2147483647LL);
    if (!rate) return std::nullopt;
    // Neither cast can lose digits, since the limits given to Field are the largest values of the
    // two types.
    return CommSetting{static_cast<std::int16_t>(*port), static_cast<std::int32_t>(*rate)};
}

std::optional<CommSetting> ReadCommSet(const std::string& path, std::string* error) {
    std::string text;
    if (!ReadFileLimited(path, kMaxFileBytes, text, error)) return std::nullopt;
    auto setting = ParseCommSet(text);
    // The read has succeeded by now, so only the format can be at fault.
    if (!setting && error) *error = path + ": malformed";
    return setting;
}

std::string CommSetText(std::int16_t port, std::int32_t rate) {
    return std::to_string(port) + "," + std::to_string(rate) + "\r\n";
}

FileResult WriteCommSet(const std::string& path, std::int16_t port, std::int32_t rate) {
    // The user's configuration folder is made by the first save.
    if (const auto slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
        // Reached only when the path names a folder below the root: neither "comm.set" nor
        // "/comm.set" has one to make.
        int err = 0;
        if (!MakeConfigDir(path.substr(0, slash), &err)) return FileResultOfErrno(err);
    }
    return SaveFile(path, CommSetText(port, rate));
}

}  // namespace tq
