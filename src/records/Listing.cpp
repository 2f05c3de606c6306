/*
 * Turns a list of records into one string, in the layout that FormatRecords picks. CSV and JSON
 * walk RecordFields() and take each value from FieldText, so both carry the same fields in the
 * same order; the table has its own fixed columns and folds the new address and the files into the
 * last one. Column widths and JSON escapes both rely on NextCodePoint, which decodes one character
 * and moves the index past it.
 */
#include "records/Listing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "link/Utf8.h"

namespace tq::records {

namespace {

// Columns a terminal gives the text: two for the wide characters of East Asian scripts.
std::size_t DisplayWidth(const std::string& s) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < s.size();) {
        // The call moves i on, so the loop has no increment of its own.
        const char32_t c = NextCodePoint(s, i);
        // A character outside these ranges counts as one column. U+8868 lies between 0x2e80 and
        // 0xa4cf and takes two, so together with an "a" it measures three.
        const bool wide = (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) ||
                          (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
                          (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
                          (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x20000 && c <= 0x3fffd);
        width += wide ? 2 : 1;
    }
    return width;
}

std::string OrDash(const std::string& s) {
    return s.empty() ? "-" : s;
}

std::string Details(const Record& r) {
    std::string d;
    auto add = [&d](const std::string& part) {
        if (!d.empty()) d += "  ";
        d += part;
    };
    if (r.newAddress) add("new address " + std::to_string(*r.newAddress));
    if (!r.inputFile.empty()) add("in " + r.inputFile + " (" + r.inputSha256.substr(0, 12) + ")");
    if (!r.outputFile.empty()) {
        add("out " + r.outputFile + " (" + r.outputSha256.substr(0, 12) + ")");
    }
    return OrDash(d);
}

std::string Table(const std::vector<Record>& records) {
    const std::vector<std::string> heading = {"id",   "started (UTC)", "operation", "result",
                                              "unit", "bench",         "operator",  "device",
                                              "baud", "address",       "details"};
    // The cells are made before any line, because a width depends on every row. Each row needs a
    // cell for every heading, in the same order: the width loop reads row[c] for each heading
    // column.
    std::vector<std::vector<std::string>> rows;
    for (const Record& r : records) {
        rows.push_back({std::to_string(r.id), r.startedUtc, std::string(Name(r.operation)),
                        std::string(Name(r.result)), OrDash(r.unit), OrDash(r.bench),
                        OrDash(r.operatorName), OrDash(r.device), std::to_string(r.baud),
                        std::to_string(r.address), Details(r)});
    }
    std::vector<std::size_t> widths(heading.size());
    for (std::size_t c = 0; c < heading.size(); ++c) {
        widths[c] = DisplayWidth(heading[c]);
        for (const auto& row : rows) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    auto line = [&widths](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            out += cells[c];
            // The last column is not padded. The unsigned subtraction cannot wrap, since widths[c]
            // is the maximum over these same cells: in a column 9 wide, "read-sn" gets 9 - 7 + 2 =
            // 4 spaces.
            if (c + 1 < cells.size()) out.append(widths[c] - DisplayWidth(cells[c]) + 2, ' ');
        }
        return out + "\n";
    };
    std::string out = line(heading);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        out += line(rows[i]);
        for (const PositionEntry& p : r.positions) {
            char pos[8];
            std::snprintf(pos, sizeof pos, "%02d", p.position);
            out += "    " + std::string(pos) + "  " + OrDash(p.serial) + "  " +
                   std::string(Name(p.outcome));
            if (!p.readBack.empty()) out += " (read back " + p.readBack + ")";
            out += "\n";
        }
        if (!r.message.empty()) out += "    " + r.message + "\n";
    }
    return out;
}

std::string CsvField(const std::string& s) {
    // Only a comma, a quote or a line break calls for quoting; quotes inside are then doubled, so
    // a"b becomes "a""b".
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string Csv(const std::vector<Record>& records) {
    std::string out;
    for (const RecordField& f : RecordFields()) out += std::string(f.name) + ",";
    out += "position,serial,outcome,read_back\r\n";
    for (const Record& r : records) {
        std::string head;
        // The record's columns are built once, with a comma after each, and repeated before every
        // position. A field without a value becomes an empty column.
        for (const RecordField& f : RecordFields())
            head += CsvField(FieldText(f, r).value_or("")) + ",";
        // Three commas separate the four empty position columns; the loop below then adds nothing.
        if (r.positions.empty()) out += head + ",,,\r\n";
        for (const PositionEntry& p : r.positions) {
            out += head + std::to_string(p.position) + "," + CsvField(p.serial) + "," +
                   std::string(Name(p.outcome)) + "," + CsvField(p.readBack) + "\r\n";
        }
    }
    return out;
}

// A JSON string: valid UTF-8 whatever the bytes (an invalid byte becomes U+FFFD).
std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t start = i;
        const char32_t c = NextCodePoint(s, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
            out += esc;
        } else if (c == 0xfffd && i - start == 1) {
            // One byte consumed means the input was invalid there. A genuine U+FFFD takes three
            // bytes and is copied below like other characters.
            out += "\xef\xbf\xbd";
        } else {
            out.append(s, start, i - start);
        }
    }
    return out + "\"";
}

std::string Json(const std::vector<Record>& records) {
    std::string out = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        auto str = [](const std::string& s) { return s.empty() ? "null" : JsonString(s); };
        out += i ? ",\n  {" : "\n  {";
        bool first = true;
        for (const RecordField& f : RecordFields()) {
            const auto text = FieldText(f, r);
            out += (first ? "\"" : ", \"") + std::string(f.name) + "\": ";
            // A missing value is null, a number stands without quotes, and the rest is escaped
            // text.
            out += !text ? "null" : IsNumberField(f) ? *text : JsonString(*text);
            first = false;
        }
        out += ", \"positions\": [";
        for (std::size_t k = 0; k < r.positions.size(); ++k) {
            const PositionEntry& p = r.positions[k];
            out += k ? ", {" : "{";
            out += "\"position\": " + std::to_string(p.position);
            out += ", \"serial\": " + str(p.serial);
            out += ", \"outcome\": " + JsonString(std::string(Name(p.outcome)));
            out += ", \"read_back\": " + str(p.readBack);
            out += "}";
        }
        out += "]}";
    }
    // An empty list comes out as "[]" on one line.
    out += records.empty() ? "]\n" : "\n]\n";
    return out;
}

}  // namespace

std::string FormatRecords(const std::vector<Record>& records, ListFormat format) {
    switch (format) {
        case ListFormat::Csv:
            return Csv(records);
        case ListFormat::Json:
            return Json(records);
        case ListFormat::Table:
            break;
    }
    // Being after the switch, this also answers for a value outside the enum.
    return Table(records);
}

}  // namespace tq::records
