#include "link/Crc.h"

#include <array>

namespace tq {

namespace {

// The register after one byte, for each value of its low-order 8 bits: the eight steps of the
// bitwise rule (shift right, XOR A001 when the bit shifted out is 1) taken at once.
constexpr std::array<std::uint16_t, 256> kTable = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        std::uint16_t reg = static_cast<std::uint16_t>(v);
        for (int b = 0; b < 8; ++b) {
            reg = (reg & 1) ? static_cast<std::uint16_t>((reg >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(reg >> 1);
        }
        t[v] = reg;
    }
    return t;
}();

}  // namespace

std::uint16_t CrcOf(std::span<const std::uint8_t> bytes) {
    return CrcAdd(0xFFFF, bytes);
}

std::uint16_t CrcAdd(std::uint16_t reg, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        reg = static_cast<std::uint16_t>((reg >> 8) ^ kTable[(reg ^ byte) & 0xFF]);
    }
    return reg;
}

Bytes WithCrc(Bytes frame) {
    const std::uint16_t reg = CrcOf(frame);
    frame.push_back(static_cast<std::uint8_t>(reg & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(reg >> 8));
    return frame;
}

bool HasValidCrc(std::span<const std::uint8_t> frame) {
    if (frame.size() < 2) return false;
    const std::uint16_t reg = CrcOf(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (reg & 0xFF) && frame[frame.size() - 1] == (reg >> 8);
}

}  // namespace tq
