#pragma once
#include <cstdint>
#include <vector>

namespace tq {
using Bytes = std::vector<std::uint8_t>;
}  // namespace tq
