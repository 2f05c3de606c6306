// Saving and reading files: what a save does with each kind of name (a plain file, a link, a
// device, a pipe, a folder), and reads that never wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/AtomicFile.h"
#include "tests/support/FileKinds.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct stat StatOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

TEST(SaveFile, APlainFileIsReplacedWholeAndKeepsItsPermissions) {
    test::TempDir dir;
    const std::string path = dir.write("f.txt", "old");
    ::chmod(path.c_str(), 0640);
    const ino_t before = StatOf(path).st_ino;
    ASSERT_TRUE(SaveFile(path, "new\r\n"));
    EXPECT_EQ(dir.read("f.txt"), "new\r\n");
    EXPECT_NE(StatOf(path).st_ino, before);  // a new file renamed into place
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);

    ASSERT_TRUE(SaveFile((dir.path() / "g.txt").string(), "fresh"));
    EXPECT_EQ(dir.read("g.txt"), "fresh");

    // A folder in the way: the save fails and leaves nothing behind.
    fs::create_directory(dir.path() / "d");
    const FileResult r = SaveFile((dir.path() / "d").string(), "x");
    EXPECT_EQ(r.failure, FileFailure::IsFolder);
    EXPECT_EQ(SaveFile((dir.path() / "none" / "x.txt").string(), "x").failure,
              FileFailure::NotFound);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"d", "f.txt", "g.txt"}));
}

TEST(SaveFile, LinksAreFollowedAndStay) {
    test::TempDir dir, other;
    other.write("target.txt", "old");
    // a -> b -> (the other folder)/target.txt, b relative to its folder.
    fs::create_symlink("b", dir.path() / "a");
    fs::create_symlink(fs::relative(other.path() / "target.txt", dir.path()), dir.path() / "b");
    ASSERT_TRUE(SaveFile((dir.path() / "a").string(), "new"));
    EXPECT_EQ(other.read("target.txt"), "new");
    EXPECT_EQ(fs::read_symlink(dir.path() / "a"), "b");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "b"));
    EXPECT_EQ(Entries(other.path()), std::vector<std::string>{"target.txt"});

    // A link to a name not yet taken creates the file there.
    fs::create_symlink(other.path() / "new.txt", dir.path() / "dangling");
    ASSERT_TRUE(SaveFile((dir.path() / "dangling").string(), "created"));
    EXPECT_EQ(other.read("new.txt"), "created");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));

    struct Refused {
        const char* name;
        FileFailure failure;
    };
    fs::create_symlink("loop2", dir.path() / "loop1");
    fs::create_symlink("loop1", dir.path() / "loop2");
    fs::create_symlink(other.path(), dir.path() / "folder");
    for (const Refused& c :
         {Refused{"loop1", FileFailure::LinkLoop}, Refused{"folder", FileFailure::IsFolder}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SaveFile((dir.path() / c.name).string(), "x").failure, c.failure);
        EXPECT_TRUE(fs::is_symlink(dir.path() / c.name));
    }
    EXPECT_EQ(Entries(dir.path()),
              (std::vector<std::string>{"a", "b", "dangling", "folder", "loop1", "loop2"}));
    EXPECT_EQ(Entries(other.path()), (std::vector<std::string>{"new.txt", "target.txt"}));
}

TEST(SaveFile, DevicesAndPipesAreWrittenIntoAndStay) {
    test::TempDir dir;
    fs::create_symlink("/dev/null", dir.path() / "null");
    fs::create_symlink("/dev/full", dir.path() / "full");
    EXPECT_TRUE(SaveFile((dir.path() / "null").string(), "x"));
    EXPECT_EQ(SaveFile((dir.path() / "full").string(), "x").failure, FileFailure::DiskFull);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A named pipe with a reader gets the bytes; without a reader the save fails at once.
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_TRUE(test::MakeFifo(fifo));
    EXPECT_EQ(SaveFile(fifo, "x").failure, FileFailure::NoReader);
    {
        test::FifoReader reader(fifo);
        ASSERT_TRUE(reader.ok());
        ASSERT_TRUE(SaveFile(fifo, "through the pipe"));
        EXPECT_EQ(reader.take(), "through the pipe");
    }
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);

    // A descriptor of this process, as /dev/stdout names one: a pipe, and a file open for
    // appending, which keeps what it held.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_TRUE(SaveFile("/dev/fd/" + std::to_string(ends[1]), "into the descriptor"));
    char buf[64] = {};
    EXPECT_EQ(std::string(buf, std::max<ssize_t>(0, ::read(ends[0], buf, sizeof buf))),
              "into the descriptor");
    ::close(ends[0]);
    ::close(ends[1]);
    const std::string log = dir.write("log", "kept\n");
    const int appending = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(appending, 0);
    const ino_t logInode = StatOf(log).st_ino;
    ASSERT_TRUE(SaveFile("/proc/self/fd/" + std::to_string(appending), "added\n"));
    ::close(appending);
    EXPECT_EQ(dir.read("log"), "kept\nadded\n");
    EXPECT_EQ(StatOf(log).st_ino, logInode);

    // A socket is neither.
    test::UnixSocket socket((dir.path() / "socket").string());
    ASSERT_TRUE(socket.ok());
    EXPECT_EQ(SaveFile((dir.path() / "socket").string(), "x").failure, FileFailure::NotAFile);
    EXPECT_EQ(fs::symlink_status(dir.path() / "socket").type(), fs::file_type::socket);
    EXPECT_EQ(Entries(dir.path()),
              (std::vector<std::string>{"fifo", "full", "log", "null", "socket"}));
}

// A folder that takes no new files: the file itself, when it may be written, is written in
// place (the same file, flushed); else the save fails and the file keeps its contents.
TEST(SaveFile, InAFolderThatTakesNoNewFilesAWritableFileIsWrittenInPlace) {
    test::TempDir dir;
    const std::string path = dir.write("f.txt", "old contents");
    const std::string locked = dir.write("locked.txt", "kept");
    ::chmod(locked.c_str(), 0444);
    const ino_t inode = StatOf(path).st_ino;
    {
        test::FolderTakesNoNewFiles readOnly(dir.path(), path);
        ASSERT_TRUE(readOnly.ok());
        EXPECT_TRUE(CheckSaveTarget(path));
        ASSERT_TRUE(SaveFile(path, "longer new contents"));
        EXPECT_EQ(dir.read("f.txt"), "longer new contents");
        ASSERT_TRUE(SaveFile(path, "short"));
        EXPECT_EQ(dir.read("f.txt"), "short");

        for (const std::string& refused : {locked, (dir.path() / "new.txt").string()}) {
            SCOPED_TRACE(refused);
            EXPECT_EQ(CheckSaveTarget(refused).failure, FileFailure::NoPermission);
            EXPECT_EQ(SaveFile(refused, "x").failure, FileFailure::NoPermission);
        }
    }
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(dir.read("locked.txt"), "kept");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"f.txt", "locked.txt"}));
}

// A name as long as a folder takes (255 bytes) is saved like any other: the temporary file
// beside it takes a shortened name, and what a killed save left under it goes with the next.
TEST(SaveFile, ANameOfTheLongestLengthIsSaved) {
    test::TempDir dir;
    const std::string name = std::string(251, 'n') + ".txt";
    ASSERT_EQ(name.size(), 255u);
    const std::string path = (dir.path() / name).string();
    ASSERT_TRUE(CheckSaveTarget(path));
    ASSERT_TRUE(SaveFile(path, "first"));
    EXPECT_EQ(dir.read(name), "first");
    // A killed save left a copy under the shortened name (the name's first 231 bytes).
    dir.write(name.substr(0, 231) + ".tmp123-456", "copy");
    ASSERT_TRUE(SaveFile(path, "second"));
    EXPECT_EQ(dir.read(name), "second");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{name});
}

// A file that may not be written (made read-only to keep it) is never replaced, not even where
// its folder would take the replacement: the save fails, also through a link, and the file keeps
// its contents.
TEST(SaveFile, AFileThatMayNotBeWrittenIsNotReplaced) {
    test::TempDir dir;
    const std::string path = dir.write("golden.txt", "kept");
    fs::create_symlink("golden.txt", dir.path() / "link");
    const ino_t inode = StatOf(path).st_ino;
    {
        test::FileMayNotBeWritten locked(dir.path(), path);
        ASSERT_TRUE(locked.ok());
        for (const std::string& name : {path, (dir.path() / "link").string()}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(CheckSaveTarget(name).failure, FileFailure::NoPermission);
            EXPECT_EQ(SaveFile(name, "new").failure, FileFailure::NoPermission);
        }
        ASSERT_TRUE(SaveFile((dir.path() / "other.txt").string(), "the folder takes files"));
    }
    EXPECT_EQ(dir.read("golden.txt"), "kept");
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"golden.txt", "link", "other.txt"}));
}

// What saves killed part-way left beside a file (complete copies under the temporary names)
// goes with the next save of that file; a save still in progress holds its temporary file
// locked and keeps it, and nothing else is touched.
TEST(SaveFile, LeftoversOfKilledSavesAreRemovedButNotASaveInProgress) {
    test::TempDir dir;
    const std::string path = dir.write("f.txt", "old");
    for (const char* name : {"f.txt.tmp123-456", "f.txt.tmp1-2"}) dir.write(name, "copy");
    const std::vector<std::string> kept = {
        "f.txt.tmp",      "f.txt.tmp-1",  "f.txt.tmp12-", "f.txt.tmp1-2.bak", "f.txt.tmpx-1",
        "f.txt.tmp55-66", "f.txt.tmp7-8", "f.txt.tmp9-9", "g.txt.tmp1-2",     "xf.txt.tmp1-2"};
    for (const auto& name : kept) {
        if (name == "f.txt.tmp7-8") {
            fs::create_directory(dir.path() / name);
        } else if (name == "f.txt.tmp9-9") {
            fs::create_symlink("f.txt", dir.path() / name);
        } else {
            dir.write(name, "not ours");
        }
    }
    // A save in progress in another process holds its temporary file locked.
    const int inProgress = ::open((dir.path() / "f.txt.tmp55-66").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(inProgress, 0);
    ASSERT_EQ(::flock(inProgress, LOCK_EX), 0);

    ASSERT_TRUE(SaveFile(path, "new"));
    ::close(inProgress);
    std::vector<std::string> expected = kept;
    expected.push_back("f.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir.path()), expected);
    EXPECT_EQ(dir.read("f.txt"), "new");
}

// The check before a long reading agrees with what the save then does.
TEST(CheckSaveTarget, AgreesWithTheSave) {
    test::TempDir dir;
    dir.write("plain.txt", "old");
    fs::create_directory(dir.path() / "folder");
    fs::create_symlink("folder", dir.path() / "to-folder");
    fs::create_symlink("/dev/null", dir.path() / "null");
    fs::create_symlink("loop", dir.path() / "loop");
    test::UnixSocket socket((dir.path() / "socket").string());
    ASSERT_TRUE(socket.ok());
    struct Case {
        std::string name;
        FileFailure failure;
    };
    const std::vector<Case> cases = {
        {"plain.txt", FileFailure::None},   {"new.txt", FileFailure::None},
        {"null", FileFailure::None},        {"none/x.txt", FileFailure::NotFound},
        {"folder", FileFailure::IsFolder},  {"to-folder", FileFailure::IsFolder},
        {"socket", FileFailure::NotAFile},  {"loop", FileFailure::LinkLoop},
        {"/dev/stdout", FileFailure::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.name[0] == '/' ? c.name : (dir.path() / c.name).string();
        EXPECT_EQ(CheckSaveTarget(path).failure, c.failure);
        if (c.name[0] != '/') {
            EXPECT_EQ(SaveFile(path, "x").failure, c.failure);
        }
    }
}

TEST(ReadFile, ReadsAPlainFileUpToItsCap) {
    test::TempDir dir;
    const std::string path = dir.write("f.txt", std::string(100, 'x'));
    std::string out, error;
    EXPECT_TRUE(ReadFileLimited(path, 100, out, &error));
    EXPECT_EQ(out.size(), 100u);
    EXPECT_FALSE(ReadFileLimited(path, 99, out, &error));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(ReadFileLimited(dir.str() + "/none", 99, out, &error));
    EXPECT_EQ(error.rfind(dir.str() + "/none: ", 0), 0u) << error;
    EXPECT_FALSE(ReadFileLimited(dir.str(), 99, out, &error));  // a folder
}

// Only plain files are read; anything else is refused without being opened, so that nothing
// waits (a pipe without writer) and no device is acted upon.
TEST(ReadFile, OnlyPlainFilesAndNothingWaits) {
    test::TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_TRUE(test::MakeFifo(fifo));
    test::UnixSocket socket((dir.path() / "socket").string());
    ASSERT_TRUE(socket.ok());
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    fs::create_directory(dir.path() / "folder");
    struct Case {
        const char* name;
        FileFailure failure;
    };
    test::FifoFeeder feeder(fifo.string(), "4,19200\r\n");
    for (const Case& c :
         {Case{"fifo", FileFailure::NotAFile}, Case{"socket", FileFailure::NotAFile},
          Case{"zero", FileFailure::NotAFile}, Case{"folder", FileFailure::IsFolder},
          Case{"none", FileFailure::NotFound}}) {
        SCOPED_TRACE(c.name);
        FileReader reader;
        EXPECT_EQ(reader.open((dir.path() / c.name).string()).failure, c.failure);
        std::string out, error;
        EXPECT_FALSE(ReadFileLimited((dir.path() / c.name).string(), 100, out, &error));
        // The message says what the reader refuses: a pipe is no plain file.
        if (c.failure == FileFailure::NotAFile) {
            EXPECT_NE(error.find("not a plain file"), std::string::npos) << error;
        }
    }
    feeder.stop();
    EXPECT_FALSE(feeder.fed());
}

// A reader that has what it needs stops the reading: the rest of the file is never read.
TEST(ReadFile, ChunksStopWhenTheReaderHasEnough) {
    test::TempDir dir;
    const std::string path = dir.write("f.txt", std::string(4 << 20, 'x'));
    std::size_t pieces = 0, bytes = 0;
    EXPECT_TRUE(ReadFileChunks(
        path,
        [&](std::string_view piece) {
            bytes += piece.size();
            return ++pieces < 2;
        },
        nullptr));
    EXPECT_EQ(pieces, 2u);
    EXPECT_LT(bytes, std::size_t{1} << 20);
}

}  // namespace
}  // namespace tq
