#pragma once
// The times of a serial line that every master on it keeps: a character (start bit, 8 data
// bits, stop bit), the silence of 3.5 characters before each request (1750 us above 19200
// baud), and how long a request waits for its reply.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tq {

// The module's turnaround, in characters, waited for beyond the request and the reply.
inline constexpr int kTurnaroundChars = 4;
// How long the line may go on carrying bytes after the wait before the next request goes out
// all the same, in characters (a line that never falls quiet).
inline constexpr int kBusyChars = 64;

inline std::chrono::microseconds CharTime(std::int32_t baud) {
    return std::chrono::microseconds(10'000'000LL / std::max<std::int32_t>(baud, 1));
}

inline std::chrono::microseconds SilenceOf(std::int32_t baud) {
    baud = std::max<std::int32_t>(baud, 1);
    return baud > 19200 ? std::chrono::microseconds(1750)
                        : std::chrono::microseconds(35'000'000LL / baud);
}

// From the first byte of a request of requestBytes to the end of a reply of replyBytes, with the
// turnaround and a margin for the adapter.
inline std::chrono::microseconds ReplyWindow(std::size_t requestBytes, std::size_t replyBytes,
                                             std::int32_t baud, std::chrono::microseconds margin) {
    return static_cast<long>(requestBytes + replyBytes + kTurnaroundChars) * CharTime(baud) +
           margin;
}

}  // namespace tq
