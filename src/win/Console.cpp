#include "win/Console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h
#include <mmsystem.h>
#include <shellapi.h>

#include <cstdio>
#include <utility>

#include "link/Win32.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace tq::win {

std::vector<std::string> Utf8Arguments() {
    std::vector<std::string> args;
    int n = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (!argv) return args;
    for (int i = 1; i < n; ++i) args.push_back(Narrow(argv[i]));
    ::LocalFree(argv);
    return args;
}

void PrepareConsole() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    for (const auto& [which, stream] :
         {std::pair{STD_OUTPUT_HANDLE, stdout}, std::pair{STD_ERROR_HANDLE, stderr}}) {
        const HANDLE h = ::GetStdHandle(which);
        DWORD mode = 0;
        if (h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode)) continue;
        ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        // An unbuffered stream reaches a console byte by byte, and the console cannot put the
        // bytes of one character back together: a buffer makes each line one write (the tool
        // flushes after every line and message).
        std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    }
    ::timeBeginPeriod(1);
}

}  // namespace tq::win
