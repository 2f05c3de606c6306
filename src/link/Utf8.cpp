/*
 * Decodes UTF-8 one code point per call, and finds the first bad byte by running that same decoder
 * until it reports a failure.
 */
#include "link/Utf8.h"

namespace tq {

char32_t NextCodePoint(std::string_view s, std::size_t& i, bool* valid) {
    const auto invalid = [&] {
        ++i;
        if (valid) *valid = false;
        return char32_t{0xfffd};
    };
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length; 0 marks a byte that can't start a character, such
    // as a continuation byte.
    const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return invalid();
    char32_t cp = len == 1 ? b : len == 2 ? b & 0x1f : len == 3 ? b & 0x0f : b & 0x07;
    for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((c >> 6) != 2) return invalid();
        cp = (cp << 6) | (c & 0x3f);
    }
    // Indexed by length: the smallest code point needing that many bytes. C0 80 decodes to 0,
    // below 0x80, so it is refused.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return invalid();
    i += static_cast<std::size_t>(len);
    if (valid) *valid = true;
    return cp;
}

std::optional<std::size_t> FirstInvalidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        bool valid = true;
        NextCodePoint(s, i, &valid);
        if (!valid) return at;
    }
    return std::nullopt;
}

}  // namespace tq
