// The serial ports of a Windows machine: the COM ports that Windows' serial drivers announce
// (HARDWARE\DEVICEMAP\SERIALCOMM), with what the adapter says of itself where Windows' device
// list knows the port (its friendly name, maker, and the USB ids of its hardware id). COMn is
// stable already: Windows gives an adapter the same number each time it is plugged in.
#include <windows.h>
// after windows.h
#include <setupapi.h>

#include <algorithm>

#include "link/Numeric.h"
#include "link/Win32.h"
#include "ports/PortList.h"

namespace tq {
namespace {

std::optional<std::uint16_t> IdAfter(const std::string& hardwareId, const std::string& tag) {
    std::string upper = hardwareId;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const auto at = upper.find(tag);
    if (at == std::string::npos || at + tag.size() + 4 > upper.size()) return std::nullopt;
    const auto v = DigitsValue(std::string_view(upper).substr(at + tag.size(), 4), 0xFFFF, 16);
    if (!v) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

std::string Property(HDEVINFO set, SP_DEVINFO_DATA& dev, DWORD property) {
    wchar_t buf[512] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(
            set, &dev, property, &type, reinterpret_cast<BYTE*>(buf), sizeof buf - 2, nullptr)) {
        return {};
    }
    return win::Narrow(buf);  // a multi-string: its first entry
}

// What the device list of the class "Ports" says of each COM port it knows.
void ReadAdapters(std::vector<PortInfo>& ports) {
    static const GUID kPortsClass = {
        0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA dev{};
    dev.cbSize = sizeof dev;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
        HKEY key = ::SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t name[64] = {};
        DWORD size = sizeof name - 2, type = 0;
        const bool named = ::RegQueryValueExW(key, L"PortName", nullptr, &type,
                                              reinterpret_cast<BYTE*>(name), &size) == 0 &&
                           type == REG_SZ;
        ::RegCloseKey(key);
        if (!named) continue;
        const std::string port = win::Narrow(name);
        for (PortInfo& info : ports) {
            if (info.device != port) continue;
            info.description = Property(set, dev, SPDRP_FRIENDLYNAME);
            info.manufacturer = Property(set, dev, SPDRP_MFG);
            const std::string hardwareId = Property(set, dev, SPDRP_HARDWAREID);
            info.vendorId = IdAfter(hardwareId, "VID_");
            info.productId = IdAfter(hardwareId, "PID_");
        }
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

int ComNumber(const std::string& device) {
    if (device.size() < 4 || device.size() > 8) return 0;
    std::string head = device.substr(0, 3);
    for (char& c : head) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (head != "COM") return 0;
    const auto n = DigitsValue(std::string_view(device).substr(3), 32767);
    return n ? static_cast<int>(*n) : 0;
}

}  // namespace

// Windows opens a COM port for one program at a time and keeps no lock file that names it: the
// holder cannot be told, only that the port is taken (the open fails).
long long PortHolder(const std::string&) {
    return 0;
}

std::string UdevNameText(const std::string& text) {
    return text;
}

std::string UdevSerialText(const std::string& text) {
    return text;
}

std::vector<PortInfo> ListSerialPorts(const PortListRoots&) {
    std::vector<PortInfo> out;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != 0) {
        return out;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        wchar_t value[64];
        DWORD nameSize = 256, valueSize = sizeof value - 2, type = 0;
        const LONG r = ::RegEnumValueW(key, i, name, &nameSize, nullptr, &type,
                                       reinterpret_cast<BYTE*>(value), &valueSize);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != 0 || type != REG_SZ) continue;
        value[valueSize / sizeof(wchar_t)] = L'\0';
        PortInfo info;
        info.device = win::Narrow(value);
        if (info.device.empty()) continue;
        out.push_back(std::move(info));
    }
    ::RegCloseKey(key);
    ReadAdapters(out);
    std::sort(out.begin(), out.end(), [](const PortInfo& a, const PortInfo& b) {
        const int na = ComNumber(a.device), nb = ComNumber(b.device);
        return na != nb ? na < nb : a.device < b.device;
    });
    return out;
}

std::string StablePathOf(const std::string& device, const PortListRoots&) {
    return device;
}

std::vector<std::int16_t> PortNumbersOf(const PortInfo& port, const PortMap& map) {
    std::vector<std::int16_t> numbers;
    auto same = [](std::string a, std::string b) {
        for (std::string* s : {&a, &b}) {
            if (s->rfind("\\\\.\\", 0) == 0) s->erase(0, 4);
            for (char& c : *s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        return a == b;
    };
    for (const auto& [n, device] : map.entries()) {
        if (same(device, port.device)) numbers.push_back(n);
    }
    const int own = ComNumber(port.device);
    if (own > 0 && !map.entries().count(static_cast<std::int16_t>(own))) {
        numbers.push_back(static_cast<std::int16_t>(own));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace tq
