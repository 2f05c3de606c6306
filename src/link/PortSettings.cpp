/*
 * Turns the text of line settings into checked values and back, and keeps the table that leads
 * from a port number to a device. The parsers refuse malformed input with nullopt or false instead
 * of repairing it. Mappings come in singly, as a comma-separated list or from the environment, and
 * all three ways end in PortMap::add, where they are checked. deviceFor then looks in the table
 * first and falls back to the platform's own port name.
 */
#include "link/PortSettings.h"

#include <cstdlib>

#include "link/Numeric.h"
#include "link/TcpAddress.h"

namespace tq {
namespace {

// At most nine digits, no larger than max.
std::optional<long> Digits(std::string_view s, long max) {
    // Leading zeros count towards the nine, so "0000019200" is refused although its value would
    // fit.
    if (s.size() > 9) return std::nullopt;
    const auto v = DigitsValue(s, static_cast<std::uint64_t>(max));
    if (!v) return std::nullopt;
    return static_cast<long>(*v);
}

}  // namespace

std::optional<LineSettings> ParseSettings(std::string_view text) {
    std::string_view parts[4];
    std::size_t start = 0;
    // The first three parts must end at a comma and the fourth must not contain one, so both
    // "19200,N,8" and "19200,N,8,1," are refused.
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        if (i < 3) {
            if (comma == std::string_view::npos) return std::nullopt;
            parts[i] = text.substr(start, comma - start);
            start = comma + 1;
        } else {
            if (comma != std::string_view::npos) return std::nullopt;
            parts[i] = text.substr(start);
        }
    }
    LineSettings s;
    auto baud = Digits(parts[0], 4000000);
    // Digits checks only the upper bound, so the lower one is tested here, as for the data and
    // stop bits below.
    if (!baud || *baud < 1) return std::nullopt;
    s.baud = static_cast<std::int32_t>(*baud);
    if (parts[1].size() != 1) return std::nullopt;
    char p = parts[1][0];
    // Lower case is folded first, so the stored parity is a capital letter.
    if (p >= 'a' && p <= 'z') p = static_cast<char>(p - 'a' + 'A');
    if (p != 'N' && p != 'E' && p != 'O' && p != 'M' && p != 'S') return std::nullopt;
    s.parity = p;
    auto data = Digits(parts[2], 8);
    if (!data || *data < 5) return std::nullopt;
    s.dataBits = static_cast<int>(*data);
    auto stop = Digits(parts[3], 2);
    if (!stop || *stop < 1) return std::nullopt;
    s.stopBits = static_cast<int>(*stop);
    return s;
}

std::string SettingsText(const LineSettings& s) {
    return std::to_string(s.baud) + "," + s.parity + "," + std::to_string(s.dataBits) + "," +
           std::to_string(s.stopBits);
}

void SettingsNotice::note(const std::string& device, const LineSettings& s) {
    // take() empties the text but leaves noted_ set, so a later call stays silent, even for
    // another device.
    if (noted_) return;
    noted_ = true;
    text_ = device + ": the line settings are the device server's; " + SettingsText(s) +
            " is not applied";
}

bool PortMap::add(std::string_view mapping, std::string* error) {
    const std::size_t eq = mapping.find('=');
    std::optional<long> n;
    if (eq != std::string_view::npos) n = Digits(mapping.substr(0, eq), 32767);
    // Without a '=' n is still empty, and the test ends before eq + 1 is evaluated on npos.
    if (!n || *n < 1 || eq + 1 >= mapping.size()) {
        if (error) *error = "bad port mapping '" + std::string(mapping) + "' (expected N=DEVICE)";
        return false;
    }
    const std::string_view device = mapping.substr(eq + 1);
    // A bad TCP address is refused before the map is touched, with the reason left to
    // ParseTcpAddress.
    if (IsTcpDevice(device) && !ParseTcpAddress(device, error)) return false;
    // A second mapping for the same port replaces the first. The limit of 32767 above keeps the
    // cast within range.
    map_[static_cast<std::int16_t>(*n)] = std::string(device);
    return true;
}

bool PortMap::addList(std::string_view list, std::string* error) {
    std::size_t start = 0;
    // After a trailing comma start equals the size, which substr still accepts and turns into an
    // empty item.
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        std::string_view item = list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Empty items are skipped, so "1=a,,2=b" is accepted. Entries ahead of a malformed one
        // stay in the map when this returns false.
        if (!item.empty() && !add(item, error)) return false;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return true;
}

bool PortMap::addFromEnvironment(std::string* error) {
    const char* env = std::getenv("TQ4710K_MAP");
    // An unset variable is no error and leaves the map as it is.
    if (!env) return true;
    return addList(env, error);
}

std::string PortMap::deviceFor(std::int16_t port) const {
    auto it = map_.find(port);
    if (it != map_.end()) return it->second;
#ifdef _WIN32
    return "COM" + std::to_string(port);
#else
    return "/dev/ttyS" + std::to_string(port - 1);
#endif
}

}  // namespace tq
