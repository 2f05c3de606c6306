#include "programming/SnFile.h"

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

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Printable ASCII and the tab; everything else is taken for binary data.
bool IsTextByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '\t' || (u >= 0x20 && u < 0x7F);
}

bool AllText(std::string_view s) {
    for (char c : s) {
        if (!IsTextByte(c)) return false;
    }
    return true;
}

enum class Field { Ok, End, Unclosed, Binary };

// One record from pos on; pos ends after the comma or line end that closed it.
class Cursor {
  public:
    explicit Cursor(std::string_view bytes) : s_(bytes) {}
    std::size_t pos() const { return pos_; }

    Field read(std::string& out) {
        out.clear();
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
        if (pos_ >= s_.size()) return Field::End;
        if (s_[pos_] == '"') {
            const std::size_t start = pos_ + 1;
            std::size_t close = start;
            while (close < s_.size() && s_[close] != '"' && !IsLineEnd(s_[close])) ++close;
            if (close >= s_.size() || s_[close] != '"') return Field::Unclosed;
            out.assign(s_.substr(start, close - start));
            pos_ = close + 1;
            const std::size_t restStart = pos_;
            skipToDelimiter();
            if (!AllText(s_.substr(restStart, pos_ - restStart))) return Field::Binary;
            consumeDelimiter();
        } else {
            const std::size_t start = pos_;
            skipToDelimiter();
            out.assign(s_.substr(start, pos_ - start));
            consumeDelimiter();
        }
        return AllText(out) ? Field::Ok : Field::Binary;
    }

  private:
    void skipToDelimiter() {
        while (pos_ < s_.size() && s_[pos_] != ',' && !IsLineEnd(s_[pos_])) ++pos_;
    }
    void consumeDelimiter() {
        if (pos_ >= s_.size()) return;
        if (s_[pos_] == '\r') {
            ++pos_;
            if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
        } else {
            ++pos_;  // ',' or '\n'
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

SnFileReadResult ReadSnFile(std::string_view bytes) {
    using Error = SnFileReadResult::Error;
    SnFileReadResult r;
    Cursor cur(bytes);
    auto fail = [&](Error e, int record) {
        r.error = e;
        r.failedRecord = record;
        r.failedOffset = cur.pos();
        return r;
    };

    std::string text;
    if (cur.read(text) != Field::Ok) return fail(Error::BadCount, 0);
    const auto number = ParseNumber(text);
    if (!number || !number->fracDigits.empty() || !FitsInt16(WholePart(*number))) {
        return fail(Error::BadCount, 0);
    }
    r.countRead = true;
    r.count = static_cast<std::int16_t>(WholePart(*number));
    if (r.count >= kSnFileCountLimit) return fail(Error::TooManyRecords, 1);

    const int wanted = r.count < kSnFileMaxRecords ? r.count : kSnFileMaxRecords;
    for (int k = 1; k <= wanted; ++k) {
        switch (cur.read(text)) {
            case Field::Ok:
                r.records.push_back(text);
                break;
            case Field::End:
                return fail(Error::MissingRecord, k);
            case Field::Unclosed:
                return fail(Error::UnclosedQuote, k);
            case Field::Binary:
                return fail(Error::BinaryByte, k);
        }
    }
    if (r.count > kSnFileMaxRecords) return fail(Error::TableFull, kSnFileMaxRecords + 1);
    return r;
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
