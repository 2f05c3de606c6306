#pragma once
// Sizes as the operator writes them: decimal bytes, or with k (K) for 1024 or M for 1048576
// ("4096", "64k", "10M"); no blanks, fractions or other units. The tool's --roll-size and the
// window's "记录文件大小上限…" take them alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq {

// The least size at which a recording starts a further part.
inline constexpr std::uint64_t kMinRollBytes = 1024;

// The size in bytes: nullopt when the text is not in the notation (or has more than twelve
// digits).
std::optional<std::uint64_t> ParseByteSize(std::string_view text);
// The size at which a recording starts a further part: 0 (no size, one file a day) for "" or a
// size of 0, else at least kMinRollBytes; nullopt otherwise.
std::optional<std::uint64_t> ParseRollSize(std::string_view text);
// The shortest text of the notation for n: "10M", "64k", "1500".
std::string ByteSizeText(std::uint64_t n);

}  // namespace tq
