#pragma once
// A port that is a TCP address: a serial device server (RS-485 to Ethernet) in its raw TCP
// mode, which passes the RTU frames, CRC and all, between the stream and its serial line.
// Such a device is written tcp://HOST:PORT wherever a device path may stand (--port, --map,
// TQ4710K_MAP, the port assignments).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq {

inline constexpr std::string_view kTcpScheme = "tcp://";
// How long opening such a port waits for the connection.
inline constexpr int kTcpConnectTimeoutMs = 3000;

struct TcpAddress {
    std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
    std::uint16_t port = 0;
};

// True when the device is written as a TCP address (whether or not it is a good one).
bool IsTcpDevice(std::string_view device);

// "tcp://HOST:PORT": HOST a name or an IPv4 address, or [IPv6]; PORT 1..65535. nullopt with a
// reason in error otherwise.
std::optional<TcpAddress> ParseTcpAddress(std::string_view device, std::string* error = nullptr);

}  // namespace tq
