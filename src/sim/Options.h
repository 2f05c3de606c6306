#pragma once
// Options of the simulated module (the command-line options of tq4710k-sim).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tq::sim {

// One module of a bus (--bus ADDR[:SENSORS]).
struct BusMember {
    int address = 1;
    int sensors = -1;  // below 0: as --sensors
};

// A module that stops answering and comes back (--mute ADDR:AFTER:FOR).
struct Mute {
    int address = 1;
    long after = 0;  // answers given before it falls silent
    long count = 0;  // requests to its address it leaves unanswered then (0: all from then on)
};

struct Options {
    int address = 1;                           // --address A
    int sensors = 24;                          // --sensors N: positions 1..N attached
    std::optional<std::vector<double>> temps;  // --temps LIST: fixed temperatures of sensors 1..
    std::optional<std::uint64_t> newSensor;    // --new-sensor HEX16
    std::uint64_t seed = 1;                    // --seed N
    bool noReply = false;                      // --no-reply
    bool corruptCrc = false;                   // --corrupt-crc
    int delayMs = 0;                           // --delay-ms MS
    std::vector<int> lateMs;                   // --late-ms LIST: request k answered LIST[k] late
    bool echo = false;                         // --echo: the adapter's local echo
    bool otherPosition = false;                // --other-position: replies for position + 1
    bool otherAddress = false;                 // --other-address: replies from address + 1
    std::vector<int> misread;                  // --misread POS[,POS...]: read back changed
    bool split = false;                        // --split
    int garbage = 0;                           // --garbage N
    bool noise = false;                        // --noise: random bytes without end
    std::vector<BusMember> bus;                // --bus: several modules on the line
    std::vector<Mute> mute;                    // --mute: modules that fall silent for a while
    int baud = 0;                              // --baud RATE: the module's rate (0: any)
    int vanishAfterMs = 0;                     // --vanish-after-ms MS (0: never)
    int vanishAfterRequests = 0;               // --vanish-after-requests N (0: never)
    int returnAfterMs = -1;                    // --return-after-ms MS (below 0: stays gone)
    int vanishCycles = 1;                      // --vanish-cycles K (0: no end)
    std::string tcp;                           // --tcp HOST:PORT instead of a pseudo-terminal
    int tcpDropMidReply = 0;                   // --tcp-drop-mid-reply N (0: never)
    std::string link;                          // --link PATH
    std::string logFile;                       // --log FILE
};

}  // namespace tq::sim
