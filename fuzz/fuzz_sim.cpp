// The simulated module's request parser on any bytes from the line, cut into any chunks and
// silences. Every request it takes carries a good CRC, and every answer is a whole frame.
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "link/Crc.h"
#include "link/HexText.h"
#include "sim/Module.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckExchanges(const std::vector<tq::sim::Exchange>& exchanges, std::size_t& taken) {
    for (const auto& ex : exchanges) {
        const auto& q = ex.request;
        taken += q.size();
        // The search request carries one byte 00 after its CRC.
        const bool search = q.size() == 9 && q[1] == 0x25 && q[2] == 0x05 && q[8] == 0x00;
        Check(q.size() >= 4 && tq::HasValidCrc({q.data(), search ? std::size_t{8} : q.size()}));
        Check(ex.reply.empty() || (ex.reply.size() >= 5 && tq::HasValidCrc(ex.reply)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tq::fuzz::Input in(data, size);
    tq::sim::Options options;
    options.address = 1 + in.byte() % 250;
    options.sensors = in.byte() % 25;
    options.seed = in.byte();
    tq::sim::Module module(options);

    std::size_t fed = 0, taken = 0;
    while (in.remaining() > 0) {
        const std::uint8_t head = in.byte();
        if (head == 0xFF) {  // the line falls silent
            CheckExchanges(module.silence(), taken);
            Check(!module.pending());
            continue;
        }
        tq::Bytes chunk;
        for (int i = 0; i < head % 64 && in.remaining() > 0; ++i) chunk.push_back(in.byte());
        fed += chunk.size();
        CheckExchanges(module.receive(chunk), taken);
        Check(taken <= fed);
    }
    CheckExchanges(module.silence(), taken);
    Check(taken <= fed && !module.pending());
    return 0;
}
