#pragma once
// The port assignments: which device each port number (COMn) stands for, kept by the window's
// "端口映射…" and read at start-up by the window and the command-line tool. The file ports.map
// lives beside comm.set in the configuration folder, one assignment a line, as --map writes
// it:
//     # COMn=device
//     5=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
//     6=tcp://192.168.1.50:4001
// Blank lines and lines starting with '#' are skipped. A damaged line (no number, a number
// outside 1..32767, no device, a bad TCP address) is skipped with a message naming its line;
// the others still count. So is a port above COM16, which the window does not have (--map
// and TQ4710K_MAP take any port). --map and TQ4710K_MAP win over the file.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "link/AtomicFile.h"
#include "link/PortSettings.h"

namespace tq {

// The ports of the window: COM1 to COM16.
constexpr std::int16_t kAssignablePorts = 16;

struct PortAssignments {
    std::map<std::int16_t, std::string> ports;  // COMn -> device
    std::vector<std::string> problems;          // one line each, naming the file and the line
    // Lines for ports above COM16, skipped; kept so that a save writes them back as they were.
    std::map<std::int16_t, std::string> beyond;
};

std::string PortAssignmentsPath(const std::string& configDir);

// The file's text; name is how the messages name it.
PortAssignments ParsePortAssignments(std::string_view text, const std::string& name);
// The file; a missing file is no assignment and no problem.
PortAssignments ReadPortAssignments(const std::string& path);
std::string PortAssignmentsText(const std::map<std::int16_t, std::string>& ports);
// Saves the file (its folder made when missing); the old file stays on failure.
FileResult WritePortAssignments(const std::string& path,
                                const std::map<std::int16_t, std::string>& ports);

// The map of a run: the file's assignments, then TQ4710K_MAP, then each --map, later ones
// winning. False, with the reason in error, on a bad TQ4710K_MAP or --map (the file's
// problems only go into problems).
bool BuildPortMap(const std::string& configDir, const std::vector<std::string>& maps, PortMap& map,
                  std::vector<std::string>& problems, std::string& error);

}  // namespace tq
