// bench_relay: a serial line of a given baud rate between two pseudo-terminals. Every byte is
// handed on at the end of its character time (10 bits: start, 8 data, stop), one after the
// other in each direction, as a UART at that rate would deliver it.
//
//   bench_relay DEVICE BAUD
// opens DEVICE (the simulator's side), creates a pseudo-terminal for the master and prints its
// path on the first line. On SIGTERM or SIGINT it prints
//   requests=N first_ns=A last_ns=B
// N the requests (8 bytes each) the master sent, A and B the CLOCK_MONOTONIC times at which the
// first byte of the first and of the last one reached the relay.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>

#include <atomic>
#include <thread>

#include "BenchUtil.h"

namespace {

std::atomic<long> gRequests{0};
std::atomic<long long> gFirstNs{0};
std::atomic<long long> gLastNs{0};

void AddNs(timespec& t, long long ns) {
    ns += t.tv_nsec;
    t.tv_sec += static_cast<time_t>(ns / 1'000'000'000LL);
    t.tv_nsec = static_cast<long>(ns % 1'000'000'000LL);
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Copies from -> to at the line's rate. countRequests: this is the master's direction.
void Pump(int from, int to, long long byteNs, bool countRequests) {
    prctl(PR_SET_TIMERSLACK, 1UL);
    timespec lineFree{};  // when the last byte handed on has left the line
    long bytes = 0;
    std::uint8_t buf[256];
    for (;;) {
        const ssize_t r = ::read(from, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (countRequests) {
            for (ssize_t i = 0; i < r; ++i, ++bytes) {
                if (bytes % 8 != 0) continue;
                const long long ns = bench::MonotonicNs();
                if (gRequests.fetch_add(1) == 0) gFirstNs = ns;
                gLastNs = ns;
            }
        }
        // A line that was idle starts sending now.
        if (Before(lineFree, now)) lineFree = now;
        for (ssize_t i = 0; i < r; ++i) {
            AddNs(lineFree, byteNs);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &lineFree, nullptr) == EINTR) {
            }
            if (!bench::WriteFull(to, buf + i, 1)) return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_relay DEVICE BAUD\n");
        return 2;
    }
    const long baud = std::atol(argv[2]);
    if (baud <= 0) return 2;
    const long long byteNs = 10LL * 1'000'000'000LL / baud;

    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

    const int device = ::open(argv[1], O_RDWR | O_NOCTTY);
    if (device < 0) bench::Die(std::string("open ") + argv[1]);
    bench::MakeRaw(device);
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) bench::Die("openpty");
    bench::MakeRaw(slave);  // kept open: the master side never sees the line hang up
    std::printf("%s\n", name);
    std::fflush(stdout);

    std::thread(Pump, master, device, byteNs, true).detach();
    std::thread(Pump, device, master, byteNs, false).detach();
    int sig = 0;
    sigwait(&sigs, &sig);
    std::printf("requests=%ld first_ns=%lld last_ns=%lld\n", gRequests.load(), gFirstNs.load(),
                gLastNs.load());
    std::fflush(stdout);
    _exit(0);
}
