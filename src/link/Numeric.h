#pragma once
// The numeric-text rules that every input check uses.
//
// A text is numeric when, after blanks (spaces and tabs) around it are skipped, it is an
// optional sign ('+' or '-') followed by decimal digits with an optional fraction: "12",
// "-3", "+2.5", "5.", ".5". Nothing else counts: no exponent ("1e5"), no hexadecimal
// ("&H10", "0x10"), no thousands separators, no locale decimal comma, no full-width digits,
// no blanks between sign and digits, no NUL or other control characters. The decimal
// separator is always '.', whatever the locale.
//
// Values are kept exactly as decimal digits, so any length of text is safe; integer results
// saturate at +/-kNumLimit, far outside every range the checks compare against.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq {

inline constexpr std::int64_t kNumLimit = 999'999'999'999'999'999LL;  // 10^18 - 1

struct Decimal {
    bool negative = false;   // never true for zero
    std::string intDigits;   // integer part, no leading zeros ("" for 0)
    std::string fracDigits;  // fraction, no trailing zeros
};

std::optional<Decimal> ParseNumber(std::string_view text);
bool IsNumeric(std::string_view text);

// Whole part: the number rounded down, towards minus infinity (-0.5 gives -1).
std::int64_t WholePart(const Decimal& d);
// Rounded to the nearest whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
std::int64_t RoundHalfEven(const Decimal& d);
// The value as a double (+/-inf for texts beyond its range).
double ToDouble(const Decimal& d);
// d + n, exactly.
Decimal AddInt(const Decimal& d, std::int64_t n);
// The shortest decimal text of the number: 2, 3.5, 0.5, -1, 24.
std::string ShortestText(const Decimal& d);
std::string ShortestText(std::int64_t n);

// Shorthands on texts: nullopt when the text is not numeric.
std::optional<std::int64_t> WholePartOf(std::string_view text);
std::optional<std::int64_t> RoundHalfEvenOf(std::string_view text);

// A text of digits only, in base 10 or 16 (either case), leading zeros allowed ("0042" is 42):
// its value, or nullopt for an empty text, any other character (a sign, a blank, "0x") or a
// value above max. The one reading of plain digits (names, settings, addresses); the window's
// boxes go by the rules above.
std::optional<std::uint64_t> DigitsValue(std::string_view text, std::uint64_t max = UINT64_MAX,
                                         int base = 10);

inline bool InRange(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return v >= lo && v <= hi;
}
inline bool FitsInt16(std::int64_t v) {
    return InRange(v, -32768, 32767);
}
inline bool FitsInt32(std::int64_t v) {
    return InRange(v, -2147483647LL - 1, 2147483647LL);
}
inline bool FitsByte(std::int64_t v) {
    return InRange(v, 0, 255);
}

}  // namespace tq
