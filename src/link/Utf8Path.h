#pragma once
// std::filesystem paths of the program's names, which are UTF-8 everywhere. On Windows
// libstdc++ reads a plain char string as one character per byte, so that a name with Chinese
// characters must be handed over as char8_t; on Linux both are the same bytes.
#include <filesystem>
#include <string>
#include <string_view>

namespace tq {

inline std::filesystem::path PathOfUtf8(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

inline std::string Utf8OfPath(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace tq
