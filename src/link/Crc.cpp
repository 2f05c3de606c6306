#include "link/Crc.h"

namespace tq {

std::uint16_t CrcOf(std::span<const std::uint8_t> bytes) {
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        reg ^= byte;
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
