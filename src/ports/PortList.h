#pragma once
// The serial devices of this machine, as a technician looks for them: the device, the stable
// name udev gives it under /dev/serial/by-id (the same after re-plugging into another USB
// socket), what the adapter says of itself, and whether another program holds it.
//
// The list is read from sysfs (no libudev needed) and follows the rules of QSerialPortInfo, so
// that the window (which asks Qt) and the command-line tool show the same devices with the same
// texts: a tty is listed when it has a parent device (virtual terminals and pseudo-terminals
// have none), except a 8250 port whose UART type is unknown (a port the kernel reserves but that
// has no hardware); the texts are the USB device's strings as udev names them (blanks and
// characters udev does not allow turned into spaces), the vendor's and the product's number
// standing in for a missing manufacturer or product string.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/PortSettings.h"

namespace tq {

struct PortInfo {
    std::string device;        // /dev/ttyUSB0
    std::string byId;          // /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
    std::string description;   // FT232R USB UART
    std::string manufacturer;  // FTDI
    std::string serialNumber;  // A50285BI
    std::optional<std::uint16_t> vendorId;   // 0x0403
    std::optional<std::uint16_t> productId;  // 0x6001
    bool inUse = false;                      // a running process holds its lock file (this one too)
    long long holderPid = 0;                 // that process, when inUse
    bool accessible = true;                  // this process may read and write it
    // The stable name when udev gives one, else the device.
    const std::string& stablePath() const { return byId.empty() ? device : byId; }
};

// The process that holds the device's lock file (the one the window, the tool and QSerialPort
// take) while it runs; 0 when none does.
long long PortHolder(const std::string& device);

// Where the tree is read: the real one, or a copy of it in a test.
struct PortListRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
};

// The serial devices, sorted by device path. A tree that cannot be read gives an empty list.
std::vector<PortInfo> ListSerialPorts(const PortListRoots& roots = {});

// The stable name of a device path (a by-id link leading to it, found under roots.dev), or the
// path itself when it has none. A path that already is a by-id link stays as it is.
std::string StablePathOf(const std::string& device, const PortListRoots& roots = {});

// Port numbers standing for the device under map: the numbers mapped to it (by the same path,
// or by a path that leads to the same file, such as its by-id link), and COMn for /dev/ttyS(n-1)
// where n is not mapped elsewhere. Ascending.
std::vector<std::int16_t> PortNumbersOf(const PortInfo& port, const PortMap& map);

// Texts as udev names them (ID_MODEL, ID_VENDOR after Qt turns '_' into ' '; ID_SERIAL_SHORT).
std::string UdevNameText(const std::string& text);
std::string UdevSerialText(const std::string& text);

}  // namespace tq
