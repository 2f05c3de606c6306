/*
 * Simulates a sensor module from the bytes of a request to the bytes of its reply. Framer collects
 * bytes and cuts out frames by length and CRC; Module::answer checks the address, reads or changes
 * state_ and closes the reply through finish, which adds the CRC. An empty reply means the module
 * stays silent. Serial numbers and temperature curves come from the seed, so equal options give
 * equal modules. Module has a framer of its own, but a caller that frames for several modules can
 * go straight to answer.
 */
#include "sim/Module.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "link/Crc.h"
#include "link/HexText.h"
#include "link/ModuleCommands.h"

namespace tq::sim {
namespace {

// Keeps no state: the same input gives the same output, and the unsigned arithmetic is meant to
// wrap.
std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double Unit(std::uint64_t x) {
    // The upper 53 bits over 2 to the power 53: at least 0, below 1, and exact in a double.
    return static_cast<double>(SplitMix(x) >> 11) / 9007199254740992.0;
}

// Request length by function code; 0 while too few bytes are in to tell.
std::size_t FrameLength(const std::uint8_t* b, std::size_t n) {
    if (n < 2) return 0;
    switch (b[1]) {
        case kFnSensor:
            if (n < 3) return 0;
            // Writing a serial number takes address, function, sub-function, position, eight
            // serial bytes and two CRC bytes: 14.
            return b[2] == kSubWriteSn ? 14 : 8;
        case 0x0F:
        case 0x10:
            if (n < 7) return 0;
            // Seven bytes up to and including the byte count, the data, two CRC bytes: a count of
            // 4 makes 13.
            return 9 + static_cast<std::size_t>(b[6]);
        default:
            return 8;
    }
}

bool IsSearch(const std::uint8_t* b, std::size_t n) {
    return CommandOfRequest({b, n}) == ModuleCommand::Search;
}

}  // namespace

// The CRC of 1-Wire devices, lowest bit first with the reflected polynomial 0x8C, starting from 0.
// Run over data followed by its own CRC it gives 0.
std::uint8_t Crc8Maxim(const std::uint8_t* data, std::size_t n) {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t byte = data[i];
        for (int b = 0; b < 8; ++b) {
            // Taken before the shift, which drops the bit it depends on.
            const bool mix = (crc ^ byte) & 1;
            crc >>= 1;
            if (mix) crc ^= 0x8C;
            byte >>= 1;
        }
    }
    return crc;
}

SerialNumber MakeSerialNumber(std::uint64_t seed, int index) {
    const std::uint64_t r =
        SplitMix(SplitMix(seed) ^ static_cast<std::uint64_t>(index) * 0x2545F4914F6CDD1Dull);
    SerialNumber sn{};
    sn[0] = kSensorFamily;
    // The lowest byte of r goes first, into byte 1.
    for (int i = 0; i < 6; ++i) sn[1 + i] = static_cast<std::uint8_t>(r >> (8 * i));
    // Covers the family byte and the six bytes after it, so it has to come last.
    sn[7] = Crc8Maxim(sn.data(), 7);
    return sn;
}

SerialNumber SerialFromValue(std::uint64_t value) {
    SerialNumber sn{};
    // Highest byte first: 0x28000000000000A1 gives 28 in byte 0 and A1 in byte 7. The value is
    // taken as it is, with no CRC worked out.
    for (int i = 0; i < 8; ++i) sn[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
    return sn;
}

Module::Module(const Options& options) : options_(options) {
    state_.address = options.address;
    // Positions count from 1, the arrays from 0. Phase and offset are set for empty positions too,
    // since a sensor may be attached there later.
    for (int p = 1; p <= kPositions; ++p) {
        if (p <= options.sensors) {
            state_.serial[p - 1] = MakeSerialNumber(options.seed, p);
            state_.attached[p - 1] = true;
        }
        phase_[p - 1] = 2 * std::numbers::pi * Unit(options.seed * 131 + p);
        // Spreads the sensors from -1 up to 1 degree around the mean.
        offset_[p - 1] = 2.0 * Unit(options.seed * 137 + p + 1000) - 1.0;
    }
    // No position uses this index, so the new sensor gets a draw of its own.
    newSensor_ = options.newSensor ? SerialFromValue(*options.newSensor)
                                   : MakeSerialNumber(options.seed, kPositions + 1);
}

double Module::temperature(int sensor) const {
    if (sensor < 1 || sensor > kPositions) return 0;
    // Given temperatures win; sensors beyond the end of the list follow the curve.
    if (options_.temps && sensor <= static_cast<int>(options_.temps->size())) {
        return (*options_.temps)[sensor - 1];
    }
    // Room temperature, drifting by about two degrees over a five-minute period.
    const double t = 22.0 + offset_[sensor - 1] +
                     2.0 * std::sin(2 * std::numbers::pi * now_ / 300.0 + phase_[sensor - 1]);
    return std::round(t * 100) / 100;
}

// Hundredths of a degree as a signed 16-bit number: 21.57 gives 2157, or 0x086D, and -0.50 gives
// -50, or 0xFFCE. An empty position reads 0xFFFF, and values beyond the range stop at its ends, so
// 400 degrees gives 32767.
std::uint16_t Module::registerValue(int sensor) const {
    if (sensor < 1 || sensor > kPositions || !state_.attached[sensor - 1]) return 0xFFFF;
    long v = std::lround(temperature(sensor) * 100);
    if (v < -32768) v = -32768;
    if (v > 32767) v = 32767;
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
}

Bytes Module::exception(std::uint8_t function, std::uint8_t code) const {
    // The top bit of the function code marks a refusal, as in Modbus: 0x03 comes back as 0x83.
    Bytes r{static_cast<std::uint8_t>(state_.address), static_cast<std::uint8_t>(function | 0x80),
            code};
    return finish(std::move(r));
}

Bytes Module::finish(Bytes reply) const {
    // Must come before the CRC is added, so that the reply is wrong in its address alone.
    if (options_.otherAddress) ++reply[0];  // another module's address, 255 wrapping to 0
    return WithCrc(std::move(reply));
}

int Module::repliedPosition(int position) const {
    // Gives the next position, the last one going round to 1, so a valid position stays a valid
    // index.
    return options_.otherPosition ? position % kPositions + 1 : position;
}

Bytes Module::answer(const Bytes& frame) {
    std::size_t crcEnd = frame.size();
    // The last byte of a nine-byte search lies outside the CRC.
    if (crcEnd == 9 && IsSearch(frame.data(), crcEnd) && frame[8] == 0x00) crcEnd = 8;
    if (frame.size() < 4 || !HasValidCrc({frame.data(), crcEnd})) return {};
    // Counts good frames for any address; answered counts those for this module, refusals
    // included.
    ++state_.requests;
    if (frame[0] != state_.address && frame[0] != kAnyModule) return {};
    ++state_.answered;
    // The address as it was when the request came; only a change of address replies with another.
    const auto a = static_cast<std::uint8_t>(state_.address);
    const std::uint8_t fn = frame[1];
    // From here on bytes 0 to 7 can be read without a further check.
    if (frame.size() < 8) return exception(fn, 0x01);
    const int position = frame[3];
    const bool positionOk = position >= 1 && position <= kPositions;
    // A function of the module with a sub-function it does not know is refused as an illegal
    // function; a change of address to a register other than 0x0B00 as an illegal address.
    const auto command = CommandOfRequest(frame);
    if (!command) return exception(fn, fn == kFnWriteRegister ? 0x02 : 0x01);
    Bytes r;
    switch (*command) {
        case ModuleCommand::RegisterQuery: {
            const int start = frame[2] << 8 | frame[3];
            const int count = frame[4] << 8 | frame[5];
            // 125 registers make 250 data bytes, which still fit the one-byte count.
            if (count < 1 || count > 125) return exception(fn, 0x03);
            // Register 0 and register 1 both start at sensor 1; register s at sensor 2s - 1.
            const long first = start == 0 ? 1 : 2L * start - 1;
            r = {a, kFnReadRegisters, static_cast<std::uint8_t>(2 * count)};
            for (int i = 0; i < count; ++i) {
                // A query may run past the last sensor; the rest is filled with 0xFFFF, not
                // refused.
                const long sensor = first + i;
                const std::uint16_t v =
                    sensor <= kPositions ? registerValue(static_cast<int>(sensor)) : 0xFFFF;
                r.push_back(static_cast<std::uint8_t>(v >> 8));
                r.push_back(static_cast<std::uint8_t>(v & 0xFF));
            }
            break;
        }
        case ModuleCommand::Identify:  // identify the new sensor into a position
            if (!positionOk) return exception(fn, 0x02);
            // Replaces whatever the position held. The same new sensor is used each time, so
            // identifying at two positions gives both one serial number.
            state_.serial[position - 1] = newSensor_;
            state_.attached[position - 1] = true;
            r = {a, kFnSensor, 0x08};
            r.insert(r.end(), newSensor_.begin(), newSensor_.end());
            break;
        case ModuleCommand::WriteSn: {
            // The copy below reads up to byte 11.
            if (frame.size() != 14) return exception(fn, 0x01);
            if (!positionOk) return exception(fn, 0x02);
            auto& sn = state_.serial[position - 1];
            std::copy(frame.begin() + 4, frame.begin() + 12, sn.begin());
            state_.attached[position - 1] = true;
            const int shown = repliedPosition(position);
            // The reply shows what is stored, not an echo of the request; with otherPosition set
            // that is the serial number of the next position.
            const auto& held = state_.serial[shown - 1];
            r = {a, kFnSensor, 0x08};
            r.insert(r.end(), held.begin(), held.end());
            r.push_back(static_cast<std::uint8_t>(shown));
            break;
        }
        case ModuleCommand::ReadSn:
        case ModuleCommand::ReadBack: {
            if (!positionOk) return exception(fn, 0x02);
            const int shown = repliedPosition(position);
            // A copy, so that the turned bit reaches the reply but not the stored number.
            SerialNumber held = state_.serial[shown - 1];
            // A misread position reads back with one bit of its fifth byte turned.
            if (std::find(options_.misread.begin(), options_.misread.end(), shown) !=
                options_.misread.end()) {
                held[4] ^= 0x01;
            }
            r = {a, kFnReadSensor, 0x08};
            r.insert(r.end(), held.begin(), held.end());
            r.push_back(static_cast<std::uint8_t>(shown));
            break;
        }
        case ModuleCommand::ReadAddress:
            r = {a, kFnModule, 0x01, a};
            break;
        case ModuleCommand::Search: {
            std::uint8_t n = 0;
            // Counts attached positions, whether set up at the start, identified or written since.
            for (bool on : state_.attached) n += on ? 1 : 0;
            r = {a, kFnModule, 0x01, n};
            break;
        }
        case ModuleCommand::ChangeAddress: {
            if (frame[3] != 0x00) return exception(fn, 0x02);  // register 0x0B00 only
            if (frame[4] != 0) return exception(fn, 0x03);
            // The echo comes from the new address; from now on the module answers there.
            state_.address = frame[5];
            // Only the first six bytes are echoed; finish works out a new CRC because byte 0
            // changes.
            r.assign(frame.begin(), frame.begin() + 6);
            r[0] = frame[5];
            break;
        }
    }
    return finish(std::move(r));
}

std::vector<Exchange> Module::receive(const std::uint8_t* data, std::size_t n) {
    return answerAll(framer_.receive(data, n));
}

std::vector<Exchange> Module::silence() {
    return answerAll(framer_.silence());
}

std::vector<Exchange> Module::answerAll(std::vector<Bytes> requests) {
    std::vector<Exchange> out;
    for (auto& request : requests) {
        Exchange ex;
        ex.reply = answer(request);
        // Moved only after answer has read it. The exchange is kept even when the reply is empty.
        ex.request = std::move(request);
        out.push_back(std::move(ex));
    }
    return out;
}

std::vector<Bytes> Framer::receive(const std::uint8_t* data, std::size_t n) {
    buffer_.insert(buffer_.end(), data, data + n);
    return scan(false);
}

std::vector<Bytes> Framer::silence() {
    return scan(true);
}

// Walks the buffer with one candidate start. A candidate is either incomplete and left for the
// next call, wrong and given up by a single byte, or good and taken whole. A stray byte before a
// good frame therefore costs one step and not the frame.
std::vector<Bytes> Framer::scan(bool atSilence) {
    std::vector<Bytes> out;
    std::size_t at = 0;  // start of the candidate frame in buffer_
    while (at < buffer_.size()) {
        const std::uint8_t* rest = buffer_.data() + at;
        const std::size_t size = buffer_.size() - at;
        const std::size_t need = FrameLength(rest, size);
        if (need == 0 || size < need) {
            if (!atSilence) break;
            // One byte only, since a false start can claim more bytes than came while a whole
            // frame stands behind it.
            ++at;  // the line fell silent inside this frame: it can never complete
            continue;
        }
        if (!HasValidCrc({rest, need})) {
            ++at;  // resync: the frame cannot start here
            continue;
        }
        std::size_t length = need;
        if (IsSearch(rest, size)) {
            // The search request carries one byte 00 after its CRC.
            if (size == need && !atSilence) break;
            // Another value belongs to the next frame and stays.
            if (size > need && rest[need] == 0x00) ++length;
        }
        out.emplace_back(rest, rest + length);
        at += length;
    }
    // Waits until the loop is done, because rest points into the buffer. What lies behind the last
    // step is kept for the bytes to come.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    if (atSilence) buffer_.clear();
    return out;
}

}  // namespace tq::sim
