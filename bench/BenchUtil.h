#pragma once
// Small helpers shared by the benchmark programs: clocks, pseudo-terminals, figures.
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// The process's CPU time (user and system) in microseconds.
inline long long CpuMicros() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (static_cast<long long>(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1'000'000LL +
           ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}

inline long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

inline long long Micros(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

[[noreturn]] inline void Die(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

inline void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) Die("tcgetattr");
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) Die("tcsetattr");
}

// Reads exactly n bytes (blocking); false at end of file or error.
inline bool ReadFull(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

inline bool WriteFull(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// The line the CLI's --stats prints for its round trips, so that one parser reads all.
inline std::string RttLine(long polls, long replies, std::vector<long long> rtt) {
    std::sort(rtt.begin(), rtt.end());
    auto pct = [&](double q) -> std::string {
        if (rtt.empty()) return "-";
        std::size_t rank = static_cast<std::size_t>(q * static_cast<double>(rtt.size()) + 0.999999);
        rank = std::clamp<std::size_t>(rank, 1, rtt.size());
        return std::to_string(rtt[rank - 1]);
    };
    return "polls=" + std::to_string(polls) + " replies=" + std::to_string(replies) +
           " rtt_us min=" + (rtt.empty() ? "-" : std::to_string(rtt.front())) + " p50=" + pct(0.5) +
           " p99=" + pct(0.99) + " max=" + (rtt.empty() ? "-" : std::to_string(rtt.back()));
}

// Resident set size of this process in KiB (VmRSS of /proc/self/status).
inline long RssKiB() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return -1;
}

// Copies /proc/self/smaps to the file named by BENCH_SMAPS, when set (to see what is resident).
inline void DumpSmaps() {
    const char* path = std::getenv("BENCH_SMAPS");
    if (!path || !*path) return;
    std::ifstream in("/proc/self/smaps");
    std::ofstream out(path);
    out << in.rdbuf();
}

}  // namespace bench
