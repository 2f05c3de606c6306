#include "app/ReplyShapes.h"

namespace tq {
namespace {

// A request of the window is at least its 6 bytes before the CRC; the shapes read them.
std::uint8_t At(const Bytes& request, std::size_t i) {
    return i < request.size() ? request[i] : 0;
}

}  // namespace

// Register query: from the address asked, the function code asked, 2 x N data bytes.
ReplyShape QueryReply(const Bytes& request) {
    const std::uint8_t n = At(request, 5);
    return {2u * n + 5u,
            {{0, At(request, 0), "address"},
             {1, At(request, 1), "function", true},
             {2, static_cast<std::uint8_t>(2 * n), "byte count"}}};
}

// Read address and search: any module answers the address FA, so the reply's address is
// whatever it is.
ReplyShape AddressReply(const Bytes&) {
    return {6, {{1, 0x25, "function", true}, {2, 0x01, "byte count"}}};
}
// A search sent to one address (several modules on the line) is answered from it.
ReplyShape SearchReply(const Bytes& request) {
    ReplyShape shape{6, {{1, 0x25, "function", true}, {2, 0x01, "byte count"}}};
    if (At(request, 0) != 0xFA)
        shape.bytes.insert(shape.bytes.begin(), {0, At(request, 0), "address"});
    return shape;
}

// Change of address: the module echoes the request from its new address.
ReplyShape ChangeReply(const Bytes& request) {
    const std::uint8_t newAddress = At(request, 5);
    return {8,
            {{0, newAddress, "address"},
             {1, 0x06, "function", true},
             {2, 0x0B, "register", true},
             {3, 0x00, "register", true},
             {4, 0x00, "value"},
             {5, newAddress, "value"}}};
}

ReplyShape IdentifyReply(const Bytes& request) {
    return {13,
            {{0, At(request, 0), "address"}, {1, 0x22, "function", true}, {2, 0x08, "byte count"}}};
}

// Serial-number reading and writing: the reply carries the position after the serial number.
ReplyShape ReadSnReply(const Bytes& request) {
    return {14,
            {{0, At(request, 0), "address"},
             {1, 0x23, "function", true},
             {2, 0x08, "byte count"},
             {11, At(request, 3), "position"}}};
}
ReplyShape WriteReply(const Bytes& request) {
    return {14,
            {{0, At(request, 0), "address"},
             {1, 0x22, "function", true},
             {2, 0x08, "byte count"},
             {11, At(request, 3), "position"}}};
}

}  // namespace tq
