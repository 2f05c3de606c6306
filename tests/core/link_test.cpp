// CRC-16, hexadecimal texts, line settings, port mapping and whole-file writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "link/Crc.h"
#include "link/HexText.h"
#include "link/PortSettings.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

using namespace std::string_literals;

// One CRC case: j is the index of the last byte that counts, not a length, so six bytes need j =
// 5. hi is the byte sent first on the line and lo the second: 84 then 0A for the first row.
struct CrcCase {
    Bytes bytes;
    std::int16_t j;
    std::uint8_t hi, lo;
};

TEST(Crc16, KnownFramesAndTheRangeOfJ) {
    const std::vector<CrcCase> cases = {
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 5, 0x84, 0x0A},
        {{0x02, 0x03, 0x00, 0x00, 0x00, 0x01}, 5, 0x84, 0x39},
        {{0xFA, 0x25, 0x02, 0x00, 0x00, 0x01}, 5, 0x99, 0xFE},
        {{0x01, 0x06, 0x0B, 0x00, 0x00, 0x02}, 5, 0x0A, 0x2F},
        // Only bytes 0..j count: the room left for the CRC does not.
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0xAA, 0xBB}, 5, 0x84, 0x0A},
        // j = -1 and every j below it take no byte.
        {{0x01, 0x03}, -1, 0xFF, 0xFF},
        {{}, -1, 0xFF, 0xFF},
        {{0x01, 0x03}, -2, 0xFF, 0xFF},
        {{}, -32768, 0xFF, 0xFF},
    };
    // One window serves every case, so each call has to start its CRC afresh and not go on from
    // the result before it.
    test::Harness h;
    for (const auto& c : cases) {
        // Neither 55 nor a leftover of the previous case is an expected result, so a call that
        // returns true without storing its bytes fails here. The j = -1 rows also show that FF FF
        // is written, not merely left.
        h.frm.HiByte = h.frm.LoByte = 0x55;
        ASSERT_TRUE(h.frm.Crc16(c.bytes, c.j)) << CommandHexText(c.bytes) << " j=" << c.j;
        EXPECT_EQ(h.frm.HiByte, c.hi) << CommandHexText(c.bytes) << " j=" << c.j;
        EXPECT_EQ(h.frm.LoByte, c.lo) << CommandHexText(c.bytes) << " j=" << c.j;
    }
}

TEST(Crc16, IndexBeyondTheArrayIsRefusedAndLeavesTheBytes) {
    test::Harness h;
    const Bytes six = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    // Six bytes have 5 as their last index, so 6 is the first one beyond the array, and 32767 is
    // the largest value j can hold.
    for (std::int16_t j : {std::int16_t{6}, std::int16_t{11}, std::int16_t{32767}}) {
        // Two different marks show that a refused call changes neither byte and does not swap
        // them.
        h.frm.HiByte = 0x12;
        h.frm.LoByte = 0x34;
        EXPECT_FALSE(h.frm.Crc16(six, j)) << j;
        EXPECT_EQ(h.frm.HiByte, 0x12);
        EXPECT_EQ(h.frm.LoByte, 0x34);
    }
    // Index 0 of an empty array is already beyond it, whereas j = -1 on the same array is accepted
    // as taking no byte.
    EXPECT_FALSE(h.frm.Crc16({}, 0));
}

TEST(Crc16, FreeHelpersAppendAndCheckTheTrailingCrc) {
    const Bytes head = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    // As a number the CRC is 0A84, but a frame carries its low byte first, so WithCrc appends 84
    // and then 0A. The window's HiByte is therefore the low half of this number.
    EXPECT_EQ(CrcOf(head), 0x0A84);
    EXPECT_EQ(CrcOf({}), 0xFFFF);
    const Bytes good = WithCrc(head);
    EXPECT_EQ(good, (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    EXPECT_TRUE(HasValidCrc(good));
    EXPECT_TRUE(HasValidCrc({good.data(), 8}));
    Bytes swapped = good;
    // The right CRC in the wrong order must fail, which pins the byte order on the checking side
    // too.
    std::swap(swapped[6], swapped[7]);
    EXPECT_FALSE(HasValidCrc(swapped));
    EXPECT_FALSE(HasValidCrc({good.data(), 7}));  // a prefix ends in other bytes
    // A single byte has no room for a two-byte CRC, so it is refused, as is the empty frame below;
    // the length has to be tested before the last two bytes are read.
    EXPECT_FALSE(HasValidCrc({good.data(), 1}));
    EXPECT_FALSE(HasValidCrc({}));
    EXPECT_TRUE(HasValidCrc(WithCrc({})));  // FF FF alone is the CRC of nothing
}

TEST(HexText, FormatHexAndHexDigits) {
    const std::vector<std::pair<int, std::string>> cases = {{0, "00"},  {10, "0A"},  {15, "0F"},
                                                            {16, "10"}, {171, "AB"}, {255, "FF"}};
    // The window's own formatter and the free function must agree: two capital digits, with a zero
    // in front of values below 16.
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(HexDigits(static_cast<std::uint8_t>(v)), text);
        EXPECT_EQ(FrmMain::FormatHex(static_cast<std::uint8_t>(v)), text);
    }
}

TEST(HexText, CommandAndReplyTexts) {
    const Bytes query = {0x02, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x39};
    // A command text puts the blank after each byte and a reply text puts it before, so the two
    // are not interchangeable. Both take three characters a byte: 8 bytes give 24 and 7 bytes give
    // 21.
    EXPECT_EQ(CommandHexText(query), "02 03 00 00 00 01 84 39 ");
    EXPECT_EQ(CommandHexText(query).size(), 24u);
    // The second argument limits how many bytes are shown; a limit above the frame's size, such as
    // 99, is cut to what is there.
    EXPECT_EQ(CommandHexText(query, 2), "02 03 ");
    EXPECT_EQ(CommandHexText(query, 99), CommandHexText(query));
    EXPECT_EQ(CommandHexText({}), "");

    const Bytes reply = {0x02, 0x03, 0x02, 0x09, 0xC4, 0xFB, 0x87};
    EXPECT_EQ(ReplyHexText(reply), " 02 03 02 09 C4 FB 87");
    EXPECT_EQ(ReplyHexText(reply).size(), 21u);
    EXPECT_EQ(ReplyHexText({0x00, 0x0F}), " 00 0F");
    EXPECT_EQ(ReplyHexText({}), "");
}

// A serial-number box: hexadecimal digits only, as many as the operator types, up to FF.
TEST(HexText, ParseHexByte) {
    // The value is bounded, not the length: leading zeros are free, so a thousand of them before
    // 28 still give 0x28, while 0100 is 256 and is refused below.
    const std::vector<std::pair<std::string, int>> good = {
        {"0", 0},     {"F", 15},  {"ff", 255},
        {"FF", 255},  {"1a", 26}, {"00", 0},
        {"0FF", 255}, {"007", 7}, {std::string(1000, '0') + "28", 0x28}};
    for (const auto& [text, v] : good) {
        const auto b = ParseHexByte(text);
        ASSERT_TRUE(b.has_value()) << text;
        EXPECT_EQ(*b, v) << text;
    }
    // The s suffix keeps the zero byte inside the string; without it "1\0" would end at the digit
    // and be a good text. Blanks are refused on either side, so nothing is trimmed.
    const std::vector<std::string> bad = {
        "",    "   ", "100", "0100", "FFFFFFFFFFFFFFFFFFFF",
        "G",   "1G",  "1 2", "0 F",  " 28",
        "28 ", "\t7", "0x1", "&H1",  "-1",
        "+1",  "1.",  "\0"s, "1\0"s, "\xEF\xBC\x91"};  // the last: a
                                                       // full-width one
    for (const auto& text : bad) EXPECT_FALSE(ParseHexByte(text).has_value()) << text;
}

TEST(PortSettings, ParseAcceptsTheStrictForm) {
    struct Good {
        std::string text;
        std::int32_t baud;
        char parity;
        int data, stop;
    };
    // The parity letter may be typed small but comes back as a capital, as the second row shows.
    // 4000000 is the highest baud rate taken; one more is refused in the next test.
    const std::vector<Good> good = {
        {"19200,N,8,1", 19200, 'N', 8, 1},     {"9600,n,7,2", 9600, 'N', 7, 2},
        {"4800,E,8,1", 4800, 'E', 8, 1},       {"38400,O,5,1", 38400, 'O', 5, 1},
        {"4000000,S,8,1", 4000000, 'S', 8, 1},
    };
    for (const auto& g : good) {
        const auto s = ParseSettings(g.text);
        ASSERT_TRUE(s.has_value()) << g.text;
        EXPECT_EQ(s->baud, g.baud);
        EXPECT_EQ(s->parity, g.parity);
        EXPECT_EQ(s->dataBits, g.data);
        EXPECT_EQ(s->stopBits, g.stop);
    }
}

TEST(PortSettings, ParseRefusesEverythingElse) {
    // Each text differs from a good one in a single respect: a field missing or added, a blank, a
    // sign, a value just outside its range such as 4 or 9 data bits, or a trailing zero byte. The
    // twenty-digit rate does not fit 64 bits and must be refused, not wrapped into a plausible
    // number.
    const std::vector<std::string> bad = {"",
                                          "19200",
                                          "19200,N,8",
                                          "19200,N,8,1,",
                                          ",N,8,1",
                                          " 19200,N,8,1",
                                          "19200,N,8,1 ",
                                          "19200, N,8,1",
                                          "19200,X,8,1",
                                          "19200,NN,8,1",
                                          "19200,,8,1",
                                          "19200,N,9,1",
                                          "19200,N,4,1",
                                          "19200,N,8,0",
                                          "19200,N,8,3",
                                          "19200,N,8,1.5",
                                          "0,N,8,1",
                                          "-9600,N,8,1",
                                          "+9600,N,8,1",
                                          "4000001,N,8,1",
                                          "99999999999999999999,N,8,1",
                                          "19200,N,8,1\r\n",
                                          "19200,N,8,1\0"s,
                                          "\xEF\xBC\x91\xEF\xBC\x99,N,8,1"};
    for (const auto& text : bad) EXPECT_FALSE(ParseSettings(text).has_value()) << text;
}

#ifdef _WIN32
// The names for ports 1, 4, 16 and 3, in that order: the index is the place in this list, not the
// port number.
const char* const kDefaultDevices[] = {"COM1", "COM4", "COM16", "COM3"};
#else
// The same four ports where device names count from zero, so port 4 is ttyS3 and port 16 is
// ttyS15.
const char* const kDefaultDevices[] = {"/dev/ttyS0", "/dev/ttyS3", "/dev/ttyS15", "/dev/ttyS2"};
#endif

// Sets a variable for the whole process, or removes it when the value is null. Since the change
// outlasts the test that makes it, a test has to remove what it has set.
void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value : "");
#else
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
#endif
}

TEST(PortMap, DefaultsAndMappings) {
    PortMap map;
    EXPECT_EQ(map.deviceFor(1), kDefaultDevices[0]);
    EXPECT_EQ(map.deviceFor(4), kDefaultDevices[1]);
    EXPECT_EQ(map.deviceFor(16), kDefaultDevices[2]);

    EXPECT_TRUE(map.add("4=/dev/ttyUSB0"));
    // Empty entries, here from the doubled and the trailing comma, are skipped and do not make the
    // list fail.
    EXPECT_TRUE(map.addList("2=/tmp/a,,16=/dev/pts/7,"));
    EXPECT_EQ(map.deviceFor(4), "/dev/ttyUSB0");
    EXPECT_EQ(map.deviceFor(2), "/tmp/a");
    EXPECT_EQ(map.deviceFor(16), "/dev/pts/7");
    // Port 3 has no mapping of its own and keeps its default name although others were mapped.
    EXPECT_EQ(map.deviceFor(3), kDefaultDevices[3]);
}

TEST(PortMap, MalformedMappingsAreRefusedWithAReason) {
    // Port numbers run from 1 to 32767, so 0 and 32768 are refused, and both sides of the equals
    // sign must be filled. A blank before the number is not trimmed.
    for (const std::string m : {"4", "=x", "4=", "0=x", "-1=x", "x=/dev/a", "32768=/dev/a",
                                "99999999999=/dev/a", " 4=/dev/a"}) {
        PortMap map;
        std::string error;
        EXPECT_FALSE(map.add(m, &error)) << m;
        // The reason has to quote the refused text, so that an operator can find the bad entry in
        // a longer list.
        EXPECT_NE(error.find(m), std::string::npos) << error;
    }
    PortMap map;
    // One bad entry makes the whole list fail, even after a good one.
    EXPECT_FALSE(map.addList("1=/dev/a,bogus"));
}

TEST(PortMap, FromEnvironment) {
    SetEnv("TQ4710K_MAP", "4=/dev/pts/3,5=/dev/pts/4");
    PortMap map;
    EXPECT_TRUE(map.addFromEnvironment());
    EXPECT_EQ(map.deviceFor(4), "/dev/pts/3");
    EXPECT_EQ(map.deviceFor(5), "/dev/pts/4");

    SetEnv("TQ4710K_MAP", "4");
    // A fresh map for each step, so that no mapping read earlier can stand in for the one under
    // test.
    PortMap bad;
    std::string error;
    EXPECT_FALSE(bad.addFromEnvironment(&error));
    EXPECT_FALSE(error.empty());

    // An absent variable is no error: the call succeeds and the defaults stay. Removing it here
    // also keeps the bad value from reaching later tests in the same process.
    SetEnv("TQ4710K_MAP", nullptr);
    PortMap none;
    EXPECT_TRUE(none.addFromEnvironment());
    EXPECT_EQ(none.deviceFor(4), kDefaultDevices[1]);
}

}  // namespace
}  // namespace tq
