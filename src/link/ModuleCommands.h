#pragma once
// The module's commands, one row each: the code of the pending command, the function code and
// sub-function, the layout of the request, the shape of the reply (what the reply check
// Examine wants), the name in the traffic journal and the labels of the journal window and the
// records. The journal, the journal window, the records, the reply check, the module scan and
// the simulator read the rows; the window's handlers build their frames themselves, and the
// tests hold each handler's frame to its row's layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "link/Bytes.h"
#include "link/ReplyMatch.h"
#include "link/Texts.h"

namespace tq {

// ---- Function codes, sub-functions, addresses ----------------------------------------------
inline constexpr std::uint8_t kFnReadRegisters = 0x03;  // register query
inline constexpr std::uint8_t kFnWriteRegister = 0x06;  // change of address
inline constexpr std::uint8_t kFnSensor = 0x22;         // identification, serial-number writing
inline constexpr std::uint8_t kFnReadSensor = 0x23;     // serial-number reading
inline constexpr std::uint8_t kFnModule = 0x25;         // read address, sensor search
// Byte 2 of a request: the sub-function.
inline constexpr std::uint8_t kSubIdentify = 0x01;     // kFnSensor
inline constexpr std::uint8_t kSubWriteSn = 0x0C;      // kFnSensor
inline constexpr std::uint8_t kSubReadSn = 0x01;       // kFnReadSensor
inline constexpr std::uint8_t kSubReadAddress = 0x02;  // kFnModule
inline constexpr std::uint8_t kSubSearch = 0x05;       // kFnModule
inline constexpr std::uint8_t kSubAddress = 0x0B;      // kFnWriteRegister: register 0x0B00
// The address every module answers, from its own.
inline constexpr std::uint8_t kAnyModule = 0xFA;
// Byte 3 of an identification's or a write's reply: the family of the sensor (DS18B20).
inline constexpr std::uint8_t kSensorFamily = 0x28;

// The codes of the pending command in CmdState. A command sets its code when it sends, and the
// receive dispatcher hands every later reply to the decoding of that code until another
// command sets its own; nothing resets it. 0 (before any command) and every other value
// decode nothing.
enum CmdCode : std::int16_t {
    kCmdRegisterQuery = 1,  // comDoOnce (and Timer2): DecodeRegisterValues, polling/
    kCmdIdentify = 2,       // cmdAutoInput: DecodeIdentification, sensors/
    kCmdReadSn = 3,         // cmdReadSensorID (and Timer6): DecodeSerialNumber, sensors/
    kCmdAddress = 5,        // cmdReadAdd, cmdChangeID: DecodeAddress, address/
    kCmdSearch = 6,         // cmdAutoSearch: DecodeSearch, sensors/
    kCmdWriteSn = 8,        // WriteSensorSn: DecodeWriteSn, programming/
    // The read-back after the automatic writing (production/): the dispatcher shows the reply
    // and decodes nothing; the read-back judges it.
    kCmdReadBack = 9,
};

// One row each, in the order of their codes.
enum class ModuleCommand : std::uint8_t {
    RegisterQuery,
    Identify,
    ReadSn,
    ReadAddress,
    ChangeAddress,
    Search,
    WriteSn,
    ReadBack,
};
inline constexpr std::size_t kModuleCommandCount = 8;

// What one byte of a request carries.
enum class RequestField : std::uint8_t {
    Fixed,       // the byte given
    Address,     // the module's address (txtStationID; the current one for a change)
    AnyModule,   // FA, which every module answers (the module scan asks one module so)
    Function,    // the register query's function code (txtFunID; 03 unless the operator says)
    Start,       // the start register (txtStartID)
    Count,       // the register count (txtDataLength)
    Position,    // the sensor position
    NewAddress,  // a change's new address
    Serial,      // a byte of the serial number (its index 0..7 given)
};

struct RequestByte {
    RequestField field = RequestField::Fixed;
    std::uint8_t value = 0;  // Fixed: the byte; Serial: the index
};

// The request on the line: the bytes before the CRC, the CRC over them (low byte first), and
// zeros up to length (the search sends one byte 00 after its CRC).
struct RequestLayout {
    std::array<RequestByte, 12> head{};
    std::size_t headLength = 0;
    std::size_t length = 0;
};

// The values that go into a request.
struct RequestValues {
    std::uint8_t address = 0;
    std::uint8_t anyModule = kAnyModule;
    std::uint8_t function = kFnReadRegisters;
    std::uint8_t start = 0;
    std::uint8_t count = 1;
    std::uint8_t position = 1;
    std::uint8_t newAddress = 0;
    std::array<std::uint8_t, 8> serial{};
};

struct CommandRow {
    ModuleCommand command;
    CmdCode code;                       // CmdState while it is pending
    std::uint8_t function;              // byte 1
    std::optional<std::uint8_t> sub;    // byte 2, where it tells commands of one function apart
    RequestLayout request;              // as the window's handler builds it
    ReplyShape (*reply)(const Bytes&);  // from the request as it was written
    std::string_view name;              // the traffic journal's COMMAND field
    TextId label;        // the journal window's column 命令 and its filter (link/Texts.h)
    TextId recordLabel;  // the records' column 操作; TextId::None: not recorded
};

// Every row, in the order of ModuleCommand.
std::span<const CommandRow> CommandRows();
const CommandRow& RowOf(ModuleCommand command);
// The first row of a code, the one whose request layout fits the request where several share
// the code (read and change of address); nullptr for a code that is no command's.
const CommandRow* RowOfCode(std::int16_t code, std::span<const std::uint8_t> request = {});

// The request of a command with the given values.
Bytes RequestFrame(ModuleCommand command, const RequestValues& values);
// Whether a frame has the row's length and its fixed bytes.
bool FitsLayout(const CommandRow& row, std::span<const std::uint8_t> frame);
// The command a request of the module is, by its function code and sub-function (the read-back
// is a serial-number reading); nullopt for a frame of no command.
std::optional<ModuleCommand> CommandOfRequest(std::span<const std::uint8_t> frame);

// What the module's reply to each request looks like. Each takes the request as it was written.
ReplyShape QueryReply(const Bytes& request);     // register query
ReplyShape AddressReply(const Bytes& request);   // read address
ReplyShape SearchReply(const Bytes& request);    // sensor search
ReplyShape ChangeReply(const Bytes& request);    // change address
ReplyShape IdentifyReply(const Bytes& request);  // sensor identification
ReplyShape ReadSnReply(const Bytes& request);    // read serial number (and the read-back)
ReplyShape WriteReply(const Bytes& request);     // write serial number

}  // namespace tq
