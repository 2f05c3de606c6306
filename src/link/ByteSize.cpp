#include "link/ByteSize.h"

#include "link/Numeric.h"

namespace tq {

namespace {
constexpr std::uint64_t kK = 1024;
constexpr std::uint64_t kM = 1024 * 1024;
}  // namespace

std::optional<std::uint64_t> ParseByteSize(std::string_view text) {
    std::uint64_t unit = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) {
        unit = kK;
        text.remove_suffix(1);
    } else if (!text.empty() && text.back() == 'M') {
        unit = kM;
        text.remove_suffix(1);
    }
    if (text.size() > 12) return std::nullopt;
    const auto n = DigitsValue(text);
    if (!n) return std::nullopt;
    return *n * unit;
}

std::optional<std::uint64_t> ParseRollSize(std::string_view text) {
    if (text.empty()) return 0;
    const auto n = ParseByteSize(text);
    if (!n || (*n != 0 && *n < kMinRollBytes)) return std::nullopt;
    return n;
}

std::string ByteSizeText(std::uint64_t n) {
    if (n != 0 && n % kM == 0) return std::to_string(n / kM) + "M";
    if (n != 0 && n % kK == 0) return std::to_string(n / kK) + "k";
    return std::to_string(n);
}

}  // namespace tq
