#pragma once
// Modules on one RS-485 line: every module hears every request and answers those for its own
// address and for FA. Plain C++, no I/O.
#include <cstddef>
#include <optional>
#include <vector>

#include "link/Bytes.h"
#include "sim/Module.h"
#include "sim/Options.h"

namespace tq::sim {

// The answer of one module: its address when it answered, and the bytes.
struct Reply {
    int address = 0;
    Bytes bytes;
};

// One request cut from the line and the answers of the modules that answered it.
struct BusExchange {
    Bytes request;
    std::vector<Reply> replies;
};

class Bus {
  public:
    // The modules of options.bus, or the one module of options.address when it is empty.
    // The module at address A of a bus takes the seed options.seed + A.
    explicit Bus(const Options& options);

    std::vector<BusExchange> receive(const std::uint8_t* data, std::size_t n);
    std::vector<BusExchange> receive(const Bytes& bytes) {
        return receive(bytes.data(), bytes.size());
    }
    std::vector<BusExchange> silence();
    bool pending() const { return framer_.pending(); }
    void setTime(double seconds);

    std::size_t size() const { return modules_.size(); }
    Module& module(std::size_t i) { return modules_[i]; }
    const Module& module(std::size_t i) const { return modules_[i]; }

  private:
    std::vector<BusExchange> answerAll(std::vector<Bytes> requests);

    // Whether module i, asked this request, stays silent (--mute); counts what it answered.
    bool muted(std::size_t i, const Bytes& request);

    Framer framer_;
    std::vector<Module> modules_;
    struct MuteState {
        std::optional<Mute> mute;
        long answered = 0;
        long silenced = 0;
    };
    std::vector<MuteState> mutes_;
};

// The bytes a master reading at receiveBaud gets when noise and then the replies go out at
// baud. One reply (with or without noise) reads as sent when the rates agree. Replies sent
// at once overlap as on an RS-485 line: each module starts a fraction of a bit after the
// request ended, its own fraction (from its address), and the drivers fight; the master
// reads one damaged burst, never a frame with a good CRC.
Bytes LineBurst(const Bytes& noise, const std::vector<Reply>& replies, int baud, int receiveBaud);

// The start of a module's answer after the end of a request, in tenths of a bit (0..15).
int AnswerOffsetTenths(int address);

}  // namespace tq::sim
