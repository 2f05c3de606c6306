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

namespace tq::records {

namespace {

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
    for (const auto& [v, text] : names) {
        if (v == value) return text;
    }
    return "?";
}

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

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
constexpr long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

std::string FormatUtcMillis(long long ms) {
    long long days = ms / 86400000;
    long long rest = ms % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    long long y;
    unsigned mo, d;
    CivilFromDays(days, y, mo, d);
    char out[40];
    std::snprintf(out, sizeof out, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", y, mo, d,
                  rest / 3600000, rest / 60000 % 60, rest / 1000 % 60, rest % 1000);
    return out;
}

// Reads exactly n decimal digits at text[at...].
bool Digits(std::string_view text, std::size_t& at, std::size_t n, int& value) {
    if (at + n > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += n;
    return true;
}

}  // namespace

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

std::string UtcNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return FormatUtcMillis(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::optional<std::string> ParseTime(std::string_view t) {
    std::size_t at = 0;
    int year, month, day, hour = 0, minute = 0, second = 0, millis = 0;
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
        if (at < t.size() && t[at] == ':') ++at;
        if (at < t.size() && !Digits(t, at, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offsetMinutes = sign * (oh * 60 + om);
    }
    if (at != t.size()) return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 || minute > 59 ||
        second > 59) {
        return std::nullopt;
    }
    const long long ms =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400000LL +
        hour * 3600000LL + minute * 60000LL + second * 1000LL + millis - offsetMinutes * 60000LL;
    return FormatUtcMillis(ms);
}

std::string DefaultBench() {
#ifdef _WIN32
    for (const char* var : {"COMPUTERNAME"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return "unknown";
#else
    char name[256] = {};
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
    if (::getlogin_r(name, sizeof name) == 0 && name[0] != '\0') return name;
    for (const char* var : {"LOGNAME", "USER"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) {
        return pw->pw_name;
    }
#endif
    return "unknown";
}

}  // namespace tq::records
