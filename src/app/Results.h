#pragma once
// What the decoding of a reply found, as plain values. Each decoding case of the receive
// dispatcher makes the record of its command, writes the window's texts from it, and leaves it
// in FrmMain::lastDecoded; the command-line tool reads the record, never the texts.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "link/Bytes.h"

namespace tq {

inline constexpr std::uint16_t kRegisterErrorMark = 0xFFFF;  // the sensor reports an error

// A register value in hundredths of a degree Celsius: values above 20000 are negative (two's
// complement); nullopt for the error mark.
inline std::optional<std::int32_t> RegisterHundredths(std::uint16_t v) {
    if (v == kRegisterErrorMark) return std::nullopt;
    if (v <= 20000) return v;
    return static_cast<std::int32_t>(v) - 65536;
}

// kCmdRegisterQuery: one entry per register value of the reply, in reply order.
struct RegisterValue {
    std::int64_t box = 0;   // the txtValue element it went to; outside 0..23 it went nowhere
    std::uint16_t raw = 0;  // high byte x 256 + low byte
    std::string text;       // the box's text: "#0.00" degrees, "0" for the error mark
    bool error() const { return raw == kRegisterErrorMark; }
};
struct RegisterValues {
    std::vector<RegisterValue> values;
};

// kCmdIdentify: the position the frame carried (as the line names it) and the serial number the
// module found, reply bytes 3 to 10 (fewer when the reply is shorter).
struct Identification {
    std::string position;
    Bytes serial;
};

// kCmdReadSn: the position the frame carried (nullopt: the box names none), reply bytes 3 to 10,
// and whether SensorSn kept them.
struct SerialNumberRead {
    std::optional<std::int64_t> position;
    Bytes serial;
    bool kept = false;
};

// kCmdAddress: the address the reply comes from.
struct AddressRead {
    std::uint8_t address = 0;
};

// kCmdSearch: the number of sensors the module finds.
struct SensorCount {
    std::uint8_t count = 0;
};

// kCmdWriteSn: the module's confirmation: the position text the frame was built from and the
// serial number the module now holds, reply bytes 3 to 10.
struct WriteConfirmed {
    std::string position;
    Bytes serial;
};

// The record of the last receive event; monostate when its case took nothing from the reply
// (no case for the code, a reply its checks refused, or an event of another kind).
using Decoded = std::variant<std::monostate, RegisterValues, Identification, SerialNumberRead,
                             AddressRead, SensorCount, WriteConfirmed>;

// The serial-number text: the bytes as two upper-case digits each, single spaces between.
std::string SerialText(const Bytes& serial);

// The lines the window appends to TXTSN for a record, without the CR LF that ends them.
std::string IdentificationLine(const Identification& r);  // sensors/
std::string SerialNumberLine(const SerialNumberRead& r);  // sensors/
std::string WriteConfirmedLine(const WriteConfirmed& r);  // programming/

}  // namespace tq
