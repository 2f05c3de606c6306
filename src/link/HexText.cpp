#include "link/HexText.h"

#include "link/Numeric.h"

namespace tq {

std::string HexDigits(std::uint8_t b) {
    return std::string{HexChar(b >> 4u), HexChar(b)};
}

std::string CommandHexText(const Bytes& frame, std::size_t count) {
    std::string s;
    if (count > frame.size()) count = frame.size();
    s.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        s += HexDigits(frame[i]);
        s += ' ';
    }
    return s;
}

std::string ReplyHexText(const Bytes& reply) {
    std::string s;
    s.reserve(reply.size() * 3);
    for (std::uint8_t b : reply) {
        s += ' ';
        s += HexDigits(b);
    }
    return s;
}

std::optional<std::uint8_t> ParseHexByte(std::string_view text) {
    const auto v = DigitsValue(text, 0xFF, 16);
    if (!v) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

}  // namespace tq
