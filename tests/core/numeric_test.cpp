// The numeric-text rules of every input check, including hostile texts.
#include "link/Numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tq {
namespace {

using namespace std::string_literals;

// Parses a text the test expects to be a number. A text that is refused is recorded as a failure,
// and a default Decimal is returned so that the caller goes on instead of reading an empty
// optional.
Decimal D(const std::string& text) {
    auto d = ParseNumber(text);
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(Decimal{});
}

TEST(Numeric, WhatCountsAsANumber) {
    // A number needs a digit on at least one side of the point; one sign, and blanks or tabs
    // around the whole, are allowed. Length is not limited, as the texts of ten thousand digits
    // show.
    const std::vector<std::string> numeric = {"0",
                                              "12",
                                              "-3",
                                              "+2.5",
                                              "5.",
                                              ".5",
                                              "-.5",
                                              "007",
                                              " 4 ",
                                              "\t-1\t",
                                              "0.000",
                                              "-0",
                                              std::string(10000, '9'),
                                              "1." + std::string(10000, '0') + "1"};
    // Only the first 40 characters go into a failure message, since some of the texts are huge.
    for (const auto& t : numeric) EXPECT_TRUE(IsNumeric(t)) << t.substr(0, 40);

    // Exponents, group marks, a decimal comma, hexadecimal prefixes and words such as inf are
    // refused, and so are digits outside ASCII. A line break is not trimmed as a tab is, and a
    // zero byte does not end the text.
    const std::vector<std::string> notNumeric = {
        "",
        " ",
        "+",
        "-",
        ".",
        "+.",
        "-.",
        "--1",
        "+-1",
        "- 1",
        "1-",
        "1.2.3",
        "1,5",
        "1 2",
        "1e5",
        "1e999",
        "1E-3",
        "0x10",
        "&H10",
        "inf",
        "NaN",
        "1_000",
        "1'000",
        "\0"s,
        "1\0"s,
        "\0"s + "1",
        "\n1",
        "1\r\n",
        "\xEF\xBC\x91\xEF\xBC\x92",  // full-width digits one, two
        "\xD9\xA3",                  // Arabic-Indic digit three
        "1\xC2\xA0"};                // a no-break space after the digit
    for (const auto& t : notNumeric) EXPECT_FALSE(IsNumeric(t)) << t;
}

TEST(Numeric, WholePartRoundsDown) {
    // Rounding goes towards minus infinity, not towards zero: -2.1 gives -3, and even -.001 gives
    // -1. The value ending in 98.5 has more digits than a double can hold, so a detour through
    // floating point would change it. Larger values stop at kNumLimit, and a negative fraction
    // does not push the result one below -kNumLimit.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"0", 0},
        {"2", 2},
        {"2.9", 2},
        {"-2.1", -3},
        {"-0.5", -1},
        {"-0", 0},
        {"-3", -3},
        {".999", 0},
        {"-.001", -1},
        {"255.99", 255},
        {"24.000", 24},
        {"999999999999999998.5", 999999999999999998LL},
        {std::string(10000, '9'), kNumLimit},
        {"-" + std::string(10000, '9'), -kNumLimit},
        {"-" + std::string(10000, '9') + ".5", -kNumLimit}};
    for (const auto& [t, v] : cases) {
        EXPECT_EQ(WholePartOf(t), v) << t.substr(0, 40);
    }
    // This is refused as a text, not cut to the limit: an exponent is no part of a number here.
    EXPECT_FALSE(WholePartOf("1e999").has_value());
}

TEST(Numeric, RoundsHalvesToEven) {
    // An exact half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Whether it is a half
    // depends on all the digits after the point, so 2.5000 gives 2 but 2.5001 gives 3. The sign
    // does not matter, and at the limit a half adds nothing.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"0.5", 0},
        {"1.5", 2},
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {"-3.5", -4},
        {"2.5000", 2},
        {"2.5001", 3},
        {"2.49999", 2},
        {"-0.4", 0},
        {"-0.6", -1},
        {"7", 7},
        {"0." + std::string(5000, '0') + "1", 0},
        {std::string(10000, '9') + ".5", kNumLimit}};
    for (const auto& [t, v] : cases) {
        EXPECT_EQ(RoundHalfEvenOf(t), v) << t.substr(0, 40);
    }
}

TEST(Numeric, ShortestTextAndAddInt) {
    // Equal values get one text: plus signs, blanks and needless zeros go, a bare point gains its
    // zero, and -0.0 loses its sign.
    const std::vector<std::pair<std::string, std::string>> shortest = {
        {"2", "2"},    {"3.50", "3.5"}, {".5", "0.5"}, {"-1", "-1"},
        {"024", "24"}, {"-0.0", "0"},   {"+7.", "7"},  {"  -0.250 ", "-0.25"}};
    for (const auto& [t, s] : shortest) EXPECT_EQ(ShortestText(D(t)), s) << t;
    EXPECT_EQ(ShortestText(std::int64_t{-24}), "-24");

    struct Add {
        std::string text;
        std::int64_t n;
        std::string result;
    };
    // The sum is exact in decimal. Crossing zero turns the fraction round: 2.5 and -3 give -0.5,
    // not -1.5. INT64_MIN has no positive counterpart in 64 bits, so plain negation would
    // overflow, and thirty nines plus one must carry into a new digit.
    const std::vector<Add> adds = {{"1", 1, "2"},
                                   {"2.5", 1, "3.5"},
                                   {"2.5", -3, "-0.5"},
                                   {"-0.5", 1, "0.5"},
                                   {"-1", 1, "0"},
                                   {"0.25", -0, "0.25"},
                                   {"99", 1, "100"},
                                   {"100", -1, "99"},
                                   {"-99.9", -0, "-99.9"},
                                   {"0", INT64_MIN, "-9223372036854775808"},
                                   {"0", INT64_MAX, "9223372036854775807"},
                                   {std::string(30, '9'), 1, "1" + std::string(30, '0')}};
    for (const auto& a : adds) {
        EXPECT_EQ(ShortestText(AddInt(D(a.text), a.n)), a.result) << a.text << " + " << a.n;
    }
}

TEST(Numeric, ToDoubleStaysFiniteOrSaturates) {
    EXPECT_DOUBLE_EQ(ToDouble(D("-12.25")), -12.25);
    // Four hundred nines lie beyond the largest double, so the result is infinity with the sign of
    // the number.
    EXPECT_EQ(ToDouble(D(std::string(400, '9'))), HUGE_VAL);
    EXPECT_EQ(ToDouble(D("-" + std::string(400, '9'))), -HUGE_VAL);
    // Far below the smallest double: zero, not infinity.
    EXPECT_EQ(ToDouble(D("0." + std::string(400, '0') + "1")), 0.0);
    // Negative zero compares equal to 0.0, so this holds whichever sign the zero has.
    EXPECT_EQ(ToDouble(D("-0." + std::string(400, '0') + "1")), 0.0);
}

TEST(Numeric, DigitsValueTakesDigitsOnly) {
    struct Case {
        const char* text;
        std::uint64_t max;
        int base;
        std::optional<std::uint64_t> value;
    };
    // The maximum itself is allowed. The text one above UINT64_MAX must be refused and not wrap to
    // 0, so the limit has to be tested before a digit is added. Leading zeros cost nothing, and
    // signs, blanks and the 0x prefix are not digits.
    const Case cases[] = {
        {"0042", 100, 10, 42},
        {"100", 100, 10, 100},
        {"101", 100, 10, std::nullopt},
        {"18446744073709551615", UINT64_MAX, 10, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, 10, std::nullopt},
        {"", 100, 10, std::nullopt},
        {"+5", 100, 10, std::nullopt},
        {"-5", 100, 10, std::nullopt},
        {" 5", 100, 10, std::nullopt},
        {"5 ", 100, 10, std::nullopt},
        {"1a", 100, 10, std::nullopt},
        {"fF", 255, 16, 255},
        {"000000000000000000000FF", 255, 16, 255},
        {"100", 255, 16, std::nullopt},
        {"0x1F", 255, 16, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DigitsValue(c.text, c.max, c.base), c.value) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace tq
