#pragma once
// What the Windows implementations of the link and install layers share: paths are UTF-8
// inside the program and UTF-16 at every Windows call, and Windows' error codes are reported
// as the errno values the rest of the program knows. Windows only.
#include <string>
#include <string_view>

namespace tq::win {

// UTF-8 to UTF-16 for a Windows call. False when text is not valid UTF-8 (or holds a NUL).
bool Widen(std::string_view text, std::wstring& out);
// UTF-16 from Windows to UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string Narrow(std::wstring_view text);

// The errno value closest to a Windows error code (GetLastError()).
int ErrnoOf(unsigned long winError);

// The system's text for a Windows error code, in English where the system has it, without
// the trailing line end.
std::string WinErrorText(unsigned long winError);

}  // namespace tq::win
