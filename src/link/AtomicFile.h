#pragma once
// Saving and reading the program's small files (comm.set, serial-number files). The operations
// are the same on every platform; AtomicFilePosix.cpp implements them on POSIX.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tq {

// Why a file operation failed. The window's words for each are in its table of texts
// (app/Reasons.h, SaveFailureText).
enum class FileFailure {
    None,
    NotFound,      // the file, or the folder it goes into, does not exist
    IsFolder,      // the name is a folder
    NotAFile,      // neither a plain file nor a device nor a pipe (a socket, a block device)
    NoPermission,  // the file or its folder may not be written (or read)
    ReadOnlyDisk,  // the file lies on a read-only file system
    DiskFull,      // no space left (or the disk quota is used up)
    TooLarge,      // larger than allowed: the file-size limit, or a read's cap
    DiskError,     // the device reported an input/output error
    NoReader,      // a pipe that no process reads (or whose reader went away)
    NotTaking,     // a device or pipe that took nothing for kDeviceWaitMs
    LinkLoop,      // symbolic links that lead in a circle, or too many of them
    Other,         // any other error of the system: see err
};

struct FileResult {
    FileFailure failure = FileFailure::None;
    int err = 0;       // the system's error number of the failing step (errno); 0 when none
    int waitedMs = 0;  // NotTaking: how long it waited (0: kDeviceWaitMs)

    bool ok() const { return failure == FileFailure::None; }
    explicit operator bool() const { return ok(); }
};

// The reason of a system error number (an errno value).
FileResult FileResultOfErrno(int err);

// How long a save waits for a device or a pipe that takes no more bytes.
inline constexpr int kDeviceWaitMs = 10000;

// Saves bytes under path, so that path then holds exactly these bytes:
// - a symbolic link is followed (through any chain of links) and the file it leads to is
//   saved as below; the link stays as it is;
// - a plain file, or a name not yet taken, is replaced whole or not at all: the bytes go into
//   a temporary file beside it, which is flushed to disk and renamed over it. Temporary files
//   that a save killed part-way left beside it are removed first (never those of a save still
//   in progress). When the folder takes no new files but the existing file may be written, the
//   file is written in place and flushed to disk instead (not proof against a power cut);
// - a character device or a pipe (also this process's own standard output, named by
//   /dev/stdout or /dev/fd/N) is written into directly, never replaced; a pipe that no process
//   reads fails at once with NoReader, and one that takes nothing for kDeviceWaitMs fails with
//   NotTaking;
// - a folder is refused with IsFolder, anything else (a socket, a block device) with NotAFile.
// On failure the old contents stay as they were, and nothing is left behind.
FileResult SaveFile(const std::string& path, std::string_view bytes);

// Whether path leads (through its links) to a character device or a pipe, or is one of this
// process's own descriptors that is one (/dev/stdout): a name that is written into directly,
// never replaced, and beside which nothing is made. Windows: a device or pipe name (NUL, COM1,
// \\.\pipe\NAME), or a link to one.
bool NamesDeviceOrPipe(const std::string& path);

// Whether a save to path can be expected to succeed, without writing anything: the checks of
// SaveFile on the name and on the permissions of the folder and the file. A pipe's reader is
// only looked for when the save happens.
FileResult CheckSaveTarget(const std::string& path);

// A plain file open for reading. Opening never blocks and never opens anything but a plain
// file: a pipe, a device or a socket fails with NotAFile, a folder with IsFolder.
class FileReader {
  public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    FileResult open(const std::string& path);
    // Reads up to size bytes into buf; got is 0 at the end of the file.
    FileResult read(char* buf, std::size_t size, std::size_t& got);
    void close();

  private:
    std::intptr_t handle_ = -1;  // the platform's handle: a descriptor on POSIX
};

// Reads a plain file (as FileReader) piece by piece, handing each piece to sink, until its end
// or until sink returns false (what follows is then never read). False when it cannot be
// opened or read; error (when given) then names the file and the reason.
bool ReadFileChunks(const std::string& path, const std::function<bool(std::string_view)>& sink,
                    std::string* error);

// Reads a whole plain file of at most maxBytes (as FileReader). False when it cannot be opened
// or read or is larger than maxBytes; error (when given) then names the file and the reason.
bool ReadFileLimited(const std::string& path, std::size_t maxBytes, std::string& out,
                     std::string* error);

// The reason in a few English words, for the command-line tool and logs: "is a folder", or
// the system's text for err.
std::string DescribeFileFailure(const FileResult& r);

}  // namespace tq
