/*
 * Cuts what comes over the line into requests with one framer shared by the whole bus, then puts
 * each request to the modules in their order and gathers their answers. A mute entry can keep a
 * module from being asked at all; mutes_ runs parallel to modules_, index for index. LineBurst
 * stands apart and keeps no state: it turns the answers to one request into the bytes a master
 * would read.
 */
#include "sim/Bus.h"

#include "link/Crc.h"
#include "sim/Uart.h"

namespace tq::sim {

Bus::Bus(const Options& options) {
    if (options.bus.empty()) {
        modules_.emplace_back(options);
    } else {
        for (const auto& member : options.bus) {
            Options o = options;
            o.bus.clear();
            o.address = member.address;
            if (member.sensors >= 0) o.sensors = member.sensors;
            o.seed = options.seed + static_cast<std::uint64_t>(member.address);
            modules_.emplace_back(o);
        }
    }
    mutes_.resize(modules_.size());
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        for (const Mute& m : options.mute) {
            // The match is made once, so a mute stays with its module when the address changes
            // later; of two entries for one address the last counts.
            if (m.address == modules_[i].state().address) mutes_[i].mute = m;
        }
    }
}

bool Bus::muted(std::size_t i, const Bytes& request) {
    MuteState& s = mutes_[i];
    // With after 2 and count 3 the module answers twice, is silent for three requests sent to its
    // address, then answers again. Count 0 never ends the silence.
    if (!s.mute || s.answered < s.mute->after) return false;
    if (s.mute->count != 0 && s.silenced >= s.mute->count) return false;
    // Silent: it hears nothing, as a module whose power or line went away.
    if (!request.empty() && request[0] == s.mute->address) ++s.silenced;
    return true;
}

void Bus::setTime(double seconds) {
    for (auto& m : modules_) m.setTime(seconds);
}

std::vector<BusExchange> Bus::receive(const std::uint8_t* data, std::size_t n) {
    return answerAll(framer_.receive(data, n));
}

std::vector<BusExchange> Bus::silence() {
    return answerAll(framer_.silence());
}

std::vector<BusExchange> Bus::answerAll(std::vector<Bytes> requests) {
    std::vector<BusExchange> out;
    for (auto& request : requests) {
        BusExchange ex;
        for (std::size_t i = 0; i < modules_.size(); ++i) {
            if (muted(i, request)) continue;
            Module& m = modules_[i];
            // Read before the module answers, because a change of address alters it on the way.
            const int address = m.state().address;
            Bytes reply = m.answer(request);
            if (reply.empty()) continue;
            ++mutes_[i].answered;
            ex.replies.push_back({address, std::move(reply)});
        }
        ex.request = std::move(request);
        out.push_back(std::move(ex));
    }
    return out;
}

int AnswerOffsetTenths(int address) {
    // Addresses 1, 2 and 3 start at 5, 10 and 15 tenths; addresses 16 apart start together.
    return (address * 37) % 16;
}

Bytes LineBurst(const Bytes& noise, const std::vector<Reply>& replies, int baud, int receiveBaud) {
    if (replies.size() <= 1) {
        Bytes wire = noise;
        if (!replies.empty()) {
            wire.insert(wire.end(), replies[0].bytes.begin(), replies[0].bytes.end());
        }
        return Garble(wire, baud, receiveBaud);
    }
    std::vector<Burst> senders;
    senders.push_back({0, noise});
    // Ten bits a character, so three noise bytes delay the answers by 300 tenths.
    const int after = 100 * static_cast<int>(noise.size());  // tenths of a bit
    for (const auto& r : replies) {
        senders.push_back({after + AnswerOffsetTenths(r.address), r.bytes});
    }
    Bytes burst = ReadLine(senders, baud, receiveBaud);
    // Drivers that fight can read, by chance, as a good frame; a collision must not.
    for (int round = 0; round < 64; ++round) {
        bool good = false;
        for (const auto& r : replies) {
            const std::size_t n = r.bytes.size();
            for (std::size_t at = 0; !good && n >= 4 && at + n <= burst.size(); ++at) {
                if (HasValidCrc({burst.data() + at, n})) {
                    // One turned bit breaks the CRC of this window, but the byte may also lie in
                    // another, so the search starts over.
                    burst[at + n - 1] ^= 0x01;
                    good = true;
                }
            }
        }
        if (!good) break;
    }
    return burst;
}

}  // namespace tq::sim
