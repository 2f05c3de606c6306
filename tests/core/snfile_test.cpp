// The serial-number file as text: writer, reader rules, name rule, entry split.
#include "programming/SnFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tq {
namespace {

using namespace std::string_literals;
using Error = SnFileReadResult::Error;
using Records = std::vector<std::string>;

// An empty text still takes a line of its own, written as two quotation marks, so the count and
// the positions of the later records stay right: three texts give the count 3 and three lines.
TEST(SnFile, WriterGivesCountAndQuotedRecordsWithCrLf) {
    EXPECT_EQ(FormatSnFile({"28 FF 4B 1D 00 00 80 7A", "", "28 01 02 03 04 05 06 07"}),
              "3\r\n\"28 FF 4B 1D 00 00 80 7A\"\r\n\"\"\r\n\"28 01 02 03 04 05 06 07\"\r\n");
    // With no records the count line is still written; an empty file would be read back as
    // BadCount.
    EXPECT_EQ(FormatSnFile({}), "0\r\n");
}

TEST(SnFile, ReaderGivesBackWhatTheWriterWrote) {
    Records texts;
    for (int k = 1; k <= 24; ++k) {
        // Every fifth text is empty (5, 10, 15 and 20), so a reader that dropped empty records
        // would give 20 instead of 24. The others end in 11 to 34 and are all different, which
        // shows up a changed order.
        texts.push_back(k % 5 == 0 ? "" : "28 FF 4B 1D 00 00 80 " + std::to_string(10 + k));
    }
    const auto r = ReadSnFile(FormatSnFile(texts));
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.count, 24);
    EXPECT_EQ(r.records, texts);
}

// One file and what reading it must give. The count is compared only when countRead is true, and
// failedRecord, which counts from 1, only when an error is expected; the 0 in the other rows is a
// filler.
struct ReadCase {
    const char* name;
    std::string bytes;
    bool countRead;
    int count;
    Records records;
    Error error;
    int failedRecord;
};

// GoogleTest finds this overload by its name and uses it to print the parameter; without it a
// failure would dump the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class SnFileRead : public ::testing::TestWithParam<ReadCase> {};

// The file read whole, and fed one byte at a time as a slow reader would (line ends split
// between two pieces, records ended before their line): the same result.
TEST_P(SnFileRead, Reads) {
    const ReadCase& c = GetParam();
    SnFileReader slow;
    // Feeding stops at the first false from feed, which means the reader wants no more. Where it
    // never comes, the end of the bytes stops the loop and finish decides about the last line.
    std::size_t fed = 0;
    while (fed < c.bytes.size() && slow.feed(std::string_view(c.bytes).substr(fed, 1))) ++fed;
    for (const SnFileReadResult& r : {ReadSnFile(c.bytes), slow.finish()}) {
        EXPECT_EQ(r.countRead, c.countRead);
        if (c.countRead) {
            EXPECT_EQ(r.count, c.count);
        }
        EXPECT_EQ(r.records, c.records);
        EXPECT_EQ(r.error, c.error);
        if (c.error != Error::None) {
            EXPECT_EQ(r.failedRecord, c.failedRecord);
        }
    }
}

// The count and the number of lines are separate, so a file can claim more or fewer records than
// it holds: Numbered(3, 1) is a count line of 3 followed by the single record "R1".
std::string Numbered(int count, int lines) {
    std::string s = std::to_string(count) + "\r\n";
    for (int k = 1; k <= lines; ++k) s += "\"R" + std::to_string(k) + "\"\r\n";
    return s;
}

// The records R1 to Rn without quotation marks, as the reader gives them back from Numbered.
Records NumberedRecords(int n) {
    Records r;
    for (int k = 1; k <= n; ++k) r.push_back("R" + std::to_string(k));
    return r;
}

// The limits are tested from both sides. A line may have kSnFileMaxLineBytes bytes without its
// line end: two quotation marks and kSnFileMaxLineBytes - 2 letters just fit, one letter more is
// LineTooLong. A count of 128 is read whole; 200 keeps the first 128 records and fails at record
// 129; 256 is refused at record 1 with nothing kept. Rows with a NUL byte give a length or use the
// s suffix, because a plain literal would end at the NUL.
const ReadCase kReadCases[] = {
    // Accepted beyond what the writer writes.
    {"SpacesBeforeRecordsSkipped",
     "  2\r\n   \"A B\"\r\n\t \"C\"\r\n",
     true,
     2,
     {"A B", "C"},
     Error::None,
     0},
    {"UnquotedRunsToLineEnd",
     "2\r\n28 FF 00\r\nX Y \r\n",
     true,
     2,
     {"28 FF 00", "X Y "},
     Error::None,
     0},
    {"CommaEndsRecord",
     "4\r\n\"A\",\"B\"\r\nC,D\r\n",
     true,
     4,
     {"A", "B", "C", "D"},
     Error::None,
     0},
    {"CommaInsideQuotesKept", "1\r\n\"A,B\"\r\n", true, 1, {"A,B"}, Error::None, 0},
    {"EmptyLineIsEmptyRecord", "3\r\n\r\n\"B\"\r\n\r\n", true, 3, {"", "B", ""}, Error::None, 0},
    {"LinesAfterLastRecordNotRead",
     "1\r\n\"A\"\r\n\x01\x02 \"unclosed\r\n" + std::string(3 << 20, 'x') + "\r\n",
     true,
     1,
     {"A"},
     Error::None,
     0},
    {"LastLineWithoutLineEnd", "1\r\n\"A\"", true, 1, {"A"}, Error::None, 0},
    {"NoteAfterTheLastRecordNotRead",
     "1\r\n\"A\" " + std::string(3 * kSnFileMaxLineBytes, 'x') + "\r\n",
     true,
     1,
     {"A"},
     Error::None,
     0},
    {"RecordsAfterTheLastOnItsLineNotRead",
     "2\r\nA,B," + std::string(3 * kSnFileMaxLineBytes, 'x') + "\r\n",
     true,
     2,
     {"A", "B"},
     Error::None,
     0},
    {"LongestLineIsRead",
     "2\r\n\"" + std::string(kSnFileMaxLineBytes - 2, 'A') + "\"\r\n\"B\"\r\n",
     true,
     2,
     {std::string(kSnFileMaxLineBytes - 2, 'A'), "B"},
     Error::None,
     0},
    {"LfAndCrLineEnds", "2\n\"A\"\r\"B\"\n", true, 2, {"A", "B"}, Error::None, 0},
    {"TextAfterClosingQuoteDropped", "2\r\n\"A\" x,\"B\"\r\n", true, 2, {"A", "B"}, Error::None, 0},
    // The file is text in the 8-bit code page: GBK bytes are text like any other.
    {"NonAsciiRecords",
     "3\r\n\"\xD6\xD0\xCE\xC4\"\r\n28 FF \xB1\xB8\r\n\"\x80\xFF\"\r\n",
     true,
     3,
     {"\xD6\xD0\xCE\xC4", "28 FF \xB1\xB8", "\x80\xFF"},
     Error::None,
     0},
    {"NoteAfterClosingQuoteDroppedWhateverItsBytes",
     "2\r\n\"A\" \xD7\xA2\xCA\xCD\x01\x7F\0\x1B,\"B\" \xB1\xB8\r\n"s,
     true,
     2,
     {"A", "B"},
     Error::None,
     0},
    {"CountZero", "0\r\n", true, 0, {}, Error::None, 0},
    {"CountWithZeroFraction", "2.0\r\n\"A\"\r\n\"B\"\r\n", true, 2, {"A", "B"}, Error::None, 0},
    {"NegativeCountReadsNothing", "-3\r\n\"A\"\r\n", true, -3, {}, Error::None, 0},
    // Damaged before or at the count.
    {"EmptyFile", "", false, 0, {}, Error::BadCount, 0},
    {"OnlyBlanks", "   ", false, 0, {}, Error::BadCount, 0},
    {"EmptyCountLine", "\r\n\"A\"\r\n", false, 0, {}, Error::BadCount, 0},
    {"CountNotNumber", "abc\r\n\"A\"\r\n", false, 0, {}, Error::BadCount, 0},
    {"CountWithFraction", "2.5\r\n\"A\"\r\n\"B\"\r\n", false, 0, {}, Error::BadCount, 0},
    {"CountWithExponent", "1e2\r\n", false, 0, {}, Error::BadCount, 0},
    {"CountAbove16Bit", "32768\r\n", false, 0, {}, Error::BadCount, 0},
    {"CountBelow16Bit", "-32769\r\n", false, 0, {}, Error::BadCount, 0},
    {"CountOfManyDigits", std::string(5000, '9') + "\r\n", false, 0, {}, Error::BadCount, 0},
    {"BinaryFile", std::string("\x89PNG\r\n\x1a\n\0\0", 10), false, 0, {}, Error::BadCount, 0},
    // Damaged after the count: the whole records before the fault are kept.
    {"FewerRecordsThanCount",
     "3\r\n\"A\"\r\n\"B\"\r\n",
     true,
     3,
     {"A", "B"},
     Error::MissingRecord,
     3},
    {"UnclosedQuote", "3\r\n\"A\"\r\n\"B\r\n\"C\"\r\n", true, 3, {"A"}, Error::UnclosedQuote, 2},
    {"NulInRecord",
     std::string("2\r\n\"A\"\r\n\"B\0C\"\r\n", 14),
     true,
     2,
     {"A"},
     Error::BinaryByte,
     2},
    {"ControlByteUnquoted", "2\r\nA\x1b[2J\r\nB\r\n", true, 2, {}, Error::BinaryByte, 1},
    {"LineTooLong",
     "2\r\n\"A\"\r\n\"" + std::string(kSnFileMaxLineBytes - 1, 'B') + "\"\r\n\"C\"\r\n",
     true,
     2,
     {"A"},
     Error::LineTooLong,
     2},
    {"CountLineTooLong",
     std::string(kSnFileMaxLineBytes + 1, ' ') + "1\r\n",
     false,
     0,
     {},
     Error::LineTooLong,
     0},
    {"DelInRecord", "2\r\n\"A\"\r\n\"B\x7F\"\r\n", true, 2, {"A"}, Error::BinaryByte, 2},
    {"Count128IsTheMost", Numbered(128, 128), true, 128, NumberedRecords(128), Error::None, 0},
    {"Count129To255ReadsFirst128", Numbered(200, 200), true, 200, NumberedRecords(128),
     Error::TableFull, 129},
    {"Count256OrMoreReadsNone", Numbered(256, 256), true, 256, {}, Error::TooManyRecords, 1},
    {"Count32767ReadsNone", "32767\r\n\"A\"\r\n", true, 32767, {}, Error::TooManyRecords, 1},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Files, SnFileRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SnFile, ReaderAsksForNothingAfterTheLastRecord) {
    SnFileReader reader;
    // The piece ends between CR and LF. The LF that opens the next piece must count as the same
    // line end, or it would add an empty record between A and B.
    EXPECT_TRUE(reader.feed("2\r\n\"A\"\r"));
    EXPECT_TRUE(reader.feed("\n\"B"));
    // The closing quotation mark completes record 2 of 2, so feed returns false in the middle of
    // the line, and it goes on returning false for whatever follows.
    EXPECT_FALSE(reader.feed("\" and a note that is never read"));
    EXPECT_FALSE(reader.feed("\r\n\"C\"\r\n"));
    const SnFileReadResult r = reader.finish();
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.records, (Records{"A", "B"}));
}

// Reading that stopped at an error keeps the whole records before it, and takes no record
// from a line that did not end.
TEST(SnFile, ReadingThatFailedMidwayIsUnreadable) {
    // The B has no line end. With finish(false) it may be the start of a longer record, so it is
    // dropped and record 2 is the failed one; at a true end of file an unfinished last line does
    // count as a record.
    SnFileReader cut;
    cut.feed("3\r\n\"A\"\r\nB");
    const SnFileReadResult r = cut.finish(false);
    EXPECT_EQ(r.error, Error::Unreadable);
    EXPECT_EQ(r.records, Records{"A"});
    EXPECT_EQ(r.failedRecord, 2);

    SnFileReader nothing;  // the file could not be opened
    EXPECT_EQ(nothing.finish(false).error, Error::Unreadable);
    EXPECT_FALSE(nothing.finish(false).countRead);

    // The count was satisfied before the reading failed, so the failure cost nothing and
    // finish(false) reports success.
    SnFileReader whole;  // everything was read before the error
    whole.feed("1\r\n\"A\"\r\n");
    EXPECT_FALSE(whole.finish(false).failed());
}

// Where the reading stopped, for a message that names the line.
TEST(SnFile, FailureNamesLineAndOffset) {
    const struct {
        std::string bytes;
        int line;
        std::size_t offset;
    } cases[] = {
        {"3\r\n\"A\"\r\n\"B\"\r\n", 4, 13},  // the file ends before record 3
        {"3\r\n\"A\"\n  \"B\r\n", 3, 9},     // the quotation mark of record 2
        {"3\r\n\"A\",B\x01\r\n", 2, 7},      // record 2 after the comma
        {"abc\r\n", 1, 0},                   // the count
        {"1\r\n" + std::string(kSnFileMaxLineBytes + 5, 'x'), 2, 3 + kSnFileMaxLineBytes},
    };
    for (const auto& c : cases) {
        const SnFileReadResult r = ReadSnFile(c.bytes);
        ASSERT_TRUE(r.failed()) << c.bytes.substr(0, 20);
        EXPECT_EQ(r.failedLine, c.line) << c.bytes.substr(0, 20);
        EXPECT_EQ(r.failedOffset, c.offset) << c.bytes.substr(0, 20);
    }
}

// The comparison minds the case and needs the dot: "list.TXT" and a bare "txt" both get the ending
// added, and only the end of the name counts, so "a.txt.bak" gets it too.
TEST(SnFile, NameGetsTxtUnlessItEndsInExactlyTxt) {
    const std::pair<const char*, const char*> cases[] = {
        {"list", "list.txt"},           {"list.TXT", "list.TXT.txt"}, {"list.txt", "list.txt"},
        {"a.txt.bak", "a.txt.bak.txt"}, {"txt", "txt.txt"},           {"/d/x.Txt", "/d/x.Txt.txt"},
    };
    for (const auto& [chosen, saved] : cases) EXPECT_EQ(SnFileName(chosen), saved) << chosen;
}

// Neighbouring spaces are not merged: a double space gives an empty entry between them and a
// trailing space an empty one at the end. Only the empty text gives no entries at all, not a
// single empty one.
TEST(SnFile, SplitCutsAtEverySingleSpace) {
    EXPECT_EQ(SplitSnText("28 FF 4B 1D 00 00 80 7A"),
              (Records{"28", "FF", "4B", "1D", "00", "00", "80", "7A"}));
    EXPECT_EQ(SplitSnText(""), Records{});
    EXPECT_EQ(SplitSnText("A  B"), (Records{"A", "", "B"}));
    EXPECT_EQ(SplitSnText("A B "), (Records{"A", "B", ""}));
}

}  // namespace
}  // namespace tq
