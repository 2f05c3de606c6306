#include "link/HexText.h"

namespace tq {

std::uint16_t Crc16Value(const std::uint8_t* data, std::size_t n) {
    std::uint16_t reg = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        reg ^= data[i];
        for (int b = 0; b < 8; ++b) {
            if (reg & 1) {
                reg = static_cast<std::uint16_t>((reg >> 1) ^ 0xA001);
            } else {
                reg = static_cast<std::uint16_t>(reg >> 1);
            }
        }
    }
    return reg;
}

bool Crc16(const Bytes& cmdstring, std::int16_t j, std::uint8_t& hi, std::uint8_t& lo) {
    if (j < -1 || static_cast<long>(j) >= static_cast<long>(cmdstring.size())) return false;
    const std::uint16_t reg = Crc16Value(cmdstring.data(), static_cast<std::size_t>(j + 1));
    hi = static_cast<std::uint8_t>(reg & 0xFF);
    lo = static_cast<std::uint8_t>(reg >> 8);
    return true;
}

bool CrcOk(const std::uint8_t* data, std::size_t n) {
    if (n < 2) return false;
    const std::uint16_t reg = Crc16Value(data, n - 2);
    return data[n - 2] == (reg & 0xFF) && data[n - 1] == (reg >> 8);
}

void AppendCrc(Bytes& frame) {
    const std::uint16_t reg = Crc16Value(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(reg & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(reg >> 8));
}

std::string FormatHex(std::uint8_t bb) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[bb >> 4], kDigits[bb & 0x0F]};
}

std::string CommandHexText(const Bytes& frame, std::size_t count) {
    std::string s;
    if (count > frame.size()) count = frame.size();
    s.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        s += FormatHex(frame[i]);
        s += ' ';
    }
    return s;
}

std::string ReplyHexText(const Bytes& reply) {
    std::string s;
    s.reserve(reply.size() * 3);
    for (std::uint8_t b : reply) {
        s += ' ';
        s += FormatHex(b);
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
