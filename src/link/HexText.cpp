#include "link/HexText.h"

namespace tq {

std::string HexDigits(std::uint8_t b) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[b >> 4], kDigits[b & 0x0F]};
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

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

std::optional<std::uint8_t> ParseHexByte(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int v = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + d;
        if (v > 0xFF) return std::nullopt;
    }
    return static_cast<std::uint8_t>(v);
}

}  // namespace tq
