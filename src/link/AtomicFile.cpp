// The parts of the file operations that are the same on every platform.
#include "link/AtomicFile.h"

#include <cerrno>
#include <cstring>

namespace tq {

// Turns system error numbers into failure reasons and reasons into words, and reads plain files
// piece by piece or whole up to a cap. The capped read runs on the piecewise one, which stops at
// the first failure, at the end of the file or when its sink refuses a piece. The error number
// travels beside the reason, so that the description can fall back on the system's own text.
FileResult FileResultOfErrno(int err) {
    switch (err) {
        case 0:
            return {};
        case EACCES:
        case EPERM:
            return {FileFailure::NoPermission, err};
        case EROFS:
            return {FileFailure::ReadOnlyDisk, err};
        case ENOSPC:
#ifdef EDQUOT  // not on Windows
        case EDQUOT:
#endif
            return {FileFailure::DiskFull, err};
        case ENOENT:
        case ENOTDIR:
            return {FileFailure::NotFound, err};
        case EISDIR:
            return {FileFailure::IsFolder, err};
        case EFBIG:
            return {FileFailure::TooLarge, err};
        case EIO:
            return {FileFailure::DiskError, err};
        case EPIPE:
            return {FileFailure::NoReader, err};
        case ELOOP:
            return {FileFailure::LinkLoop, err};
        default:
            return {FileFailure::Other, err};
    }
}

bool ReadFileChunks(const std::string& path, const std::function<bool(std::string_view)>& sink,
                    std::string* error) {
    FileReader file;
    FileResult r = file.open(path);
    char buf[65536];
    while (r) {
        std::size_t got = 0;
        r = file.read(buf, sizeof buf, got);
        // A refusal by the sink leaves r good, so the function still returns true: a caller that
        // stops early must remember why.
        if (!r || got == 0 || !sink(std::string_view(buf, got))) break;
    }
    if (!r && error) {
        // A save writes into a device or a pipe; a read takes nothing but a plain file.
        *error =
            path + ": " +
            (r.failure == FileFailure::NotAFile ? "not a plain file (a device, a pipe or a socket)"
                                                : DescribeFileFailure(r));
    }
    return r.ok();
}

bool ReadFileLimited(const std::string& path, std::size_t maxBytes, std::string& out,
                     std::string* error) {
    out.clear();
    bool tooBig = false;
    const auto keep = [&](std::string_view piece) {
        // Tested before appending, so out never exceeds maxBytes: with a cap of 100000, a piece of
        // 65536 fits and a second one (131072 in all) is refused.
        tooBig = out.size() + piece.size() > maxBytes;
        if (!tooBig) out.append(piece);
        return !tooBig;
    };
    // tooBig needs its own test, since a refused piece does not count as a read failure.
    if (!ReadFileChunks(path, keep, error) || tooBig) {
        if (tooBig && error) *error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
        out.clear();
        return false;
    }
    return true;
}

std::string DescribeFileFailure(const FileResult& r) {
    switch (r.failure) {
        case FileFailure::None:
            return "no error";
        case FileFailure::IsFolder:
            return "is a folder";
        case FileFailure::NotAFile:
            return "not a file, a device or a pipe";
        case FileFailure::NoReader:
            return "no process reads the pipe";
        case FileFailure::NotTaking: {
            // With waitedMs 0 this gives "10 s"; 2500 gives "2500 ms".
            const int ms = r.waitedMs > 0 ? r.waitedMs : kDeviceWaitMs;
            return "the device or pipe took nothing for " +
                   (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
        }
        case FileFailure::TooLarge:
            // Without an error number a reader's own cap was hit; EFBIG gets the system's text
            // below.
            if (r.err == 0) return "larger than allowed";
            break;
        default:
            break;
    }
    return r.err ? std::strerror(r.err) : "failed";
}

}  // namespace tq
