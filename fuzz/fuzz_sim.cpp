// The simulated module's request parser on any bytes from the line, cut into any chunks and
// silences, some of them sent at another rate than the module's. Every request it takes
// carries a good CRC, and every answer is a whole frame. A bus of two modules beside it cuts
// the same requests, and their answers sent at once never read as a good frame.
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "link/Crc.h"
#include "link/HexText.h"
#include "sim/Bus.h"
#include "sim/Module.h"
#include "sim/Uart.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool RequestOk(const tq::Bytes& q) {
    // The search request carries one byte 00 after its CRC.
    const bool search = q.size() == 9 && q[1] == 0x25 && q[2] == 0x05 && q[8] == 0x00;
    return q.size() >= 4 && tq::HasValidCrc({q.data(), search ? std::size_t{8} : q.size()});
}

void CheckExchanges(const std::vector<tq::sim::Exchange>& exchanges, std::size_t& taken) {
    for (const auto& ex : exchanges) {
        taken += ex.request.size();
        Check(RequestOk(ex.request));
        Check(ex.reply.empty() || (ex.reply.size() >= 5 && tq::HasValidCrc(ex.reply)));
    }
}

void CheckBus(const std::vector<tq::sim::Exchange>& alone,
              const std::vector<tq::sim::BusExchange>& bus, int rate) {
    Check(alone.size() == bus.size());
    for (std::size_t i = 0; i < bus.size(); ++i) {
        Check(bus[i].request == alone[i].request);
        for (const auto& r : bus[i].replies) Check(tq::HasValidCrc(r.bytes));
        if (bus[i].replies.size() < 2) continue;
        const tq::Bytes burst = tq::sim::LineBurst({}, bus[i].replies, rate, rate);
        for (const auto& r : bus[i].replies) {
            for (std::size_t at = 0; at + r.bytes.size() <= burst.size(); ++at) {
                Check(!tq::HasValidCrc({burst.data() + at, r.bytes.size()}));
            }
        }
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
    tq::sim::Options two = options;
    two.bus = {{options.address, -1}, {options.address % 250 + 1, 3}};
    tq::sim::Bus bus(two);

    constexpr int kRates[] = {9600, 19200, 38400, 115200};
    std::size_t fed = 0, taken = 0;
    while (in.remaining() > 0) {
        const std::uint8_t head = in.byte();
        if (head == 0xFF) {  // the line falls silent
            const auto exchanges = module.silence();
            CheckExchanges(exchanges, taken);
            CheckBus(exchanges, bus.silence(), 19200);
            Check(!module.pending() && !bus.pending());
            continue;
        }
        tq::Bytes chunk;
        for (int i = 0; i < head % 64 && in.remaining() > 0; ++i) chunk.push_back(in.byte());
        if (head >= 0xC0) {  // sent at one rate, read at another
            chunk = tq::sim::Garble(chunk, kRates[head & 3], kRates[(head >> 2) & 3]);
        }
        fed += chunk.size();
        const auto exchanges = module.receive(chunk);
        CheckExchanges(exchanges, taken);
        CheckBus(exchanges, bus.receive(chunk), kRates[head & 3]);
        Check(taken <= fed);
    }
    CheckExchanges(module.silence(), taken);
    Check(taken <= fed && !module.pending());
    return 0;
}
