/*
 * Builds the tab-separated table of serial ports as one text and prints it in a single call at the
 * end. Devices found on the machine come first, each with the COM numbers the port map gives it; a
 * set keeps the numbers already shown, so that the second pass lists only the assignments no found
 * device took up.
 */
#include "cli/PortsCommand.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "install/ConfigDir.h"
#include "link/TcpAddress.h"
#include "ports/PortAssignments.h"
#include "ports/PortList.h"

namespace tq::cli {
namespace {

std::string OrDash(const std::string& s) {
    return s.empty() ? "-" : s;
}

// Pads with zeros to four digits, so 0x403 reads "0403"; a 16-bit value and its terminator fit the
// buffer.
std::string Hex4(std::uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

}  // namespace

int ListPorts(const Invocation& inv) {
    PortMap map;
    std::vector<std::string> problems;
    std::string error;
    const std::string configDir = ConfigDir(inv.configDir.value_or(""));
    const bool ok = BuildPortMap(configDir, inv.maps, map, problems, error);
    // Problems are printed even when the map was built; only a failed build ends the command.
    for (const auto& p : problems) std::fprintf(stderr, "tq4710k-cli: %s\n", p.c_str());
    if (!ok) {
        std::fprintf(stderr, "tq4710k-cli: %s\n", error.c_str());
        return kExitUsage;
    }
    std::string text;
    auto line = [&text](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "\t" : "") + fields[i];
        text += '\n';
    };
    std::set<std::int16_t> shown;
    for (const PortInfo& p : ListSerialPorts()) {
        std::string coms;
        for (std::int16_t n : PortNumbersOf(p, map)) {
            coms += (coms.empty() ? "COM" : ",COM") + std::to_string(n);
            shown.insert(n);
        }
        const std::string ids = p.vendorId && p.productId
                                    ? Hex4(*p.vendorId) + ":" + Hex4(*p.productId)
                                    : std::string("-");
        // In use wins over no access when both hold.
        const char* state = p.inUse ? "in-use" : !p.accessible ? "no-access" : "free";
        line({OrDash(coms), p.device, OrDash(p.description), OrDash(p.manufacturer), ids,
              OrDash(p.serialNumber), OrDash(p.byId), state});
    }
    for (const auto& [n, device] : map.entries()) {
        if (shown.count(n)) continue;
        const char* state = IsTcpDevice(device) ? "tcp" : "absent";
        line({"COM" + std::to_string(n), device, "-", "-", "-", "-", "-", state});
    }
    // A listing that cannot be written (a full disk) fails naming the reason.
    return PrintText(text, kExitOk);
}

}  // namespace tq::cli
