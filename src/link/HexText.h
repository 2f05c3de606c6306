#pragma once
// CRC-16/MODBUS and the hexadecimal texts of frames.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/Bytes.h"

namespace tq {

// CRC-16/MODBUS over bytes 0..j (j = -1 takes no byte). Returns false, and leaves
// hi/lo untouched, when j lies beyond the end of the array.
// hi is the first byte to send (the CRC's low-order byte), lo the second.
bool Crc16(const Bytes& cmdstring, std::int16_t j, std::uint8_t& hi, std::uint8_t& lo);
// The whole CRC of a byte range as a 16-bit value (low byte is sent first).
std::uint16_t Crc16Value(const std::uint8_t* data, std::size_t n);
// True when the last two bytes of frame are the CRC of the bytes before them.
bool CrcOk(const std::uint8_t* data, std::size_t n);
// Appends the CRC-16/MODBUS of the bytes, low-order byte first.
void AppendCrc(Bytes& frame);
// The bytes followed by their CRC.
inline Bytes WithCrc(Bytes frame) {
    AppendCrc(frame);
    return frame;
}

// Two upper-case hexadecimal digits, "00" to "FF".
std::string FormatHex(std::uint8_t bb);
// Command hex text: every byte as FormatHex followed by one space ("01 03 ... 0A ").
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
