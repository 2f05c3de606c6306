#pragma once
// CRC-16/MODBUS of frames: the register starts at FFFF, the polynomial is A001 (reflected),
// and a frame carries the CRC's low-order byte first.
#include <cstdint>
#include <span>

#include "link/Bytes.h"

namespace tq {

// The CRC of the bytes.
std::uint16_t CrcOf(std::span<const std::uint8_t> bytes);
// The register of a CRC under way after these further bytes (CrcOf is CrcAdd(0xFFFF, bytes)).
std::uint16_t CrcAdd(std::uint16_t reg, std::span<const std::uint8_t> bytes);
// The frame followed by the CRC of its bytes, low-order byte first.
Bytes WithCrc(Bytes frame);
// True when the last two bytes of the frame are the CRC of the bytes before them.
bool HasValidCrc(std::span<const std::uint8_t> frame);

}  // namespace tq
