// The numeric and hexadecimal text rules on any text.
#include <cstdint>
#include <string>

#include "link/HexText.h"
#include "link/Numeric.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto d = tq::ParseNumber(text)) {
        const auto whole = tq::WholePart(*d);
        const auto rounded = tq::RoundHalfEven(*d);
        // Both come from the same number, so they lie at most 1 apart: 3.5 has whole part 3 and
        // rounds to 4, while 2.5 gives 2 for both.
        if (whole > rounded + 1 || rounded > whole + 1) __builtin_trap();
        const std::string shortest = tq::ShortestText(*d);
        auto again = tq::ParseNumber(shortest);
        // Texts are compared, not values: the shortest text must parse and come out unchanged.
        if (!again || tq::ShortestText(*again) != shortest) __builtin_trap();
        auto plus = tq::AddInt(*d, 1);
        auto back = tq::AddInt(plus, -1);
        if (tq::ShortestText(back) != shortest) __builtin_trap();
        (void)tq::ToDouble(*d);
    }
    (void)tq::ParseHexByte(text);
    return 0;
}
