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

// Longest line the import reads, its line end not counted. A record line is 25 bytes; 128
// records on one line with a note after each still fit. Only the lines up to the last record
// are read, so an import reads at most about 129 such lines, however long the file.
inline constexpr std::size_t kSnFileMaxLineBytes = 8192;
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
        BinaryByte,      // record failedRecord holds NUL or a control character other than tab
        LineTooLong,     // the line of record failedRecord is longer than kSnFileMaxLineBytes
        Unreadable,      // the file could not be opened, or reading it failed before the end
    };
    bool countRead = false;  // the count record was read into count
    std::int16_t count = 0;
    std::vector<std::string> records;  // whole records 1.., in file order
    std::vector<int> recordLines;      // the line (from 1) each record stands on
    Error error = Error::None;
    int failedRecord = 0;          // 0: the count record; k: serial-number record k
    std::size_t failedOffset = 0;  // byte offset where reading stopped
    int failedLine = 0;            // the line (from 1) where reading stopped
    bool failed() const { return error != Error::None; }
};

// The reader of the file, fed with its bytes as they come. It reads the count record and then
// records 1..count (at most kSnFileMaxRecords), and asks for nothing after that: what follows
// record count is never looked at.
//
// The file is text in the 8-bit code page: a record is taken byte for byte, whatever its
// code page; only NUL and control characters other than the tab make it damaged. Records:
// spaces and tabs before one are skipped; a quoted record runs to the closing quotation mark
// on its line (whatever follows it up to the next comma or line end is a note, dropped
// whatever its bytes); an unquoted record runs up to the next comma or line end; a comma ends
// a record as a line end does; an empty line is an empty record. Line ends are CR LF, LF or
// CR. A line longer than kSnFileMaxLineBytes is damaged.
class SnFileReader {
  public:
    // The next bytes of the file. False once the reader needs no more: every record was read,
    // or the file is damaged.
    bool feed(std::string_view bytes);
    // The end of the file: the result. wholeFile false: reading stopped at an error, so a last
    // line without its line end is not taken, and a file not read to its last record fails as
    // Unreadable.
    SnFileReadResult finish(bool wholeFile = true);

  private:
    void parse(bool lineEnded, bool terminated = true);
    bool take(std::string_view record, std::size_t offset);
    int nextRecord() const;
    void fail(SnFileReadResult::Error e, int record, std::size_t offset);
    void allRead();

    SnFileReadResult r_;
    std::string line_;           // the current line as far as it was read, without line end
    std::size_t next_ = 0;       // where in line_ the next record begins
    std::size_t lineStart_ = 0;  // byte offset of line_ in the file
    int lineNo_ = 1;
    bool afterCr_ = false;  // the last byte was CR: an LF right after it belongs to it
    int wanted_ = 0;        // records to read once the count is read
    bool done_ = false;
};

// The whole file at once.
SnFileReadResult ReadSnFile(std::string_view bytes);

// A serial-number text cut at every single space ("" gives no piece; two adjacent spaces
// leave an empty piece between them, a trailing space an empty last piece).
std::vector<std::string> SplitSnText(std::string_view text);

}  // namespace tq
