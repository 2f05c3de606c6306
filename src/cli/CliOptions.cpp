#include "cli/CliOptions.h"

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

struct Parser {
    Invocation inv;
    std::string error;

    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    bool whole(const std::string& opt, const std::string& value, long lo, long hi, int& out) {
        auto v = ParseWhole(value, lo, hi);
        if (!v)
            return fail("invalid value '" + value + "' for " + opt + ": expected " +
                        Expected(lo, hi));
        out = static_cast<int>(*v);
        return true;
    }
    bool whole(const std::string& opt, const std::string& value, long lo, long hi,
               std::optional<int>& out) {
        int v = 0;
        if (!whole(opt, value, lo, hi, v)) return false;
        out = v;
        return true;
    }

    // One option; value is set when the option takes one.
    using Handler = std::function<bool(const std::string& opt, const std::string& value)>;
    struct Option {
        bool hasValue;
        Handler handle;
    };

    std::map<std::string, Option> globalOptions() {
        std::map<std::string, Option> m;
        auto port = [this](const std::string& opt, const std::string& v) {
            if (v.empty())
                return fail("invalid value '' for " + opt + ": expected COMn or a device path");
            if (std::string why; IsTcpDevice(v) && !ParseTcpAddress(v, &why))
                return fail("invalid value '" + v + "' for " + opt + ": " + why);
            inv.port = v;
            return true;
        };
        m["--port"] = m["-p"] = {true, port};
        auto baud = [this](const std::string& opt, const std::string& v) {
            return whole(opt, v, 1, 4000000, inv.baud);
        };
        m["--baud"] = m["-b"] = {true, baud};
        auto address = [this](const std::string& opt, const std::string& v) {
            return whole(opt, v, 0, 255, inv.address);
        };
        m["--address"] = m["-a"] = {true, address};
        m["--timeout"] = {true, [this](const std::string& opt, const std::string& v) {
                              inv.timeoutGiven = true;
                              return whole(opt, v, 1, 3600000, inv.timeoutMs);
                          }};
        m["--retries"] = {true, [this](const std::string& opt, const std::string& v) {
                              return whole(opt, v, 0, 1000, inv.retries);
                          }};
        m["--gap"] = {true, [this](const std::string& opt, const std::string& v) {
                          return whole(opt, v, 0, 10000000, inv.gapMicros);
                      }};
        m["--simulate"] = {false, [this](const std::string&, const std::string&) {
                               inv.simulate = true;
                               return true;
                           }};
        m["--config-dir"] = {
            true, [this](const std::string& opt, const std::string& v) {
                if (v.empty()) return fail("invalid value '' for " + opt + ": expected a folder");
                inv.configDir = v;
                return true;
            }};
        m["--map"] = {
            true, [this](const std::string& opt, const std::string& v) {
                PortMap check;
                std::string why;
                if (!check.add(v, &why)) {
                    return fail("invalid value '" + v + "' for " + opt + ": expected N=DEVICE");
                }
                inv.maps.push_back(v);
                return true;
            }};
        // A text option that must not be empty.
        auto text = [this](std::optional<std::string>& out, const char* what) {
            return [this, &out, what](const std::string& opt, const std::string& v) {
                if (v.empty()) return fail("invalid value '' for " + opt + ": expected " + what);
                out = v;
                return true;
            };
        };
        m["--records"] = {true, text(inv.records, "a file or a postgresql:// URI")};
        // A name or label of the records: a control character in it (the CR of a line read
        // from a file with CR LF ends) shows in no listing, and no search for it finds it.
        auto label = [this](std::optional<std::string>& out, const char* what) {
            return [this, &out, what](const std::string& opt, const std::string& v) {
                if (v.empty()) return fail("invalid value '' for " + opt + ": expected " + what);
                for (const char c : v) {
                    const auto b = static_cast<unsigned char>(c);
                    if (b >= 0x20 && b != 0x7F) continue;
                    std::string shown = v;
                    for (char& s : shown) {
                        const auto u = static_cast<unsigned char>(s);
                        if (u < 0x20 || u == 0x7F) s = '?';
                    }
                    return fail("invalid value '" + shown + "' for " + opt +
                                ": it holds a control character (byte " + HexDigits(b) + ")");
                }
                out = v;
                return true;
            };
        };
        m["--bench"] = {true, label(inv.bench, "a name")};
        m["--operator"] = {true, label(inv.operatorName, "a name")};
        m["--unit"] = {true, label(inv.unit, "a label")};
        auto verbose = [this](const std::string&, const std::string&) {
            inv.verbose = true;
            return true;
        };
        m["--verbose"] = m["-v"] = {false, verbose};
        m["--journal"] = {
            true, [this](const std::string& opt, const std::string& v) {
                if (v.empty())
                    return fail("invalid value '' for " + opt + ": expected a file name");
                inv.journalFile = v;
                return true;
            }};
        auto help = [this](const std::string&, const std::string&) {
            inv.help = true;
            return true;
        };
        m["--help"] = m["-h"] = {false, help};
        m["--version"] = {false, [this](const std::string&, const std::string&) {
                              inv.version = true;
                              return true;
                          }};
        return m;
    }

    std::map<std::string, Option> commandOptions() {
        std::map<std::string, Option> m;
        auto verify = [this](const std::string&, const std::string&) {
            inv.verify = true;
            return true;
        };
        auto format = [this](RecordsFormat f) {
            return [this, f](const std::string& o, const std::string&) {
                if (inv.list.format != RecordsFormat::Table && inv.list.format != f) {
                    return fail("records takes either --csv or --json, not both (" + o + ")");
                }
                inv.list.format = f;
                return true;
            };
        };
        switch (inv.command) {
            case Command::Poll:
                m["--function"] = {true, [this](const std::string& o, const std::string& v) {
                                       return whole(o, v, 0, 255, inv.poll.function);
                                   }};
                m["--start"] = {true, [this](const std::string& o, const std::string& v) {
                                    return whole(o, v, 0, 255, inv.poll.start);
                                }};
                m["--count"] = {true, [this](const std::string& o, const std::string& v) {
                                    return whole(o, v, -kAnyMax, kAnyMax, inv.poll.count);
                                }};
                m["--repeat"] = {true, [this](const std::string& o, const std::string& v) {
                                     return whole(o, v, 1, kAnyMax, inv.poll.repeat);
                                 }};
                m["--forever"] = {false, [this](const std::string&, const std::string&) {
                                      inv.poll.forever = true;
                                      return true;
                                  }};
                m["--interval"] = {true, [this](const std::string& o, const std::string& v) {
                                       return whole(o, v, 0, 86400000, inv.poll.intervalMs);
                                   }};
                m["--csv"] = {
                    true, [this](const std::string& o, const std::string& v) {
                        if (v.empty())
                            return fail("invalid value '' for " + o + ": expected a file name");
                        inv.poll.csv = v;
                        return true;
                    }};
                m["--roll-size"] = {
                    true, [this](const std::string& o, const std::string& v) {
                        // The window's notation; no size (0) is leaving the option out.
                        const auto bytes = ParseRollSize(v);
                        if (!bytes || *bytes == 0) {
                            return fail("invalid value '" + v + "' for " + o +
                                        ": expected a size of at least 1k (bytes, or with k or M)");
                        }
                        inv.poll.rollBytes = *bytes;
                        return true;
                    }};
                m["--stats"] = {false, [this](const std::string&, const std::string&) {
                                    inv.poll.stats = true;
                                    return true;
                                }};
                m["--reconnect"] = {false, [this](const std::string&, const std::string&) {
                                        inv.poll.reconnect = true;
                                        return true;
                                    }};
                break;
            case Command::SetAddress:
                m["--from"] = {true, [this](const std::string& o, const std::string& v) {
                                   return whole(o, v, 0, 255, inv.oldAddress);
                               }};
                m["--verify"] = {false, verify};
                break;
            case Command::ReadSn:
                m["--from"] = {true, [this](const std::string& o, const std::string& v) {
                                   return whole(o, v, -kAnyMax, kAnyMax, inv.from);
                               }};
                m["--count"] = {true, [this](const std::string& o, const std::string& v) {
                                    return whole(o, v, -kAnyMax, kAnyMax, inv.count);
                                }};
                m["--output"] = m["-o"] = {
                    true, [this](const std::string& o, const std::string& v) {
                        if (v.empty())
                            return fail("invalid value '' for " + o + ": expected a file name");
                        inv.output = v;
                        return true;
                    }};
                break;
            case Command::WriteSn:
                m["--input"] = m["-i"] = {
                    true, [this](const std::string& o, const std::string& v) {
                        if (v.empty())
                            return fail("invalid value '' for " + o + ": expected a file name");
                        inv.input = v;
                        return true;
                    }};
                m["--from"] = {true, [this](const std::string& o, const std::string& v) {
                                   return whole(o, v, 1, kAnyMax, inv.from);
                               }};
                m["--to"] = {true, [this](const std::string& o, const std::string& v) {
                                 return whole(o, v, 1, kAnyMax, inv.to);
                             }};
                m["--verify"] = {false, verify};
                break;
            case Command::Records:
                m["--since"] = {true, [this](const std::string& o, const std::string& v) {
                                    inv.list.sinceUtc = records::ParseTime(v);
                                    if (inv.list.sinceUtc) return true;
                                    return fail("invalid value '" + v + "' for " + o +
                                                ": expected a time such as 2026-12-31, "
                                                "2026-12-31T08:00 or 2026-12-31T08:00+08:00");
                                }};
                m["--operation"] = {
                    true, [this](const std::string& o, const std::string& v) {
                        if (!records::ParseOperation(v)) {
                            return fail("invalid value '" + v + "' for " + o +
                                        ": expected identify, read-sn, write-sn or set-address");
                        }
                        inv.list.operation = v;
                        return true;
                    }};
                m["--csv"] = {false, format(RecordsFormat::Csv)};
                m["--json"] = {false, format(RecordsFormat::Json)};
                break;
            case Command::Scan: {
                auto flag = [this](bool& b) {
                    return [&b](const std::string&, const std::string&) {
                        b = true;
                        return true;
                    };
                };
                m["--bauds"] = {true, [this](const std::string& o, const std::string& v) {
                                    const auto rates = ParseRateList(v);
                                    if (!rates) {
                                        return fail("invalid value '" + v + "' for " + o +
                                                    ": expected rates separated by commas, "
                                                    "each once (9600,19200,38400)");
                                    }
                                    inv.scan.bauds = *rates;
                                    return true;
                                }};
                m["--addresses"] = {
                    true, [this](const std::string& o, const std::string& v) {
                        const auto addresses = ParseAddressList(v);
                        if (!addresses) {
                            return fail("invalid value '" + v + "' for " + o +
                                        ": expected addresses and ranges from 0 to 249 separated "
                                        "by commas, each once (1-247, 7,9,200, 1-10,200)");
                        }
                        inv.scan.addresses = *addresses;
                        return true;
                    }};
                m["--timeout"] = {true, [this](const std::string& o, const std::string& v) {
                                      return whole(o, v, 0, 60000, inv.scan.marginMs);
                                  }};
                m["--first"] = {false, flag(inv.scan.first)};
                m["--sweep"] = {false, flag(inv.scan.sweep)};
                m["--stats"] = {false, flag(inv.scan.stats)};
                break;
            }
            default:
                break;
        }
        return m;
    }

    bool command(const std::string& name) {
        static const std::map<std::string, Command> commands = {
            {"poll", Command::Poll},
            {"read-address", Command::ReadAddress},
            {"set-address", Command::SetAddress},
            {"identify", Command::Identify},
            {"search", Command::Search},
            {"read-sn", Command::ReadSn},
            {"write-sn", Command::WriteSn},
            {"records", Command::Records},
            {"ports", Command::Ports},
            {"scan", Command::Scan},
        };
        auto it = commands.find(name);
        if (it == commands.end()) return fail("unknown command '" + name + "'");
        inv.command = it->second;
        inv.commandName = name;
        return true;
    }

    bool positional(const std::string& arg, int& index) {
        if (inv.command == Command::None) return command(arg);
        const int i = index++;
        if (inv.command == Command::SetAddress && i == 0) {
            inv.newAddressText = arg;
            return whole("set-address NEW", arg, -kAnyMax, kAnyMax, inv.newAddress);
        }
        if (inv.command == Command::Identify && i == 0) {
            inv.positionText = arg;
            return whole("identify POSITION", arg, -kAnyMax, kAnyMax, inv.position);
        }
        return fail("unexpected argument '" + arg + "' for " + inv.commandName);
    }

    bool run(const std::vector<std::string>& args) {
        const auto global = globalOptions();
        int positionals = 0;
        bool onlyPositional = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (onlyPositional || a.size() < 2 || a[0] != '-') {
                if (!positional(a, positionals)) return false;
                continue;
            }
            if (a == "--") {
                onlyPositional = true;
                continue;
            }
            std::string name = a;
            std::optional<std::string> inlineValue;
            if (a.rfind("--", 0) == 0) {
                const auto eq = a.find('=');
                if (eq != std::string::npos) {
                    name = a.substr(0, eq);
                    inlineValue = a.substr(eq + 1);
                }
            } else if (a.size() > 2) {
                name = a.substr(0, 2);
                inlineValue = a.substr(2);
            }
            const auto local = commandOptions();
            const Option* opt = nullptr;
            if (auto it = global.find(name); it != global.end()) opt = &it->second;
            if (auto it = local.find(name); it != local.end()) opt = &it->second;
            if (!opt) {
                if (inv.command == Command::None) return fail("unknown option '" + name + "'");
                return fail("unknown option '" + name + "' for " + inv.commandName);
            }
            std::string value;
            if (opt->hasValue) {
                if (inlineValue) {
                    value = *inlineValue;
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    return fail("option " + name + " needs a value");
                }
            } else if (inlineValue) {
                return fail("option " + name + " takes no value (given '" + *inlineValue + "')");
            }
            if (!opt->handle(name, value)) return false;
        }
        if (inv.help || inv.version) return true;
        if (inv.command == Command::None) return fail("no command given");
        if (inv.command == Command::SetAddress && positionals < 1) {
            return fail("set-address needs the new address: set-address NEW [--from OLD]");
        }
        if (inv.command == Command::Identify && positionals < 1) {
            return fail("identify needs the position: identify POSITION");
        }
        if (inv.command == Command::WriteSn && !inv.input) {
            return fail("write-sn needs the serial-number file: write-sn -i FILE");
        }
        if (inv.command == Command::WriteSn && inv.to && *inv.to < inv.from) {
            return fail("invalid value '" + std::to_string(*inv.to) + "' for --to: below --from " +
                        std::to_string(inv.from));
        }
        if (inv.poll.forever && inv.poll.repeat != 1) {
            return fail("poll takes either --repeat or --forever, not both");
        }
        if (inv.simulate && inv.port) {
            return fail(
                "--simulate and --port cannot be given together: --simulate answers "
                "from a module inside the tool and opens no port");
        }
        if (inv.port && !IsCommPortName(*inv.port) && inv.port->rfind("COM", 0) == 0 &&
            inv.port->find('/') == std::string::npos) {
            return fail("invalid value '" + *inv.port +
                        "' for --port: expected COM1 to COM32767 or a device path");
        }
        return true;
    }
};

}  // namespace

bool KeepsRecord(Command c) {
    return c == Command::Identify || c == Command::ReadSn || c == Command::WriteSn ||
           c == Command::SetAddress;
}

std::optional<Invocation> ParseCommandLine(const std::vector<std::string>& args,
                                           std::string& error) {
    Parser p;
    if (!p.run(args)) {
        error = p.error;
        return std::nullopt;
    }
    return p.inv;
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
