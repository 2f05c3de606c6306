// The files of Windows: UTF-8 names with Chinese characters, saves that fail and keep the old
// bytes, Windows' devices and pipes, and what ended saves leave behind. Windows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/CommSet.h"
#include "install/ConfigDir.h"
#include "link/AtomicFile.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

// A path of the program as UTF-8, and the file system's path of one.
std::string Utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(Utf8(e.path().filename()));
    return names;
}

std::string Read(const std::string& path) {
    std::string out, error;
    EXPECT_TRUE(ReadFileLimited(path, 1 << 20, out, &error)) << error;
    return out;
}

TEST(WinFiles, AFolderWithChineseCharactersHoldsTheSettingsAndTheSerialNumbers) {
    test::TempDir t;
    // Made as the first save makes the user's folder: each missing level.
    const std::string dir = Utf8(t.path()) + "/温度模块 设置/序列号";
    ASSERT_TRUE(MakeConfigDir(dir));
    ASSERT_TRUE(fs::is_directory(PathOf(dir)));

    const std::string commSet = CommSetPath(dir);
    ASSERT_TRUE(WriteCommSet(commSet, 5, 19200));
    EXPECT_EQ(Read(commSet), "5,19200\r\n");
    const auto stored = ReadCommSet(commSet);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->port, 5);

    // The serial-number file stays bytes: an 8-bit text is neither checked nor translated.
    const std::string list = dir + "/传感器.txt";
    const std::string bytes = "2\r\n\"28 AA\xB2\xE2\"\r\n\"\"\r\n";
    ASSERT_TRUE(SaveFile(list, "old"));
    ASSERT_TRUE(SaveFile(list, bytes));
    EXPECT_EQ(Read(list), bytes);
    EXPECT_EQ(Names(PathOf(dir)), (std::set<std::string>{"comm.set", "传感器.txt"}));

    // A name that is no UTF-8 is refused, and nothing is made of it.
    EXPECT_EQ(SaveFile(dir + "/\xB4\xAB.txt", "x").err, EILSEQ);
    EXPECT_EQ(Names(PathOf(dir)).size(), 2u);
}

TEST(WinFiles, ASaveThatFailsKeepsTheOldBytesAndLeavesNothing) {
    struct Case {
        const char* what;
        std::function<std::string(const test::TempDir&)> prepare;  // returns the name saved
        FileFailure failure;
    };
    const Case cases[] = {
        {"a folder of that name",
         [](const test::TempDir& t) {
             fs::create_directory(t.path() / "comm.set");
             return Utf8(t.path() / "comm.set");
         },
         FileFailure::IsFolder},
        {"a folder that does not exist",
         [](const test::TempDir& t) { return Utf8(t.path() / "无" / "comm.set"); },
         FileFailure::NotFound},
        {"a read-only file",
         [](const test::TempDir& t) {
             const std::string p = t.write("comm.set", "4,19200\r\n");
             std::wstring w = fs::path(p).wstring();
             ::SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_READONLY);
             return p;
         },
         FileFailure::NoPermission},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir t;
        const std::string name = c.prepare(t);
        const auto before = Names(t.path());
        EXPECT_EQ(CheckSaveTarget(name).failure, c.failure);
        EXPECT_EQ(SaveFile(name, "9,9600\r\n").failure, c.failure);
        EXPECT_EQ(Names(t.path()), before);
        if (fs::is_regular_file(PathOf(name))) {
            EXPECT_EQ(Read(name), "4,19200\r\n");
            ::SetFileAttributesW(fs::path(name).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }

    // A file another program holds open without sharing: Windows refuses the replacement;
    // the old file stays whole and the temporary file goes.
    test::TempDir t;
    const std::string held = t.write("held.txt", "old");
    const HANDLE h = ::CreateFileW(fs::path(held).wstring().c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(SaveFile(held, "new"));
    EXPECT_EQ(Names(t.path()), std::set<std::string>{"held.txt"});
    ::CloseHandle(h);
    EXPECT_EQ(Read(held), "old");
}

TEST(WinFiles, DevicesArePassedTheBytesAndNeverOpenedForReading) {
    test::TempDir t;
    // NUL takes everything, also as a reserved name in a folder; nothing is made there.
    EXPECT_TRUE(SaveFile("NUL", "bytes"));
    EXPECT_TRUE(SaveFile(Utf8(t.path() / "nul.txt"), "bytes"));
    EXPECT_TRUE(Names(t.path()).empty());
    // A pipe that nobody serves has no reader.
    const std::string pipe = "\\\\.\\pipe\\tq4710k-test-" + std::to_string(::GetCurrentProcessId());
    EXPECT_EQ(SaveFile(pipe, "x").failure, FileFailure::NoReader);

    FileReader r;
    for (const char* device : {"NUL", "COM1", "con.txt", "\\\\.\\COM5"}) {
        EXPECT_EQ(r.open(device).failure, FileFailure::NotAFile) << device;
    }
    EXPECT_EQ(r.open(pipe).failure, FileFailure::NotAFile);
    EXPECT_EQ(r.open(t.str()).failure, FileFailure::IsFolder);
    EXPECT_EQ(r.open(Utf8(t.path() / "missing")).failure, FileFailure::NotFound);
}

// The id of a process that has ended: this program started once more, listing no test.
DWORD EndedProcessId() {
    wchar_t exe[MAX_PATH];
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_filter=-*";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &si, &pi)) {
        return 0;
    }
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    const DWORD pid = pi.dwProcessId;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return pid;
}

TEST(WinFiles, LeftoversOfEndedSavesGoButNotThoseOfASaveInProgress) {
    test::TempDir t;
    const DWORD ended = EndedProcessId();
    ASSERT_NE(ended, 0u);
    const std::string leftover = "f.txt.tmp" + std::to_string(ended) + "-12";
    const std::string inProgress = "f.txt.tmp" + std::to_string(::GetCurrentProcessId()) + "-34";
    t.write(leftover, "half");
    t.write(inProgress, "being written");
    t.write("f.txt.tmpx-1", "not ours");  // not a name a save makes
    t.write("g.txt.tmp" + std::to_string(ended) + "-5", "another file's");
    ASSERT_TRUE(SaveFile(Utf8(t.path() / "f.txt"), "saved"));
    EXPECT_EQ(Names(t.path()), (std::set<std::string>{"f.txt", inProgress, "f.txt.tmpx-1",
                                                      "g.txt.tmp" + std::to_string(ended) + "-5"}));
    EXPECT_EQ(t.read("f.txt"), "saved");
}

// Writes a file whose path may pass MAX_PATH (given in its \\?\ form).
void WriteLong(const fs::path& p, const std::string& bytes) {
    const std::wstring name = L"\\\\?\\" + fs::absolute(p).make_preferred().wstring();
    const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD done = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    ::CloseHandle(h);
}

// A name as long as a folder takes (255 UTF-16 units) is saved like any other: the temporary
// file beside it takes a shortened name, and what an ended save left under it goes with the
// next. So is a name in a folder so deep that the temporary name would pass MAX_PATH.
TEST(WinFiles, LongNamesAreSavedAndTheirLeftoversGo) {
    const DWORD ended = EndedProcessId();
    ASSERT_NE(ended, 0u);
    const std::string leftover = ".tmp" + std::to_string(ended) + "-456";

    test::TempDir t;
    const std::string name = std::string(251, 'n') + ".txt";
    const std::string path = Utf8(t.path() / name);
    ASSERT_TRUE(CheckSaveTarget(path));
    ASSERT_TRUE(SaveFile(path, "first"));
    EXPECT_EQ(t.read(name), "first");
    t.write(name.substr(0, 231) + leftover, "copy");  // under the name's first 231 units
    ASSERT_TRUE(SaveFile(path, "second"));
    EXPECT_EQ(t.read(name), "second");
    EXPECT_EQ(Names(t.path()), std::set<std::string>{name});

    // The file's own name stays below MAX_PATH; its temporary name would not.
    fs::path deep = t.path();
    while (deep.wstring().size() < MAX_PATH - 40) deep /= std::string(30, 'd');
    fs::create_directories(deep);
    const std::string shortName = std::string(MAX_PATH - 2 - deep.wstring().size(), 'f');
    const std::string deepPath = Utf8(deep / shortName);
    ASSERT_EQ(fs::path(deepPath).wstring().size(), MAX_PATH - 1u);
    WriteLong(deep / (shortName + leftover), "copy");
    ASSERT_TRUE(CheckSaveTarget(deepPath));
    ASSERT_TRUE(SaveFile(deepPath, "deep"));
    EXPECT_EQ(Read(deepPath), "deep");
    EXPECT_EQ(Names(deep), std::set<std::string>{shortName});
}

TEST(WinFiles, ALinkIsFollowedAndStays) {
    test::TempDir t;
    const std::string target = t.write("target.txt", "old");
    const fs::path link = t.path() / "link.txt";
    if (!::CreateSymbolicLinkW(link.wstring().c_str(), fs::path(target).wstring().c_str(),
                               0x2 /* SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE */) ||
        !fs::is_symlink(link)) {
        // Windows before 10 without the privilege, and Wine, which says yes and makes none.
        GTEST_SKIP() << "this system makes no symbolic links for this user";
    }
    ASSERT_TRUE(SaveFile(Utf8(link), "new"));
    EXPECT_EQ(t.read("target.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Names(t.path()), (std::set<std::string>{"link.txt", "target.txt"}));
}

}  // namespace
}  // namespace tq
