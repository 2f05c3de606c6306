// The file operations on Windows. Paths are UTF-8 here and UTF-16 at every Windows call; the
// bytes of a file are never translated. Errors are reported with the errno value closest to
// Windows' error code (win::ErrnoOf).
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "link/AtomicFile.h"
#include "link/Win32.h"

namespace tq {

namespace {

FileResult FromWin(DWORD winError) {
    return FileResultOfErrno(win::ErrnoOf(winError));
}

FileResult LastError() {
    return FromWin(::GetLastError());
}

// An open handle, closed when it goes.
class Handle {
  public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }
    // Closes now; false (with the error kept by Windows) when closing failed.
    bool close() {
        if (!ok()) return true;
        const BOOL closed = ::CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return closed != 0;
    }

  private:
    HANDLE h_;
};

bool IsSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

std::wstring::size_type LastSeparator(const std::wstring& path) {
    return path.find_last_of(L"/\\");
}

// The folder a name lies in, as Windows understands it: "." for a bare name, the root for a
// name in the root ("C:\x" gives "C:\").
std::wstring DirOf(const std::wstring& path) {
    const auto slash = LastSeparator(path);
    if (slash == std::wstring::npos) {
        if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);  // "C:x"
        return L".";
    }
    if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::wstring BaseOf(const std::wstring& path) {
    const auto slash = LastSeparator(path);
    if (slash == std::wstring::npos && path.size() >= 2 && path[1] == L':') return path.substr(2);
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring Join(const std::wstring& dir, const std::wstring& name) {
    if (dir.empty() || IsSeparator(dir.back()) || (dir.size() == 2 && dir[1] == L':')) {
        return dir + name;
    }
    return dir + L"\\" + name;
}

bool AllDigits(std::wstring_view s) {
    if (s.empty()) return false;
    for (wchar_t c : s) {
        if (c < L'0' || c > L'9') return false;
    }
    return true;
}

wchar_t Upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// What a name stands for before anything is opened: a device of Windows' own (NUL, CON,
// COM1, anything under \\.\ but a drive), a named pipe, or a name in a file system.
enum class NameKind { FileSystem, Device, Pipe };

NameKind KindOfName(const std::wstring& path) {
    const bool deviceSpace = path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
                             (path[2] == L'.' || path[2] == L'?') && IsSeparator(path[3]);
    if (deviceSpace) {
        const std::wstring rest = path.substr(4);
        if (rest.size() >= 5 && EqualNoCase(rest.substr(0, 4), L"pipe") && IsSeparator(rest[4])) {
            return NameKind::Pipe;
        }
        const bool drive = rest.size() >= 2 && rest[1] == L':';
        const bool unc =
            rest.size() >= 4 && EqualNoCase(rest.substr(0, 3), L"UNC") && IsSeparator(rest[3]);
        return drive || unc ? NameKind::FileSystem : NameKind::Device;
    }
    // The reserved names stand for devices in every folder, with any extension.
    std::wstring base = BaseOf(path);
    if (const auto dot = base.find(L'.'); dot != std::wstring::npos) base.resize(dot);
    while (!base.empty() && (base.back() == L' ' || base.back() == L':')) base.pop_back();
    for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (EqualNoCase(base, name)) return NameKind::Device;
    }
    if (base.size() == 4 &&
        (EqualNoCase(base.substr(0, 3), L"COM") || EqualNoCase(base.substr(0, 3), L"LPT"))) {
        if (base[3] >= L'1' && base[3] <= L'9') return NameKind::Device;
    }
    return NameKind::FileSystem;
}

// Where a name in a file system leads once its links are followed.
struct Target {
    std::wstring path;  // the name that holds the data
    bool exists = false;
    bool folder = false;
    bool readOnly = false;
    bool disk = true;  // a file or folder (not a device that a link led to)
};

// Strips the \\?\ prefix that GetFinalPathNameByHandleW puts in front of a short path.
std::wstring WithoutLongPrefix(const std::wstring& path) {
    if (path.size() > 6 && path.compare(0, 4, L"\\\\?\\") == 0 && path[5] == L':' &&
        path.size() < MAX_PATH) {
        return path.substr(4);
    }
    return path;
}

FileResult Resolve(const std::wstring& name, Target& t) {
    t = Target{};
    t.path = name;
    // Opening for its attributes only follows links, never waits and takes nothing.
    Handle h(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND) return {};  // a new file
        if (err == ERROR_ACCESS_DENIED) {
            // The file exists but may not even be looked at (or is a folder's special name).
            const DWORD attrs = ::GetFileAttributesW(name.c_str());
            if (attrs != INVALID_FILE_ATTRIBUTES) {
                t.exists = true;
                t.folder = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
                t.readOnly = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
                return {};
            }
        }
        return FromWin(err);
    }
    t.exists = true;
    t.disk = ::GetFileType(h.get()) == FILE_TYPE_DISK;
    if (!t.disk) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h.get(), &info)) {
        t.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        t.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    }
    std::wstring final(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD n =
            ::GetFinalPathNameByHandleW(h.get(), final.data(), static_cast<DWORD>(final.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) break;  // a file system that cannot say: the name as given
        if (n < final.size()) {
            final.resize(n);
            t.path = WithoutLongPrefix(final);
            break;
        }
        final.assign(n + 1, L'\0');
    }
    return {};
}

// Test hook for power-cut tests, never set in use: when the environment variable
// TQ_TEST_PAUSE_BEFORE_RENAME names a file, a write whose temporary file is complete and on
// disk creates that file (holding the temporary file's path) and then waits for ever instead
// of renaming, so that a test can end the process between the write and the rename.
void PauseBeforeRenameForTests(const std::wstring& tmp) {
    const wchar_t* marker = ::_wgetenv(L"TQ_TEST_PAUSE_BEFORE_RENAME");
    if (!marker || !*marker) return;
    Handle m(::CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
    if (m.ok()) {
        const std::string text = win::Narrow(tmp);
        DWORD done = 0;
        ::WriteFile(m.get(), text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    }
    m.close();
    for (;;) ::Sleep(INFINITE);
}

// Writes all bytes, at the file's position. A device or pipe that takes nothing for
// kDeviceWaitMs fails with NotTaking.
FileResult WriteAll(HANDLE h, std::string_view bytes, bool overlapped) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD n = 0;
        if (!overlapped) {
            if (!::WriteFile(h, bytes.data() + done, want, &n, nullptr)) return LastError();
        } else {
            OVERLAPPED ov{};
            ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            Handle event(ov.hEvent);
            if (!event.ok()) return LastError();
            if (!::WriteFile(h, bytes.data() + done, want, nullptr, &ov)) {
                const DWORD err = ::GetLastError();
                if (err != ERROR_IO_PENDING) return FromWin(err);
                if (::WaitForSingleObject(ov.hEvent, kDeviceWaitMs) != WAIT_OBJECT_0) {
                    ::CancelIoEx(h, &ov);
                    ::GetOverlappedResult(h, &ov, &n, TRUE);
                    return {FileFailure::NotTaking, EAGAIN};
                }
            }
            if (!::GetOverlappedResult(h, &ov, &n, TRUE)) return LastError();
        }
        if (n == 0) return {FileFailure::NotTaking, EAGAIN};
        done += n;
    }
    return {};
}

// Into a device or a pipe, as it goes; never replaced.
FileResult WriteDevice(const std::wstring& path, std::string_view bytes, NameKind kind) {
    Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!h.ok()) {
        const DWORD err = ::GetLastError();
        if (kind == NameKind::Pipe && (err == ERROR_FILE_NOT_FOUND || err == ERROR_PIPE_BUSY)) {
            return {FileFailure::NoReader, EPIPE};
        }
        return FromWin(err);
    }
    const DWORD type = ::GetFileType(h.get());
    if (type == FILE_TYPE_DISK) return {FileFailure::NotAFile, 0};  // not what the name says
    // The console and some devices take no overlapped writes: those are written plainly.
    FileResult r = WriteAll(h.get(), bytes, true);
    if (r.err == EINVAL) r = WriteAll(h.get(), bytes, false);
    if (!h.close() && r) r = LastError();
    return r;
}

// ---- Plain files ---------------------------------------------------------------------------

// The temporary files of a save of base: stem ".tmp" pid "-" number, the stem being base, or
// for a name too long for that suffix (a folder takes 255 UTF-16 units) its first 231 units,
// never cut between the two halves of a surrogate pair. A save keeps its temporary file open,
// unshared, from its creation until it is renamed or removed; a temporary file of a process
// that no longer runs belongs to a save that was ended.
constexpr std::size_t kLongestStem = 255 - 24;  // ".tmp", 10 digits, "-", 8 digits, and spare

std::wstring TemporaryStem(const std::wstring& base) {
    if (base.size() <= kLongestStem) return base;
    std::size_t cut = kLongestStem;
    if (base[cut] >= 0xDC00 && base[cut] <= 0xDFFF) --cut;  // the second half of a pair
    return base.substr(0, cut);
}

// A name as Windows takes it whatever its length: beyond MAX_PATH - 1 units only in the form
// that begins \\?\ (absolute, backslashes only, nothing resolved), which the temporary file
// beside a file whose own name just fits needs. A name in that form, or beginning \\.\, stays.
std::wstring LongForm(const std::wstring& path) {
    if (path.size() < MAX_PATH) return path;
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
        (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3])) {
        return path;
    }
    const DWORD need = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0) return path;
    std::wstring full(need, L'\0');
    const DWORD n = ::GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    if (n == 0 || n >= need) return path;
    full.resize(n);
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
        return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
    }
    return L"\\\\?\\" + full;
}

std::wstring TemporaryName(const std::wstring& path) {
    std::random_device rd;
    return LongForm(Join(DirOf(path), TemporaryStem(BaseOf(path))) + L".tmp" +
                    std::to_wstring(::GetCurrentProcessId()) + L"-" +
                    std::to_wstring(rd() & 0xFFFFFF));
}

bool IsTemporaryNameOf(std::wstring_view name, std::wstring_view base, DWORD& pid) {
    const std::wstring_view tag = L".tmp";
    if (name.size() <= base.size() + tag.size() ||
        !EqualNoCase(name.substr(0, base.size()), base) ||
        name.substr(base.size(), tag.size()) != tag) {
        return false;
    }
    const std::wstring_view rest = name.substr(base.size() + tag.size());
    const auto dash = rest.find(L'-');
    if (dash == std::wstring_view::npos || dash > 9 || !AllDigits(rest.substr(0, dash)) ||
        !AllDigits(rest.substr(dash + 1))) {
        return false;
    }
    pid = static_cast<DWORD>(std::wcstoul(std::wstring(rest.substr(0, dash)).c_str(), nullptr, 10));
    return true;
}

bool ProcessRuns(DWORD pid) {
    if (pid == ::GetCurrentProcessId()) return true;
    HANDLE p = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!p) return ::GetLastError() == ERROR_ACCESS_DENIED;  // runs, as another user
    const bool runs = ::WaitForSingleObject(p, 0) == WAIT_TIMEOUT;
    ::CloseHandle(p);
    return runs;
}

// Removes what saves of path that were ended part-way left beside it. A file still open
// (a save in progress) cannot be removed and stays.
void RemoveLeftovers(const std::wstring& path) {
    const std::wstring dir = DirOf(path);
    const std::wstring base = TemporaryStem(BaseOf(path));
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileW(LongForm(Join(dir, base + L".tmp*")).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        DWORD pid = 0;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !IsTemporaryNameOf(found.cFileName, base, pid) || ProcessRuns(pid)) {
            continue;
        }
        ::DeleteFileW(LongForm(Join(dir, found.cFileName)).c_str());
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
}

// Writes an existing file in place: for a folder that takes no new files. Room for the new
// bytes is taken first, so that a full disk fails before anything changes.
FileResult WriteInPlace(const std::wstring& path, std::string_view bytes) {
    Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok()) return LastError();
    if (::GetFileType(h.get()) != FILE_TYPE_DISK) return {FileFailure::NotAFile, 0};
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h.get(), &size)) return LastError();
    LARGE_INTEGER want{};
    want.QuadPart = static_cast<LONGLONG>(bytes.size());
    if (want.QuadPart > size.QuadPart) {
        if (!::SetFilePointerEx(h.get(), want, nullptr, FILE_BEGIN) || !::SetEndOfFile(h.get())) {
            return LastError();
        }
    }
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(h.get(), start, nullptr, FILE_BEGIN)) return LastError();
    FileResult r = WriteAll(h.get(), bytes, false);
    if (r && !::SetEndOfFile(h.get())) r = LastError();
    if (r && !::FlushFileBuffers(h.get())) r = LastError();
    if (!h.close() && r) r = LastError();
    return r;
}

// Replaces (or creates) a plain file whole: a temporary file beside it, flushed to disk and
// moved over it.
FileResult ReplaceWhole(const std::wstring& path, std::string_view bytes, bool exists) {
    RemoveLeftovers(path);
    std::wstring tmp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = TemporaryName(path);
        created = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created != INVALID_HANDLE_VALUE) break;
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
        if (exists && err == ERROR_ACCESS_DENIED) return WriteInPlace(path, bytes);
        return FromWin(err);
    }
    Handle h(created);
    if (!h.ok()) return {FileFailure::Other, EEXIST};
    FileResult r = WriteAll(h.get(), bytes, false);
    if (r && !::FlushFileBuffers(h.get())) r = LastError();
    if (r) PauseBeforeRenameForTests(tmp);
    if (!h.close() && r) r = LastError();
    if (r && !::MoveFileExW(tmp.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        r = LastError();
    }
    if (!r) ::DeleteFileW(tmp.c_str());
    return r;
}

// Whether a folder takes new files: a probe file is created and removed at once (Windows'
// permissions are only known by trying).
FileResult FolderTakesFiles(const std::wstring& dir) {
    const DWORD attrs = ::GetFileAttributesW(dir.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return LastError();
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return {FileFailure::NotFound, ENOTDIR};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring probe = TemporaryName(Join(dir, L".tq4710k-probe"));
        HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            return {};
        }
        const DWORD err = ::GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return FromWin(err);
    }
    return {FileFailure::Other, EEXIST};
}

FileResult FileMayBeWritten(const std::wstring& path) {
    Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.ok() ? FileResult{} : LastError();
}

}  // namespace

FileResult SaveFile(const std::string& path, std::string_view bytes) {
    std::wstring name;
    if (!win::Widen(path, name) || name.empty()) return {FileFailure::Other, EILSEQ};
    const NameKind kind = KindOfName(name);
    if (kind != NameKind::FileSystem) return WriteDevice(name, bytes, kind);
    Target t;
    if (FileResult r = Resolve(name, t); !r) return r;
    if (t.folder) return {FileFailure::IsFolder, EISDIR};
    if (!t.disk) return WriteDevice(t.path, bytes, NameKind::Device);
    if (t.readOnly) return {FileFailure::NoPermission, EACCES};
    return ReplaceWhole(t.path, bytes, t.exists);
}

FileResult CheckSaveTarget(const std::string& path) {
    std::wstring name;
    if (!win::Widen(path, name) || name.empty()) return {FileFailure::Other, EILSEQ};
    if (KindOfName(name) != NameKind::FileSystem) return {};
    Target t;
    if (FileResult r = Resolve(name, t); !r) return r;
    if (t.folder) return {FileFailure::IsFolder, EISDIR};
    if (!t.disk) return {};
    if (t.readOnly) return {FileFailure::NoPermission, EACCES};
    const FileResult folder = FolderTakesFiles(DirOf(t.path));
    if (folder || !t.exists || folder.failure != FileFailure::NoPermission) return folder;
    return FileMayBeWritten(t.path);
}

bool NamesDeviceOrPipe(const std::string& path) {
    std::wstring name;
    if (!win::Widen(path, name) || name.empty()) return false;
    if (KindOfName(name) != NameKind::FileSystem) return true;
    Target t;
    return Resolve(name, t) && t.exists && !t.folder && !t.disk;
}

// ---- Reading -------------------------------------------------------------------------------

FileReader::~FileReader() {
    close();
}

FileResult FileReader::open(const std::string& path) {
    close();
    std::wstring name;
    if (!win::Widen(path, name) || name.empty()) return {FileFailure::Other, EILSEQ};
    // A device or a pipe is never opened: opening a port takes it, and opening a pipe takes
    // one of its instances.
    if (KindOfName(name) != NameKind::FileSystem) return {FileFailure::NotAFile, 0};
    const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        // A folder that may not be listed refuses the open: it is still a folder.
        const DWORD attrs = ::GetFileAttributesW(name.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
            return {FileFailure::IsFolder, EISDIR};
        }
        return FromWin(err);
    }
    FileResult r;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        r = {FileFailure::NotAFile, 0};
    } else if (!::GetFileInformationByHandle(h, &info)) {
        r = LastError();
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        r = {FileFailure::IsFolder, EISDIR};
    }
    if (!r) {
        ::CloseHandle(h);
        return r;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return {};
}

FileResult FileReader::read(char* buf, std::size_t size, std::size_t& got) {
    got = 0;
    if (handle_ == -1) return {FileFailure::Other, EBADF};
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buf, want, &n, nullptr)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return {};
        return FromWin(err);
    }
    got = n;
    return {};
}

void FileReader::close() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

}  // namespace tq
