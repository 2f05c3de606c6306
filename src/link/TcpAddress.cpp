#include "link/TcpAddress.h"

#include "link/Numeric.h"

namespace tq {

bool IsTcpDevice(std::string_view device) {
    return device.substr(0, kTcpScheme.size()) == kTcpScheme;
}

std::optional<TcpAddress> ParseTcpAddress(std::string_view device, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<TcpAddress> {
        if (error) *error = "bad TCP address '" + std::string(device) + "': " + why;
        return std::nullopt;
    };
    if (!IsTcpDevice(device)) return fail("expected tcp://HOST:PORT");
    std::string_view rest = device.substr(kTcpScheme.size());
    TcpAddress a;
    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return fail("no ']' after the IPv6 address");
        a.host = std::string(rest.substr(1, close - 1));
        if (close + 1 >= rest.size() || rest[close + 1] != ':') return fail("no :PORT");
        portText = rest.substr(close + 2);
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) return fail("no :PORT");
        a.host = std::string(rest.substr(0, colon));
        if (a.host.find(':') != std::string::npos)
            return fail("write an IPv6 address as [ADDRESS]");
        portText = rest.substr(colon + 1);
    }
    if (a.host.empty()) return fail("no host");
    for (char c : a.host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '[' || c == ']')
            return fail("the host holds '" + std::string(1, c) + "'");
    }
    const auto port = portText.size() > 5 ? std::nullopt : DigitsValue(portText, 65535);
    if (!port || *port < 1) return fail("the port is 1 to 65535");
    a.port = static_cast<std::uint16_t>(*port);
    return a;
}

}  // namespace tq
