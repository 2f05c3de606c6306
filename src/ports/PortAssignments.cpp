/*
 * Keeps the port assignments in a text file and merges them with the environment and the command
 * line into one PortMap. Reading is forgiving: a bad line becomes an entry in problems and the
 * rest still counts. BuildPortMap is strict about the other two sources and stops at the first bad
 * one.
 */
#include "ports/PortAssignments.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "install/ConfigDir.h"
#include "link/TcpAddress.h"

namespace tq {
namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;

}  // namespace

std::string PortAssignmentsPath(const std::string& configDir) {
    return (std::filesystem::path(configDir) / "ports.map").string();
}

PortAssignments ParsePortAssignments(std::string_view text, const std::string& name) {
    PortAssignments out;
    std::size_t start = 0;
    int lineNo = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // For a last line without a newline this is one past the size, which ends the loop.
        start = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::string where = name + " line " + std::to_string(lineNo) + ": ";
        bool control = false;
        // The cast keeps bytes from 0x80 up from turning negative where char is signed, so UTF-8
        // device names are not taken for control characters.
        for (char c : line) control = control || (static_cast<unsigned char>(c) < ' ' && c != '\t');
        // A fresh map for each line: the line goes through the same add as a --map argument, and
        // the first entry is then the one from this line.
        PortMap one;
        std::string why;
        if (control) {
            out.problems.push_back(where + "holds a control character; skipped");
            continue;
        }
        if (!one.add(line, &why)) {
            out.problems.push_back(where + why + "; skipped");
            continue;
        }
        const auto& [n, device] = *one.entries().begin();
        if (n > kAssignablePorts) {
            out.problems.push_back(where + "COM" + std::to_string(n) +
                                   " is not a port of the window (COM1 to COM" +
                                   std::to_string(kAssignablePorts) + "); skipped");
            out.beyond[n] = device;
            continue;
        }
        // Only a message, no skip: after 5=a and 5=b, port 5 stands for b.
        if (out.ports.count(n)) {
            out.problems.push_back(where + "COM" + std::to_string(n) +
                                   " assigned again; the later line counts");
        }
        out.ports[n] = device;
    }
    return out;
}

PortAssignments ReadPortAssignments(const std::string& path) {
    // Only ENOENT counts as a missing file. Any other failure goes on to the read, whose error is
    // then reported as a problem.
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return {};
    std::string text, error;
    if (!ReadFileLimited(path, kMaxFileBytes, text, &error)) {
        PortAssignments out;
        out.problems.push_back(error + "; no port assignments read");
        return out;
    }
    return ParsePortAssignments(text, path);
}

std::string PortAssignmentsText(const std::map<std::int16_t, std::string>& ports) {
    std::string text =
        "# tq4710k port assignments, one a line: COMn=device (tcp://HOST:PORT for a\n"
        "# serial device server). --map and TQ4710K_MAP win over this file.\n";
    // The map's order sorts the lines by port number. The text is built from the map alone, so
    // comments a user added to the file are not carried over.
    for (const auto& [n, device] : ports) text += std::to_string(n) + "=" + device + "\n";
    return text;
}

FileResult WritePortAssignments(const std::string& path,
                                const std::map<std::int16_t, std::string>& ports) {
    int err = 0;
    const std::string dir = std::filesystem::path(path).parent_path().string();
    // A bare file name has no parent folder, so there is nothing to make.
    if (!dir.empty() && !MakeConfigDir(dir, &err)) return FileResultOfErrno(err);
    return SaveFile(path, PortAssignmentsText(ports));
}

bool BuildPortMap(const std::string& configDir, const std::vector<std::string>& maps, PortMap& map,
                  std::vector<std::string>& problems, std::string& error) {
    PortAssignments file = ReadPortAssignments(PortAssignmentsPath(configDir));
    // The order of the three sources is their precedence, so the file goes in first. When a later
    // source is refused, map already holds these assignments; a caller that gets false should not
    // use it as complete.
    for (auto& [n, device] : file.ports) map.set(n, device);
    problems.insert(problems.end(), file.problems.begin(), file.problems.end());
    std::string why;
    if (!map.addFromEnvironment(&why)) {
        error = "TQ4710K_MAP: " + why;
        return false;
    }
    for (const auto& m : maps) {
        if (!map.add(m, &why)) {
            error = "--map " + m + ": " + why;
            return false;
        }
    }
    return true;
}

}  // namespace tq
