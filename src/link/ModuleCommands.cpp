#include "link/ModuleCommands.h"

#include "link/Crc.h"

namespace tq {
namespace {

using F = RequestField;
using C = ModuleCommand;
using T = TextId;

constexpr RequestByte Fix(std::uint8_t value) {
    return {F::Fixed, value};
}
constexpr RequestByte Put(RequestField field) {
    return {field, 0};
}

// Six bytes before the CRC, eight on the line.
constexpr RequestLayout Eight(RequestByte b0, RequestByte b1, RequestByte b2, RequestByte b3,
                              RequestByte b4, RequestByte b5) {
    return {{b0, b1, b2, b3, b4, b5}, 6, 8};
}

constexpr RequestLayout kQuery =
    Eight(Put(F::Address), Put(F::Function), Fix(0x00), Put(F::Start), Fix(0x00), Put(F::Count));
constexpr RequestLayout kIdentify = Eight(Put(F::Address), Fix(kFnSensor), Fix(kSubIdentify),
                                          Put(F::Position), Fix(0x00), Fix(0x04));
constexpr RequestLayout kReadSn = Eight(Put(F::Address), Fix(kFnReadSensor), Fix(kSubReadSn),
                                        Put(F::Position), Fix(0x00), Fix(0x08));
constexpr RequestLayout kReadAddress =
    Eight(Put(F::AnyModule), Fix(kFnModule), Fix(kSubReadAddress), Fix(0x00), Fix(0x00), Fix(0x01));
constexpr RequestLayout kChangeAddress =
    Eight(Put(F::Address), Fix(kFnWriteRegister), Fix(kSubAddress), Fix(0x00), Fix(0x00),
          Put(F::NewAddress));
// Nine bytes: the CRC over the six before it, then one byte 00.
constexpr RequestLayout kSearch = {
    {Put(F::AnyModule), Fix(kFnModule), Fix(kSubSearch), Fix(0x01), Fix(0x00), Fix(0x02)}, 6, 9};
// Twelve bytes before the CRC: the position and the eight bytes of the serial number.
constexpr RequestLayout kWriteSn = {
    {Put(F::Address), Fix(kFnSensor), Fix(kSubWriteSn), Put(F::Position), RequestByte{F::Serial, 0},
     RequestByte{F::Serial, 1}, RequestByte{F::Serial, 2}, RequestByte{F::Serial, 3},
     RequestByte{F::Serial, 4}, RequestByte{F::Serial, 5}, RequestByte{F::Serial, 6},
     RequestByte{F::Serial, 7}},
    12,
    14};

// clang-format off
const CommandRow kRows[] = {
    {C::RegisterQuery, kCmdRegisterQuery, kFnReadRegisters, std::nullopt, kQuery, QueryReply,
     "query", T::CommandQuery, T::None},
    {C::Identify, kCmdIdentify, kFnSensor, kSubIdentify, kIdentify, IdentifyReply,
     "identify", T::CommandIdentify, T::OperationIdentify},
    {C::ReadSn, kCmdReadSn, kFnReadSensor, kSubReadSn, kReadSn, ReadSnReply,
     "read-sn", T::CommandReadSn, T::OperationReadSn},
    {C::ReadAddress, kCmdAddress, kFnModule, kSubReadAddress, kReadAddress, AddressReply,
     "address", T::CommandAddress, T::None},
    {C::ChangeAddress, kCmdAddress, kFnWriteRegister, kSubAddress, kChangeAddress, ChangeReply,
     "address", T::CommandAddress, T::OperationChangeAddress},
    {C::Search, kCmdSearch, kFnModule, kSubSearch, kSearch, SearchReply,
     "search", T::CommandSearch, T::None},
    {C::WriteSn, kCmdWriteSn, kFnSensor, kSubWriteSn, kWriteSn, WriteReply,
     "write-sn", T::CommandWriteSn, T::OperationWriteSn},
    {C::ReadBack, kCmdReadBack, kFnReadSensor, kSubReadSn, kReadSn, ReadSnReply,
     "read-back", T::CommandReadBack, T::None},
};
// clang-format on
static_assert(std::size(kRows) == kModuleCommandCount);

// A request of the window is at least its 6 bytes before the CRC; the shapes read them.
std::uint8_t At(const Bytes& request, std::size_t i) {
    return i < request.size() ? request[i] : 0;
}

// Whether the bytes given carry the layout's fixed bytes where they reach.
bool FitsHead(const RequestLayout& layout, std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < layout.headLength && i < bytes.size(); ++i) {
        const RequestByte& b = layout.head[i];
        if (b.field == F::Fixed && bytes[i] != b.value) return false;
    }
    return true;
}

std::uint8_t ValueOf(const RequestByte& b, const RequestValues& v) {
    switch (b.field) {
        case F::Fixed:
            return b.value;
        case F::Address:
            return v.address;
        case F::AnyModule:
            return v.anyModule;
        case F::Function:
            return v.function;
        case F::Start:
            return v.start;
        case F::Count:
            return v.count;
        case F::Position:
            return v.position;
        case F::NewAddress:
            return v.newAddress;
        case F::Serial:
            return v.serial[b.value % v.serial.size()];
    }
    return 0;
}

}  // namespace

std::span<const CommandRow> CommandRows() {
    return kRows;
}

const CommandRow& RowOf(ModuleCommand command) {
    return kRows[static_cast<std::size_t>(command)];
}

const CommandRow* RowOfCode(std::int16_t code, std::span<const std::uint8_t> request) {
    const CommandRow* first = nullptr;
    for (const CommandRow& row : kRows) {
        if (row.code != code) continue;
        if (!first) first = &row;
        if (FitsHead(row.request, request)) return &row;
    }
    return first;
}

Bytes RequestFrame(ModuleCommand command, const RequestValues& values) {
    const RequestLayout& layout = RowOf(command).request;
    Bytes frame(layout.length, 0);
    for (std::size_t i = 0; i < layout.headLength; ++i) frame[i] = ValueOf(layout.head[i], values);
    const std::uint16_t crc = CrcOf({frame.data(), layout.headLength});
    frame[layout.headLength] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[layout.headLength + 1] = static_cast<std::uint8_t>(crc >> 8);
    return frame;
}

bool FitsLayout(const CommandRow& row, std::span<const std::uint8_t> frame) {
    return frame.size() == row.request.length && FitsHead(row.request, frame);
}

std::optional<ModuleCommand> CommandOfRequest(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3) return std::nullopt;
    for (const CommandRow& row : kRows) {
        if (frame[1] == row.function && (!row.sub || frame[2] == *row.sub)) return row.command;
    }
    return std::nullopt;
}

// ---- Reply shapes --------------------------------------------------------------------------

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
    return {6, {{1, kFnModule, "function", true}, {2, 0x01, "byte count"}}};
}
// A search sent to one address (several modules on the line) is answered from it.
ReplyShape SearchReply(const Bytes& request) {
    ReplyShape shape = AddressReply(request);
    if (At(request, 0) != kAnyModule)
        shape.bytes.insert(shape.bytes.begin(), {0, At(request, 0), "address"});
    return shape;
}

// Change of address: the module echoes the request from its new address.
ReplyShape ChangeReply(const Bytes& request) {
    const std::uint8_t newAddress = At(request, 5);
    return {8,
            {{0, newAddress, "address"},
             {1, kFnWriteRegister, "function", true},
             {2, kSubAddress, "register", true},
             {3, 0x00, "register", true},
             {4, 0x00, "value"},
             {5, newAddress, "value"}}};
}

ReplyShape IdentifyReply(const Bytes& request) {
    return {13,
            {{0, At(request, 0), "address"},
             {1, kFnSensor, "function", true},
             {2, 0x08, "byte count"}}};
}

// Serial-number reading and writing: the reply carries the position after the serial number.
namespace {
ReplyShape SerialReply(const Bytes& request, std::uint8_t function) {
    return {14,
            {{0, At(request, 0), "address"},
             {1, function, "function", true},
             {2, 0x08, "byte count"},
             {11, At(request, 3), "position"}}};
}
}  // namespace
ReplyShape ReadSnReply(const Bytes& request) {
    return SerialReply(request, kFnReadSensor);
}
ReplyShape WriteReply(const Bytes& request) {
    return SerialReply(request, kFnSensor);
}

}  // namespace tq
