#pragma once
// The line settings text ("19200,N,8,1") and the mapping of port numbers to devices.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tq {

struct LineSettings {
    std::int32_t baud = 9600;
    char parity = 'N';  // N, E, O, M, S
    int dataBits = 8;   // 5..8
    int stopBits = 1;   // 1 or 2 (1.5 is read as 15 and refused)
};

// Strict: "<baud>,<parity>,<data bits>,<stop bits>", baud 1..4000000 in decimal digits, no
// blanks, parity one of N E O M S (either case). Anything else: nullopt.
std::optional<LineSettings> ParseSettings(std::string_view text);
// The settings as ParseSettings reads them: "19200,N,8,1".
std::string SettingsText(const LineSettings& s);

// What a port on a serial device server has to tell once: the server keeps its own line
// settings, and the ones given are not applied.
class SettingsNotice {
  public:
    // The first call only: "DEVICE: the line settings are the device server's; S is not
    // applied", S as SettingsText writes it.
    void note(const std::string& device, const LineSettings& s);
    // What was noted and not yet taken, then empty.
    std::string take() { return std::exchange(text_, {}); }

  private:
    bool noted_ = false;
    std::string text_;
};

// Port number -> device. On Linux port n is /dev/ttyS{n-1} unless mapped; on Windows COMn.
class PortMap {
  public:
    // "N=DEVICE"; false when malformed (N not 1..32767, or empty device).
    bool add(std::string_view mapping, std::string* error = nullptr);
    // "N=DEVICE,N=DEVICE" (as in TQ4710K_MAP); false on the first malformed entry.
    bool addList(std::string_view list, std::string* error = nullptr);
    // Reads TQ4710K_MAP from the environment when set.
    bool addFromEnvironment(std::string* error = nullptr);
    std::string deviceFor(std::int16_t port) const;
    void set(std::int16_t port, std::string device) { map_[port] = std::move(device); }
    void erase(std::int16_t port) { map_.erase(port); }
    const std::map<std::int16_t, std::string>& entries() const { return map_; }

  private:
    std::map<std::int16_t, std::string> map_;
};

}  // namespace tq
