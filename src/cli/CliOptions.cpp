/*
 * Turns the words of a command line into one Invocation, or into one message saying why it is
 * refused. Building a Parser registers the options with CLI11 as callbacks that check a value and
 * store it in the parser's inv; run() then adjusts the words, lets CLI11 call them, refuses the
 * words left over and ends with finish(), which holds the checks that need several options at
 * once. A refusal at any of these steps is thrown as a Refusal and caught in ParseCommandLine. The
 * callbacks keep pointers and references into the Parser, so it must stay where it was built, and
 * it serves one command line.
 */
#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>

#include "cli/Manual.h"
#include "install/Manual.h"
#include "install/OptionNames.h"
#include "link/ByteSize.h"
#include "link/HexText.h"
#include "link/Numeric.h"
#include "link/PortSettings.h"
#include "link/TcpAddress.h"
#include "link/Utf8.h"
#include "records/Record.h"
#include "scan/ModuleScan.h"

namespace tq::cli {
namespace {

// The largest number of nine digits, the length ParseWhole accepts, and small enough for a 32-bit
// int or long. As a bound it means "no limit", and Expected leaves it out of the message.
constexpr long kAnyMax = 999'999'999;

// A whole number in decimal digits, optionally signed when lo < 0.
std::optional<long> ParseWhole(const std::string& text, long lo, long hi) {
    // A sign is skipped only where negative numbers are allowed. Elsewhere it stays in the text
    // and is refused as not being a digit.
    std::size_t i = 0;
    bool negative = false;
    if (lo < 0 && i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Refuses an empty text and a lone sign. The limit of nine digits comes before the conversion,
    // so neither the cast nor the change of sign can overflow; leading zeros count, and
    // "0000000001" is refused.
    if (i == text.size() || text.size() - i > 9) return std::nullopt;
    const auto digits = DigitsValue(std::string_view(text).substr(i));
    if (!digits) return std::nullopt;
    long v = static_cast<long>(*digits);
    if (negative) v = -v;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// Words the range for a message: 0 and 255 give "a whole number from 0 to 255", 1 and kAnyMax give
// "a whole number from 1".
std::string Expected(long lo, long hi) {
    if (lo == -kAnyMax && hi == kAnyMax) return "a whole number";
    if (hi == kAnyMax) return "a whole number from " + std::to_string(lo);
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// COM1 to COM32767 in either case. "com7" passes; "COM0" and "COM+3" do not, the second because a
// lower bound of 1 allows no sign.
bool IsCommPortName(const std::string& text) {
    if (text.size() < 4) return false;
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(text[0]) != 'C' || up(text[1]) != 'O' || up(text[2]) != 'M') return false;
    return ParseWhole(text.substr(3), 1, 32767).has_value();
}

// A command line refused: the message names the option and the value.
struct Refusal {
    // Not derived from std::exception, so the handler for CLI::ParseError in run() lets it through
    // when a callback throws it in the middle of CLI11's parsing.
    std::string message;
};

// Callers rely on this not returning: after "if (!v) Refuse(...)" they use *v without another
// test.
[[noreturn]] void Refuse(std::string message) {
    throw Refusal{std::move(message)};
}

std::string Invalid(const std::string& opt, const std::string& value, const std::string& why) {
    return "invalid value '" + value + "' for " + opt + ": " + why;
}

// The bounds given by the callers lie within kAnyMax, so the value fits an int. A refusal reads
// "invalid value 'x' for --baud: expected a whole number from 1 to 4000000".
int Whole(const std::string& opt, const std::string& value, long lo, long hi) {
    const auto v = ParseWhole(value, lo, hi);
    if (!v) Refuse(Invalid(opt, value, "expected " + Expected(lo, hi)));
    return static_cast<int>(*v);
}

std::string NonEmpty(const std::string& opt, const std::string& value, const char* what) {
    if (value.empty()) Refuse(Invalid(opt, value, std::string("expected ") + what));
    return value;
}

// A name or label of the records: a control character in it (the CR of a line read from a
// file with CR LF ends) shows in no listing, and no search for it finds it; it is UTF-8 text.
std::string Label(const std::string& opt, const std::string& value, const char* what) {
    NonEmpty(opt, value, what);
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass here, as they may be parts of UTF-8 characters; the check below
        // deals with them.
        if (b >= 0x20 && b != 0x7F) continue;
        // The message quotes a copy with each control character as '?', so that the terminal does
        // not act on it: a name ending in CR is shown as "Bench?".
        std::string shown = value;
        for (char& s : shown) {
            const auto u = static_cast<unsigned char>(s);
            if (u < 0x20 || u == 0x7F) s = '?';
        }
        Refuse(Invalid(opt, shown, "it holds a control character (byte " + HexDigits(b) + ")"));
    }
    // Bytes that are not UTF-8 would be stored raw and printed raw by every listing.
    if (const auto at = FirstInvalidUtf8(value)) {
        // The quoted copy keeps the valid characters and puts one '?' for each piece that
        // NextCodePoint calls invalid, after which i stands at the next piece. The message counts
        // bytes from 1, while at counts from 0.
        std::string shown;
        for (std::size_t i = 0; i < value.size();) {
            const std::size_t from = i;
            bool valid = true;
            NextCodePoint(value, i, &valid);
            shown += valid ? value.substr(from, i - from) : "?";
        }
        Refuse(Invalid(opt, shown,
                       "it is not UTF-8 text (byte " + std::to_string(*at + 1) + " is " +
                           HexDigits(static_cast<std::uint8_t>(value[*at])) + ")"));
    }
    return value;
}

// The option's name as the messages give it: its long name ("--port" for -p, --port).
std::string LongName(const std::string& names) {
    // For "-p,--port" the long name starts at 3 and no comma follows, so the length is huge and
    // substr stops at the end of the text. A positional such as "NEW" has no dashes and is
    // returned whole.
    const auto at = names.find("--");
    return at == std::string::npos ? names : names.substr(at, names.find(',', at) - at);
}

// The tool's command line on CLI11: the options of the program on the top, one subcommand per
// command with its own options. An option of the top may stand before or after the command
// (the subcommands pass what they do not know up) and means the same wherever it stands.
// Each option's value is checked when it is read, in the order given; a repeated option
// takes its last value (--map collects them).
class Parser {
  public:
    Parser() {
        // CLI11's own help is removed so that -h can be an ordinary flag of globalOptions. Unknown
        // words are allowed, and a missing command too, so that run() and finish() can refuse them
        // in the tool's words, and --help works without a command.
        app_.set_help_flag();
        app_.allow_extras();
        app_.require_subcommand(0, 1);
        globalOptions();
        commandOptions();
    }

    Invocation run(std::vector<std::string> args) {
        // "--name=" gives an empty value, as "--name ''" does (CLI11 would take the next word).
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--") break;
            // Only a word whose single '=' is its last character is split: "--unit=" becomes
            // "--unit" and an empty word, while "--map=1=" stays as it is. The added word is
            // stepped over. Behind "--" words are arguments, so the loop ends there.
            if (args[i].size() > 3 && args[i].rfind("--", 0) == 0 && args[i].back() == '=' &&
                args[i].find('=') == args[i].size() - 1) {
                args[i].pop_back();
                args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
                ++i;
            }
        }
        // Kept in the order given, for the messages and the positions below. CLI11's parse of a
        // vector expects the words reversed and uses them up.
        const std::vector<std::string> given = args;
        std::reverse(args.begin(), args.end());
        try {
            app_.parse(args);
        } catch (const CLI::ParseError& e) {
            Refuse(Translated(e, given));
        }
        // At most one command can have been parsed. Without one, inv.command stays None.
        for (const auto& [sub, command] : commands_) {
            if (sub->parsed()) {
                inv.command = command;
                inv.commandName = sub->get_name();
            }
        }
        // Where a word stands: before the command, and after "--" (no option there).
        const auto at = [&given](const std::string& word) {
            return std::find(given.begin(), given.end(), word) - given.begin();
        };
        // The number of words stands for "not there": without a command every word lies before it,
        // and the messages name none. In the same way, without "--" the options end after the last
        // word.
        const std::ptrdiff_t command = inv.command == Command::None
                                           ? static_cast<std::ptrdiff_t>(given.size())
                                           : at(inv.commandName);
        const auto optionsEnd = at("--");
        // remaining(true) also brings what the command's own parser left over. The first such word
        // ends the parsing with a refusal.
        for (const auto& extra : app_.remaining(true)) {
            if (extra == "--") continue;
            const auto where = at(extra);
            const std::string forCommand = where < command ? "" : " for " + inv.commandName;
            // A lone "-" is an argument, not an option. The message gives only the name: "--foo=3"
            // is reported as "--foo" and "-x5" as "-x".
            if (extra.size() > 1 && extra[0] == '-' && where < optionsEnd) {
                const std::string name =
                    extra[1] == '-' ? extra.substr(0, extra.find('=')) : extra.substr(0, 2);
                Refuse("unknown option '" + name + "'" + forCommand);
            }
            if (inv.command == Command::None) Refuse("unknown command '" + extra + "'");
            Refuse("unexpected argument '" + extra + "'" + forCommand);
        }
        // Comes after the leftover words, so that a misspelt option is named rather than reported
        // as something missing.
        finish();
        return inv;
    }

    // The options of the top stand under the empty name, those of a command under the command's
    // name.
    std::map<std::string, std::set<std::string>> known() const {
        std::map<std::string, std::set<std::string>> names{{"", OptionNamesOf(app_)}};
        for (const auto& [sub, command] : commands_) names[sub->get_name()] = OptionNamesOf(*sub);
        return names;
    }

    Invocation inv;

  private:
    // CLI11's own refusals in the tool's words.
    static std::string Translated(const CLI::ParseError& e, const std::vector<std::string>& given) {
        // The cases are told apart by CLI11's message text. A text that matches neither case is
        // passed on unchanged, so a change of its wording costs the translation but not the
        // refusal.
        const std::string what = e.what();
        // "NAME was given a disallowed flag override": --flag=VALUE.
        if (const auto at = what.find(" was given a disallowed flag override");
            at != std::string::npos) {
            const std::string name = "--" + what.substr(0, at);
            // The value is looked up in the words as typed: "--verify=1" gives "option --verify
            // takes no value (given '1')".
            for (const auto& a : given) {
                if (a.rfind(name + "=", 0) == 0) {
                    return "option " + name + " takes no value (given '" +
                           a.substr(name.size() + 1) + "')";
                }
            }
            return "option " + name + " takes no value";
        }
        // "--name: 1 required TEXT missing": the option came last, without its value.
        if (what.find(" required ") != std::string::npos && !given.empty()) {
            return "option " + given.back() + " needs a value";
        }
        return what;
    }

    // An option with a value: set(option, value) at each occurrence.
    void valued(CLI::App* on, const std::string& names,
                std::function<void(const std::string&, const std::string&)> set) {
        // trigger_on_parse runs set at each occurrence while the words are read, so a repeated
        // option overwrites its value and the first bad value is the one reported. Without extra
        // arguments an option takes exactly one word and cannot swallow the command behind it.
        // Names without dashes make a positional.
        const std::string opt = LongName(names);
        on->add_option_function<std::string>(
              names, [opt, set = std::move(set)](const std::string& v) { set(opt, v); })
            ->trigger_on_parse()
            ->allow_extra_args(false);
    }
    // out is written during the parsing, long after this call has returned, so it must be a member
    // of inv and not a local.
    void whole(CLI::App* on, const std::string& names, long lo, long hi, int& out) {
        valued(on, names, [lo, hi, &out](const std::string& o, const std::string& v) {
            out = Whole(o, v, lo, hi);
        });
    }
    // For options where "not given" must stay distinct from a number: out remains empty until the
    // option is read.
    void whole(CLI::App* on, const std::string& names, long lo, long hi, std::optional<int>& out) {
        valued(on, names, [lo, hi, &out](const std::string& o, const std::string& v) {
            out = Whole(o, v, lo, hi);
        });
    }
    void file(CLI::App* on, const std::string& names, std::optional<std::string>& out) {
        valued(on, names, [&out](const std::string& o, const std::string& v) {
            out = NonEmpty(o, v, "a file name");
        });
    }
    // With the override disabled CLI11 refuses "--flag=VALUE", the error that Translated puts into
    // words.
    void flag(CLI::App* on, const std::string& names, std::function<void()> set) {
        on->add_flag_callback(names, std::move(set))->disable_flag_override()->trigger_on_parse();
    }
    void flag(CLI::App* on, const std::string& names, bool& out) {
        flag(on, names, [&out] { out = true; });
    }

    void globalOptions() {
        CLI::App* g = &app_;
        valued(g, "-p,--port", [this](const std::string& o, const std::string& v) {
            if (v.empty()) Refuse(Invalid(o, v, "expected COMn or a device path"));
            // Only a TCP address is checked in full here; names of the COM kind are checked in
            // finish().
            if (std::string why; IsTcpDevice(v) && !ParseTcpAddress(v, &why)) {
                Refuse(Invalid(o, v, why));
            }
            inv.port = v;
        });
        whole(g, "-b,--baud", 1, 4000000, inv.baud);
        // One address, or for poll a list of them ("1,7,9", "1-4"): several modules on one line.
        valued(g, "-a,--address", [this](const std::string& o, const std::string& v) {
            // A leading dash is a sign and not a range, so "-5" is refused as a number outside 0
            // to 255. A single address also sets addresses, so the last -a replaces both fields,
            // whichever form came before.
            if (v.find_first_of(",-") == std::string::npos || v.rfind('-', 0) == 0) {
                inv.address = Whole(o, v, 0, 255);
                inv.addresses = {inv.address};
                return;
            }
            const auto list = ParseAddressList(v);
            // ParseAddressList also serves the scan, which may ask addresses outside 1 to 247, so
            // the narrower range is checked here. "1-4" gives 1, 2, 3 and 4, and address takes the
            // first.
            if (!list || list->empty() ||
                std::any_of(list->begin(), list->end(), [](int a) { return a < 1 || a > 247; })) {
                Refuse(Invalid(o, v,
                               "expected one address from 0 to 255, or for poll addresses and "
                               "ranges from 1 to 247 separated by commas, each once"));
            }
            inv.addresses = *list;
            inv.address = list->front();
        });
        // The range depends on the command (the scan's allowance may be 0): checked at the end.
        valued(g, "--timeout",
               [this](const std::string&, const std::string& v) { timeoutText_ = v; });
        whole(g, "--retries", 0, 1000, inv.retries);
        whole(g, "--gap", 0, 10000000, inv.gapMicros);
        flag(g, "--simulate", inv.simulate);
        valued(g, "--config-dir", [this](const std::string& o, const std::string& v) {
            inv.configDir = NonEmpty(o, v, "a folder");
        });
        valued(g, "--map", [this](const std::string& o, const std::string& v) {
            // check only tests the form of this one value and is thrown away; the text itself is
            // kept, one entry for each --map.
            PortMap check;
            std::string why;
            if (!check.add(v, &why)) Refuse(Invalid(o, v, "expected N=DEVICE"));
            inv.maps.push_back(v);
        });
        valued(g, "--records", [this](const std::string& o, const std::string& v) {
            inv.records = NonEmpty(o, v, "a file or a postgresql:// URI");
        });
        valued(g, "--bench", [this](const std::string& o, const std::string& v) {
            inv.bench = Label(o, v, "a name");
        });
        valued(g, "--operator", [this](const std::string& o, const std::string& v) {
            inv.operatorName = Label(o, v, "a name");
        });
        valued(g, "--unit", [this](const std::string& o, const std::string& v) {
            inv.unit = Label(o, v, "a label");
        });
        flag(g, "-v,--verbose", inv.verbose);
        file(g, "--journal", inv.journalFile);
        flag(g, "-h,--help", inv.help);
        flag(g, "--version", inv.version);
    }

    // allow_extras leaves unknown words for run() to refuse. The pointer belongs to app_ and is
    // the key by which run() finds which command was parsed.
    CLI::App* command(const char* name, Command c) {
        CLI::App* sub = app_.add_subcommand(name);
        sub->fallthrough()->allow_extras();
        commands_[sub] = c;
        return sub;
    }

    void commandOptions() {
        CLI::App* poll = command("poll", Command::Poll);
        whole(poll, "--function", 0, 255, inv.poll.function);
        whole(poll, "--start", 0, 255, inv.poll.start);
        // The bounds are wide on purpose of the range being settled later: PollBus brings the
        // count into 1 to 24.
        whole(poll, "--count", -kAnyMax, kAnyMax, inv.poll.count);
        whole(poll, "--repeat", 1, kAnyMax, inv.poll.repeat);
        flag(poll, "--forever", inv.poll.forever);
        // Milliseconds, up to 24 hours.
        whole(poll, "--interval", 0, 86400000, inv.poll.intervalMs);
        file(poll, "--csv", inv.poll.csv);
        valued(poll, "--roll-size", [this](const std::string& o, const std::string& v) {
            // The window's notation; no size (0) is leaving the option out.
            const auto bytes = ParseRollSize(v);
            if (!bytes || *bytes == 0) {
                Refuse(Invalid(o, v, "expected a size of at least 1k (bytes, or with k or M)"));
            }
            inv.poll.rollBytes = *bytes;
        });
        flag(poll, "--stats", inv.poll.stats);
        flag(poll, "--reconnect", inv.poll.reconnect);
        file(poll, "--bus", inv.poll.bus);
        file(poll, "--sensors", inv.poll.sensors);
        flag(poll, "--alarms", inv.poll.alarms);
        flag(poll, "--json", inv.poll.json);

        command("read-address", Command::ReadAddress);

        CLI::App* setAddress = command("set-address", Command::SetAddress);
        // Both the text and the number are kept, and the number may be any whole one here.
        // set-address and identify share positionalGiven_, which works because only one command is
        // parsed.
        valued(setAddress, "NEW", [this](const std::string&, const std::string& v) {
            inv.newAddressText = v;
            inv.newAddress = Whole("set-address NEW", v, -kAnyMax, kAnyMax);
            positionalGiven_ = true;
        });
        whole(setAddress, "--from", 0, 255, inv.oldAddress);
        flag(setAddress, "--verify", inv.verify);

        CLI::App* identify = command("identify", Command::Identify);
        valued(identify, "POSITION", [this](const std::string&, const std::string& v) {
            inv.positionText = v;
            inv.position = Whole("identify POSITION", v, -kAnyMax, kAnyMax);
            positionalGiven_ = true;
        });

        command("search", Command::Search);

        CLI::App* readSn = command("read-sn", Command::ReadSn);
        // read-sn and write-sn both store --from in inv.from, with different bounds; again only
        // one of them is parsed.
        whole(readSn, "--from", -kAnyMax, kAnyMax, inv.from);
        whole(readSn, "--count", -kAnyMax, kAnyMax, inv.count);
        file(readSn, "-o,--output", inv.output);

        CLI::App* writeSn = command("write-sn", Command::WriteSn);
        file(writeSn, "-i,--input", inv.input);
        whole(writeSn, "--from", 1, kAnyMax, inv.from);
        whole(writeSn, "--to", 1, kAnyMax, inv.to);
        flag(writeSn, "--verify", inv.verify);

        CLI::App* records = command("records", Command::Records);
        valued(records, "--since", [this](const std::string& o, const std::string& v) {
            inv.list.sinceUtc = records::ParseTime(v);
            if (!inv.list.sinceUtc) {
                Refuse(Invalid(o, v,
                               "expected a time such as 2026-12-31, 2026-12-31T08:00 or "
                               "2026-12-31T08:00+08:00"));
            }
        });
        valued(records, "--operation", [this](const std::string& o, const std::string& v) {
            // The name is only checked here; the text is what is kept.
            if (!records::ParseOperation(v)) {
                Refuse(Invalid(o, v, "expected identify, read-sn, write-sn or set-address"));
            }
            inv.list.operation = v;
        });
        // Makes the callback for one format. Table means that none was chosen yet; the same format
        // twice is accepted, a different one is refused, and the message names the option that
        // came second.
        auto format = [this](RecordsFormat f, const char* o) {
            return [this, f, o] {
                if (inv.list.format != RecordsFormat::Table && inv.list.format != f) {
                    Refuse(std::string("records takes either --csv or --json, not both (") + o +
                           ")");
                }
                inv.list.format = f;
            };
        };
        flag(records, "--csv", format(RecordsFormat::Csv, "--csv"));
        flag(records, "--json", format(RecordsFormat::Json, "--json"));

        command("ports", Command::Ports);

        CLI::App* scan = command("scan", Command::Scan);
        valued(scan, "--bauds", [this](const std::string& o, const std::string& v) {
            const auto rates = ParseRateList(v);
            if (!rates) {
                Refuse(Invalid(o, v,
                               "expected rates separated by commas, each once (9600,19200,38400)"));
            }
            inv.scan.bauds = *rates;
        });
        valued(scan, "--addresses", [this](const std::string& o, const std::string& v) {
            // Wider than the list of -a: 0, 248 and 249 are accepted for a scan.
            const auto addresses = ParseAddressList(v);
            if (!addresses) {
                Refuse(Invalid(o, v,
                               "expected addresses and ranges from 0 to 249 separated by commas, "
                               "each once (1-247, 7,9,200, 1-10,200)"));
            }
            inv.scan.addresses = *addresses;
        });
        flag(scan, "--first", inv.scan.first);
        flag(scan, "--sweep", inv.scan.sweep);
        flag(scan, "--stats", inv.scan.stats);
    }

    // What needs the whole command line.
    void finish() {
        // Help and version come before the checks below, so "write-sn --help" works without a
        // file. Values were checked during the parsing, so a bad one is refused even beside
        // --help.
        if (inv.help || inv.version) return;
        if (inv.command == Command::None) Refuse("no command given");
        // --timeout may stand before the command, so only now is it known which range applies.
        if (timeoutText_) {
            // --timeout is how long a reply is waited for; the scan waits for each reply as
            // long as it takes on the line at its rate and --timeout more (0 on a
            // pseudo-terminal).
            if (inv.command == Command::Scan) {
                inv.scan.marginMs = Whole("--timeout", *timeoutText_, 0, 60000);
            } else {
                inv.timeoutMs = Whole("--timeout", *timeoutText_, 1, 3600000);
            }
        }
        // CLI11 is not told that the positional is required, which leaves the wording to this
        // message.
        if (inv.command == Command::SetAddress && !positionalGiven_) {
            Refuse("set-address needs the new address: set-address NEW [--from OLD]");
        }
        if (inv.command == Command::Identify && !positionalGiven_) {
            Refuse("identify needs the position: identify POSITION");
        }
        if (inv.command == Command::WriteSn && !inv.input) {
            Refuse("write-sn needs the serial-number file: write-sn -i FILE");
        }
        // Equal bounds pass: --from 5 --to 5 is a single position.
        if (inv.command == Command::WriteSn && inv.to && *inv.to < inv.from) {
            Refuse("invalid value '" + std::to_string(*inv.to) + "' for --to: below --from " +
                   std::to_string(inv.from));
        }
        if (inv.addresses.size() > 1 && inv.command != Command::Poll) {
            Refuse("several addresses go only with poll: " + inv.commandName +
                   " asks one module (-a A)");
        }
        if (inv.poll.bus && inv.addresses.size() > 1) {
            Refuse("poll takes either --bus or several addresses, not both");
        }
        // These are the conditions of WantsBus, which sends a poll through the line scheduler. A
        // condition added there belongs here too.
        if (inv.poll.reconnect && (inv.poll.bus || inv.addresses.size() > 1 || inv.poll.json ||
                                   inv.poll.alarms || inv.poll.sensors)) {
            Refuse(
                "--reconnect polls one module: it does not go with --bus, several addresses, "
                "--sensors, --alarms or --json");
        }
        // The value is tested, not whether the option was given, so --repeat 1 passes beside
        // --forever.
        if (inv.poll.forever && inv.poll.repeat != 1) {
            Refuse("poll takes either --repeat or --forever, not both");
        }
        if (inv.simulate && inv.port) {
            Refuse(
                "--simulate and --port cannot be given together: --simulate answers from a "
                "module inside the tool and opens no port");
        }
        // Refuses what begins like a COM name without being one, such as COM0. COM7 is a valid
        // name, and /dev/ttyS0 does not begin with COM, so both pass.
        if (inv.port && !IsCommPortName(*inv.port) && inv.port->rfind("COM", 0) == 0 &&
            inv.port->find('/') == std::string::npos) {
            Refuse("invalid value '" + *inv.port +
                   "' for --port: expected COM1 to COM32767 or a device path");
        }
    }

    CLI::App app_{"", "tq4710k-cli"};
    // Filled by command(); the keys point to subcommands that app_ owns.
    std::map<CLI::App*, Command> commands_;
    // The last --timeout as typed, empty when the option was not given.
    std::optional<std::string> timeoutText_;
    bool positionalGiven_ = false;
};

}  // namespace

// The same four commands that records --operation accepts as a filter.
bool KeepsRecord(Command c) {
    return c == Command::Identify || c == Command::ReadSn || c == Command::WriteSn ||
           c == Command::SetAddress;
}

// Builds a parser only to read the names registered in it, so the result follows the options
// without a second list to maintain.
std::map<std::string, std::set<std::string>> KnownOptions() {
    return Parser().known();
}

// error is written only on a refusal. CLI11's parse errors have become a Refusal inside run();
// other exceptions pass through to the caller.
std::optional<Invocation> ParseCommandLine(const std::vector<std::string>& args,
                                           std::string& error) {
    try {
        return Parser().run(args);
    } catch (const Refusal& r) {
        error = r.message;
        return std::nullopt;
    }
}

std::string UsageHint() {
    return "Try 'tq4710k-cli --help' for more information.";
}

std::string UsageText(const std::string& configDir) {
    return ManualText(kManual, configDir);
}

}  // namespace tq::cli
