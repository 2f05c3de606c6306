// The facts of the configuration folder on Windows: the program's folder (GetModuleFileNameW),
// whether it takes files, %APPDATA%; and the making of the folder. Paths are UTF-8 with forward
// slashes inside, UTF-16 at the Windows calls.
#include <windows.h>

#include <cerrno>
#include <random>

#include "install/ConfigDir.h"
#include "link/Win32.h"

namespace tq {
namespace {

std::string Slashes(std::string path) {
    // A \\?\ path takes no forward slashes: it stays as Windows wrote it.
    if (path.rfind("\\\\?\\", 0) == 0) return path;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    const char last = dir.back();
    return last == '/' || last == '\\' ? dir + name : dir + "/" + name;
}

std::string Env(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD n =
            ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return "";
        if (n < value.size()) {
            value.resize(n);
            return win::Narrow(value);
        }
        value.assign(n, L'\0');
    }
}

bool Exists(const std::string& path) {
    std::wstring w;
    return win::Widen(path, w) && ::GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Windows says whether a folder takes files only when one is made: a probe file, removed when
// its handle closes.
bool TakesFiles(const std::string& dir) {
    std::random_device rd;
    std::wstring w;
    if (!win::Widen(Join(dir, ".tq4710k-probe" + std::to_string(::GetCurrentProcessId()) + "-" +
                                  std::to_string(rd() & 0xFFFFFF)),
                    w)) {
        return false;
    }
    const HANDLE h = ::CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

bool Below(const std::string& dir, std::string top) {
    if (top.empty()) return false;
    top = Slashes(top);
    while (!top.empty() && top.back() == '/') top.pop_back();
    if (dir.size() < top.size()) return false;
    for (std::size_t i = 0; i < top.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(dir[i]) != lower(top[i])) return false;
    }
    return dir.size() == top.size() || dir[top.size()] == '/';
}

}  // namespace

std::string ProgramDir() {
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return ".";
        if (n < exe.size()) {
            exe.resize(n);
            break;
        }
        exe.assign(exe.size() * 2, L'\0');
    }
    const auto slash = exe.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return ".";
    // "C:\tq4710k-cli.exe" lies in "C:\".
    const bool root = slash == 2 && exe[1] == L':';
    return Slashes(win::Narrow(exe.substr(0, root ? slash + 1 : slash)));
}

std::string ConfigDir(const std::string& override) {
    ConfigDirFacts f;
    f.override = override;
    if (!f.override.empty()) return f.override;
    f.programDir = ProgramDir();
    f.programDirHoldsCommSet = Exists(Join(f.programDir, "comm.set"));
    // Programs below Program Files are installed ones: nothing of a user's is written there,
    // even when the user may (an administrator), as Windows' own rules for programs say.
    const bool installed = Below(f.programDir, Env(L"ProgramFiles")) ||
                           Below(f.programDir, Env(L"ProgramFiles(x86)")) ||
                           Below(f.programDir, Env(L"ProgramW6432"));
    f.programDirWritable = !installed && TakesFiles(f.programDir);
    f.appData = Slashes(Env(L"APPDATA"));
    if (f.appData.empty()) {
        const std::string profile = Slashes(Env(L"USERPROFILE"));
        if (!profile.empty()) f.appData = profile + "/AppData/Roaming";
    }
    return ResolveConfigDir(f);
}

bool MakeConfigDir(const std::string& dir, int* errorCode) {
    auto failed = [errorCode](int err) {
        if (errorCode) *errorCode = err;
        return false;
    };
    std::wstring w;
    if (dir.empty()) return failed(ENOENT);
    if (!win::Widen(dir, w)) return failed(EILSEQ);
    auto isFolder = [](const std::wstring& p, DWORD& err) {
        const DWORD attrs = ::GetFileAttributesW(p.c_str());
        err = attrs == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : 0;
        return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
    };
    DWORD err = 0;
    if (isFolder(w, err)) return true;
    if (err == 0) return failed(ENOTDIR);
    // Each missing folder from the top down, past the drive ("C:\"), the server and share of a
    // network path ("\\server\share\") or the \\?\ prefix; one that appears meanwhile is as good.
    auto sep = [](wchar_t c) { return c == L'/' || c == L'\\'; };
    std::size_t start = 0;
    if (w.size() >= 4 && sep(w[0]) && sep(w[1]) && (w[2] == L'?' || w[2] == L'.') && sep(w[3])) {
        start = 4;
        if (w.size() >= start + 2 && w[start + 1] == L':') start += 2;
    } else if (w.size() >= 2 && sep(w[0]) && sep(w[1])) {
        start = 2;
        for (int parts = 0; parts < 2 && start < w.size(); ++parts) {
            while (start < w.size() && !sep(w[start])) ++start;
            if (start < w.size()) ++start;
        }
    } else if (w.size() >= 2 && w[1] == L':') {
        start = 2;
    }
    for (std::size_t pos = start; pos <= w.size(); ++pos) {
        if (pos < w.size() && !sep(w[pos])) continue;
        const std::wstring path = w.substr(0, pos);
        if (path.size() <= start || sep(path.back())) continue;
        if (!::CreateDirectoryW(path.c_str(), nullptr)) {
            const DWORD e = ::GetLastError();
            if (e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED)
                return failed(win::ErrnoOf(e));
            // A folder that exists but may not be listed refuses with ERROR_ACCESS_DENIED.
            DWORD why = 0;
            if (!isFolder(path, why)) {
                return failed(e == ERROR_ALREADY_EXISTS ? ENOTDIR : win::ErrnoOf(e));
            }
        }
    }
    if (isFolder(w, err)) return true;
    return failed(err ? win::ErrnoOf(err) : ENOTDIR);
}

}  // namespace tq
