/*
 * Builds the list of serial devices from a sysfs tree: ListSerialPorts walks class/tty, resolves
 * each entry to its real directory, drops those without hardware, and has ReadAdapter climb the
 * parent directories for a USB or PCI identity. By-id links are matched to a device by comparing
 * resolved paths, both here and in StablePathOf, while PortNumbersOf compares device and inode
 * numbers. An unreadable attribute or a broken link becomes an empty or missing value, so that one
 * odd entry does not end the listing.
 */
#include "ports/PortList.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "link/HexText.h"
#include "link/Numeric.h"
#include "link/PortLock.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

// A sysfs attribute: its first line without the line end; nullopt when it cannot be read.
std::optional<std::string> Attribute(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    // An empty file sets only the end and fail bits, so it yields an empty string; nullopt is kept
    // for a failed open or read.
    if (in.bad()) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

// KEY=value of a uevent file.
std::string UeventValue(const fs::path& dir, const std::string& key) {
    std::ifstream in(dir / "uevent");
    std::string line;
    while (std::getline(in, line)) {
        // The '=' belongs to the compared prefix, so a longer key that merely starts with the same
        // letters does not match.
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

// Takes up to four digits after an optional 0x, which covers both USB's "0403" and PCI's "0x8086".
// Longer text is refused, not cut.
std::optional<std::uint16_t> HexId(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string t = *text;
    if (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) t = t.substr(2);
    if (t.size() > 4) return std::nullopt;
    const auto v = DigitsValue(t, 0xFFFF, 16);
    if (!v) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

// Fills from the right, four bits per pass, so leading zeros stay: 0x0403 gives "0403". v is
// handed over unmasked, so HexChar has to look at its low four bits only.
std::string Hex4(std::uint16_t v) {
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, v = static_cast<std::uint16_t>(v >> 4)) s[i] = HexChar(v, true);
    return s;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The length of the valid UTF-8 sequence at s[i] (2..4 bytes), or 0.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // 0x80..0xBF are continuation bytes and 0xC0, 0xC1 could only begin overlong forms, so all of
    // these give 0. The 0xE0 branch also catches 0xF5 and above, which the next line turns away.
    std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
    if (b >= 0xF5 || n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    }
    return n;
}

// udev's rule for the texts it keeps in its properties: blanks at either end dropped, runs of
// blanks inside one '_'; then every character other than letters, digits, "#+-.:=@_" and
// valid UTF-8 turned into '_'.
std::string UdevText(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    std::string collapsed;
    for (std::size_t i = b; i < e; ++i) {
        if (IsBlank(text[i])) {
            // A marker byte stands for the run, so a '_' already in the text is not mistaken for
            // it: "A_ B" ends as "A__B". The second pass turns the marker into '_' like any other
            // character outside the permitted set.
            if (collapsed.empty() || collapsed.back() != '\x01') collapsed += '\x01';
        } else {
            collapsed += text[i];
        }
    }
    std::string out;
    for (std::size_t i = 0; i < collapsed.size();) {
        const char c = collapsed[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            // A valid sequence is copied and skipped whole. Otherwise just this byte becomes '_'
            // and the scan resumes at the next one, so a broken sequence can leave several.
            const std::size_t n = Utf8Length(collapsed, i);
            if (n > 0) {
                out.append(collapsed, i, n);
                i += n;
                continue;
            }
            out += '_';
        } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   std::string_view("#+-.:=@_").find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '_';
        }
        ++i;
    }
    return out;
}

// Follows every link in the path. An empty result means that it could not be resolved, which
// callers test for.
fs::path Canonical(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? fs::path() : c;
}

// AT_EACCESS asks for the effective user and group, the ones an open is judged by; the default
// would be the real ones.
bool Accessible(const std::string& device) {
    return ::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

// Devices that Qt lists although they have no parent device.
bool ListedWithoutParent(const std::string& name) {
    if (name.rfind("tnt", 0) == 0) return true;  // tty0tty's virtual null modem
    // The prefix has six characters, so a size of 7 to 9 leaves one to three digits for the
    // number.
    if (name.rfind("rfcomm", 0) != 0 || name.size() == 6 || name.size() > 9) return false;
    return DigitsValue(std::string_view(name).substr(6), 255).has_value();
}

// What the USB (or PCI) device above the tty says of itself.
void ReadAdapter(const fs::path& device, const fs::path& sysRoot, PortInfo& info) {
    std::error_code ec;
    // The path is already resolved, so each parent is a real device directory and the nearest
    // match wins: a USB adapter is found before the PCI controller it hangs on. The root_path test
    // ends the climb when sysRoot is not above the device, since the parent of "/" is "/" again.
    for (fs::path dir = device; !dir.empty() && dir != sysRoot && dir != dir.root_path();
         dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", ec)) {
            info.vendorId = HexId(Attribute(dir / "idVendor"));
            info.productId = HexId(Attribute(dir / "idProduct"));
            const auto product = Attribute(dir / "product");
            const auto maker = Attribute(dir / "manufacturer");
            const auto serial = Attribute(dir / "serial");
            if (product && !product->empty()) {
                info.description = UdevNameText(*product);
            } else if (info.productId) {
                info.description = Hex4(*info.productId);
            }
            if (maker && !maker->empty()) {
                info.manufacturer = UdevNameText(*maker);
            } else if (info.vendorId) {
                info.manufacturer = Hex4(*info.vendorId);
            }
            if (serial) info.serialNumber = UdevSerialText(*serial);
            return;
        }
        const fs::path subsystem = Canonical(dir / "subsystem");
        if (subsystem.filename() == "pci") {
            info.vendorId = HexId(Attribute(dir / "vendor"));
            info.productId = HexId(Attribute(dir / "device"));
            return;
        }
    }
}

}  // namespace

// Signal 0 delivers nothing and only asks whether the process exists; EPERM means that it does,
// under another user. Pids of 0 or less are turned away first because kill would take them for
// process groups.
long long PortHolder(const std::string& device) {
    const auto holder = PortLockHolder(device);
    if (!holder || holder->pid <= 0) return 0;
    const bool runs = ::kill(static_cast<pid_t>(holder->pid), 0) == 0 || errno == EPERM;
    return runs ? holder->pid : 0;
}

// "FT232R  USB UART" leaves UdevText as "FT232R_USB_UART" and comes out with single blanks. An
// underscore of the original string becomes a blank as well.
std::string UdevNameText(const std::string& text) {
    std::string t = UdevText(text);
    std::replace(t.begin(), t.end(), '\x01', ' ');
    std::replace(t.begin(), t.end(), '_', ' ');
    return t;
}

// Unlike the name, the serial number keeps its underscores: "AB 12" gives "AB_12".
std::string UdevSerialText(const std::string& text) {
    std::string t = UdevText(text);
    std::replace(t.begin(), t.end(), '\x01', '_');
    return t;
}

std::vector<PortInfo> ListSerialPorts(const PortListRoots& roots) {
    std::vector<PortInfo> out;
    std::error_code ec;
    // ReadAdapter compares resolved directories with this root, so it must be resolved too.
    const fs::path sysRoot = Canonical(roots.sys);
    const fs::path classDir = fs::path(roots.sys) / "class" / "tty";
    fs::directory_iterator it(classDir, ec);
    if (ec) return out;

    // The by-id links, by the file they lead to.
    std::vector<std::pair<fs::path, std::string>> byId;
    const fs::path byIdDir = fs::path(roots.dev) / "serial" / "by-id";
    // Kept apart from ec: without a by-id directory this code is set, and in ec it would end the
    // device loop below at its first entry.
    std::error_code linkEc;
    for (fs::directory_iterator l(byIdDir, linkEc), end; !linkEc && l != end; l.increment(linkEc)) {
        const fs::path target = Canonical(l->path());
        if (!target.empty()) byId.emplace_back(target, (byIdDir / l->path().filename()).string());
    }
    // With several links to one device, the first match below is then the smallest name, the same
    // one StablePathOf picks.
    std::sort(byId.begin(), byId.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });

    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path tty = Canonical(it->path());
        if (tty.empty()) continue;
        std::string name = UeventValue(tty, "DEVNAME");
        if (name.empty()) name = it->path().filename().string();
        const fs::path parent = Canonical(tty / "device");
        if (parent.empty()) {
            if (!ListedWithoutParent(name)) continue;
        } else {
            const std::string driver = Canonical(parent / "driver").filename().string();
            // A missing type attribute counts as "0", so an 8250 port without one is left out too.
            if (driver == "serial8250" && Attribute(tty / "type").value_or("0") == "0") continue;
        }
        PortInfo info;
        info.device = (fs::path(roots.dev) / name).string();
        if (!parent.empty()) ReadAdapter(parent, sysRoot, info);
        const fs::path node = Canonical(info.device);
        for (const auto& [target, link] : byId) {
            if (!node.empty() && target == node) {
                info.byId = link;
                break;
            }
        }
        info.accessible = Accessible(info.device);
        info.holderPid = PortHolder(info.device);
        info.inUse = info.holderPid != 0;
        out.push_back(std::move(info));
    }
    // Plain string order: ttyUSB10 comes before ttyUSB2.
    std::sort(out.begin(), out.end(),
              [](const PortInfo& a, const PortInfo& b) { return a.device < b.device; });
    return out;
}

std::string StablePathOf(const std::string& device, const PortListRoots& roots) {
    const fs::path byIdDir = fs::path(roots.dev) / "serial" / "by-id";
    // Decided by the text alone, before anything is resolved, so a by-id path is kept even while
    // its device is unplugged.
    if (fs::path(device).parent_path() == byIdDir) return device;
    const fs::path node = Canonical(device);
    if (node.empty()) return device;
    std::error_code ec;
    std::vector<std::string> links;
    for (fs::directory_iterator l(byIdDir, ec), end; !ec && l != end; l.increment(ec)) {
        if (Canonical(l->path()) == node)
            links.push_back((byIdDir / l->path().filename()).string());
    }
    if (links.empty()) return device;
    std::sort(links.begin(), links.end());
    return links.front();
}

std::vector<std::int16_t> PortNumbersOf(const PortInfo& port, const PortMap& map) {
    std::vector<std::int16_t> numbers;
    struct stat self {};
    const bool haveSelf = ::stat(port.device.c_str(), &self) == 0;
    for (const auto& [n, device] : map.entries()) {
        // Equal text is enough, so a mapped number is found even when the device is absent; stat,
        // which follows links, is needed only for differing paths.
        bool same = device == port.device || (!port.byId.empty() && device == port.byId);
        struct stat st {};
        if (!same && haveSelf && ::stat(device.c_str(), &st) == 0) {
            same = st.st_dev == self.st_dev && st.st_ino == self.st_ino;
        }
        if (same) numbers.push_back(n);
    }
    const std::string prefix = "/dev/ttyS";
    // At most four characters may follow the prefix, which keeps the number within 16 bits.
    // /dev/ttyS0 gives 1, unless the map already has an entry for 1.
    if (port.device.rfind(prefix, 0) == 0 && port.device.size() > prefix.size() &&
        port.device.size() <= prefix.size() + 4) {
        const auto k = DigitsValue(std::string_view(port.device).substr(prefix.size()));
        const auto n = static_cast<std::int16_t>(k.value_or(0) + 1);
        if (k && !map.entries().count(n)) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace tq
