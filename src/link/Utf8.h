#pragma once
// UTF-8 text: its code points one by one, and the first byte where bytes are not UTF-8 (a
// stray continuation byte, a character cut short, an overlong form, a surrogate, a code point
// above U+10FFFF).
#include <cstddef>
#include <optional>
#include <string_view>

namespace tq {

// The code point at s[i], i moved past it. An invalid byte reads as U+FFFD, one byte long, and
// sets *valid to false (when given).
char32_t NextCodePoint(std::string_view s, std::size_t& i, bool* valid = nullptr);

// The offset of the first byte that is not part of valid UTF-8, or nullopt for UTF-8 text.
std::optional<std::size_t> FirstInvalidUtf8(std::string_view s);

}  // namespace tq
