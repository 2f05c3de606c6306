#pragma once
// comm.set: the serial settings file in the configuration folder (install/ConfigDir.h). One line,
// the port number and the baud rate as decimal integers separated by a comma and ended by CR LF
// ("4,19200\r\n").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/AtomicFile.h"

namespace tq {

struct CommSetting {
    std::int16_t port = 0;
    std::int32_t rate = 0;
};

// The file's path in a program folder.
std::string CommSetPath(const std::string& appDir);

// Reads the two fields of the file's text. A field is decimal digits; it ends at a comma, a
// blank or the end of the line, and blanks before it are skipped (a comma may follow the
// blanks that end the first field). nullopt when a field is missing, is not a number, or does
// not fit: the port 0..32767, the rate 0..2147483647.
std::optional<CommSetting> ParseCommSet(std::string_view text);

// Reads the file (at most a few kilobytes). nullopt when it is missing, unreadable, too large
// or malformed; error (when given) says why.
std::optional<CommSetting> ReadCommSet(const std::string& path, std::string* error = nullptr);

// The file's bytes for a port and rate: "4,19200\r\n".
std::string CommSetText(std::int16_t port, std::int32_t rate);

// Saves the file (SaveFile: a plain file is replaced whole or not at all), after making its
// folder when it is missing. On failure the old file stays as it was, and the result says why
// (SaveFailureText gives the operator's words).
FileResult WriteCommSet(const std::string& path, std::int16_t port, std::int32_t rate);

}  // namespace tq
