#pragma once
// The serial-number file: a count record, then one quoted serial-number text per position,
// every line ended by CR LF. The writer and the reader work on text, so that the window,
// the command-line tool and the fuzzer share them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// Largest file the import reads (128 records take about 3.5 KB).
inline constexpr std::size_t kSnFileMaxBytes = 1 << 20;
// Records the import can keep (FileSn entries 1..128).
inline constexpr int kSnFileMaxRecords = 128;
// A count from this value up is refused before any record is read.
inline constexpr int kSnFileCountLimit = 256;

// The count record and one quoted record per text, each line ended by CR LF. The texts are
// written as they stand; they must hold no quotation mark and no line break.
std::string FormatSnFile(const std::vector<std::string>& records);

// The name a save writes to: ".txt" is appended unless the name already ends in exactly
// ".txt" (case-sensitive: "list.TXT" becomes "list.TXT.txt").
std::string SnFileName(const std::string& chosen);

struct SnFileReadResult {
    enum class Error {
        None,
        BadCount,        // no count record, or not a whole number from -32768 to 32767
        TooManyRecords,  // a count of 256 or more: no record is read
        TableFull,       // a count from 129 to 255: records 1..128 were read
        MissingRecord,   // the file ends before record failedRecord
        UnclosedQuote,   // record failedRecord opens a quotation mark its line never closes
        BinaryByte,      // record failedRecord holds a control or non-ASCII byte
    };
    bool countRead = false;  // the count record was read into count
    std::int16_t count = 0;
    std::vector<std::string> records;  // whole records 1.., in file order
    Error error = Error::None;
    int failedRecord = 0;          // 0: the count record; k: serial-number record k
    std::size_t failedOffset = 0;  // byte offset where reading stopped
    bool failed() const { return error != Error::None; }
};

// Reads the count record and then records 1..count (at most kSnFileMaxRecords); what follows
// record count is not read. Records: spaces and tabs before one are skipped; a quoted record
// runs to the closing quotation mark on its line (whatever follows it up to the next comma or
// line end is dropped); an unquoted record runs up to the next comma or line end; a comma
// ends a record as a line end does; an empty line is an empty record. Line ends are CR LF,
// LF or CR.
SnFileReadResult ReadSnFile(std::string_view bytes);

// A serial-number text cut at every single space ("" gives no piece; two adjacent spaces
// leave an empty piece between them, a trailing space an empty last piece).
std::vector<std::string> SplitSnText(std::string_view text);

}  // namespace tq
