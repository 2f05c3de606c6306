// Whether the bytes that came back answer the request: the tool's and the scan's rule
// (Examine) with the shape of each command's reply.
#include "link/ReplyMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ReplyShapes.h"
#include "link/Crc.h"

namespace tq {
namespace {

using Shape = ReplyShape (*)(const Bytes&);

// Joins the parts in the order given, with nothing between them, so a row can put an echo, a stray
// frame and a reply into one received stream.
Bytes Cat(std::vector<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The verdicts on rx, consumed from its head as the tool does (an echo is skipped once, every
// frame that does not answer and every noise byte dropped), up to the first verdict that ends
// the wait or asks for more: "Echo8 Mismatch9(address 2 instead of 1) Reply9".
std::string Trace(const Bytes& request, Shape shapeOf, Bytes rx, bool quiet) {
    // The shape comes from the request alone, so it is worked out once and holds for the whole
    // stream; between rounds just rx and echoed change.
    const ReplyShape shape = shapeOf(request);
    using K = Verdict::Kind;
    std::string trace;
    // Examine is told whether the echo has gone by. For kChange1To1 the request and its answer are
    // the same eight bytes, and the flag is what differs between the two calls: "Echo8 Reply8".
    bool echoed = false;
    // Each round either returns or drops v.length bytes from the head. A Mismatch or Noise of
    // length 0 would leave rx as it was and the loop would not end.
    for (;;) {
        const Verdict v = Examine(rx, request, shape, echoed, quiet);
        // Indexed by the numeric value of Verdict::Kind, so the order here must be that of the
        // enumerators. A kind added there needs its name at the same place, or the lookup gives a
        // wrong name or reads past the array.
        const char* names[] = {"NeedMore", "Echo",    "Reply", "Exception",
                               "Mismatch", "Damaged", "Noise"};
        if (!trace.empty()) trace += ' ';
        trace += names[static_cast<int>(v.kind)];
        // NeedMore consumes nothing, so it stands in the expected texts without a number.
        if (v.kind != K::NeedMore) trace += std::to_string(v.length);
        if (!v.why.empty()) trace += "(" + v.why + ")";
        // Must come before the CRC check and the erase, which both take v.length bytes from rx. A
        // length too large then shows up as a differing trace instead of a read past the end.
        if (v.length > rx.size()) return trace + " beyond the bytes received";
        // Checks the CRC over exactly the length reported, apart from Examine's own judgement, so
        // a Reply cut one byte short or long fails even if its kind is right.
        if (v.kind == K::Reply && !HasValidCrc({rx.data(), v.length}))
            return trace + " with a bad CRC";
        if (v.kind == K::Echo) echoed = true;
        // These four end the trace and leave what follows unexamined: a damaged reply with a good
        // one behind it gives just "Damaged9".
        if (v.kind == K::NeedMore || v.kind == K::Reply || v.kind == K::Exception ||
            v.kind == K::Damaged)
            return trace;
        // Echo, Mismatch and Noise get here. Dropping their bytes puts the next candidate frame at
        // index 0, where Examine looks.
        rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(v.length));
    }
}

// Requests as the window writes them, and replies a module gives.
const Bytes kQuery = WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x02});  // 2 registers
// Byte count 4 is two registers of two bytes: 3 bytes of header, 4 of data and 2 of CRC make the 9
// in "Reply9".
const Bytes kQueryReply = WithCrc({0x01, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04});
// Sent to address FA, which stands for any module, so the reply below may come from 7 without
// being an address mismatch.
const Bytes kReadAddress = {0xFA, 0x25, 0x02, 0x00, 0x00, 0x01, 0x99, 0xFE};
const Bytes kAddressReply = WithCrc({0x07, 0x25, 0x01, 0x07});
// Nine bytes: the CRC 89 4B covers the first six, and the trailing 00 lies outside it. The echo is
// therefore 9 long, not 8.
const Bytes kSearchAll = {0xFA, 0x25, 0x05, 0x01, 0x00, 0x02, 0x89, 0x4B, 0x00};
// The 00 is joined on after WithCrc; placed inside the call it would be covered by the CRC and
// change the frame.
const Bytes kSearch3 = Cat({WithCrc({0x03, 0x25, 0x05, 0x01, 0x00, 0x02}), {0x00}});
const Bytes kChange1To5 = WithCrc({0x01, 0x06, 0x0B, 0x00, 0x00, 0x05});
// The same command and value as the request, but sent from address 5, the new one. The old address
// in this place is a mismatch.
const Bytes kChangeReply5 = WithCrc({0x05, 0x06, 0x0B, 0x00, 0x00, 0x05});
const Bytes kChange1To1 = WithCrc({0x01, 0x06, 0x0B, 0x00, 0x00, 0x01});
const Bytes kIdentify = {0x01, 0x22, 0x01, 0x01, 0x00, 0x04, 0xA8, 0x32};
const Bytes kIdentifyReply =
    WithCrc({0x01, 0x22, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A});
const Bytes kReadSn3 = WithCrc({0x01, 0x23, 0x01, 0x03, 0x00, 0x08});
// The byte count says 8, yet nine bytes follow it: the serial number and then position 3. That
// makes 3 + 8 + 1 + 2 = 14 bytes.
const Bytes kReadSnReply3 =
    WithCrc({0x01, 0x23, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A, 0x03});
const Bytes kWrite3 =
    WithCrc({0x01, 0x22, 0x0C, 0x03, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A});
// Its first eleven bytes equal those of kIdentifyReply. The position byte after them makes it 14
// long instead of 13, so the header cannot tell the two replies apart.
const Bytes kWriteReply3 =
    WithCrc({0x01, 0x22, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A, 0x03});
// An identification reply whose first CRC byte is 03, where a write's reply carries position 3.
const Bytes kIdentifyReplyLike3 =
    WithCrc({0x01, 0x22, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x60, 0x04});

// n must not exceed b.size(), or the end iterator runs past the data. The rows cut 8 bytes to 5,
// and 14 to 13 or 6.
Bytes Head(const Bytes& b, std::size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}
// Takes a copy, so the shared constants stay intact, and flips one bit of the last CRC byte. The
// length and header still look right; b must not be empty.
Bytes BadCrc(Bytes b) {
    b.back() ^= 0x01;
    return b;
}

struct Case {
    const char* name;
    // A reference, so each row must name a constant that outlives the table. A request built
    // inside the row would be gone before the loop reads it.
    const Bytes& request;
    // Kept as a function, not a finished shape, so that Trace derives the shape from the same
    // request it passes to Examine.
    Shape shape;
    Bytes rx;
    // Whether the line has fallen silent. The same damaged query reply gives "Damaged9" when true
    // and "NeedMore" when false, since more bytes may still come.
    bool quiet;
    const char* trace;
};

TEST(ReplyMatch, VerdictsOnWhatCameBack) {
    // Index 11 is the first CRC byte of this 13-byte frame and the position byte of a 14-byte
    // write reply. If the serial bytes are edited and the CRC no longer starts with 03, the rows
    // that rely on this likeness would prove nothing, so the test stops here.
    ASSERT_EQ(kIdentifyReplyLike3[11], 0x03);
    // Several rows repeat the same bytes with the other quiet value, or alone and then followed by
    // the true reply. Change such rows together, as the contrast between them is what they test.
    const std::vector<Case> cases = {
        // The reply of each command.
        {"query", kQuery, QueryReply, kQueryReply, false, "Reply9"},
        {"read address, any address", kReadAddress, AddressReply, kAddressReply, false, "Reply6"},
        {"search, broadcast", kSearchAll, SearchReply, WithCrc({0x07, 0x25, 0x01, 0x03}), false,
         "Reply6"},
        {"search, one address", kSearch3, SearchReply, WithCrc({0x03, 0x25, 0x01, 0x03}), false,
         "Reply6"},
        {"change address, from the new one", kChange1To5, ChangeReply, kChangeReply5, false,
         "Reply8"},
        {"identify", kIdentify, IdentifyReply, kIdentifyReply, false, "Reply13"},
        {"read serial number", kReadSn3, ReadSnReply, kReadSnReply3, false, "Reply14"},
        {"write serial number", kWrite3, WriteReply, kWriteReply3, false, "Reply14"},

        // An adapter's local echo.
        {"echo, then the reply", kQuery, QueryReply, Cat({kQuery, kQueryReply}), false,
         "Echo8 Reply9"},
        {"echo of a write, then its reply", kWrite3, WriteReply, Cat({kWrite3, kWriteReply3}),
         false, "Echo14 Reply14"},
        {"echo of a search with its trailing byte", kSearchAll, SearchReply,
         Cat({kSearchAll, WithCrc({0x07, 0x25, 0x01, 0x03})}), false, "Echo9 Reply6"},
        {"only the echo", kQuery, QueryReply, kQuery, true, "Echo8 NeedMore"},
        {"only the echo of a change of address", kChange1To5, ChangeReply, kChange1To5, true,
         "Echo8 NeedMore"},
        {"part of the echo", kQuery, QueryReply, Head(kQuery, 5), true, "NeedMore"},
        // A change to the address it has: the module's echo is the request byte for byte.
        {"change to the same address, echo and answer", kChange1To1, ChangeReply,
         Cat({kChange1To1, kChange1To1}), false, "Echo8 Reply8"},

        // Whole frames with a good CRC that do not answer the request.
        {"another address", kQuery, QueryReply,
         Cat({WithCrc({0x02, 0x03, 0x04, 1, 2, 3, 4}), kQueryReply}), false,
         "Mismatch9(address 2 instead of 1) Reply9"},
        {"another function code", kQuery, QueryReply,
         Cat({WithCrc({0x01, 0x04, 0x04, 1, 2, 3, 4}), kQueryReply}), false,
         "Mismatch9(function 04 instead of 03) Reply9"},
        {"another byte count", kQuery, QueryReply,
         Cat({WithCrc({0x01, 0x03, 0x06, 1, 2, 3, 4, 5, 6}), kQueryReply}), false,
         "Mismatch11(byte count 6 instead of 4) Reply9"},
        {"another byte count, alone", kQuery, QueryReply, WithCrc({0x01, 0x03, 0x02, 1, 2}), true,
         "Mismatch7(byte count 2 instead of 4) NeedMore"},
        {"another position read", kReadSn3, ReadSnReply,
         Cat({WithCrc({0x01, 0x23, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A, 0x02}),
              kReadSnReply3}),
         false, "Mismatch14(position 2 instead of 3) Reply14"},
        {"another position written", kWrite3, WriteReply,
         WithCrc({0x01, 0x22, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A, 0x04}), true,
         "Mismatch14(position 4 instead of 3) NeedMore"},
        {"search of one address answered from another", kSearch3, SearchReply,
         WithCrc({0x04, 0x25, 0x01, 0x03}), true, "Mismatch6(address 4 instead of 3) NeedMore"},
        {"change of address answered from the old one", kChange1To5, ChangeReply,
         Cat({kChange1To5, kChange1To5}), true, "Echo8 Mismatch8(address 1 instead of 5) NeedMore"},
        {"change of address echoing another value", kChange1To5, ChangeReply,
         WithCrc({0x05, 0x06, 0x0B, 0x00, 0x00, 0x06}), true,
         "Mismatch8(value 6 instead of 5) NeedMore"},
        {"a request of another tool on the line", kReadSn3, ReadSnReply,
         Cat({WithCrc({0x02, 0x03, 0x00, 0x00, 0x00, 0x02}), kReadSnReply3}), false,
         "Mismatch8(address 2 instead of 1) Reply14"},
        // Frames of another command that share the reply's first bytes.
        {"a write's reply ahead of an identification's", kIdentify, IdentifyReply,
         Cat({kWriteReply3, kIdentifyReply}), false, "Mismatch14(14 bytes instead of 13) Reply13"},
        {"an identification's reply ahead of a write's", kWrite3, WriteReply,
         Cat({kIdentifyReplyLike3, kWriteReply3}), false,
         "Mismatch13(13 bytes instead of 14) Reply14"},
        {"a write's reply alone, line quiet", kIdentify, IdentifyReply, kWriteReply3, true,
         "Mismatch14(14 bytes instead of 13) NeedMore"},
        {"an identification's reply alone, line quiet", kWrite3, WriteReply, kIdentifyReplyLike3,
         true, "Mismatch13(13 bytes instead of 14) NeedMore"},
        {"a write's reply under way", kIdentify, IdentifyReply, Head(kWriteReply3, 13), false,
         "NeedMore"},
        {"a damaged identification reply", kIdentify, IdentifyReply, BadCrc(kIdentifyReply), true,
         "Damaged13"},

        // A Modbus exception from the module asked is its answer.
        {"exception from the module asked", kQuery, QueryReply, WithCrc({0x01, 0x83, 0x02}), false,
         "Exception5(exception 02 (illegal data address))"},
        {"exception after the echo", kReadSn3, ReadSnReply,
         Cat({kReadSn3, WithCrc({0x01, 0xA3, 0x02})}), false,
         "Echo8 Exception5(exception 02 (illegal data address))"},
        {"exception to a broadcast, from any address", kReadAddress, AddressReply,
         WithCrc({0x07, 0xA5, 0x01}), false, "Exception5(exception 01 (illegal function))"},
        {"exception to a change, from the address asked", kChange1To5, ChangeReply,
         WithCrc({0x01, 0x86, 0x03}), false, "Exception5(exception 03 (illegal data value))"},
        {"exception from another address", kQuery, QueryReply,
         Cat({WithCrc({0x02, 0x83, 0x02}), kQueryReply}), false,
         "Mismatch5(Modbus exception 02 to function 03) Reply9"},
        {"exception to another function", kQuery, QueryReply,
         Cat({WithCrc({0x01, 0x84, 0x02}), kQueryReply}), false,
         "Mismatch5(Modbus exception 02 to function 04) Reply9"},
        {"exception with a bad CRC", kQuery, QueryReply, BadCrc(WithCrc({0x01, 0x83, 0x02})), true,
         "Noise1 Noise1 Noise1 Noise1 Noise1 NeedMore"},

        // Noise, a reply in pieces, a damaged reply.
        {"noise ahead of the reply, line still busy", kQuery, QueryReply,
         Cat({{0x00, 0xFF}, kQueryReply}), false, "NeedMore"},
        {"noise ahead of the reply, line quiet", kQuery, QueryReply,
         Cat({{0x00, 0xFF}, kQueryReply}), true, "Noise1 Noise1 Reply9"},
        {"a reply in pieces", kReadSn3, ReadSnReply, Head(kReadSnReply3, 13), false, "NeedMore"},
        {"a reply in pieces, after a pause", kReadSn3, ReadSnReply, Head(kReadSnReply3, 6), true,
         "NeedMore"},
        {"a damaged reply", kQuery, QueryReply, BadCrc(kQueryReply), true, "Damaged9"},
        {"a damaged reply, line still busy", kQuery, QueryReply, BadCrc(kQueryReply), false,
         "NeedMore"},
        {"a damaged reply of a position", kReadSn3, ReadSnReply, BadCrc(kReadSnReply3), true,
         "Damaged14"},
        {"a damaged reply, then a good one", kQuery, QueryReply,
         Cat({BadCrc(kQueryReply), kQueryReply}), false, "Damaged9"},
        {"nothing", kQuery, QueryReply, {}, true, "NeedMore"},
    };
    for (const Case& c : cases) {
        // The whole trace is compared, so lengths, reasons and order all count. A failing row does
        // not stop the ones after it, and its name is printed with the difference.
        EXPECT_EQ(Trace(c.request, c.shape, c.rx, c.quiet), c.trace) << c.name;
    }
}

}  // namespace
}  // namespace tq
