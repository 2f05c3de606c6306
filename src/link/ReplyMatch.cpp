#include "link/ReplyMatch.h"

#include <algorithm>
#include <span>

#include "link/Crc.h"
#include "link/HexText.h"

namespace tq {
namespace {

bool CrcOkAt(const Bytes& rx, std::size_t n) {
    return n >= 4 && n <= rx.size() && HasValidCrc(std::span(rx.data(), n));
}

std::string Shown(const ExpectedByte& e, std::uint8_t v) {
    return e.hex ? HexDigits(v) : std::to_string(v);
}

// The first expected byte below n that the bytes do not carry, or nullptr.
const ExpectedByte* FirstDifference(const Bytes& rx, std::size_t n, const ReplyShape& shape) {
    for (const ExpectedByte& e : shape.bytes) {
        if (e.index < n && e.index < rx.size() && rx[e.index] != e.value) return &e;
    }
    return nullptr;
}

// Why a whole frame of n bytes does not answer the request.
std::string WhyNot(const Bytes& rx, std::size_t n, const ReplyShape& shape) {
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

Verdict Examine(const Bytes& rx, const Bytes& request, const ReplyShape& shape, bool echoSkipped,
                bool quiet) {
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
        (rx[0] == request[0] || request[0] == 0xFA) && CrcOkAt(rx, 5)) {
        return {K::Exception, 5, ExceptionText(rx[2])};
    }

    const bool consistent = FirstDifference(rx, rx.size(), shape) == nullptr;
    if (rx.size() >= shape.length && CrcOkAt(rx, shape.length)) {
        if (FirstDifference(rx, shape.length, shape) == nullptr)
            return plain(K::Reply, shape.length);
        return {K::Mismatch, shape.length, WhyNot(rx, shape.length, shape)};
    }

    // Another whole frame: an exception, a read reply of another length, a frame of the
    // length of a request or of one of the module's replies. One that begins as the reply does
    // (a write's reply ahead of an identification's) is looked for once the head is as long as
    // the reply or the line is quiet: until then the head may still become the reply.
    std::vector<std::size_t> lengths = {5, 6, 8, 9, 13, 14, shape.length, request.size()};
    if (rx.size() >= 3) lengths.push_back(5 + std::size_t{rx[2]});
    std::sort(lengths.begin(), lengths.end());
    if (!consistent || quiet || rx.size() >= shape.length) {
        for (std::size_t n : lengths) {
            if (CrcOkAt(rx, n)) return {K::Mismatch, n, WhyNot(rx, n, shape)};
        }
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

}  // namespace tq
