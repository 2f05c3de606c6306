// Records as a table, CSV and JSON.
#include "records/Listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tq::records {
namespace {

// Two records with opposite gaps, shared by the three format tests, so a change here changes all
// their expected texts. The first is finished, with two positions and a message; the second has no
// end time, unit, message or positions, but does have a new address.
std::vector<Record> Fixture() {
    Record w;
    w.id = 12;
    w.startedUtc = "2026-12-31T08:00:00.123Z";
    w.finishedUtc = "2026-12-31T08:01:00.456Z";
    w.bench = "bench-3";
    w.operatorName = "张三";
    // The comma and the quotes force quoting in CSV and escaping in JSON.
    w.unit = "lot 7, \"B\"";
    w.port = "COM5";
    w.device = "/dev/ttyUSB0";
    w.baud = 19200;
    w.address = 1;
    w.operation = Operation::WriteSn;
    // These two bytes are not valid UTF-8. CSV and the table must pass them through unchanged,
    // while JSON puts U+FFFD in place of each one.
    w.inputFile = "\xb0\xe5.txt";  // a file name in an 8-bit code page
    w.inputSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    w.toolVersion = "tq4710k-cli 14.11.10";
    w.result = Result::Failed;
    w.message = "write-sn position 2:\tread back different";
    w.positions = {
        {1, "28 FF 4B 1D 00 00 80 01", Outcome::ReadBackEqual, ""},
        {2, "28 FF 4B 1D 00 00 80 02", Outcome::ReadBackDifferent, "28 FF 4B 1D 00 00 80 00"}};
    Record a;
    a.id = 13;
    a.startedUtc = "2026-12-31T09:00:00.000Z";
    a.bench = "bench-3";
    a.operatorName = "alice";
    a.port = "/dev/ttyS0";
    a.device = "/dev/ttyS0";
    a.baud = 9600;
    a.address = 1;
    a.operation = Operation::SetAddress;
    a.newAddress = 9;
    a.toolVersion = "tq4710k-cli 14.11.10";
    a.result = Result::Interrupted;
    return {w, a};
}

// The first record gives two rows that repeat its 19 record columns and differ in the last four.
// The second has no positions and still gets one row, with those four left empty, so no record
// drops out of the CSV. The unit shows the quoting: the field is wrapped in quotes and each inner
// quote is doubled, while a tab alone causes no quoting. Rows end in CRLF.
TEST(Listing, CsvHasOneRowPerPositionAndQuotesWhatNeedsIt) {
    EXPECT_EQ(
        FormatRecords(Fixture(), ListFormat::Csv),
        "id,started_utc,finished_utc,bench,operator,unit,port,device,baud,address,operation,"
        "new_address,input_file,input_sha256,output_file,output_sha256,tool_version,result,"
        "message,position,serial,outcome,read_back\r\n"
        "12,2026-12-31T08:00:00.123Z,2026-12-31T08:01:00.456Z,bench-3,张三,\"lot 7, \"\"B\"\"\","
        "COM5,/dev/ttyUSB0,19200,1,write-sn,,\xb0\xe5.txt,"
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad,,,"
        "tq4710k-cli 14.11.10,failed,write-sn position 2:\tread back different,"
        "1,28 FF 4B 1D 00 00 80 01,read-back-equal,\r\n"
        "12,2026-12-31T08:00:00.123Z,2026-12-31T08:01:00.456Z,bench-3,张三,\"lot 7, \"\"B\"\"\","
        "COM5,/dev/ttyUSB0,19200,1,write-sn,,\xb0\xe5.txt,"
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad,,,"
        "tq4710k-cli 14.11.10,failed,write-sn position 2:\tread back different,"
        "2,28 FF 4B 1D 00 00 80 02,read-back-different,28 FF 4B 1D 00 00 80 00\r\n"
        "13,2026-12-31T09:00:00.000Z,,bench-3,alice,,/dev/ttyS0,/dev/ttyS0,9600,1,set-address,9,"
        ",,,,tq4710k-cli 14.11.10,interrupted,,,,,\r\n");
}

// Fields without a value are still written, as null, so both objects have the same keys; a record
// without positions gets an empty array. Numbers stand without quotes.
TEST(Listing, JsonIsValidUtf8WithEveryField) {
    EXPECT_EQ(
        FormatRecords(Fixture(), ListFormat::Json),
        "[\n"
        "  {\"id\": 12, \"started_utc\": \"2026-12-31T08:00:00.123Z\", \"finished_utc\": "
        "\"2026-12-31T08:01:00.456Z\", \"bench\": \"bench-3\", \"operator\": \"张三\", \"unit\": "
        "\"lot 7, \\\"B\\\"\", \"port\": \"COM5\", \"device\": \"/dev/ttyUSB0\", \"baud\": 19200, "
        "\"address\": 1, \"operation\": \"write-sn\", \"new_address\": null, \"input_file\": "
        "\"\xef\xbf\xbd\xef\xbf\xbd.txt\", \"input_sha256\": "
        "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\", \"output_file\": "
        "null, \"output_sha256\": null, \"tool_version\": \"tq4710k-cli 14.11.10\", \"result\": "
        "\"failed\", \"message\": \"write-sn position 2:\\u0009read back different\", "
        "\"positions\": [{\"position\": 1, \"serial\": \"28 FF 4B 1D 00 00 80 01\", \"outcome\": "
        "\"read-back-equal\", \"read_back\": null}, {\"position\": 2, \"serial\": \"28 FF 4B 1D "
        "00 00 80 02\", \"outcome\": \"read-back-different\", \"read_back\": \"28 FF 4B 1D 00 00 "
        "80 00\"}]},\n"
        "  {\"id\": 13, \"started_utc\": \"2026-12-31T09:00:00.000Z\", \"finished_utc\": null, "
        "\"bench\": \"bench-3\", \"operator\": \"alice\", \"unit\": null, \"port\": "
        "\"/dev/ttyS0\", \"device\": \"/dev/ttyS0\", \"baud\": 9600, \"address\": 1, "
        "\"operation\": \"set-address\", \"new_address\": 9, \"input_file\": null, "
        "\"input_sha256\": null, \"output_file\": null, \"output_sha256\": null, "
        "\"tool_version\": \"tq4710k-cli 14.11.10\", \"result\": \"interrupted\", \"message\": "
        "null, \"positions\": []}\n"
        "]\n");
    // With no records the brackets stay on one line, unlike the layout above with one record to a
    // line.
    EXPECT_EQ(FormatRecords({}, ListFormat::Json), "[]\n");
}

TEST(Listing, TableKeepsColumnsAlignedWithChineseTextAndShowsPositions) {
    const std::string table = FormatRecords(Fixture(), ListFormat::Table);
    std::istringstream in(table);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Six lines: the heading, the first record, its two positions, its message, and the second
    // record, which has neither positions nor message and so takes one line.
    ASSERT_EQ(lines.size(), 6u) << table;
    EXPECT_EQ(lines[2], "    01  28 FF 4B 1D 00 00 80 01  read-back-equal");
    // The serial read back is shown only where it differs; the equal position above ends after its
    // outcome.
    EXPECT_EQ(lines[3],
              "    02  28 FF 4B 1D 00 00 80 02  read-back-different (read back 28 FF 4B 1D 00 "
              "00 80 00)");
    EXPECT_EQ(lines[4], "    write-sn position 2:\tread back different");
    // "device" starts in the same terminal column on the heading and both records, although
    // the operator "张三" takes four columns in two characters.
    auto column = [](const std::string& line, const std::string& word) {
        // Measures the terminal columns before the word. UTF-8 continuation bytes (10xxxxxx) are
        // skipped, and a lead byte of 0xe0 or more counts as two columns, the rest as one. So "张三"
        // is six bytes, of which two are lead bytes, giving four columns. This is enough for the
        // fixture's text but is no general width rule.
        const std::size_t at = line.find(word);
        std::size_t width = 0;
        for (std::size_t i = 0; i < at; ++i) {
            const auto b = static_cast<unsigned char>(line[i]);
            if ((b & 0xc0) == 0x80) continue;
            width += b >= 0xe0 ? 2 : 1;
        }
        return at == std::string::npos ? std::string::npos : width;
    };
    EXPECT_EQ(column(lines[1], "/dev/ttyUSB0"), column(lines[0], "device"));
    EXPECT_EQ(column(lines[5], "/dev/ttyS0"), column(lines[0], "device"));
    // The table shortens the SHA-256 to its first 12 hex digits, and the file name keeps its raw
    // bytes.
    EXPECT_NE(lines[1].find("in \xb0\xe5.txt (ba7816bf8f01)"), std::string::npos) << lines[1];
    EXPECT_NE(lines[5].find("new address 9"), std::string::npos) << lines[5];
    const std::string empty = FormatRecords({}, ListFormat::Table);
    EXPECT_EQ(empty.substr(0, 4), "id  ");
    // An empty list still prints the heading, and nothing after it.
    EXPECT_EQ(std::count(empty.begin(), empty.end(), '\n'), 1) << empty;
}

}  // namespace
}  // namespace tq::records
