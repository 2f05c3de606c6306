#pragma once
// A console program's start on Windows: its arguments as UTF-8 (Windows hands main() the
// bytes of the ANSI code page, which cannot carry every Chinese name), and a console that
// shows the program's UTF-8 texts.
#include <string>
#include <vector>

namespace tq::win {

// The command line's arguments after the program's name, as UTF-8.
std::vector<std::string> Utf8Arguments();

// The console shows UTF-8 (its output code page), and understands the cursor controls of a
// terminal; stdout and stderr pass bytes unchanged (no CR put before LF), so that output
// redirected to a file or a pipe holds the same UTF-8 bytes as on Linux. Sleeps and waits get
// the 1 ms timer resolution, so that the pause between frames is not a 15 ms tick.
void PrepareConsole();

}  // namespace tq::win
