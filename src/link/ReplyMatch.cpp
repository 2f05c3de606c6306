#include "link/ReplyMatch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "link/Crc.h"
#include "link/HexText.h"
#include "link/ModuleCommands.h"

namespace tq {
namespace {

using View = std::span<const std::uint8_t>;

// The frame lengths worth a look at the head of the bytes, in ascending order.
struct Lengths {
    std::array<std::size_t, 9> n{};
    std::size_t count = 0;
    std::size_t back() const { return n[count - 1]; }
};

// Which of the lengths (ascending) up to `upTo` end a frame with a good CRC at the head of rx:
// one pass over at most the longest of them, so that a head that is noise costs the same
// however many bytes follow it. Bit i of the answer stands for lengths.n[i].
unsigned GoodCrcLengths(View rx, const Lengths& lengths, std::size_t upTo) {
    unsigned good = 0;
    std::uint16_t reg = 0xFFFF;
    std::size_t done = 0;  // bytes in reg
    for (std::size_t i = 0; i < lengths.count; ++i) {
        const std::size_t n = lengths.n[i];
        if (n > rx.size() || n > upTo) break;
        if (n < 4) continue;
        reg = CrcAdd(reg, rx.subspan(done, n - 2 - done));
        done = n - 2;
        if (rx[n - 2] == (reg & 0xFF) && rx[n - 1] == (reg >> 8)) good |= 1u << i;
    }
    return good;
}

bool CrcOkAt(View rx, std::size_t n) {
    return n >= 4 && n <= rx.size() && HasValidCrc(rx.first(n));
}

std::string Shown(const ExpectedByte& e, std::uint8_t v) {
    return e.hex ? HexDigits(v) : std::to_string(v);
}

// The first expected byte below n that the bytes do not carry, or nullptr.
const ExpectedByte* FirstDifference(View rx, std::size_t n, const ReplyShape& shape) {
    for (const ExpectedByte& e : shape.bytes) {
        if (e.index < n && e.index < rx.size() && rx[e.index] != e.value) return &e;
    }
    return nullptr;
}

// Why a whole frame of n bytes does not answer the request.
std::string WhyNot(View rx, std::size_t n, const ReplyShape& shape) {
    if (n == 5 && (rx[1] & 0x80) != 0) {
        return "Modbus exception " + HexDigits(rx[2]) + " to function " +
               HexDigits(static_cast<std::uint8_t>(rx[1] & 0x7F));
    }
    if (const ExpectedByte* e = FirstDifference(rx, n, shape)) {
        return std::string(e->name) + " " + Shown(*e, rx[e->index]) + " instead of " +
               Shown(*e, e->value);
    }
    return std::to_string(n) + " bytes instead of " + std::to_string(shape.length);
}

}  // namespace

std::string ExceptionText(std::uint8_t code) {
    const char* names[] = {"illegal function", "illegal data address", "illegal data value",
                           "slave device failure"};
    std::string text = "exception " + HexDigits(code);
    if (code >= 1 && code <= 4) text += std::string(" (") + names[code - 1] + ")";
    return text;
}

Verdict Examine(std::span<const std::uint8_t> rx, const Bytes& request, const ReplyShape& shape,
                bool echoSkipped, bool quiet) {
    using K = Verdict::Kind;
    // A verdict that needs no reason.
    const auto plain = [](K kind, std::size_t length = 0) { return Verdict{kind, length, {}}; };
    if (rx.empty()) return plain(K::NeedMore);

    if (!echoSkipped && !request.empty()) {
        const std::size_t n = std::min(rx.size(), request.size());
        if (std::equal(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(n), request.begin())) {
            if (rx.size() >= request.size()) return plain(K::Echo, request.size());
            return plain(K::NeedMore);
        }
    }

    // A Modbus exception: the address asked (a module answers the broadcast FA from its own),
    // the request's function code with bit 7 set, one code, the CRC.
    if (request.size() >= 2 && rx.size() >= 5 && rx[1] == (request[1] | 0x80) &&
        (rx[0] == request[0] || request[0] == kAnyModule) && CrcOkAt(rx, 5)) {
        return {K::Exception, 5, ExceptionText(rx[2])};
    }

    const bool consistent = FirstDifference(rx, rx.size(), shape) == nullptr;
    // Whole frames: the reply; an exception, a read reply of another length (a read function
    // or the one asked, its byte count), a frame of the length of a request or of one of the
    // module's replies. One that begins as the reply does (a write's reply ahead of an
    // identification's) is looked for once the head is as long as the reply or the line is
    // quiet: until then the head may still become the reply.
    Lengths lengths;
    for (std::size_t n : {std::size_t{5}, std::size_t{6}, std::size_t{8}, std::size_t{9},
                          std::size_t{13}, std::size_t{14}, shape.length, request.size()}) {
        lengths.n[lengths.count++] = n;
    }
    if (rx.size() >= 3 &&
        ((rx[1] >= 0x01 && rx[1] <= 0x04) || (request.size() >= 2 && rx[1] == request[1]))) {
        lengths.n[lengths.count++] = 5 + std::size_t{rx[2]};
    }
    std::sort(lengths.n.begin(), lengths.n.begin() + static_cast<std::ptrdiff_t>(lengths.count));
    const bool anyFrame = !consistent || quiet || rx.size() >= shape.length;
    const unsigned good = GoodCrcLengths(rx, lengths, anyFrame ? lengths.back() : shape.length);
    for (std::size_t i = 0; i < lengths.count; ++i) {
        if (lengths.n[i] != shape.length || !(good & (1u << i))) continue;
        if (FirstDifference(rx, shape.length, shape) == nullptr)
            return plain(K::Reply, shape.length);
        return {K::Mismatch, shape.length, WhyNot(rx, shape.length, shape)};
    }
    if (anyFrame && good != 0) {
        const std::size_t n = lengths.n[static_cast<std::size_t>(std::countr_zero(good))];
        return {K::Mismatch, n, WhyNot(rx, n, shape)};
    }
    if (consistent) {
        // The reply's bytes without its CRC: damaged, unless a longer frame that begins as
        // the reply does is still under way.
        if (rx.size() < shape.length || (!quiet && rx.size() < lengths.back()))
            return plain(K::NeedMore);
        return plain(K::Damaged, shape.length);
    }
    if (quiet || rx.size() >= lengths.back()) return plain(K::Noise, 1);
    return plain(K::NeedMore);
}

void RxBuffer::append(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void RxBuffer::consume(std::size_t n) {
    head_ += std::min(n, size());
    if (head_ == bytes_.size()) {
        clear();
    } else if (head_ >= 4096 && head_ * 2 >= bytes_.size()) {
        // Moved once the part gone is as long as what is left: the bytes moved are never more
        // than those dropped since the last move.
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

}  // namespace tq
