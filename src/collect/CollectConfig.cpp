/*
 * Turns the text of an INI-like settings file into a checked CollectConfig, or into one error
 * message that names a line. Lines are read in order: comment cut, blanks trimmed, then a section
 * heading switches the section, or a KEY = VALUE pair is stored in the line or mqtt half of the
 * result. The first bad line ends the parse. Rules that span several keys, and defaults derived
 * from other keys, wait until the whole text is read, so keys may come in any order.
 */
#include "collect/CollectConfig.h"

#include <charconv>
#include <sstream>

#include "scan/ModuleScan.h"

namespace tq::collect {
namespace {

// The carriage return counts as a blank, so text with CRLF line ends parses like text with LF. A
// string of blanks alone gives an empty one.
std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The whole string must be the number: "12ms" stops before its end, an empty value and one too
// large for int set ec, and each gives nullopt, as does a number outside lo to hi.
std::optional<int> Whole(const std::string& v, int lo, int hi) {
    int n = 0;
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc{} || p != v.data() + v.size() || n < lo || n > hi) return std::nullopt;
    return n;
}

}  // namespace

// Replaces the MQTT separator, the wildcards and control characters by '_', so the name stays one
// topic level: "hall/2" becomes "hall_2". The test uses the unsigned value because bytes of 0x80
// and above may be negative as char; UTF-8 text passes unchanged.
std::string TopicLevel(const std::string& name) {
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out += (c == '/' || c == '+' || c == '#' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    return out;
}

// On failure the partly filled result is dropped and error is set. A key given twice keeps its
// last value, and a section may be opened again.
std::optional<CollectConfig> ParseCollectConfig(const std::string& text, std::string& error) {
    CollectConfig c;
    std::istringstream in(text);
    std::string raw, section;
    int number = 0;
    const auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        ++number;
        std::string line = raw;
        // A comment starts at '#' or ';' at the start of the line or after a blank; elsewhere
        // they belong to the value (a password "a#b").
        for (auto hash = line.find_first_of("#;"); hash != std::string::npos;
             hash = line.find_first_of("#;", hash + 1)) {
            // In "password = a#b #old" the first '#' follows 'a' and stays, the second follows a
            // blank and cuts the line. A value that itself starts with '#' survives only directly
            // after the '='.
            if (hash == 0 || line[hash - 1] == ' ' || line[hash - 1] == '\t') {
                line.resize(hash);
                break;
            }
        }
        line = Trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') return fail("a section is [line] or [mqtt]");
            section = Trim(line.substr(1, line.size() - 2));
            if (section != "line" && section != "mqtt") {
                return fail("unknown section [" + section + "]: a section is [line] or [mqtt]");
            }
            continue;
        }
        // Only the first '=' splits the line, so a value may contain more of them.
        const auto eq = line.find('=');
        if (eq == std::string::npos) return fail("expected KEY = VALUE");
        const std::string key = Trim(line.substr(0, eq));
        const std::string v = Trim(line.substr(eq + 1));
        // Sets error itself and returns false; the caller then has only to return nullopt. The
        // target is written only when the number is in range.
        const auto whole = [&](int lo, int hi, int& out) -> bool {
            const auto n = Whole(v, lo, hi);
            if (!n) {
                error = "line " + std::to_string(number) + ": " + key + " = " + v +
                        ": expected a whole number from " + std::to_string(lo) + " to " +
                        std::to_string(hi);
                return false;
            }
            out = *n;
            return true;
        };
        if (section.empty()) return fail(key + " is outside a section ([line] or [mqtt])");
        LineConfig& l = c.line;
        MqttConfig& m = c.mqtt;
        if (section == "line") {
            if (key == "port") {
                l.port = v;
            } else if (key == "baud") {
                int b = 0;
                if (!whole(1, 4000000, b)) return std::nullopt;
                l.baud = b;
            } else if (key == "modules") {
                const auto list = ParseAddressList(v);
                if (!list || list->empty())
                    return fail("modules: addresses and ranges from 1 to 247");
                for (int a : *list) {
                    if (a < 1 || a > 247)
                        return fail("modules: addresses and ranges from 1 to 247");
                }
                l.modules = *list;
            } else if (key == "bus") {
                l.bus = v;
            } else if (key == "count") {
                if (!whole(1, 24, l.count)) return std::nullopt;
            } else if (key == "interval_ms") {
                if (!whole(0, 86400000, l.intervalMs)) return std::nullopt;
            } else if (key == "timeout_ms") {
                if (!whole(1, 60000, l.timeoutMs)) return std::nullopt;
            } else if (key == "name") {
                l.name = v;
            } else if (key == "sensors") {
                l.sensors = v;
            } else {
                return fail("unknown key " + key + " in [line]");
            }
        } else {
            int n = 0;
            if (key == "host") {
                m.host = v;
            } else if (key == "port") {
                if (!whole(1, 65535, m.port)) return std::nullopt;
            } else if (key == "client_id") {
                m.clientId = v;
            } else if (key == "username") {
                m.username = v;
            } else if (key == "password") {
                m.password = v;
            } else if (key == "password_file") {
                m.passwordFile = v;
            } else if (key == "cafile") {
                m.cafile = v;
            } else if (key == "certfile") {
                m.certfile = v;
            } else if (key == "keyfile") {
                m.keyfile = v;
            } else if (key == "topic") {
                // The empty test comes first because front and back need at least one character.
                // Inner slashes are allowed, as in "plant/hall1".
                if (v.empty() || v.find_first_of("+#") != std::string::npos || v.front() == '/' ||
                    v.back() == '/') {
                    return fail("topic: a topic without + or # and without a / at either end");
                }
                m.topic = v;
            } else if (key == "keepalive") {
                if (!whole(5, 3600, m.keepalive)) return std::nullopt;
            } else if (key == "queue") {
                if (!whole(10, 10000000, n)) return std::nullopt;
                m.queue = static_cast<std::size_t>(n);
            } else if (key == "discovery") {
                m.discovery = v;
            } else {
                return fail("unknown key " + key + " in [mqtt]");
            }
        }
    }
    if (c.line.port.empty()) return fail("[line] needs port");
    // Equal sides mean that both keys are given or neither is; exactly one passes. An empty
    // modules list here means the key was absent, as an empty value was refused above.
    if (c.line.modules.empty() == !c.line.bus.has_value()) {
        return fail("[line] needs either modules or bus");
    }
    if (c.mqtt.certfile.empty() != c.mqtt.keyfile.empty()) {
        return fail("[mqtt] certfile and keyfile go together");
    }
    if (!c.mqtt.certfile.empty() && !c.mqtt.tls()) return fail("[mqtt] certfile needs cafile");
    if (c.mqtt.password && c.mqtt.passwordFile) {
        return fail("[mqtt] takes either password or password_file");
    }
    // Without a name, the part of the port after its last '/' or ':' serves: "/dev/ttyUSB0" gives
    // "ttyUSB0", and "COM3" stays whole.
    if (c.line.name.empty()) {
        const auto slash = c.line.port.find_last_of("/:");
        c.line.name = slash == std::string::npos ? c.line.port : c.line.port.substr(slash + 1);
    }
    // Cleans given and derived names alike, and before the client id is built from the result:
    // "hall/2" leads to "tq4710k-hall_2". A client_id from the text is kept as written.
    c.line.name = TopicLevel(c.line.name);
    if (c.mqtt.clientId.empty()) c.mqtt.clientId = "tq4710k-" + c.line.name;
    return c;
}

}  // namespace tq::collect
