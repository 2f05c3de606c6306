#pragma once
// The simulated temperature module: request bytes in, reply bytes out. Plain C++, no I/O.
//
// Frames are cut out of the received bytes by their known lengths (8 bytes for most
// functions, 14 for the serial-number write, 9 + n for the Modbus multiple writes, and the
// search request's trailing 00). A candidate whose CRC fails loses its first byte and the
// scan goes on, so noise in front of a request costs only that noise; when the line falls
// silent (silence()), a partial frame is dropped the same way, so nothing can wedge it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/Bytes.h"
#include "sim/Options.h"

namespace tq::sim {

constexpr int kPositions = 24;

// A 1-Wire ROM code as sent: family byte first, CRC-8 last.
using SerialNumber = std::array<std::uint8_t, 8>;

// CRC-8 of 1-Wire (Dallas/Maxim, x^8+x^5+x^4+1, reflected, start 0).
std::uint8_t Crc8Maxim(const std::uint8_t* data, std::size_t n);
// A valid ROM code of the DS18B20 family (0x28), the same for the same seed and index.
SerialNumber MakeSerialNumber(std::uint64_t seed, int index);
// Eight bytes from a 64-bit value, most significant first ("28AA..." gives 28 AA ...).
SerialNumber SerialFromValue(std::uint64_t value);

struct ModuleState {
    int address = 1;
    std::array<SerialNumber, kPositions> serial{};  // position p at index p - 1
    std::array<bool, kPositions> attached{};
    std::uint64_t requests = 0;  // frames with a good CRC, to any address
    std::uint64_t answered = 0;  // of those, the ones this module answered
};

// Cuts the requests out of the bytes of the line, as described above.
class Framer {
  public:
    // Bytes from the line; returns every complete request, in order.
    std::vector<Bytes> receive(const std::uint8_t* data, std::size_t n);
    // The inter-frame silence: complete requests still inside the waiting bytes are
    // returned, the rest is dropped.
    std::vector<Bytes> silence();
    // True while bytes of an unfinished frame wait.
    bool pending() const { return !buffer_.empty(); }

  private:
    std::vector<Bytes> scan(bool atSilence);
    Bytes buffer_;
};

// One request cut from the line and the module's answer (empty: no answer).
struct Exchange {
    Bytes request;
    Bytes reply;
};

class Module {
  public:
    explicit Module(const Options& options);

    // Bytes from the line; returns every complete request, in order, with its answer.
    std::vector<Exchange> receive(const std::uint8_t* data, std::size_t n);
    std::vector<Exchange> receive(const Bytes& bytes) {
        return receive(bytes.data(), bytes.size());
    }
    // The inter-frame silence: complete requests still inside the waiting bytes are
    // answered, the rest is dropped.
    std::vector<Exchange> silence();
    // True while bytes of an unfinished frame wait.
    bool pending() const { return framer_.pending(); }

    // The answer to one whole request with a good CRC (empty when not for this module).
    Bytes answer(const Bytes& frame);

    // Seconds since the module started; moves the drifting temperatures.
    void setTime(double seconds) { now_ = seconds; }
    // Temperature of sensor 1..24 in degrees Celsius, 0.01 resolution.
    double temperature(int sensor) const;
    // The register value of a sensor: temperature x 100, 16-bit two's complement; 0xFFFF
    // where no sensor is attached or beyond sensor 24.
    std::uint16_t registerValue(int sensor) const;

    const ModuleState& state() const { return state_; }
    ModuleState& state() { return state_; }
    const SerialNumber& newSensor() const { return newSensor_; }
    void setNewSensor(const SerialNumber& sn) { newSensor_ = sn; }

  private:
    std::vector<Exchange> answerAll(std::vector<Bytes> requests);
    Bytes exception(std::uint8_t function, std::uint8_t code) const;
    // The address fault and the CRC on a reply built from the module's address.
    Bytes finish(Bytes reply) const;
    // The position a reply carries for a request for position (1..24).
    int repliedPosition(int position) const;

    Options options_;
    ModuleState state_;
    SerialNumber newSensor_{};
    std::array<double, kPositions> phase_{};
    std::array<double, kPositions> offset_{};
    double now_ = 0;
    Framer framer_;
};

}  // namespace tq::sim
