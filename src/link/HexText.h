#pragma once
// The hexadecimal texts of frames.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/Bytes.h"

namespace tq {

// The hexadecimal digit of the low four bits of v: upper case ("A"), or lower case ("a").
constexpr char HexChar(unsigned v, bool lower = false) {
    const char c = "0123456789ABCDEF"[v & 0x0F];
    return lower && c > '9' ? static_cast<char>(c | 0x20) : c;
}
// Two upper-case hexadecimal digits, "00" to "FF".
std::string HexDigits(std::uint8_t b);
// Command hex text: every byte as HexDigits followed by one space ("01 03 ... 0A ").
std::string CommandHexText(const Bytes& frame, std::size_t count);
inline std::string CommandHexText(const Bytes& frame) {
    return CommandHexText(frame, frame.size());
}
// Reply hex text: one space and two digits per byte (" 01 03 02").
std::string ReplyHexText(const Bytes& reply);

// A hexadecimal text read as one byte: hexadecimal digits only (either case), as many as
// there are ("0FF" is FF, "007" is 07). Empty text, any other character (a blank too) or a
// value over FF: nullopt.
std::optional<std::uint8_t> ParseHexByte(std::string_view text);

}  // namespace tq
