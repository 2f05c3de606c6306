// The serial-number file reader on any bytes, fed whole and in small pieces (the same result
// either way). What it reads, the writer writes back so that the reader gives the same
// records again.
#include <cstdint>
#include <string>
#include <string_view>

#include "programming/SnFile.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tq::SnFileReadResult r = tq::ReadSnFile(bytes);

    // Fed as a file is read, in pieces, down to single bytes.
    tq::SnFileReader pieces;
    const std::size_t step = 1 + size % 7;
    for (std::size_t at = 0; at < size && pieces.feed(bytes.substr(at, step)); at += step) {
    }
    const tq::SnFileReadResult p = pieces.finish();
    Check(p.countRead == r.countRead && p.count == r.count && p.records == r.records &&
          p.error == r.error && p.failedRecord == r.failedRecord &&
          p.failedOffset == r.failedOffset && p.failedLine == r.failedLine);

    Check(r.records.size() <= static_cast<std::size_t>(tq::kSnFileMaxRecords));
    Check(r.failedOffset <= size);
    if (!r.countRead) Check(r.failed() && r.records.empty());
    if (r.countRead && r.count >= 0 && r.count <= tq::kSnFileMaxRecords && !r.failed()) {
        Check(r.records.size() == static_cast<std::size_t>(r.count));
    }
    for (const auto& rec : r.records) {
        // A record is 8-bit text: never a line break, NUL or another control character.
        Check(rec.size() <= tq::kSnFileMaxLineBytes);
        for (char c : rec) {
            const auto u = static_cast<unsigned char>(c);
            Check(c == '\t' || (u >= 0x20 && u != 0x7F));
        }
        // Cutting at single spaces and joining again gives the record back.
        const auto pieces = tq::SplitSnText(rec);
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) joined += (i ? " " : "") + pieces[i];
        Check(joined == rec);
    }

    // A whole file whose records hold no quotation mark survives a write and a read.
    bool writable = r.countRead && !r.failed() && r.count >= 0;
    for (const auto& rec : r.records) writable = writable && rec.find('"') == std::string::npos;
    if (writable) {
        const std::string again = tq::FormatSnFile(r.records);
        const tq::SnFileReadResult back = tq::ReadSnFile(again);
        Check(!back.failed() && back.count == r.count && back.records == r.records);
        Check(tq::FormatSnFile(back.records) == again);
    }
    return 0;
}
