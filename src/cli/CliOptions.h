#pragma once
// The command line of tq4710k-cli: options, commands and the usage text.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tq::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitModule = 1;   // no answer, bad CRC, write not confirmed
inline constexpr int kExitUsage = 2;    // bad usage or bad input
inline constexpr int kExitPort = 3;     // the port cannot be opened
inline constexpr int kExitRecords = 4;  // the record store cannot be written; nothing was sent
inline constexpr int kExitAlarm = 5;    // poll --alarms: an alarm was active at the end

enum class Command {
    None,
    Poll,
    ReadAddress,
    SetAddress,
    Identify,
    Search,
    ReadSn,
    WriteSn,
    Records,
    Ports,
    Scan,
};

// The commands that keep a production record: identify, read-sn, write-sn, set-address.
bool KeepsRecord(Command c);

enum class RecordsFormat { Table, Csv, Json };

// The records command: which records, and how they are shown.
struct RecordsOptions {
    std::optional<std::string> sinceUtc;   // --since, as canonical UTC text
    std::optional<std::string> operation;  // --operation, a name the records know
    RecordsFormat format = RecordsFormat::Table;
};

struct PollOptions {
    int function = 3;
    int start = 0;
    int count = 1;
    int repeat = 1;
    bool forever = false;
    int intervalMs = 1000;
    std::optional<std::string> csv;
    std::uint64_t rollBytes = 0;  // --roll-size: a new file of the recording beyond it; 0 daily
    bool stats = false;
    bool reconnect = false;              // wait for a vanished device to come back
    std::optional<std::string> bus;      // --bus FILE: the modules of the line
    std::optional<std::string> sensors;  // --sensors FILE; default sensors.conf when there
    bool alarms = false;                 // --alarms: alarm events as lines, exit 5 if active
    bool json = false;                   // --json: one JSON object a line
};

// The scan for modules.
struct ScanCliOptions {
    std::vector<std::int32_t> bauds{9600, 19200, 38400};  // --bauds
    std::vector<int> addresses;                           // --addresses; empty: 1 to 247
    std::optional<int> marginMs;                          // --timeout with scan
    bool first = false;                                   // --first
    bool sweep = false;                                   // --sweep
    bool stats = false;                                   // --stats
};

struct Invocation {
    // Global options.
    std::optional<std::string> port;  // COMn or a device path
    std::optional<int> baud;
    int address = 1;
    std::vector<int> addresses;  // -a as given: several for a poll of a bus
    int timeoutMs = 1000;
    int retries = 0;
    // Silence kept on the line before each request, in microseconds; nullopt: 3.5 characters
    // at the baud rate (1750 above 19200 baud).
    std::optional<int> gapMicros;
    bool simulate = false;
    std::optional<std::string> configDir;
    bool verbose = false;
    std::optional<std::string> journalFile;  // --journal FILE
    std::vector<std::string> maps;           // --map N=DEVICE, in the order given
    // Production records: the store (a file or a postgresql:// URI; nullopt: TQ4710K_RECORDS,
    // else records.db in the configuration folder), and who and what the records name.
    std::optional<std::string> records;
    std::optional<std::string> bench;
    std::optional<std::string> operatorName;
    std::optional<std::string> unit;  // the unit's label; records --unit: the filter
    bool help = false;
    bool version = false;

    Command command = Command::None;
    std::string commandName;
    PollOptions poll;
    int newAddress = 0;             // set-address NEW
    std::optional<int> oldAddress;  // set-address --from OLD
    std::string newAddressText;
    int position = 0;  // identify POSITION
    std::string positionText;
    int from = 1;                       // read-sn / write-sn --from
    std::optional<int> count;           // read-sn --count
    std::optional<int> to;              // write-sn --to
    std::optional<std::string> output;  // read-sn -o FILE
    std::optional<std::string> input;   // write-sn -i FILE
    bool verify = false;                // write-sn / set-address --verify
    RecordsOptions list;                // records
    ScanCliOptions scan;                // scan
};

// Parses argv[1..]. On failure returns nullopt and sets error to a one-line message that
// names the option and the value.
std::optional<Invocation> ParseCommandLine(const std::vector<std::string>& args,
                                           std::string& error);

// The options the command line knows: under "" the program's own (given before or after the
// command), under each command's name its own.
std::map<std::string, std::set<std::string>> KnownOptions();

// The text printed by --help: the manual page; configDir (when given) is named as the
// configuration folder of this run.
std::string UsageText(const std::string& configDir = {});
// The short hint printed after a usage error.
std::string UsageHint();

}  // namespace tq::cli
