// bench_floor: the physical floor of one register query on a pseudo-terminal. A child process
// answers every 8 bytes with 53 bytes (the lengths of a query for 24 registers and its reply);
// the parent writes 8 bytes and blocks until the 53 have arrived. Nothing is parsed, nothing
// is checked: this is the least a round trip over a pseudo-terminal can cost.
//
//   bench_floor [POLLS]          prints the round trips in the form of the CLI's --stats line
//   bench_floor POLLS DEVICE     the same bytes (a valid query) against a module on DEVICE: the
//                                least any master can reach against that module
#include <signal.h>
#include <sys/wait.h>

#include "BenchUtil.h"

namespace {

constexpr std::size_t kRequest = 8, kReply = 53;

// Writes the query and blocks until its reply is in, polls times.
std::vector<long long> PingPong(int fd, long polls) {
    // Address 1, function 3, start 0, 24 registers, CRC-16/MODBUS low byte first.
    const std::uint8_t req[kRequest] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x18, 0x45, 0xC0};
    std::uint8_t reply[kReply];
    std::vector<long long> rtt;
    rtt.reserve(static_cast<std::size_t>(polls));
    for (long i = 0; i < polls; ++i) {
        const auto t0 = bench::Clock::now();
        if (!bench::WriteFull(fd, req, kRequest)) bench::Die("write");
        if (!bench::ReadFull(fd, reply, kReply)) bench::Die("read");
        rtt.push_back(bench::Micros(bench::Clock::now() - t0));
    }
    return rtt;
}

}  // namespace

int main(int argc, char** argv) {
    const long polls = argc > 1 ? std::atol(argv[1]) : 2000;
    if (argc > 2) {
        const int fd = ::open(argv[2], O_RDWR | O_NOCTTY);
        if (fd < 0) bench::Die(std::string("open ") + argv[2]);
        bench::MakeRaw(fd);
        tcflush(fd, TCIOFLUSH);
        const auto rtt = PingPong(fd, polls);
        std::printf("%s\n", bench::RttLine(polls, polls, rtt).c_str());
        return 0;
    }
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) bench::Die("openpty");
    bench::MakeRaw(slave);
    const pid_t child = fork();
    if (child < 0) bench::Die("fork");
    if (child == 0) {
        ::close(slave);
        std::uint8_t req[kRequest];
        std::uint8_t reply[kReply] = {1, 3, 48};
        while (bench::ReadFull(master, req, kRequest)) {
            if (!bench::WriteFull(master, reply, kReply)) break;
        }
        _exit(0);
    }
    ::close(master);
    const auto rtt = PingPong(slave, polls);
    std::printf("%s\n", bench::RttLine(polls, polls, rtt).c_str());
    ::close(slave);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return 0;
}
