/*
 * Converts text between UTF-8 and UTF-16, and turns Windows error codes into errno values or
 * readable text. Both conversions call the Windows function twice: first without a buffer to learn
 * the length, then to fill a string of that size. WinErrorText passes the system's wide message
 * through Narrow.
 */
#include "link/Win32.h"

#include <windows.h>

#include <cerrno>

namespace tq::win {

bool Widen(std::string_view text, std::wstring& out) {
    out.clear();
    if (text.empty()) return true;
    // A NUL would convert without an error, but a Windows call that takes a zero-terminated string
    // would stop there and act on a shorter name.
    if (text.find('\0') != std::string_view::npos) return false;
    const int size = static_cast<int>(text.size());
    // With MB_ERR_INVALID_CHARS malformed input gives 0 instead of replacement characters. The
    // explicit size means that n counts no terminator.
    const int n =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), n) ==
           n;
}

std::string Narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

int ErrnoOf(unsigned long winError) {
    switch (winError) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_CANNOT_MAKE:
        case ERROR_NETWORK_ACCESS_DENIED:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY:
        case ERROR_PIPE_BUSY:
            return EBUSY;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
            return ENOSPC;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_CRC:
        case ERROR_IO_DEVICE:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
            return EIO;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            return EPIPE;
        case ERROR_CANT_RESOLVE_FILENAME:
        case 681:  // ERROR_STOPPED_ON_SYMLINK
            return ELOOP;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_NO_UNICODE_TRANSLATION:
            return EILSEQ;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        // A code without a row still becomes a nonzero errno, so only ERROR_SUCCESS reads as
        // success.
        default:
            return EINVAL;
    }
}

std::string WinErrorText(unsigned long winError) {
    wchar_t* buf = nullptr;
    // Windows allocates the buffer and stores its address in buf, hence the cast below and the
    // LocalFree. IGNORE_INSERTS leaves placeholders such as %1 in the message as they are, since
    // no arguments are passed for them.
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n =
        ::FormatMessageW(flags, nullptr, winError, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                         reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // No English text for this code: language 0 lets the system choose among the languages it has.
    if (n == 0) {
        n = ::FormatMessageW(flags, nullptr, winError, 0, reinterpret_cast<wchar_t*>(&buf), 0,
                             nullptr);
    }
    std::string text = n ? Narrow(std::wstring_view(buf, n)) : std::string();
    if (buf) ::LocalFree(buf);
    // System messages usually end in a full stop and a line end: "Access is denied.\r\n" becomes
    // "Access is denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    // Callers always get some text; an unknown code 99999 gives "Windows error 99999".
    if (text.empty()) text = "Windows error " + std::to_string(winError);
    return text;
}

}  // namespace tq::win
