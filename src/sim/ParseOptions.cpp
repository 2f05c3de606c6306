/*
 * Turns the words of a command line into option values, or into one error message at the first
 * refusal. The small text parsers at the top return nullopt for input they do not accept, and
 * Parse wraps each in a callback that it registers with CLI11. The callbacks write straight into
 * the result while the words are being read; combinations of options are checked only once all
 * words are through. The same registrations also supply the list of known option names, so Parse
 * has a second mode that stops before it reads any words.
 */
#include "sim/ParseOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "install/OptionNames.h"
#include "link/Numeric.h"
#include "sim/Manual.h"
#include "sim/Uart.h"

namespace tq::sim {
namespace {

// Twenty characters are the length of the largest 64-bit value, 18446744073709551615; longer text
// is refused before conversion, even when it is padded with leading zeros.
std::optional<std::uint64_t> Unsigned(std::string_view s, std::uint64_t max) {
    if (s.size() > 20) return std::nullopt;
    return DigitsValue(s, max);
}

std::optional<double> Temperature(std::string_view s) {
    if (s.empty() || s.size() > 32 || s[0] == '+') return std::nullopt;
    // This filter keeps out words such as "inf" and "nan", which from_chars would accept as
    // numbers.
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return std::nullopt;
    }
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    // The end pointer must reach the end of the text: "1-2" passes the character filter, but the
    // conversion stops at the second sign. The range check that follows works on the rounded
    // register value, so 327.674 passes as 32767 and 327.68 fails as 32768. The value returned is
    // not rounded.
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    // A register holds temperature x 100 as a signed 16-bit value.
    if (std::lround(v * 100) < -32768 || std::lround(v * 100) > 32767) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> Hex16(std::string_view s) {
    // The exact length means leading zeros must be written out. Sixteen hexadecimal digits fill 64
    // bits exactly, so the maximum passed below excludes nothing.
    if (s.size() != 16) return std::nullopt;
    return DigitsValue(s, UINT64_MAX, 16);
}

// The items of a comma-separated list, empty ones included.
std::vector<std::string_view> Items(std::string_view s) {
    // "1,,2" gives "1", "" and "2", and an empty text gives one empty item, so the caller's item
    // parser gets to judge the gaps. The items are views into the caller's text and must not
    // outlive it.
    std::vector<std::string_view> items;
    for (;;) {
        const auto comma = s.find(',');
        items.push_back(s.substr(0, comma));
        if (comma == std::string_view::npos) return items;
        s.remove_prefix(comma + 1);
    }
}

// Comma-separated decimal numbers, each from lo to hi.
std::optional<std::vector<int>> List(std::string_view s, int lo, int hi) {
    std::vector<int> out;
    for (const std::string_view item : Items(s)) {
        // The upper bound is applied here, before the casts to int, so hi must not be negative.
        // One bad item refuses the whole list.
        auto v = Unsigned(item, static_cast<std::uint64_t>(hi));
        if (!v || static_cast<int>(*v) < lo) return std::nullopt;
        out.push_back(static_cast<int>(*v));
    }
    return out;
}

}  // namespace

const char* UsageText() {
    return kManual;
}

namespace {

// The parse of args; known, when given, takes the names of the options instead.
ParsedOptions Parse(const std::vector<std::string>& args, std::set<std::string>* known) {
    // The callbacks below hold references and pointers into this object and to the locals of
    // Parse, so the CLI11 app must not be used after Parse returns.
    ParsedOptions out;
    Options& o = out.options;
    // A refusal: the message names the option and the value.
    struct Refusal {
        std::string message;
    };
    CLI::App app{"", "tq4710k-sim"};
    // Without arguments this removes CLI11's own help flag; --help is registered below as a plain
    // flag that only sets a bool.
    app.set_help_flag();
    // Unknown words are collected in remaining() instead of throwing, and are reported after the
    // parse in the simulator's wording.
    app.allow_extras();
    // The default address is 1, so the value alone cannot tell "--address 1" from no option at
    // all; the check against --bus needs to know.
    bool addressGiven = false;
    bool vanishCyclesGiven = false;
    // An option with a value: set(value) at each occurrence, in the order given; bad(expected)
    // refuses the value.
    using Check =
        std::function<void(const std::string& value, const std::function<void(const char*)>& bad)>;
    // The name and the setter are moved or copied into the callback because it runs long after
    // this helper has returned. trigger_on_parse runs it at each occurrence, which is what lets a
    // repeated option take its last value.
    auto valued = [&app](const std::string& name, Check set) {
        app.add_option_function<std::string>(name,
                                             [name, set = std::move(set)](const std::string& v) {
                                                 set(v, [&](const char* expected) {
                                                     // The throw means bad() does not return, and the
                                                     // setters rely on that: they dereference their
                                                     // optional right after the check. "--address 300"
                                                     // ends as "bad value '300' for --address (expected
                                                     // 0..255)".
                                                     throw Refusal{"bad value '" + v + "' for " +
                                                                   name + " (expected " + expected +
                                                                   ")"};
                                                 });
                                             })
            ->trigger_on_parse();
    };
    for (const auto& [flag, target] : {std::pair<const char*, bool*>{"--help", &out.help},
                                       {"--version", &out.version},
                                       {"--no-reply", &o.noReply},
                                       {"--corrupt-crc", &o.corruptCrc},
                                       {"--split", &o.split},
                                       {"--echo", &o.echo},
                                       {"--other-position", &o.otherPosition},
                                       {"--other-address", &o.otherAddress},
                                       {"--noise", &o.noise}}) {
        app.add_flag_callback(flag, [target = target] { *target = true; })
            ->disable_flag_override()
            ->trigger_on_parse();
    }
    // A number from 0 to max (at least lo), into out.
    auto number = [&](const std::string& name, std::uint64_t lo, std::uint64_t max,
                      const char* expected, auto& target) {
        // The limits are copied, while target refers to the field in the options. The cast to the
        // field's type is unchecked, so max must fit that type.
        valued(name, [lo, max, expected, &target](const std::string& v, const auto& bad) {
            const auto n = Unsigned(v, max);
            if (!n || *n < lo) bad(expected);
            target = static_cast<std::remove_reference_t<decltype(target)>>(*n);
        });
    };
    valued("--address", [&](const std::string& v, const auto& bad) {
        const auto n = Unsigned(v, 255);
        if (!n) bad("0..255");
        o.address = static_cast<int>(*n);
        addressGiven = true;
    });
    number("--sensors", 0, 24, "0..24", o.sensors);
    valued("--temps", [&](const std::string& v, const auto& bad) {
        std::vector<double> temps;
        for (const std::string_view item : Items(v)) {
            const auto t = Temperature(item);
            if (!t) bad("comma-separated temperatures -327.68..327.67");
            temps.push_back(*t);
        }
        if (temps.size() > 24) bad("at most 24 temperatures");
        o.temps = std::move(temps);
    });
    valued("--new-sensor", [&](const std::string& v, const auto& bad) {
        const auto n = Hex16(v);
        if (!n) bad("16 hexadecimal digits");
        o.newSensor = *n;
    });
    number("--seed", 0, UINT64_MAX, "a decimal number", o.seed);
    number("--delay-ms", 0, 60000, "0..60000", o.delayMs);
    // Request k takes entry k, and the last entry serves all later requests: with "0,500" the
    // first answer is on time and the following ones are 500 ms late. The server adds this to
    // --delay-ms.
    valued("--late-ms", [&](const std::string& v, const auto& bad) {
        auto list = List(v, 0, 60000);
        if (!list || list->size() > 10000) bad("comma-separated milliseconds 0..60000");
        o.lateMs = std::move(*list);
    });
    valued("--misread", [&](const std::string& v, const auto& bad) {
        auto list = List(v, 1, 24);
        if (!list) bad("comma-separated positions 1..24");
        o.misread = std::move(*list);
    });
    valued("--bus", [&](const std::string& v, const auto& bad) {
        std::vector<BusMember> bus;
        for (const std::string_view item : Items(v)) {
            // "3:8" gives address 3 with 8 sensors. "5" has no colon, so the whole item is the
            // address and the count becomes -1, which stands for the --sensors value.
            const auto colon = item.find(':');
            const auto address = Unsigned(item.substr(0, colon), 255);
            std::optional<std::uint64_t> sensors;
            if (colon != std::string_view::npos) sensors = Unsigned(item.substr(colon + 1), 24);
            if (!address || (colon != std::string_view::npos && !sensors)) {
                bad("comma-separated ADDR or ADDR:SENSORS, 0..255 and 0..24");
            }
            // Only the list of this occurrence is compared, since a later --bus replaces an
            // earlier one. "1,1:8" is refused although the sensor counts differ.
            if (std::any_of(bus.begin(), bus.end(), [&](const BusMember& m) {
                    return m.address == static_cast<int>(*address);
                })) {
                bad("distinct addresses");
            }
            bus.push_back({static_cast<int>(*address), sensors ? static_cast<int>(*sensors) : -1});
        }
        o.bus = std::move(bus);
    });
    valued("--baud", [&](const std::string& v, const auto& bad) {
        const auto n = Unsigned(v, kMaxBaud);
        if (!n || !IsStandardRate(static_cast<int>(*n))) bad("a serial rate such as 9600");
        o.baud = static_cast<int>(*n);
    });
    number("--garbage", 0, 16u << 20, "0..16777216", o.garbage);
    valued("--mute", [&](const std::string& v, const auto& bad) {
        std::vector<Mute> mute;
        for (const std::string_view item : Items(v)) {
            // For "1:5:2" the colons are at 1 and 3, which gives address 1, AFTER 5 and FOR 2.
            // With fewer than two colons, after and count stay empty and the item is refused.
            // Unlike --bus, an address may appear more than once.
            const auto c1 = item.find(':');
            const auto c2 = c1 == std::string_view::npos ? c1 : item.find(':', c1 + 1);
            const auto address = Unsigned(item.substr(0, c1), 255);
            const auto after = c2 == std::string_view::npos
                                   ? std::nullopt
                                   : Unsigned(item.substr(c1 + 1, c2 - c1 - 1), 1'000'000'000);
            const auto count = c2 == std::string_view::npos
                                   ? std::nullopt
                                   : Unsigned(item.substr(c2 + 1), 1'000'000'000);
            if (!address || !after || !count) {
                bad("comma-separated ADDR:AFTER:FOR, ADDR 0..255, AFTER and FOR 0..1000000000");
            }
            mute.push_back(
                {static_cast<int>(*address), static_cast<long>(*after), static_cast<long>(*count)});
        }
        o.mute = std::move(mute);
    });
    // Zero is the stored default for "never" and so cannot be given here. --return-after-ms does
    // accept 0, a return without delay, because its absence is stored as -1.
    number("--vanish-after-ms", 1, 86'400'000, "1..86400000", o.vanishAfterMs);
    number("--return-after-ms", 0, 86'400'000, "0..86400000", o.returnAfterMs);
    number("--vanish-after-requests", 1, 1'000'000'000, "1..1000000000", o.vanishAfterRequests);
    number("--tcp-drop-mid-reply", 1, 1'000'000'000, "1..1000000000", o.tcpDropMidReply);
    valued("--vanish-cycles", [&](const std::string& v, const auto& bad) {
        const auto n = Unsigned(v, 1'000'000);
        if (!n) bad("0..1000000");
        o.vanishCycles = static_cast<int>(*n);
        vanishCyclesGiven = true;
    });
    valued("--tcp", [&](const std::string& v, const auto& bad) {
        // The last colon separates the port, so "[::1]:5000" keeps the colons of its host. The
        // brackets are stripped only for the check; the text is stored whole and the server splits
        // it again. Port 0 is accepted and lets the system pick a free one.
        const auto colon = v.rfind(':');
        std::string host = colon == std::string::npos ? "" : v.substr(0, colon);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
        if (host.empty() || colon == std::string::npos ||
            !Unsigned(std::string_view(v).substr(colon + 1), 65535)) {
            bad("HOST:PORT, e.g. 127.0.0.1:0");
        }
        o.tcp = v;
    });
    valued("--link", [&](const std::string& v, const auto& bad) {
        // An empty text in the options means that no link was asked for, so an empty path would
        // silently do nothing.
        if (v.empty()) bad("a path");
        o.link = v;
    });
    valued("--log", [&](const std::string& v, const auto& bad) {
        if (v.empty()) bad("a file");
        o.logFile = v;
    });

    // This must stay after the last registration, or the names of later options would be missing
    // from the set.
    if (known) {
        *known = OptionNamesOf(app);
        return out;
    }
    // The result is a copy of out, so it still carries the values set before the error.
    auto fail = [&](std::string message) {
        out.error = std::move(message);
        return out;
    };
    // "--name=" gives an empty value, as "--name ''" does (CLI11 would take the next word).
    std::vector<std::string> words;
    for (const auto& a : args) {
        // The first '=' must also be the last character: "--log=" is split in two, while
        // "--log=a=" stays whole.
        if (a.size() > 3 && a.rfind("--", 0) == 0 && a.find('=') == a.size() - 1) {
            words.push_back(a.substr(0, a.size() - 1));
            words.emplace_back();
        } else {
            words.push_back(a);
        }
    }
    // This overload of CLI11's parse takes the words from the back, so they are handed over in
    // reverse. The vector words keeps its order for the message below.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app.parse(reversed);
    } catch (const Refusal& r) {
        return fail(r.message);
    } catch (const CLI::ParseError& e) {
        // CLI11's own refusals in the simulator's words.
        const std::string what = e.what();
        if (const auto at = what.find(" was given a disallowed flag override");
            at != std::string::npos) {
            return fail("option --" + what.substr(0, at) + " takes no value");
        }
        // An option takes the word after it as its value, so a value is missing only when the
        // option stands last; words.back() is then its name.
        if (what.find(" required ") != std::string::npos && !words.empty()) {
            return fail("option " + words.back() + " needs a value");
        }
        return fail(what);
    }
    // Reached only when all values were good, so a bad value is reported ahead of an unknown
    // option wherever the two stand. "--foo=3" is reported as "--foo".
    for (const auto& extra : app.remaining()) {
        if (extra == "--") continue;
        return fail(extra.rfind("-", 0) == 0 ? "unknown option " + extra.substr(0, extra.find('='))
                                             : "unexpected argument '" + extra + "'");
    }
    // These checks wait for the end of the parse so that the order of the options does not matter.
    if (addressGiven && !o.bus.empty()) return fail("--address and --bus exclude each other");
    const bool vanishes = o.vanishAfterMs > 0 || o.vanishAfterRequests > 0;
    if (o.returnAfterMs >= 0 && !vanishes) {
        return fail("--return-after-ms needs --vanish-after-ms or --vanish-after-requests");
    }
    if (vanishCyclesGiven && o.returnAfterMs < 0) {
        return fail("--vanish-cycles needs --return-after-ms");
    }
    // The remaining checks refuse options that would have no effect on the chosen kind of line:
    // the server makes the link only for a pseudo-terminal, takes the rates as equal on TCP, and
    // counts answers for the drop only on TCP.
    if (!o.tcp.empty() && !o.link.empty()) {
        return fail("--link names a pseudo-terminal; with --tcp there is none");
    }
    if (!o.tcp.empty() && o.baud) {
        return fail("--baud compares the rate set on a pseudo-terminal; with --tcp there is none");
    }
    if (o.tcpDropMidReply && o.tcp.empty()) return fail("--tcp-drop-mid-reply needs --tcp");
    return out;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    return Parse(args, nullptr);
}

std::set<std::string> KnownOptions() {
    std::set<std::string> names;
    // The empty argument list is never looked at, since Parse returns as soon as it has filled
    // names.
    Parse({}, &names);
    return names;
}

}  // namespace tq::sim
