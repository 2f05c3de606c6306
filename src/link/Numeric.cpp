/*
 * Reads numeric text into decimal digit strings and rounds, adds and prints those digits, so no
 * precision is lost unless a double is asked for. ParseNumber brings a value into one normal form:
 * no leading integer zeros, no trailing fraction zeros, no negative zero. The other functions
 * count on that form, for instance when a non-empty fraction is taken to mean a non-zero one.
 * AddInt restores it in its result, so sums can be fed back in.
 */
#include "link/Numeric.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tq {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Magnitude of an unsigned digit string, saturated at kNumLimit.
std::int64_t Magnitude(const std::string& digits) {
    // Eighteen digits reach at most kNumLimit, and a longer string without leading zeros is at
    // least 10^18. An empty string, the form of zero, gets nullopt from DigitsValue and so becomes
    // 0.
    if (digits.size() > 18) return kNumLimit;
    return static_cast<std::int64_t>(DigitsValue(digits).value_or(0));
}

std::int64_t Saturate(bool negative, std::int64_t mag) {
    if (mag > kNumLimit) mag = kNumLimit;
    return negative ? -mag : mag;
}

// Unsigned big-number helpers on digit strings without leading zeros.
int CompareMag(const std::string& a, const std::string& b) {
    // Without leading zeros the longer string is the larger number. At equal length the character
    // order is the numeric order.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Zero comes out as the empty string, which the helpers here and Decimal use for it.
std::string StripLeadingZeros(std::string s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == '0') ++i;
    return s.substr(i);
}

std::string AddMag(const std::string& a, const std::string& b) {
    std::string r;
    int carry = 0;
    // Digits are added from the right, and a last carry gets a round of its own: "99" + "1" yields
    // 0, 0, 1, reversed to "100".
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int s = carry;
        if (i < a.size()) s += a[a.size() - 1 - i] - '0';
        if (i < b.size()) s += b[b.size() - 1 - i] - '0';
        r.push_back(static_cast<char>('0' + s % 10));
        carry = s / 10;
    }
    std::reverse(r.begin(), r.end());
    return StripLeadingZeros(r);
}

// a - b with a >= b.
std::string SubMag(const std::string& a, const std::string& b) {
    std::string r;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The borrow from the digit to the right is taken off first: "100" - "1" gives 9, 9, 0,
        // which reversed and stripped is "99". With a < b the last borrow would be lost, so AddInt
        // compares before it subtracts.
        int s = (a[a.size() - 1 - i] - '0') - borrow;
        if (i < b.size()) s -= b[b.size() - 1 - i] - '0';
        borrow = s < 0 ? 1 : 0;
        if (s < 0) s += 10;
        r.push_back(static_cast<char>('0' + s));
    }
    std::reverse(r.begin(), r.end());
    return StripLeadingZeros(r);
}

}  // namespace

std::optional<Decimal> ParseNumber(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    std::string_view t = text.substr(b, e - b);
    Decimal d;
    bool neg = false;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        neg = t[i] == '-';
        ++i;
    }
    const std::size_t intStart = i;
    while (i < t.size() && IsDigit(t[i])) ++i;
    std::string_view intPart = t.substr(intStart, i - intStart);
    std::string_view fracPart;
    if (i < t.size() && t[i] == '.') {
        ++i;
        const std::size_t fracStart = i;
        while (i < t.size() && IsDigit(t[i])) ++i;
        fracPart = t.substr(fracStart, i - fracStart);
    }
    // Anything left after the digits refuses the whole text: "1e5" stops at the 'e', "1.2.3" at
    // the second point.
    if (i != t.size()) return std::nullopt;
    // A lone sign, a lone point or a blank text gets this far without a single digit.
    if (intPart.empty() && fracPart.empty()) return std::nullopt;
    std::size_t z = 0;
    while (z < intPart.size() && intPart[z] == '0') ++z;
    // "007.50" is stored as "7" and "5".
    d.intDigits.assign(intPart.substr(z));
    std::size_t f = fracPart.size();
    while (f > 0 && fracPart[f - 1] == '0') --f;
    d.fracDigits.assign(fracPart.substr(0, f));
    // "-0.0" loses its sign here, since both digit strings are empty by now.
    d.negative = neg && !(d.intDigits.empty() && d.fracDigits.empty());
    return d;
}

bool IsNumeric(std::string_view text) {
    return ParseNumber(text).has_value();
}

std::int64_t WholePart(const Decimal& d) {
    std::int64_t mag = Magnitude(d.intDigits);
    // A negative number with a fraction moves away from zero to round down: -2.5 has magnitude 2,
    // becomes 3 and returns -3. At kNumLimit it stays put.
    if (d.negative && !d.fracDigits.empty() && mag < kNumLimit) ++mag;
    return Saturate(d.negative, mag);
}

std::int64_t RoundHalfEven(const Decimal& d) {
    std::int64_t mag = Magnitude(d.intDigits);
    if (!d.fracDigits.empty() && mag < kNumLimit) {
        const char first = d.fracDigits[0];
        // Since trailing zeros are gone, a 5 followed by more digits is more than a half: 2.51
        // goes to 3.
        if (first > '5' || (first == '5' && d.fracDigits.size() > 1)) {
            ++mag;
        } else if (first == '5' && (mag % 2) == 1) {
            // An exact half moves only an odd magnitude: 3.5 becomes 4 while 2.5 stays 2. The sign
            // is applied afterwards, so -2.5 gives -2.
            ++mag;
        }
    }
    return Saturate(d.negative, mag);
}

std::optional<std::uint64_t> DigitsValue(std::string_view text, std::uint64_t max, int base) {
    // from_chars takes no blank and no '+'; for an unsigned value no '-' either.
    std::uint64_t v = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v, base);
    // from_chars stops quietly at the first character that is no digit of the base, so "12x" is
    // caught only by comparing the end pointer. Overflow of 64 bits shows up in ec.
    if (text.empty() || r.ec != std::errc() || r.ptr != end || v > max) return std::nullopt;
    return v;
}

double ToDouble(const Decimal& d) {
    std::string s = d.intDigits.empty() ? "0" : d.intDigits;
    if (!d.fracDigits.empty()) s += "." + d.fracDigits;
    double v = 0;
    // Unlike strtod, from_chars takes '.' as the separator in every locale.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: a value below 1 is too small (0), any other too large.
        v = d.intDigits.empty() ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return d.negative ? -v : v;
}

Decimal AddInt(const Decimal& d, std::int64_t n) {
    // Work on the value scaled by 10^(fraction digits) as a signed big number.
    const std::size_t scale = d.fracDigits.size();
    // A value below 1 brings zeros from its fraction: 0.05 gives "05", stripped to "5", as
    // CompareMag needs.
    std::string a = StripLeadingZeros(d.intDigits + d.fracDigits);
    bool aNeg = d.negative;
    const bool bNeg = n < 0;
    std::string b;
    {
        // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude does
        // not fit the signed type.
        unsigned long long m =
            bNeg ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
        // Zero must be "" here, because "0" would count as longer than an empty string in
        // CompareMag.
        b = m == 0 ? "" : std::to_string(m);
        if (!b.empty()) b += std::string(scale, '0');
    }
    std::string r;
    bool rNeg;
    if (aNeg == bNeg) {
        r = AddMag(a, b);
        rNeg = aNeg;
    } else if (CompareMag(a, b) >= 0) {
        // With unlike signs the smaller magnitude is taken from the larger, whose sign wins: 2.5 +
        // -3 is 25 against 30, giving 5 and a minus, so -0.5.
        r = SubMag(a, b);
        rNeg = aNeg;
    } else {
        r = SubMag(b, a);
        rNeg = bNeg;
    }
    Decimal out;
    // Zeros are put back so that the fraction has all its places: 1.05 + -1 leaves "5" at scale 2,
    // padded to "05" and read as 0.05.
    if (r.size() < scale) r = std::string(scale - r.size(), '0') + r;
    out.intDigits = StripLeadingZeros(r.substr(0, r.size() - scale));
    std::string frac = r.substr(r.size() - scale);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out.fracDigits = frac;
    // -1 + 1 arrives here with the minus of d, which a zero must not keep.
    out.negative = rNeg && !(out.intDigits.empty() && out.fracDigits.empty());
    return out;
}

std::string ShortestText(const Decimal& d) {
    std::string s;
    if (d.negative) s += '-';
    s += d.intDigits.empty() ? "0" : d.intDigits;
    if (!d.fracDigits.empty()) s += "." + d.fracDigits;
    return s;
}

std::string ShortestText(std::int64_t n) {
    return std::to_string(n);
}

std::optional<std::int64_t> WholePartOf(std::string_view text) {
    auto d = ParseNumber(text);
    if (!d) return std::nullopt;
    return WholePart(*d);
}

std::optional<std::int64_t> RoundHalfEvenOf(std::string_view text) {
    auto d = ParseNumber(text);
    if (!d) return std::nullopt;
    return RoundHalfEven(*d);
}

}  // namespace tq
