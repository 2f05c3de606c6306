// bench_tcp_bridge: a pseudo-terminal whose bytes travel to and from a TCP address, for a peer
// that only opens serial devices (libmodbus's RTU client) against a serial device server.
//
//   bench_tcp_bridge HOST PORT
// connects to HOST:PORT (no Nagle delay), creates a pseudo-terminal for the master and prints
// its path on the first line; hands every byte on at once, both ways, until SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

#include "BenchUtil.h"

namespace {

using bench::MakeRaw;
using bench::WriteFull;

volatile sig_atomic_t gStop = 0;
void OnStop(int) {
    gStop = 1;
}

bool Pass(int from, int to) {
    std::uint8_t buf[4096];
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    return WriteFull(to, buf, static_cast<std::size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_tcp_bridge HOST PORT\n");
        return 2;
    }
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    if (::inet_pton(AF_INET, argv[1], &a.sin_addr) != 1 ||
        ::connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("bench_tcp_bridge: connect");
        return 1;
    }
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("bench_tcp_bridge: pseudo-terminal");
        return 1;
    }
    MakeRaw(master);
    // Held open, so that the master sees no hang-up between the peer's opens.
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    MakeRaw(slave);
    std::printf("%s\n", ::ptsname(master));
    std::fflush(stdout);
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    pollfd p[2] = {{master, POLLIN, 0}, {sock, POLLIN, 0}};
    while (!gStop) {
        if (::poll(p, 2, 200) < 0) continue;
        if ((p[0].revents & POLLIN) && !Pass(master, sock)) break;
        if ((p[1].revents & POLLIN) && !Pass(sock, master)) break;
    }
    ::close(slave);
    return 0;
}
