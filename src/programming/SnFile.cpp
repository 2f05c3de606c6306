#include "programming/SnFile.h"

#include <algorithm>

#include "link/Numeric.h"

namespace tq {

std::string FormatSnFile(const std::vector<std::string>& records) {
    std::string out = std::to_string(records.size()) + "\r\n";
    for (const auto& r : records) out += "\"" + r + "\"\r\n";
    return out;
}

std::string SnFileName(const std::string& chosen) {
    static constexpr std::string_view kExt = ".txt";
    if (chosen.size() >= kExt.size() &&
        chosen.compare(chosen.size() - kExt.size(), kExt.size(), kExt) == 0) {
        return chosen;
    }
    return chosen + std::string(kExt);
}

namespace {

// Text in any 8-bit code page: everything but NUL and the control characters, the tab apart.
bool IsTextByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '\t' || (u >= 0x20 && u != 0x7F);
}

bool AllText(std::string_view s) {
    for (char c : s) {
        if (!IsTextByte(c)) return false;
    }
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

bool SnFileReader::feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && !done_) {
        if (afterCr_) {
            afterCr_ = false;
            if (bytes[i] == '\n') {
                ++lineStart_;
                ++i;
                continue;
            }
        }
        const std::size_t end = bytes.find_first_of("\r\n", i);
        const std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
        const std::size_t room = kSnFileMaxLineBytes - line_.size();
        const std::string_view piece = bytes.substr(i, std::min(stop - i, room));
        line_.append(piece);
        // A record can end before its line does: at a comma, or at the closing quotation mark
        // of the last record.
        if (piece.find_first_of(",\"") != std::string_view::npos) parse(false);
        if (done_) break;
        if (stop - i > room) {
            fail(SnFileReadResult::Error::LineTooLong, nextRecord(), lineStart_ + line_.size());
            break;
        }
        if (end == std::string_view::npos) break;
        afterCr_ = bytes[end] == '\r';
        i = end + 1;
        parse(true);
        lineStart_ += line_.size() + 1;
        ++lineNo_;
        line_.clear();
        next_ = 0;
    }
    return !done_;
}

SnFileReadResult SnFileReader::finish(bool wholeFile) {
    using Error = SnFileReadResult::Error;
    // A last line without its line end: whatever it holds up to the end of the file.
    if (!done_ && wholeFile && !line_.empty()) parse(true, false);
    if (!done_) {
        const Error e = !wholeFile     ? Error::Unreadable
                        : r_.countRead ? Error::MissingRecord
                                       : Error::BadCount;
        fail(e, nextRecord(), lineStart_ + line_.size());
    }
    return r_;
}

int SnFileReader::nextRecord() const {
    return r_.countRead ? static_cast<int>(r_.records.size()) + 1 : 0;
}

// The records of line_ from next_ on. lineEnded: line_ is the whole line (ended by a line end,
// or by the end of the file when terminated is false); otherwise only the records known to
// be complete are taken.
void SnFileReader::parse(bool lineEnded, bool terminated) {
    constexpr auto npos = std::string_view::npos;
    const std::string_view l = line_;
    while (!done_) {
        std::size_t p = next_;
        while (p < l.size() && IsBlank(l[p])) ++p;
        if (p == l.size()) {
            // An empty record ended by the line end; at the very end of the file, no record.
            if (lineEnded && terminated) take({}, lineStart_ + p);
            return;
        }
        const std::size_t start = p;
        std::string_view record;
        std::size_t comma = npos;
        if (l[p] == '"') {
            const std::size_t close = l.find('"', p + 1);
            if (close == npos) {
                if (lineEnded) {
                    fail(SnFileReadResult::Error::UnclosedQuote, nextRecord(), lineStart_ + start);
                }
                return;
            }
            record = l.substr(p + 1, close - p - 1);
            // The note after the quotation mark is dropped, and after the last record it is
            // not even read.
            const bool last = r_.countRead && nextRecord() == wanted_;
            if (!last) {
                comma = l.find(',', close + 1);
                if (comma == npos && !lineEnded) return;
            }
        } else {
            comma = l.find(',', p);
            if (comma == npos && !lineEnded) return;
            record = l.substr(start, comma == npos ? npos : comma - start);
        }
        if (!take(record, lineStart_ + start) || comma == npos) return;
        next_ = comma + 1;  // a comma: the next record follows on this line
    }
}

// One record: the count first, then serial-number records 1..wanted_. False once no more is
// wanted.
bool SnFileReader::take(std::string_view record, std::size_t offset) {
    using Error = SnFileReadResult::Error;
    if (!r_.countRead) {
        const auto number = AllText(record) ? ParseNumber(record) : std::nullopt;
        if (!number || !number->fracDigits.empty() || !FitsInt16(WholePart(*number))) {
            fail(Error::BadCount, 0, offset);
            return false;
        }
        r_.countRead = true;
        r_.count = static_cast<std::int16_t>(WholePart(*number));
        if (r_.count >= kSnFileCountLimit) {
            fail(Error::TooManyRecords, 1, offset);
            return false;
        }
        wanted_ = r_.count < 0 ? 0 : std::min<int>(r_.count, kSnFileMaxRecords);
        if (wanted_ == 0) allRead();
        return !done_;
    }
    if (!AllText(record)) {
        fail(Error::BinaryByte, static_cast<int>(r_.records.size()) + 1, offset);
        return false;
    }
    r_.records.emplace_back(record);
    r_.recordLines.push_back(lineNo_);
    if (static_cast<int>(r_.records.size()) == wanted_) allRead();
    return !done_;
}

void SnFileReader::allRead() {
    done_ = true;
    if (r_.count > kSnFileMaxRecords) {
        r_.error = SnFileReadResult::Error::TableFull;
        r_.failedRecord = kSnFileMaxRecords + 1;
        r_.failedLine = lineNo_;
    }
}

void SnFileReader::fail(SnFileReadResult::Error e, int record, std::size_t offset) {
    done_ = true;
    r_.error = e;
    r_.failedRecord = record;
    r_.failedOffset = offset;
    r_.failedLine = lineNo_;
}

SnFileReadResult ReadSnFile(std::string_view bytes) {
    SnFileReader reader;
    reader.feed(bytes);
    return reader.finish();
}

std::vector<std::string> SplitSnText(std::string_view text) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t sp = text.find(' ', start);
        pieces.emplace_back(
            text.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
        if (sp == std::string_view::npos) break;
        start = sp + 1;
    }
    return pieces;
}

}  // namespace tq
