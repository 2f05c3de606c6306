#pragma once
// The register values of the last reply that the register query decoded, as plain values, for
// the views of the window that follow the temperatures (overview, trend chart).
#include <array>
#include <cstdint>
#include <optional>

namespace tq {

inline constexpr std::uint16_t kRegisterErrorMark = 0xFFFF;  // the sensor reports an error

struct RegisterReadout {
    // Replies decoded so far: +1 at every whole reply with a good CRC.
    std::uint64_t count = 0;
    // The register value that went into each temperature box (element i for sensor i + 1);
    // nullopt for a box that the reply did not refresh.
    std::array<std::optional<std::uint16_t>, 24> values{};
};

// A register value in hundredths of a degree Celsius: values above 20000 are negative (two's
// complement); nullopt for the error mark.
inline std::optional<std::int32_t> RegisterHundredths(std::uint16_t v) {
    if (v == kRegisterErrorMark) return std::nullopt;
    if (v <= 20000) return v;
    return static_cast<std::int32_t>(v) - 65536;
}

}  // namespace tq
