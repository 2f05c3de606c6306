#pragma once
// Opening a TCP stream to a serial device server, for the POSIX port.
#include <string>

#include "link/TcpAddress.h"

namespace tq {

// Connects to address within timeoutMs and returns a non-blocking descriptor (close-on-exec,
// no Nagle delay: each frame goes out at once; a connection whose data stays unacknowledged
// for a few seconds, or that keep-alive finds dead, fails, so that a server that lost its power
// shows as gone). -1 with the reason in error on failure.
int ConnectTcp(const TcpAddress& address, int timeoutMs, std::string* error);

}  // namespace tq
