// The rule that tells whether the bytes that came back answer the request (Examine), for
// every command's request or any bytes as the request, on any bytes arriving in chunks of any
// size and then a quiet line, consumed from the head as the tool consumes them. Each look is
// at a copy of exactly the bytes received, so that a read past them is caught. A reply taken
// has a good CRC and every byte its shape expects; every frame dropped as not answering has a
// good CRC and is not the reply; an echo is the request; nothing is covered twice or beyond
// the bytes received.
#include <algorithm>
#include <cstdint>

#include "app/ReplyShapes.h"
#include "fuzz/FuzzInput.h"
#include "link/Crc.h"
#include "link/ReplyMatch.h"

namespace {

using tq::Bytes;
using K = tq::Verdict::Kind;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool Carries(const Bytes& rx, std::size_t n, const tq::ReplyShape& shape) {
    return std::all_of(shape.bytes.begin(), shape.bytes.end(), [&](const tq::ExpectedByte& e) {
        return e.index < n && rx[e.index] == e.value;
    });
}

// Examines the head of rx until it asks for more; drops what each verdict covers. Returns
// false once the wait ends (a reply, an exception, a damaged reply).
bool Consume(Bytes& rx, const Bytes& request, const tq::ReplyShape& shape, bool& echoed,
             bool quiet) {
    for (;;) {
        const Bytes seen(rx.begin(), rx.end());  // exactly the bytes received
        const tq::Verdict v = tq::Examine(seen, request, shape, echoed, quiet);
        Check(v.length <= seen.size());
        const std::span<const std::uint8_t> head(seen.data(), v.length);
        switch (v.kind) {
            case K::NeedMore:
                Check(v.length == 0);
                return true;
            case K::Echo:
                Check(!echoed && v.length == request.size() &&
                      std::equal(head.begin(), head.end(), request.begin()));
                echoed = true;
                break;
            case K::Reply:
                Check(v.length == shape.length && tq::HasValidCrc(head) &&
                      Carries(seen, v.length, shape));
                // Before the echo is skipped, the request itself is never the reply.
                Check(echoed ||
                      !std::equal(head.begin(), head.end(), request.begin(), request.end()));
                return false;
            case K::Exception:
                Check(v.length == 5 && tq::HasValidCrc(head) && request.size() >= 2 &&
                      seen[1] == (request[1] | 0x80) &&
                      (seen[0] == request[0] || request[0] == 0xFA));
                return false;
            case K::Mismatch:
                Check(v.length >= 4 && tq::HasValidCrc(head) &&
                      !(v.length == shape.length && Carries(seen, v.length, shape)));
                Check(!v.why.empty());
                break;
            case K::Damaged:
                Check(v.length == shape.length && !tq::HasValidCrc(head));
                return false;
            case K::Noise:
                Check(v.length == 1);
                break;
        }
        rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(v.length));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tq::fuzz::Input in(data, size);
    const std::uint8_t kind = in.byte();
    const std::uint8_t address = in.byte();
    const std::uint8_t arg = in.byte();  // count, position or new address
    const std::uint8_t flags = in.byte();
    const std::size_t chunk = 1 + in.byte() % 32;
    const std::uint8_t fn = (flags & 4) != 0 ? 0x04 : 0x03;

    Bytes request;
    tq::ReplyShape (*shapeOf)(const Bytes&) = nullptr;
    switch (kind % 7) {
        case 0:
            request = tq::WithCrc({address, fn, 0x00, 0x00, 0x00, arg});
            shapeOf = tq::QueryReply;
            break;
        case 1:
            request = {0xFA, 0x25, 0x02, 0x00, 0x00, 0x01, 0x99, 0xFE};
            shapeOf = tq::AddressReply;
            break;
        case 2:
            request = tq::WithCrc({address, 0x25, 0x05, 0x01, 0x00, 0x02});
            request.push_back(0x00);
            shapeOf = tq::SearchReply;
            break;
        case 3:
            request = tq::WithCrc({address, 0x06, 0x0B, 0x00, 0x00, arg});
            shapeOf = tq::ChangeReply;
            break;
        case 4:
            request = tq::WithCrc({address, 0x22, 0x01, arg, 0x00, 0x04});
            shapeOf = tq::IdentifyReply;
            break;
        case 5:
            request = tq::WithCrc({address, 0x23, 0x01, arg, 0x00, 0x08});
            shapeOf = tq::ReadSnReply;
            break;
        default:
            request = tq::WithCrc({address, 0x22, 0x0C, arg, 0x28, 1, 2, 3, 4, 5, 6, 7});
            shapeOf = tq::WriteReply;
            break;
    }
    if ((flags & 1) != 0) {
        // Any bytes as the request, as short as they come.
        const std::string raw = in.text();
        request.assign(raw.begin(), raw.end());
    }
    const tq::ReplyShape shape = shapeOf(request);
    bool echoed = (flags & 2) != 0;

    const Bytes stream = in.rest();
    Bytes rx;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        const auto from = stream.begin() + static_cast<std::ptrdiff_t>(at);
        rx.insert(rx.end(), from,
                  from + static_cast<std::ptrdiff_t>(std::min(chunk, stream.size() - at)));
        if (!Consume(rx, request, shape, echoed, false)) return 0;
    }
    Consume(rx, request, shape, echoed, true);
    return 0;
}
