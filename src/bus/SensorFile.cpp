/*
 * Turns the text of a sensor file into a map from serial number to setup, and works out a sensor's
 * calibrated value from its setup. Each line is cut into words, the serial number is read from the
 * first word or the first eight, and the remaining words are applied one by one to a fresh setup.
 * Checks that involve two settings follow once the whole line is read, since settings come in any
 * order. A line that fails adds its reason to the problems and stores nothing, so the other lines
 * stay usable.
 */
#include "bus/SensorFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "link/Numeric.h"

namespace tq {
namespace {

// The whole text must be the number: "5C" is refused because from_chars stops at the C, and so are
// empty text, a leading blank and a leading "+". from_chars ignores the locale, so the decimal
// sign is a point everywhere. It would also read "inf" and "nan", hence the isfinite check.
std::optional<double> Number(std::string_view text) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc{} || ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

// "LO..HI" and "A:B,C:D".
std::optional<std::pair<double, double>> Pair(std::string_view text, std::string_view between) {
    // The first separator decides: "-10..60" is cut at index 3 into -10 and 60. A second separator
    // lands in the right half, where Number() refuses it.
    const auto at = text.find(between);
    if (at == std::string_view::npos) return std::nullopt;
    const auto a = Number(text.substr(0, at));
    const auto b = Number(text.substr(at + between.size()));
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// One line's words: key=value settings, a value in double quotes may hold blanks and '#'.
struct Words {
    std::vector<std::string> list;
    std::string problem;
};

Words Split(std::string_view line) {
    Words w;
    std::size_t i = 0;
    while (i < line.size()) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        std::string word;
        // A '#' ends the word but is not consumed, so the outer loop meets it and drops the rest:
        // low=5#x gives low=5. Quotes may open inside a word and are removed, so label="Inlet
        // water" becomes the one word label=Inlet water.
        while (i < line.size() && !IsBlank(line[i]) && line[i] != '#') {
            if (line[i] == '"') {
                const auto close = line.find('"', i + 1);
                if (close == std::string_view::npos) {
                    w.problem = "a quote is not closed";
                    return w;
                }
                word.append(line.substr(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
            word.push_back(line[i++]);
        }
        w.list.push_back(std::move(word));
    }
    return w;
}

// UTF-8 text without control characters (C0, DEL, C1).
bool ValidLabel(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Continuation bytes that must follow the lead byte. C0 and C1 could only begin overlong
        // forms and F5 upwards would pass 10FFFF, so they get 0 and are refused, as is a stray
        // continuation byte.
        const int more = c >= 0xC2 && c <= 0xDF   ? 1
                         : c >= 0xE0 && c <= 0xEF ? 2
                         : c >= 0xF0 && c <= 0xF4 ? 3
                                                  : 0;
        if (more == 0 || i + static_cast<std::size_t>(more) >= text.size()) return false;
        std::uint32_t cp = c & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3Fu);
        }
        // The smallest code point allowed for each length, which refuses overlong forms. The bound
        // A0 below refuses the C1 controls: C2 85 gives 2 << 6 | 5 = 0x85, below 0xA0.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp < 0xA0)
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// Applies one setting; the reason when it cannot be read.
std::string Apply(SensorSetup& s, const std::string& word) {
    // Only the first '=' separates, so a label may itself contain '='.
    const auto eq = word.find('=');
    if (eq == std::string::npos) return "\"" + word + "\" is not a setting (key=value)";
    const std::string key = word.substr(0, eq);
    const std::string_view value = std::string_view(word).substr(eq + 1);
    const auto number = Number(value);
    if (key == "label") {
        if (!ValidLabel(value)) return "the label is not UTF-8 text without control characters";
        s.label = std::string(value);
    } else if (key == "offset") {
        if (!number) return "offset needs a number";
        s.offset = *number;
    } else if (key == "cal") {
        const auto comma = value.find(',');
        const auto a =
            comma == std::string_view::npos ? std::nullopt : Pair(value.substr(0, comma), ":");
        const auto b =
            comma == std::string_view::npos ? std::nullopt : Pair(value.substr(comma + 1), ":");
        // Equal raw values would make calibrated() divide by zero. A third point fails already in
        // Pair(), as it leaves text after the second number.
        if (!a || !b || a->first == b->first)
            return "cal needs two points RAW:TRUE,RAW:TRUE of two raw values";
        s.cal = TwoPoint{a->first, a->second, b->first, b->second};
    } else if (key == "range") {
        const auto r = Pair(value, "..");
        if (!r || r->first > r->second) return "range needs LOW..HIGH";
        s.rangeLow = r->first;
        s.rangeHigh = r->second;
    } else if (key == "low" || key == "high") {
        if (!number) return key + " needs a number";
        (key == "low" ? s.low : s.high) = *number;
    } else if (key == "hysteresis") {
        // A negative hysteresis would put the clearing level beyond the limit, so that one value
        // could both raise and clear an alarm.
        if (!number || *number < 0) return "hysteresis needs a number of 0 or more";
        s.hysteresis = *number;
    } else if (key == "delay") {
        if (!number || *number < 0 || *number > 86400) return "delay needs seconds from 0 to 86400";
        s.delaySeconds = *number;
    } else {
        return "unknown setting \"" + key + "\"";
    }
    return {};
}

}  // namespace

// With cal=0:0.1,100:99.6 a raw 50 gives 0.1 + 50 * 99.5 / 100 = 49.85. Raw values outside the two
// points follow the same line. Without cal and offset the raw value comes back unchanged.
double SensorSetup::calibrated(double raw) const {
    if (cal) {
        return cal->true1 + (raw - cal->raw1) * (cal->true2 - cal->true1) / (cal->raw2 - cal->raw1);
    }
    return raw + offset;
}

// The pointer leads into the map and holds only as long as that entry does; adding other sensors
// does not move it.
const SensorSetup* SensorFile::find(std::uint64_t serial) const {
    const auto it = sensors.find(serial);
    return it == sensors.end() ? nullptr : &it->second;
}

std::optional<std::uint64_t> ParseSerial(std::string_view text) {
    std::string digits;
    // Eight bytes of two digits and seven spaces make 23 characters, with a space at every third
    // index (2, 5, ... 20). Only length and spacing are checked here; the digits are left to
    // DigitsValue().
    if (text.size() == 23) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i % 3 == 2) {
                if (text[i] != ' ') return std::nullopt;
            } else {
                digits.push_back(text[i]);
            }
        }
    } else if (text.size() == 16) {
        digits = std::string(text);
    } else {
        return std::nullopt;
    }
    return DigitsValue(digits, UINT64_MAX, 16);
}

std::string SerialKey(std::uint64_t serial) {
    // 16 digits and the terminating zero. The padding keeps leading zeros, so that the text can be
    // read back by ParseSerial().
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(serial));
    return text;
}

SensorFile ParseSensorFile(std::string_view text) {
    SensorFile file;
    int number = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++number;
        const auto fail = [&](const std::string& why) {
            file.problems.push_back("line " + std::to_string(number) + ": " + why);
        };
        Words w = Split(line);
        if (!w.problem.empty()) {
            fail(w.problem);
            continue;
        }
        if (w.list.empty()) continue;
        // The serial number: one word of 16 digits, or eight words of two.
        std::size_t used = 1;
        std::optional<std::uint64_t> serial = ParseSerial(w.list[0]);
        // Split() has already taken the blanks away, so the eight words are joined again with
        // single spaces; in the file, wider gaps or tabs between the bytes therefore do no harm.
        if (!serial && w.list.size() >= 8) {
            std::string spaced;
            for (std::size_t i = 0; i < 8; ++i) spaced += (i ? " " : "") + w.list[i];
            serial = ParseSerial(spaced);
            used = 8;
        }
        if (!serial) {
            fail("\"" + w.list[0] + "\" is not a serial number (16 hexadecimal digits)");
            continue;
        }
        SensorSetup setup;
        std::string why;
        bool hasOffset = false;
        for (std::size_t i = used; i < w.list.size() && why.empty(); ++i) {
            // Noted from the word itself, because offset=0 leaves the setup looking as if no
            // offset had been given.
            hasOffset = hasOffset || w.list[i].rfind("offset=", 0) == 0;
            why = Apply(setup, w.list[i]);
        }
        if (why.empty() && hasOffset && setup.cal) why = "offset and cal do not go together";
        if (why.empty() && setup.low && setup.high && *setup.low >= *setup.high)
            why = "low must be below high";
        if (!why.empty()) {
            fail(why);
            continue;
        }
        // emplace keeps an existing entry, so the first line stays. A line skipped earlier for an
        // error was not stored and does not count as the first.
        if (!file.sensors.emplace(*serial, std::move(setup)).second) {
            fail("serial number " + SerialKey(*serial) + " was given before; this line is skipped");
        }
    }
    return file;
}

}  // namespace tq
