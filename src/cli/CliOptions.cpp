#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <map>

#include "link/ByteSize.h"
#include "link/HexText.h"
#include "link/PortSettings.h"
#include "link/TcpAddress.h"
#include "records/Record.h"
#include "scan/ModuleScan.h"

namespace tq::cli {
namespace {

constexpr long kAnyMax = 999'999'999;

// A whole number in decimal digits, optionally signed when lo < 0.
std::optional<long> ParseWhole(const std::string& text, long lo, long hi) {
    std::size_t i = 0;
    bool negative = false;
    if (lo < 0 && i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size() || text.size() - i > 9) return std::nullopt;
    long v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

std::string Expected(long lo, long hi) {
    if (lo == -kAnyMax && hi == kAnyMax) return "a whole number";
    if (hi == kAnyMax) return "a whole number from " + std::to_string(lo);
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

bool IsCommPortName(const std::string& text) {
    if (text.size() < 4) return false;
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(text[0]) != 'C' || up(text[1]) != 'O' || up(text[2]) != 'M') return false;
    return ParseWhole(text.substr(3), 1, 32767).has_value();
}

// A command line refused: the message names the option and the value.
struct Refusal {
    std::string message;
};

[[noreturn]] void Refuse(std::string message) {
    throw Refusal{std::move(message)};
}

std::string Invalid(const std::string& opt, const std::string& value, const std::string& why) {
    return "invalid value '" + value + "' for " + opt + ": " + why;
}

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
// file with CR LF ends) shows in no listing, and no search for it finds it.
std::string Label(const std::string& opt, const std::string& value, const char* what) {
    NonEmpty(opt, value, what);
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) continue;
        std::string shown = value;
        for (char& s : shown) {
            const auto u = static_cast<unsigned char>(s);
            if (u < 0x20 || u == 0x7F) s = '?';
        }
        Refuse(Invalid(opt, shown, "it holds a control character (byte " + HexDigits(b) + ")"));
    }
    return value;
}

// The option's name as the messages give it: its long name ("--port" for -p, --port).
std::string LongName(const std::string& names) {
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
            if (args[i].size() > 3 && args[i].rfind("--", 0) == 0 && args[i].back() == '=' &&
                args[i].find('=') == args[i].size() - 1) {
                args[i].pop_back();
                args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string());
                ++i;
            }
        }
        const std::vector<std::string> given = args;
        std::reverse(args.begin(), args.end());
        try {
            app_.parse(args);
        } catch (const CLI::ParseError& e) {
            Refuse(Translated(e, given));
        }
        for (const auto& [sub, command] : commands_) {
            if (sub->parsed()) {
                inv.command = command;
                inv.commandName = sub->get_name();
            }
        }
        for (const auto& extra : app_.remaining(true)) {
            if (extra == "--") continue;
            if (extra.size() > 1 && extra[0] == '-') {
                const std::string name =
                    extra[1] == '-' ? extra.substr(0, extra.find('=')) : extra.substr(0, 2);
                if (inv.command == Command::None) Refuse("unknown option '" + name + "'");
                Refuse("unknown option '" + name + "' for " + inv.commandName);
            }
            if (inv.command == Command::None) Refuse("unknown command '" + extra + "'");
            Refuse("unexpected argument '" + extra + "' for " + inv.commandName);
        }
        finish();
        return inv;
    }

    Invocation inv;

  private:
    // CLI11's own refusals in the tool's words.
    static std::string Translated(const CLI::ParseError& e, const std::vector<std::string>& given) {
        const std::string what = e.what();
        // "NAME was given a disallowed flag override": --flag=VALUE.
        if (const auto at = what.find(" was given a disallowed flag override");
            at != std::string::npos) {
            const std::string name = "--" + what.substr(0, at);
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
        const std::string opt = LongName(names);
        on->add_option_function<std::string>(
              names, [opt, set = std::move(set)](const std::string& v) { set(opt, v); })
            ->trigger_on_parse()
            ->allow_extra_args(false);
    }
    void whole(CLI::App* on, const std::string& names, long lo, long hi, int& out) {
        valued(on, names, [lo, hi, &out](const std::string& o, const std::string& v) {
            out = Whole(o, v, lo, hi);
        });
    }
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
            if (std::string why; IsTcpDevice(v) && !ParseTcpAddress(v, &why)) {
                Refuse(Invalid(o, v, why));
            }
            inv.port = v;
        });
        whole(g, "-b,--baud", 1, 4000000, inv.baud);
        whole(g, "-a,--address", 0, 255, inv.address);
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
        whole(poll, "--count", -kAnyMax, kAnyMax, inv.poll.count);
        whole(poll, "--repeat", 1, kAnyMax, inv.poll.repeat);
        flag(poll, "--forever", inv.poll.forever);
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

        command("read-address", Command::ReadAddress);

        CLI::App* setAddress = command("set-address", Command::SetAddress);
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
            if (!records::ParseOperation(v)) {
                Refuse(Invalid(o, v, "expected identify, read-sn, write-sn or set-address"));
            }
            inv.list.operation = v;
        });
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
        if (inv.help || inv.version) return;
        if (inv.command == Command::None) Refuse("no command given");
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
        if (inv.command == Command::SetAddress && !positionalGiven_) {
            Refuse("set-address needs the new address: set-address NEW [--from OLD]");
        }
        if (inv.command == Command::Identify && !positionalGiven_) {
            Refuse("identify needs the position: identify POSITION");
        }
        if (inv.command == Command::WriteSn && !inv.input) {
            Refuse("write-sn needs the serial-number file: write-sn -i FILE");
        }
        if (inv.command == Command::WriteSn && inv.to && *inv.to < inv.from) {
            Refuse("invalid value '" + std::to_string(*inv.to) + "' for --to: below --from " +
                   std::to_string(inv.from));
        }
        if (inv.poll.forever && inv.poll.repeat != 1) {
            Refuse("poll takes either --repeat or --forever, not both");
        }
        if (inv.simulate && inv.port) {
            Refuse(
                "--simulate and --port cannot be given together: --simulate answers from a "
                "module inside the tool and opens no port");
        }
        if (inv.port && !IsCommPortName(*inv.port) && inv.port->rfind("COM", 0) == 0 &&
            inv.port->find('/') == std::string::npos) {
            Refuse("invalid value '" + *inv.port +
                   "' for --port: expected COM1 to COM32767 or a device path");
        }
    }

    CLI::App app_{"", "tq4710k-cli"};
    std::map<CLI::App*, Command> commands_;
    std::optional<std::string> timeoutText_;
    bool positionalGiven_ = false;
};

}  // namespace

bool KeepsRecord(Command c) {
    return c == Command::Identify || c == Command::ReadSn || c == Command::WriteSn ||
           c == Command::SetAddress;
}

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
    std::string text = R"(NAME
    tq4710k-cli - drive a TQ4710K temperature acquisition module from scripts

SYNOPSIS
    tq4710k-cli [options] COMMAND [args]

DESCRIPTION
    tq4710k-cli speaks Modbus RTU to one TQ4710K module on a serial line, as the
    window tq4710k does: the same frames, the same CRC, the same decoding and the
    same result texts. Each command sends its request, waits at most --timeout
    for the reply, resends it up to --retries times, and prints its results on
    stdout, one line per result.

    A reply counts only when it answers the request sent: a good CRC, the
    address asked (for set-address the new one), the function code, the byte
    count, and the position where the reply carries one (read-sn, write-sn).
    An adapter's local echo of the request is skipped. Any other frame is
    discarded and counted (--stats, and shown with -v), and the wait goes on
    until the time-out. A Modbus exception from the address asked, to the
    function sent (the function code with bit 7 set, one exception code), is
    the module's answer: it refused the request. The command fails at once
    (exit 1) naming the code (01 illegal function, 02 illegal data address,
    03 illegal data value, 04 slave device failure, others by number), and
    the request is not sent again. Before a request follows one that was not
    answered at once, the line must have been quiet for as long as the late
    replies took, so that no late reply is taken for the next request's; a
    run that ends on a request left unanswered lets the port go once the
    line has been quiet for the time-out, so that the next run does not take
    it either.

OPTIONS
    -p, --port PORT
        COMn (mapped to a device as the window maps it: ports.map, --map and
        TQ4710K_MAP apply; on Linux COMn is /dev/ttyS(n-1) unless mapped), a
        device path, or tcp://HOST:PORT for a serial device server in raw TCP
        mode (the same RTU frames over the TCP stream; the line settings are
        then the server's). Default: the port stored in comm.set.
    -b, --baud RATE
        Baud rate. Default: the rate stored in comm.set, else 19200. The line
        is always no parity, 8 data bits, 1 stop bit.
    -a, --address A
        Device address of the module, 0 to 255. Default 1.
    --timeout MS
        How long to wait for each reply, in milliseconds. Default 1000.
    --retries N
        How often to resend a request whose reply did not come in time or came
        damaged (bad CRC). Default 0.
    --gap US
        Silence kept on the line after the last byte received before a request
        is sent, in microseconds. Default: 3.5 characters at the baud rate (1750
        above 19200 baud), which Modbus RTU needs between frames; 0 sends at
        once (links without a real line, such as a pseudo-terminal).
    --simulate
        Run against a simulated module served on a pseudo-terminal inside this
        program instead of a port (address 1, 24 sensors; for scan it answers
        only at --baud, default 19200). Not with --port.
    --config-dir DIR
        Folder where comm.set is read. Default: the configuration folder
        (see FILES).
    --map N=DEVICE
        Use DEVICE (a device path or tcp://HOST:PORT) for COMn. May be given
        more than once; wins over TQ4710K_MAP and ports.map.
    --records FILE|URI
        Where identify, read-sn, write-sn and set-address keep their production
        record: an SQLite file, or a PostgreSQL database given as
        postgresql://USER@HOST/DB (every bench of a plant writing into one).
        Default: TQ4710K_RECORDS when set, else records.db in the
        configuration folder (see FILES). When the store cannot be written,
        nothing is sent to the module and the tool exits with status 4.
    --bench NAME
        The bench the records name. Default: the host name.
    --operator NAME
        The operator the records name. Default: the login name.
    --unit LABEL
        The label of the unit being programmed (for example the product's
        serial number from its barcode), kept in the record.
    -v, --verbose
        The traffic journal on stderr: one line per frame sent, per reply
        received (its pieces together), per batch of bytes thrown away unread
        and per event of the port (see JOURNAL).
    --journal FILE
        Appends the same lines to FILE (created when missing), the lines of
        each exchange in one write once it has ended.
    -h, --help
        This text.
    --version
        The version.

COMMANDS
    poll [--function F] [--start S] [--count N] [--repeat K | --forever]
         [--interval MS] [--csv FILE [--roll-size SIZE]] [--stats]
         [--reconnect]
        Register query (function F, default 3; start register S, default 0;
        N registers, 1 to 24, default 1), K times (default 1) or until
        interrupted, one request every MS milliseconds (default 1000; 0 sends
        the next request as soon as the reply is decoded). One line per reply:
        the refreshed temperature boxes in box order as N:VALUE separated by
        single spaces, N the sensor number and VALUE the box's text, ERR for
        the error value 0xFFFF:
            1:25.00 2:ERR 3:1.00 4:-1.00
        --csv FILE records the temperatures: one row per reply, after a header
        row (see RECORDING). --roll-size SIZE (bytes, or with k or M) starts a
        further file of the day before one would grow beyond SIZE. --stats
        prints as the last line
            polls=N replies=M errors=E timeouts=T mismatched=X exceptions=Y
            rtt_us min=A p50=B p99=C max=D
        (one line) polls counts the requests sent (retries included), errors
        the replies with a bad CRC, timeouts the requests left unanswered,
        mismatched the frames discarded as not answering the request,
        exceptions the requests the module refused with a Modbus exception;
        rtt_us is the round trip from the first byte written to the reply
        decoded, in microseconds (min and max exact, p50 and p99 exact below
        512 us and within 0.4 % above: the statistics take the same space
        however long polling runs). A failed poll is reported on stderr and
        polling goes on; the exit status is then 1.
        When the device vanishes (exit 3 otherwise), --reconnect waits for the
        same device to come back (its /dev/serial/by-id name when it has one,
        in any USB socket; a TCP device server accepting again), opens it with
        the same settings and polls on; the poll that found it gone is made
        again. --stats then ends with outages=O outage_ms=MS: how often it went
        and for how long in all.
    read-address
        Asks the module (at the address 250 that every module answers) for its
        device address; prints it in decimal.
    set-address NEW [--from OLD] [--verify]
        Changes the device address from OLD (default: --address) to NEW
        (0 to 249); prints the address that the module's echo carries.
        --verify then polls the module once at NEW (one register); the
        command succeeds only when it answers there. When NEW equals OLD the
        module's echo is the request byte for byte, as an adapter's local
        echo is: one copy coming back confirms nothing (exit 1); check with
        read-address.
    identify POSITION
        Identifies the one sensor attached to the module into POSITION (1 to
        24); prints the identification line as the window appends it.
    search
        Asks the module how many sensors it finds; prints the count.
    scan [--bauds LIST] [--addresses LIST] [--timeout MS] [--first] [--sweep]
         [--stats]
        Finds modules whose rate or address nobody wrote down. At each rate
        of --bauds (default 9600,19200,38400) it sends the read-address
        request to the address 250 that every module answers. One module
        alone answers it cleanly; where the replies of several modules
        collide (on stderr: "damaged reply at rate R"), one register is
        queried at each address of --addresses (default 1-247; addresses
        and ranges, e.g. 1-10,200). Every module that answered is asked for
        the number of sensors it finds (the search request) and its first
        temperature, and is listed on a line of its own: rate, address, how
        it was found (broadcast or query), sensors= and t1= ("?" where the
        module did not answer, ERR for the error value):
            19200 7 query sensors=24 t1=22.31
        A damaged reply is never listed as a module. Each reply is waited
        for no longer than the request and the reply take on the line at
        that rate, four characters of the module's turnaround and --timeout
        MS more (default 20: the latency of USB adapters; 0 for a
        pseudo-terminal); 3.5 characters of silence go before each request
        (--gap). --first stops at the first module. --sweep queries every
        address at every rate whatever the broadcast found (devices that do
        not answer it). --stats prints as the last line
            requests=N replies=M timeouts=T mismatched=X exceptions=Y wire_us=W waited_us=V elapsed_us=E
        A device that answers with a Modbus exception is there: it is
        listed, with "?" for what it refused (exceptions counts those
        answers, each ending its wait at once). wire_us is the time the frames and replies and the silences before
        the requests take on the line, waited_us the time waited after
        unanswered requests had gone out. On a terminal a progress bar on
        stdout shows the rate, the address and the modules found. Through a
        serial device server (tcp://) the line keeps the server's rate: the
        scan makes one pass, listed at the rate set here. The port's rate is
        not changed in comm.set. Exit status 0 when a module
        answered, 1 when none did.
    read-sn [--from P] [--count N] [-o FILE]
        Reads the serial numbers of positions P (default 1) to P+N-1 (default:
        up to 24); prints one line per position as the window lists it:
            01:   28 FF 4B 1D 00 00 80 7A
        -o FILE writes the serial-number file of the window's save (count
        record, then one quoted record per position up to the last one read)
        once every position has been read; the window imports it. A link is
        followed (the file it leads to is replaced); a device or a pipe
        (-o /dev/stdout) is written into.
    write-sn -i FILE [--from P] [--to Q] [--verify]
        Imports FILE as the window's import does and writes its records P
        (default 1) to Q (default: the file's count; at most 24, the module's
        last position) into the positions of the same number, each confirmed
        by the module before the next is sent; prints the window's success
        line per confirmed position. The file and the positions are checked
        before anything is sent; the file of read-sn --from P (its records
        before P empty) is written with --from P. --verify then reads back
        every position written and compares it with the file; the command
        succeeds only when all of them read back as written, and names each
        position that does not.
    records [--unit LABEL] [--since TIME] [--operation OP] [--csv | --json]
        Lists the production records of the store (--records), oldest first:
        when, where (bench, operator, port, device, rate, address), which
        unit, which operation (identify, read-sn, write-sn, set-address) with
        which file (name and SHA-256) and result (done, failed, interrupted),
        and for each position its serial number and outcome (confirmed,
        not-confirmed, no-reply, read, read-back-equal, read-back-different).
        --unit LABEL shows the records of one unit: which sensors went into
        it. --since TIME those begun at or after TIME (2026-12-31,
        2026-12-31T08:00, 2026-12-31T08:00:00+08:00; UTC unless an offset is
        given). --operation OP those of one operation. As a table; --csv one
        row per position with every field of its record; --json an array of
        records, each with its positions.

    Every identify, read-sn, write-sn and set-address that sends a frame
    leaves one record: begun before the first frame (an interrupted run
    leaves it "interrupted", with the positions done so far), completed at
    the end.

    ports
        Lists the serial devices of this machine, one a line, in tab-separated
        columns: the ports that stand for it (COM5, or COM1,COM5; - for none),
        the device, its description, manufacturer, USB vendor:product ids,
        serial number, the stable name under /dev/serial/by-id, and its state
        (free, in-use by another program, no-access for this user). Then the
        assignments (ports.map, TQ4710K_MAP, --map) whose device is absent or
        a TCP address (state absent or tcp). Opens no port.

    read-sn and write-sn send the next request as soon as the previous reply
    is decoded. On a terminal, read-sn and write-sn show their progress on
    stderr (12/24) and poll --forever a live status line.

RECORDING
    poll --csv FILE writes the rows into FILE with the local date before its
    extension (t.csv: t-2026-12-31.csv), a new file each day, continuing a
    file of the day that is already there; with --roll-size the further
    files of a day are t-2026-12-31_2.csv and so on.
        utc,local,poll,sensor1,sensor2,...,sensor24
        2026-12-31T10:03:58.123Z,2026-12-31T18:03:58.123+08:00,1,25.00,ERR,,...
    utc is the time in UTC with milliseconds, local the same moment in local
    time with its offset, poll the number of the request the reply answers
    (counted from 1), then one column per sensor: its box's text, ERR for the
    error value 0xFFFF, empty for a sensor the reply did not refresh. Each row
    is written whole: a program killed at any moment leaves every earlier row
    intact. While it records, FILE.lock is held: a second recording to FILE
    is refused. A failed write (a full disk) stops the recording with a
    message; polling goes on and the exit status is then 1.

JOURNAL
    One line per entry, nine fields separated by single spaces, the bytes last:
        UTC MONO KIND COMMAND LENGTH CRC RTT PARTS BYTES
        2026-12-31T10:03:58.123Z 5123456789 tx query 8 ok - - 01 03 00 00 00 01 84 0A
        2026-12-31T10:03:58.125Z 5123458667 rx query 7 ok 1878 - 01 03 02 09 C4 BF 87
    UTC is the wall-clock time in UTC, MONO the monotonic clock in
    microseconds (the same clock for every program of the machine: the
    simulator's log has the same lines from the module's side). KIND is tx,
    rx, echo (the request coming back first, as an adapter may echo it), drop
    (bytes thrown away unread) or the name of a port event (break, frame,
    overrun, rx-over, parity, gone). COMMAND is the pending
    command (query, identify, read-sn, address, search, write-sn, none).
    CRC is ok or bad for a whole frame, - otherwise; RTT the microseconds
    since the request, for received bytes; PARTS, for a reply that came in
    pieces, BYTES@OFFSET for each piece (OFFSET in microseconds after the
    first). "-" stands for a field that does not apply.

EXIT STATUS
    0   all done and confirmed
    1   the module did not answer (or only the echo of the request came
        back), refused the request (a Modbus exception), answered with a bad
        CRC, did not confirm a write, or
        (--verify) a position did not read back as written or the module
        did not answer at its new address; scan: no module answered; or,
        once the module was asked, an output could not be written (standard
        output, -o FILE, --csv, --journal: a full disk), the reason named
    2   bad usage or bad input (the message names the option and the value;
        input refused by the window's checks gets the window's message)
    3   the port cannot be opened (the message names the device and the
        reason)
    4   record store unavailable: the store named by --records (or
        TQ4710K_RECORDS, or the default records.db) cannot be written;
        nothing was sent to the module. A record that cannot be completed
        at the end also gives 4 when the command itself succeeded.
    130, 143
        poll --repeat K interrupted (SIGINT, SIGTERM) before its K-th
        poll: 128 + the signal, as a program ended by it; its statistics
        are printed. poll --forever ends with 0 when interrupted.

ENVIRONMENT
    TQ4710K_MAP
        N=DEVICE[,N=DEVICE...]: devices for COMn, as --map.
    TQ4710K_RECORDS
        The record store when --records is not given: a file or a
        postgresql:// URI.

FILES
    comm.set
        One line "port,rate" (for example 4,19200): the default port and
        rate. It lives in the configuration folder: --config-dir when given;
        else the program's folder when it holds comm.set or can be written
        (a portable copy; never a folder below /usr); else
        $XDG_CONFIG_HOME/tq4710k, or ~/.config/tq4710k when XDG_CONFIG_HOME
        is not set.@HERE@
    records.db
        The production records (SQLite), in the configuration folder unless
        --records or TQ4710K_RECORDS names another store.
    ports.map
        The port assignments of the window's "端口映射…", beside comm.set: one
        line N=DEVICE each, as --map takes it. A damaged line is skipped with
        a message.

EXAMPLES
    tq4710k-cli --simulate poll --count 24 --repeat 5
    tq4710k-cli -p /dev/ttyUSB0 read-sn -o bench.txt
    tq4710k-cli -p COM5 --map 5=/dev/ttyUSB1 --unit P-0042 write-sn -i bench.txt --verify
    tq4710k-cli records --unit P-0042
    tq4710k-cli -p /dev/ttyUSB1 poll --count 24 --interval 0 --repeat 100 --stats
)";
    const std::string here = configDir.empty() ? "" : " For this run:\n            " + configDir;
    text.replace(text.find("@HERE@"), 6, here);
    return text;
}

}  // namespace tq::cli
