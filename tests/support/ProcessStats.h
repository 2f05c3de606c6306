#pragma once
// What this test process has used: CPU time and resident memory.
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace tq::test {

// AddressSanitizer keeps freed memory in quarantine (256 MB by default), which shows as
// resident memory; bounds on memory growth allow for it.
#if defined(__SANITIZE_ADDRESS__)
#define TQ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQ_ASAN 1
#endif
#endif
#ifdef TQ_ASAN
inline constexpr std::size_t kAsanQuarantine = std::size_t{320} << 20;
#else
inline constexpr std::size_t kAsanQuarantine = 0;
#endif

// User and system CPU time of this process, in seconds.
inline double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Resident memory of this process in bytes.
inline std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace tq::test
