#pragma once
// Files that are replaced whole or not at all.
#include <functional>
#include <string>
#include <string_view>

namespace tq {

// Writes bytes into a temporary file beside path, flushes it to disk, then renames it over
// path. On failure path keeps its old contents (or stays absent), the temporary file is
// removed, and error (when given) says what failed, naming the file and the reason;
// errorCode (when given) receives the errno of the failing step.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string* error,
                     int* errorCode = nullptr);

// Reads a file piece by piece, handing each piece to sink, until its end or until sink returns
// false (what follows is then never read). False (with error) when it cannot be opened or
// read, or is not a plain file.
bool ReadFileChunks(const std::string& path, const std::function<bool(std::string_view)>& sink,
                    std::string* error);

// Reads at most maxBytes of a file. False (with error) when it cannot be opened or read, or
// is larger than maxBytes.
bool ReadFileLimited(const std::string& path, std::size_t maxBytes, std::string& out,
                     std::string* error);

// Why a write failed (an errno value of WriteFileAtomic), in the operator's words.
std::string WriteFailureReason(int err);

}  // namespace tq
