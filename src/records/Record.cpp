/*
 * Converts records and their parts to and from text. One table per enum serves both naming and
 * parsing, and kFields ties each field's names to a pointer to its member, so FieldText and
 * SetField can handle a field by visiting that pointer's type. Times, whether taken from the clock
 * or parsed from input, leave through UtcMillisText and so share one form. The last two functions
 * find default names for the bench and the operator by trying sources in turn until one is not
 * empty.
 */
#include "records/Record.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "link/JournalLine.h"
#include "link/Numeric.h"

namespace tq::records {

namespace {

// The match is exact, including case, and an unknown name gives no value.
template <typename E, std::size_t N>
std::optional<E> Parse(const std::array<std::pair<E, std::string_view>, N>& names,
                       std::string_view name) {
    for (const auto& [value, text] : names) {
        if (text == name) return value;
    }
    return std::nullopt;
}

template <typename E, std::size_t N>
std::string_view NameOf(const std::array<std::pair<E, std::string_view>, N>& names, E value) {
    // A value missing from the table yields "?", which no table here holds, so that text cannot be
    // parsed back.
    for (const auto& [v, text] : names) {
        if (v == value) return text;
    }
    return "?";
}

// A new enumerator needs a line here and a larger array size. A size larger than the list would
// add an entry with an empty name, and parsing an empty string would then succeed.
constexpr std::array<std::pair<Operation, std::string_view>, 4> kOperations{{
    {Operation::Identify, "identify"},
    {Operation::ReadSn, "read-sn"},
    {Operation::WriteSn, "write-sn"},
    {Operation::SetAddress, "set-address"},
}};
constexpr std::array<std::pair<Outcome, std::string_view>, 6> kOutcomes{{
    {Outcome::Confirmed, "confirmed"},
    {Outcome::NotConfirmed, "not-confirmed"},
    {Outcome::NoReply, "no-reply"},
    {Outcome::Read, "read"},
    {Outcome::ReadBackEqual, "read-back-equal"},
    {Outcome::ReadBackDifferent, "read-back-different"},
}};
constexpr std::array<std::pair<Result, std::string_view>, 3> kResults{{
    {Result::Interrupted, "interrupted"},
    {Result::Done, "done"},
    {Result::Failed, "failed"},
}};

// Reads exactly n decimal digits at text[at...].
bool Digits(std::string_view text, std::size_t& at, std::size_t n, int& value) {
    // Near the end of the text substr would return fewer than n characters, so the length is
    // checked first. On failure, at and value stay as they were.
    if (at + n > text.size()) return false;
    const auto v = DigitsValue(text.substr(at, n));
    if (!v) return false;
    // The callers ask for at most four digits, which an int holds.
    value = static_cast<int>(*v);
    at += n;
    return true;
}

}  // namespace

// The view points into a string literal of the table, so it stays valid for the life of the
// program.
std::string_view Name(Operation op) {
    return NameOf(kOperations, op);
}
std::string_view Name(Outcome outcome) {
    return NameOf(kOutcomes, outcome);
}
std::string_view Name(Result result) {
    return NameOf(kResults, result);
}
ModuleCommand CommandOf(Operation op) {
    switch (op) {
        case Operation::Identify:
            return ModuleCommand::Identify;
        case Operation::ReadSn:
            return ModuleCommand::ReadSn;
        case Operation::WriteSn:
            return ModuleCommand::WriteSn;
        case Operation::SetAddress:
            return ModuleCommand::ChangeAddress;
    }
    // Reached only by a value that is none of the four operations.
    return ModuleCommand::Identify;
}

std::optional<Operation> ParseOperation(std::string_view name) {
    return Parse(kOperations, name);
}
std::optional<Outcome> ParseOutcome(std::string_view name) {
    return Parse(kOutcomes, name);
}
std::optional<Result> ParseResult(std::string_view name) {
    return Parse(kResults, name);
}

namespace {

// clang-format off
const RecordField kFields[] = {
    {"id", "id", &Record::id},
    {"started_utc", "started_utc", &Record::startedUtc, true},
    {"finished_utc", "finished_utc", &Record::finishedUtc, true},
    {"bench", "bench", &Record::bench},
    {"operator_name", "operator", &Record::operatorName},
    {"unit", "unit", &Record::unit, true},
    {"port", "port", &Record::port},
    {"device", "device", &Record::device},
    {"baud", "baud", &Record::baud},
    {"address", "address", &Record::address},
    {"operation", "operation", &Record::operation},
    {"new_address", "new_address", &Record::newAddress},
    {"input_file", "input_file", &Record::inputFile, true},
    {"input_sha256", "input_sha256", &Record::inputSha256, true},
    {"output_file", "output_file", &Record::outputFile, true},
    {"output_sha256", "output_sha256", &Record::outputSha256, true},
    {"tool_version", "tool_version", &Record::toolVersion},
    {"result", "result", &Record::result},
    {"message", "message", &Record::message, true},
};
// clang-format on

// The overloads of a visit.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} be written from lambdas, whose types cannot be named.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The span refers to a static array and may be kept. Its order is the order of the fields in CSV
// and JSON output.
std::span<const RecordField> RecordFields() {
    return kFields;
}

// The type of the member pointer selects the lambda, so a new member type needs one here and in
// SetField before the visit compiles. No value stands for null.
std::optional<std::string> FieldText(const RecordField& field, const Record& r) {
    return std::visit(
        Overloaded{
            [&](std::int64_t Record::*m) -> std::optional<std::string> {
                return std::to_string(r.*m);
            },
            [&](int Record::*m) -> std::optional<std::string> { return std::to_string(r.*m); },
            [&](std::optional<int> Record::*m) -> std::optional<std::string> {
                if (!(r.*m)) return std::nullopt;
                return std::to_string(*(r.*m));
            },
            [&](std::string Record::*m) -> std::optional<std::string> {
                // Only fields flagged in kFields turn empty text into null: an empty unit gives no
                // value, while an empty bench gives "".
                if (field.nullWhenEmpty && (r.*m).empty()) return std::nullopt;
                return r.*m;
            },
            [&](Operation Record::*m) -> std::optional<std::string> {
                return std::string(Name(r.*m));
            },
            [&](Result Record::*m) -> std::optional<std::string> {
                return std::string(Name(r.*m));
            },
        },
        field.member);
}

// These are the member types that FieldText writes with std::to_string; JSON output relies on this
// to leave out the quotes.
bool IsNumberField(const RecordField& field) {
    return std::holds_alternative<std::int64_t Record::*>(field.member) ||
           std::holds_alternative<int Record::*>(field.member) ||
           std::holds_alternative<std::optional<int> Record::*>(field.member);
}

// The reverse of FieldText. Only the two enum fields can fail: an unknown name returns false and
// leaves the member unchanged.
bool SetField(const RecordField& field, Record& r, const std::optional<std::string>& text) {
    // Null is treated as empty text, so a plain number becomes 0, a string is cleared and an enum
    // is refused.
    const std::string t = text.value_or("");
    return std::visit(Overloaded{
                          [&](std::int64_t Record::*m) {
                              r.*m = std::atoll(t.c_str());
                              return true;
                          },
                          [&](int Record::*m) {
                              r.*m = std::atoi(t.c_str());
                              return true;
                          },
                          [&](std::optional<int> Record::*m) {
                              // Null leaves the optional as it was, so a new address already in r
                              // stays there.
                              if (text) r.*m = std::atoi(t.c_str());
                              return true;
                          },
                          [&](std::string Record::*m) {
                              r.*m = t;
                              return true;
                          },
                          [&](Operation Record::*m) {
                              const auto op = ParseOperation(t);
                              if (op) r.*m = *op;
                              return op.has_value();
                          },
                          [&](Result Record::*m) {
                              const auto result = ParseResult(t);
                              if (result) r.*m = *result;
                              return result.has_value();
                          },
                      },
                      field.member);
}

std::string UtcNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return UtcMillisText(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Takes a date, optionally followed by T or a space and hours and minutes, then optional seconds
// and fraction, and last an optional zone. A missing time means midnight and a missing zone means
// UTC, so "2024-05-01" is 00:00 UTC that day. Anything else gives no value.
std::optional<std::string> ParseTime(std::string_view t) {
    std::size_t at = 0;
    int year, month, day, hour = 0, minute = 0, second = 0, millis = 0;
    // The order of the tests matters: the size is checked before t[at++] reads a separator and
    // steps over it.
    if (!Digits(t, at, 4, year) || at >= t.size() || t[at++] != '-' || !Digits(t, at, 2, month) ||
        at >= t.size() || t[at++] != '-' || !Digits(t, at, 2, day)) {
        return std::nullopt;
    }
    if (at < t.size() && (t[at] == 'T' || t[at] == ' ')) {
        ++at;
        if (!Digits(t, at, 2, hour) || at >= t.size() || t[at++] != ':' ||
            !Digits(t, at, 2, minute)) {
            return std::nullopt;
        }
        if (at < t.size() && t[at] == ':') {
            ++at;
            if (!Digits(t, at, 2, second)) return std::nullopt;
            if (at < t.size() && (t[at] == '.' || t[at] == ',')) {
                ++at;
                // The first digit counts hundreds of milliseconds: ".25" gives 2 * 100 + 5 * 10 =
                // 250. After three digits scale is 0, so further digits are read but add nothing,
                // and ".1239" gives 123.
                int scale = 100, digits = 0;
                while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
                    millis += (t[at] - '0') * scale;
                    scale /= 10;
                    ++at;
                    ++digits;
                }
                if (digits == 0) return std::nullopt;
            }
        }
    }
    int offsetMinutes = 0;
    if (at < t.size() && t[at] == 'Z') {
        ++at;
    } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
        const int sign = t[at++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!Digits(t, at, 2, oh)) return std::nullopt;
        // The colon is optional: "+0530" and "+05:30" both give 5 * 60 + 30 = 330 minutes, and
        // "+05" gives 300.
        if (at < t.size() && t[at] == ':') ++at;
        if (at < t.size() && !Digits(t, at, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offsetMinutes = sign * (oh * 60 + om);
    }
    // Text left over after the zone makes the whole time invalid.
    if (at != t.size()) return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year},
                              std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // ok() refuses dates that are not in the calendar, such as 30 February or month 13. A leap
    // second written as 60 is refused too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // Local time is ahead of UTC by the offset, so the offset is subtracted: 00:30+02:00 becomes
    // 22:30 on the day before.
    const sys_time<milliseconds> utc = sys_days{date} + hours{hour} + minutes{minute} +
                                       seconds{second} + milliseconds{millis} -
                                       minutes{offsetMinutes};
    return UtcMillisText(utc.time_since_epoch().count());
}

std::string DefaultBench() {
#ifdef _WIN32
    for (const char* var : {"COMPUTERNAME"}) {
        const char* v = std::getenv(var);
        // A variable that is set but empty counts as missing.
        if (v && *v) return v;
    }
    return "unknown";
#else
    char name[256] = {};
    // The length passed leaves the last byte zero, because gethostname need not terminate a name
    // it had to cut.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
    return name;
#endif
}

std::string DefaultOperator() {
    // The login of the terminal first (a user who changed to root with su is still who sits
    // at the bench), then the environment, then the account the tool runs as.
#ifdef _WIN32
    for (const char* var : {"USERNAME"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
#else
    char name[256] = {};
    // This fails where there is no login terminal, for example in a service, and the environment
    // is asked next.
    if (::getlogin_r(name, sizeof name) == 0 && name[0] != '\0') return name;
    for (const char* var : {"LOGNAME", "USER"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    // An account may have no entry, hence the null check. The entry belongs to the C library and
    // can be overwritten by a later call, so the name is returned as a copy.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) {
        return pw->pw_name;
    }
#endif
    return "unknown";
}

}  // namespace tq::records
