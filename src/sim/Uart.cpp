#include "sim/Uart.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <numeric>

namespace tq::sim {
namespace {

// Time is counted in whole units so that every bit edge and every sample point is exact: a
// sender's bit lasts `sendBit` units and a receiver's bit `receiveBit`, the two rates' ratio
// in lowest terms, times 10 for the offsets in tenths of a bit.
class Line {
  public:
    Line(const std::vector<Burst>& senders, std::int64_t sendBit)
        : senders_(senders), sendBit_(sendBit) {}

    bool high(std::int64_t t) const {
        for (const auto& b : senders_) {
            if (!high(b, t)) return false;
        }
        return true;
    }

    // The first time from t on at which the line is low; max() when it stays high.
    std::int64_t nextLow(std::int64_t t) const {
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (const auto& b : senders_) {
            const std::int64_t start = start_(b);
            const std::int64_t bits = 10 * static_cast<std::int64_t>(b.bytes.size());
            std::int64_t i = t < start ? 0 : (t - start) / sendBit_;
            for (; i < bits; ++i) {
                if (!bit(b, i)) {
                    best = std::min(best, std::max(t, start + i * sendBit_));
                    break;
                }
            }
        }
        return best;
    }

  private:
    std::int64_t start_(const Burst& b) const { return b.offsetTenths * sendBit_ / 10; }

    static bool bit(const Burst& b, std::int64_t i) {
        const int k = static_cast<int>(i % 10);
        if (k == 0) return false;  // start bit
        if (k == 9) return true;   // stop bit
        return (b.bytes[static_cast<std::size_t>(i / 10)] >> (k - 1)) & 1;
    }

    bool high(const Burst& b, std::int64_t t) const {
        const std::int64_t start = start_(b);
        if (t < start) return true;
        const std::int64_t i = (t - start) / sendBit_;
        if (i >= 10 * static_cast<std::int64_t>(b.bytes.size())) return true;
        return bit(b, i);
    }

    const std::vector<Burst>& senders_;
    std::int64_t sendBit_;
};

}  // namespace

Bytes ReadLine(const std::vector<Burst>& senders, int sendBaud, int receiveBaud) {
    if (sendBaud <= 0 || receiveBaud <= 0 || sendBaud > kMaxBaud || receiveBaud > kMaxBaud) {
        return {};
    }
    const int g = std::gcd(sendBaud, receiveBaud);
    // A sender's bit is receiveBaud / g units, a receiver's sendBaud / g, both times 10 so that
    // an offset in tenths of a bit and half a receiver's bit are whole units.
    const std::int64_t sendBit = 10LL * (receiveBaud / g);
    const std::int64_t receiveBit = 10LL * (sendBaud / g);
    std::vector<Burst> shifted;
    for (const auto& b : senders) {
        if (b.bytes.empty()) continue;
        Burst s = b;
        s.offsetTenths = std::max(0, s.offsetTenths);
        shifted.push_back(std::move(s));
    }
    const Line line(shifted, sendBit);
    Bytes out;
    std::int64_t t = 0;
    for (;;) {
        const std::int64_t start = line.nextLow(t);
        if (start == std::numeric_limits<std::int64_t>::max()) break;
        if (line.high(start + receiveBit / 2)) {  // a glitch shorter than half a bit
            t = start + receiveBit / 2;
            continue;
        }
        std::uint8_t byte = 0;
        for (int k = 0; k < 8; ++k) {
            if (line.high(start + receiveBit / 2 + (k + 1) * receiveBit)) byte |= 1u << k;
        }
        out.push_back(byte);
        // The stop bit's middle: from here on the receiver looks for the next start bit.
        t = start + receiveBit / 2 + 9 * receiveBit;
    }
    return out;
}

const int kStandardRates[14] = {300,   600,   1200,  1800,   2400,   4800,   9600,
                                19200, 38400, 57600, 115200, 230400, 460800, 921600};

bool IsStandardRate(int baud) {
    return std::find(std::begin(kStandardRates), std::end(kStandardRates), baud) !=
           std::end(kStandardRates);
}

Bytes Garble(const Bytes& bytes, int sendBaud, int receiveBaud) {
    if (sendBaud == receiveBaud && sendBaud > 0) return bytes;
    return ReadLine({Burst{0, bytes}}, sendBaud, receiveBaud);
}

}  // namespace tq::sim
