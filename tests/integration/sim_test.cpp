// The simulated module, its pseudo-terminal server and the POSIX serial port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "link/Crc.h"
#include "link/HexText.h"
#include "sim/Bus.h"
#include "sim/Module.h"
#include "sim/ParseOptions.h"
#include "sim/PtyServer.h"
#include "sim/Uart.h"
#include "tests/integration/support/PtyTest.h"

namespace tq {
namespace {

using namespace std::chrono_literals;
using sim::Module;
using sim::Options;
using tq::WithCrc;

// Checks the simulator from the inside out: frames handed straight to sim::Module, byte streams to
// be cut into frames, rates and collisions at the bit level, several modules on a bus, option
// parsing, and last the pseudo-terminal server and the stand-alone program. Requests and expected
// replies are mostly written as hex text without their checksum: Hex makes bytes of them, Frame
// adds the CRC, and HexOf turns both sides back into text for the comparison. The server tests
// share a fixture whose OnComm handler collects input while the port is pumped, so its Start has
// to run before anything is sent.
Bytes Frame(Bytes head) {
    return WithCrc(std::move(head));
}

// Tokens are split at white space and the parse result is used unchecked, so the text must hold
// nothing but valid hex bytes.
Bytes Hex(const std::string& text) {
    Bytes b;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) b.push_back(*ParseHexByte(tok));
    return b;
}

std::string HexOf(const Bytes& b) {
    std::string s = CommandHexText(b);
    // Drops the space after the last byte, so that the result can be compared with literals; an
    // empty frame gives an empty string.
    if (!s.empty()) s.pop_back();
    return s;
}

// Positions above sensors are not attached and read as FF FF, so a test that needs missing sensors
// passes a smaller number, as the register query test does with 5.
Options Fixed(std::vector<double> temps, int sensors = 24) {
    Options o;
    o.temps = std::move(temps);
    o.sensors = sensors;
    return o;
}

// ---- The module model -------------------------------------------------------------------

TEST(SimModule, RegisterQueryMapsStartRegistersToSensors) {
    // Sensors 1..5 at 1..5 degrees, sensors 6 and beyond not attached.
    Module m(Fixed({1, 2, 3, 4, 5}, 5));
    // From register 1 on, a query starts at sensor 2 * start - 1, and further registers step by
    // one sensor: start 3 gives sensors 5, 6, 7, start 12 gives 23, 24. Start 13 would be sensor
    // 25, which does not exist and reads FF FF. Register 0 is the exception that also starts at
    // sensor 1.
    struct Case {
        int start, count;
        std::string values;  // the register values of the reply
    } cases[] = {
        {0, 3, "00 64 00 C8 01 2C"},  // register 0: sensor 1
        {1, 2, "00 64 00 C8"},        // register 1: sensor 1 too
        {2, 2, "01 2C 01 90"},        // register 2: sensor 3
        {3, 3, "01 F4 FF FF FF FF"},  // sensor 5, then sensors not attached
        {12, 2, "FF FF FF FF"},       // sensors 23, 24
        {13, 1, "FF FF"},             // beyond sensor 24
        {200, 1, "FF FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // Start and count go into the low bytes of their two-byte fields, so the table's values
        // have to stay below 256.
        const Bytes reply = m.answer(Frame({0x01, 0x03, 0x00, static_cast<std::uint8_t>(c.start),
                                            0x00, static_cast<std::uint8_t>(c.count)}));
        const Bytes values = Hex(c.values);
        // The third byte counts data bytes, two per register: a count of 3 gives 06.
        Bytes expected = {0x01, 0x03, static_cast<std::uint8_t>(2 * c.count)};
        expected.insert(expected.end(), values.begin(), values.end());
        EXPECT_EQ(HexOf(reply), HexOf(Frame(expected)));
    }
}

TEST(SimModule, TemperaturesAreHundredthsInTwosComplement) {
    Module m(Fixed({25, -1, 0.05, 200, -0.02, 327.67, -327.68}));
    // A value is multiplied by 100 and stored as a signed 16-bit number: -1 becomes -100, which is
    // 0xFF9C. The last two entries are the ends of that range, 32767 and -32768.
    const std::uint16_t expected[] = {0x09C4, 0xFF9C, 0x0005, 0x4E20, 0xFFFE, 0x7FFF, 0x8000};
    for (int s = 1; s <= 7; ++s) EXPECT_EQ(m.registerValue(s), expected[s - 1]) << s;
    // The reply of a module at address 2 to a query for one register, bytes as on the wire.
    Options o = Fixed({25});
    o.address = 2;
    // Both CRCs are spelled out here instead of coming from Frame, so a mistake in WithCrc could
    // not cancel itself out on the two sides.
    EXPECT_EQ(HexOf(Module(o).answer(Hex("02 03 00 00 00 01 84 39"))), "02 03 02 09 C4 FB 87");
}

TEST(SimModule, DriftingTemperaturesStayNearRoomTemperatureAndMove) {
    // Without temps in the options the module makes up temperatures that depend on the time given
    // to setTime.
    Module m(Options{});
    bool moved = false;
    for (int s = 1; s <= 24; ++s) {
        // The previous round left the time at 10, so it is set back before the first reading.
        m.setTime(0);
        const double t0 = m.temperature(s);
        m.setTime(10);
        const double t1 = m.temperature(s);
        EXPECT_GE(t0, 18.0);
        EXPECT_LE(t0, 26.0);
        EXPECT_LT(std::abs(t1 - t0), 0.5) << "slowly";
        // One sensor may happen to read the same at both times; it is enough that some sensor
        // changed.
        moved = moved || t1 != t0;
    }
    EXPECT_TRUE(moved);
}

TEST(SimModule, SerialNumbersAreOneWireRomCodesFromTheSeed) {
    // The worked example of the 1-Wire CRC: family 02, serial 1C B8 01 00 00 00, CRC A2.
    const std::uint8_t rom[] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00};
    // Checks the CRC function against a known code first, since the checks on generated numbers
    // below rest on it.
    EXPECT_EQ(sim::Crc8Maxim(rom, 7), 0xA2);

    Options a, b;
    b.seed = 2;
    // ma and ma2 are built from equal options, mb from another seed; this separates numbers that
    // follow from the seed from numbers that merely differ.
    Module ma(a), ma2(a), mb(b);
    std::set<sim::SerialNumber> seen;
    for (int p = 0; p < 24; ++p) {
        const auto& sn = ma.state().serial[p];
        EXPECT_EQ(sn[0], 0x28);
        // Running this CRC over seven bytes followed by their own CRC gives 0, so the eighth byte
        // needs no separate comparison.
        EXPECT_EQ(sim::Crc8Maxim(sn.data(), 8), 0) << "CRC over all eight bytes";
        EXPECT_EQ(sn, ma2.state().serial[p]) << "same seed, same numbers";
        EXPECT_NE(sn, mb.state().serial[p]) << "another seed, other numbers";
        seen.insert(sn);
    }
    EXPECT_EQ(seen.size(), 24u);
    EXPECT_EQ(seen.count(ma.newSensor()), 0u) << "the new sensor is not one already attached";
}

TEST(SimModule, SensorCommandsAnswerAndKeepTheirState) {
    Options o;
    // Positions 1 to 3 start out attached, which leaves 5, 6 and 24 free for the steps below. The
    // steps build on one another, as the final count includes what the earlier ones put in.
    o.sensors = 3;
    o.newSensor = 0x28AABBCCDDEEFF11ull;
    Module m(o);

    // Identify into position 5: 13 bytes with the new sensor's number.
    EXPECT_EQ(HexOf(m.answer(Frame({0x01, 0x22, 0x01, 0x05, 0x00, 0x04}))),
              HexOf(Frame(Hex("01 22 08 28 AA BB CC DD EE FF 11"))));
    // attached counts from 0 while positions on the wire count from 1, so position 5 is index 4.
    EXPECT_TRUE(m.state().attached[4]);
    // Read it back: 14 bytes, the position after the number.
    EXPECT_EQ(HexOf(m.answer(Frame({0x01, 0x23, 0x01, 0x05, 0x00, 0x08}))),
              HexOf(Frame(Hex("01 23 08 28 AA BB CC DD EE FF 11 05"))));
    // A position nothing was put into holds zeros.
    EXPECT_EQ(HexOf(m.answer(Frame({0x01, 0x23, 0x01, 0x06, 0x00, 0x08}))),
              HexOf(Frame(Hex("01 23 08 00 00 00 00 00 00 00 00 06"))));
    // Write position 24: stored, answered with what is now held.
    EXPECT_EQ(HexOf(m.answer(Frame(Hex("01 22 0C 18 28 01 02 03 04 05 06 07")))),
              HexOf(Frame(Hex("01 22 08 28 01 02 03 04 05 06 07 18"))));
    // Reading position 24 (0x18) back shows that the write was kept and not just echoed.
    EXPECT_EQ(HexOf(m.answer(Frame({0x01, 0x23, 0x01, 0x18, 0x00, 0x08}))),
              HexOf(Frame(Hex("01 23 08 28 01 02 03 04 05 06 07 18"))));
    // Search (the trailing 00 belongs to the request): 3 attached, plus 5 and 24.
    Bytes search = Frame(Hex("FA 25 05 01 00 02"));
    // Pins the CRC of the search as literal bytes. The 00 pushed next comes after the CRC and is
    // not covered by it.
    EXPECT_EQ(HexOf(search), "FA 25 05 01 00 02 89 4B");
    search.push_back(0x00);
    // Position 5 was filled by the identify command and 24 by the write, so 3 + 2 = 5 sensors are
    // counted.
    EXPECT_EQ(HexOf(m.answer(search)), HexOf(Frame(Hex("01 25 01 05"))));
    // Positions outside 1..24: exception 02.
    for (std::uint8_t p : {0x00, 0x19, 0x40}) {
        // 0, 25 and 64 lie outside the range. An exception reply sets the top bit of the function
        // code, so 0x23 comes back as 0xA3 and 0x22 as 0xA2, followed by the exception code.
        EXPECT_EQ(HexOf(m.answer(Frame({0x01, 0x23, 0x01, p, 0x00, 0x08}))),
                  HexOf(Frame(Hex("01 A3 02"))));
        EXPECT_EQ(HexOf(m.answer(Frame({0x01, 0x22, 0x01, p, 0x00, 0x04}))),
                  HexOf(Frame(Hex("01 A2 02"))));
    }
}

TEST(SimModule, AddressIsReadAndChangedAndTheChangeHolds) {
    Options o;
    o.address = 7;
    Module m(o);
    // The request goes to the broadcast address FA, but the reply carries the module's own
    // address, both as sender and as data.
    EXPECT_EQ(HexOf(m.answer(Hex("FA 25 02 00 00 01 99 FE"))), HexOf(Frame(Hex("07 25 01 07"))));
    // The echo of the change comes from the new address.
    EXPECT_EQ(HexOf(m.answer(Frame(Hex("07 06 0B 00 00 09")))),
              HexOf(Frame(Hex("09 06 0B 00 00 09"))));
    EXPECT_EQ(m.state().address, 9);
    // An address change takes effect at once: a request to 07 is now for somebody else and gets no
    // reply at all, not an exception.
    EXPECT_TRUE(m.answer(Frame(Hex("07 03 00 00 00 01"))).empty()) << "the old address is gone";
    EXPECT_EQ(m.answer(Frame(Hex("09 03 00 00 00 01")))[0], 0x09);
    // The broadcast still reaches the module after the change and reports the new address, so a
    // master that lost track can find it again.
    EXPECT_EQ(HexOf(m.answer(Hex("FA 25 02 00 00 01 99 FE"))), HexOf(Frame(Hex("09 25 01 09"))));
}

TEST(SimModule, RefusesWhatIsNotForItAndExceptsWhatItDoesNotKnow) {
    Module m(Options{});
    Bytes bad = Frame(Hex("01 03 00 00 00 01"));
    // Byte 7 is the last of the 8, the second half of the CRC; one flipped bit there must be
    // enough to silence the module.
    bad[7] ^= 0x01;
    EXPECT_TRUE(m.answer(bad).empty()) << "bad CRC";
    EXPECT_TRUE(m.answer(Frame(Hex("02 03 00 00 00 01"))).empty()) << "another address";
    // A frame with a good CRC for this module or the broadcast is answered even when it cannot be
    // carried out; the reply is function + 0x80 and a code. The broadcast request shows that an
    // exception, too, comes from the module's own address 01 and not from FA.
    struct Case {
        const char* request;
        const char* reply;
    } cases[] = {
        {"01 04 00 00 00 01", "01 84 01"},  // unknown function
        {"FA 10 00 00 00 01", "01 90 01"},  // unknown, through the broadcast address
        {"01 23 05 01 00 08", "01 A3 01"},  // unknown sub-function
        {"01 06 00 01 00 02", "01 86 02"},  // a register other than the address
        {"01 03 00 00 00 00", "01 83 03"},  // no registers
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexOf(m.answer(Frame(Hex(c.request)))), HexOf(Frame(Hex(c.reply)))) << c.request;
    }
    // The refused write to register 0001 carried the value 2; the address must not have taken it.
    EXPECT_EQ(m.state().address, 1);
}

// position counts from 1 as on the wire. The default seed 1 is also what a module gets when its
// options set none, so expected replies can be built without asking the module.
std::string SnHex(int position, std::uint64_t seed = 1) {
    const auto sn = sim::MakeSerialNumber(seed, position);
    return HexOf(Bytes(sn.begin(), sn.end()));
}

TEST(SimModule, FaultsAnswerForTheNextPositionOrFromTheNextAddress) {
    // Serial number 2 of seed 1 as a misread position gives it: one bit of byte 4 turned.
    auto sn2 = sim::MakeSerialNumber(1, 2);
    // The CRC byte inside the number stays as it was, so the number itself no longer checks out,
    // although the frame that carries it has a good CRC.
    sn2[4] ^= 0x01;
    const std::string misread2 = HexOf(Bytes(sn2.begin(), sn2.end()));
    ASSERT_NE(misread2, SnHex(2));
    // otherPosition moves the position in a sensor reply one up, with 24 going to 1, and leaves a
    // register query alone. otherAddress adds one to the sender's address in replies and
    // exceptions, so 255 becomes 0; after a change to 9 the reply comes from 0A. misread lists
    // positions whose number is read back wrong, in no particular order.
    struct Case {
        const char* name;
        bool otherPosition, otherAddress;
        int address;
        std::string request, reply;  // without their CRCs
        int stored;                  // a position whose number must now be 28 01 .. 07, or 0
        std::vector<int> misread = {};
    } cases[] = {
        {"read", true, false, 1, "01 23 01 03 00 08", "01 23 08 " + SnHex(4) + " 04", 0},
        {"read 24", true, false, 1, "01 23 01 18 00 08", "01 23 08 " + SnHex(1) + " 01", 0},
        // The write goes where it was asked to; its echo shows the next position.
        {"write", true, false, 1, "01 22 0C 05 28 01 02 03 04 05 06 07",
         "01 22 08 " + SnHex(6) + " 06", 5},
        {"query", true, false, 1, "01 03 00 00 00 01", "01 03 02 09 C4", 0},
        {"from 2", false, true, 1, "01 03 00 00 00 01", "02 03 02 09 C4", 0},
        {"exception", false, true, 1, "01 04 00 00 00 01", "02 84 01", 0},
        {"change", false, true, 1, "01 06 0B 00 00 09", "0A 06 0B 00 00 09", 0},
        {"read address", false, true, 1, "FA 25 02 00 00 01", "02 25 01 01", 0},
        {"255 wraps", false, true, 255, "FF 03 00 00 00 01", "00 03 02 09 C4", 0},
        {"both", true, true, 1, "01 23 01 01 00 08", "02 23 08 " + SnHex(2) + " 02", 0},
        {"misread",
         false,
         false,
         1,
         "01 23 01 02 00 08",
         "01 23 08 " + misread2 + " 02",
         0,
         {5, 2}},
        {"misread, other",
         false,
         false,
         1,
         "01 23 01 03 00 08",
         "01 23 08 " + SnHex(3) + " 03",
         0,
         {2}},
        // The write's echo is sound: only reading back shows the fault.
        {"misread write",
         false,
         false,
         1,
         "01 22 0C 02 28 01 02 03 04 05 06 07",
         "01 22 08 28 01 02 03 04 05 06 07 02",
         2,
         {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options o = Fixed({25});
        o.address = c.address;
        o.otherPosition = c.otherPosition;
        o.otherAddress = c.otherAddress;
        o.misread = c.misread;
        // Each case gets a module of its own, because a write or an address change would carry
        // over into the next one.
        Module m(o);
        const Bytes reply = m.answer(Frame(Hex(c.request)));
        EXPECT_EQ(HexOf(reply), HexOf(Frame(Hex(c.reply))));
        // stored is a position from 1, so 0 can stand for no check. What is looked at is the
        // module's stored number, not what a read would report: in the misread case the stored
        // bytes are intact.
        if (c.stored) {
            EXPECT_EQ(HexOf(Bytes(m.state().serial[c.stored - 1].begin(),
                                  m.state().serial[c.stored - 1].end())),
                      "28 01 02 03 04 05 06 07");
        }
    }
}

// ---- Framing on the line ------------------------------------------------------------------

std::vector<std::string> Requests(const std::vector<sim::Exchange>& ex) {
    std::vector<std::string> r;
    // A "+" marks a frame that got a reply and "-" one that was recognised but left unanswered, so
    // one comparison covers both the cutting and the answering.
    for (const auto& e : ex) r.push_back(HexOf(e.request) + (e.reply.empty() ? " -" : " +"));
    return r;
}

TEST(SimFraming, FramesAreCutByLengthAcrossReadsAndAfterNoise) {
    Module m(Options{});
    const Bytes query = Frame(Hex("01 03 00 00 00 02"));
    const Bytes write = Frame(Hex("01 22 0C 01 28 01 02 03 04 05 06 07"));
    Bytes search = Frame(Hex("FA 25 05 01 00 02"));
    search.push_back(0x00);

    // Back to back in one read, then one byte per read.
    Bytes line = query;
    // The four frames differ in length, 8, 14, 9 and 8 bytes, so each boundary has to come from
    // the frame's own content. A wrong length for one would spoil those behind it.
    line.insert(line.end(), write.begin(), write.end());
    line.insert(line.end(), search.begin(), search.end());
    line.insert(line.end(), query.begin(), query.end());
    EXPECT_EQ(Requests(m.receive(line)),
              (std::vector<std::string>{HexOf(query) + " +", HexOf(write) + " +",
                                        HexOf(search) + " +", HexOf(query) + " +"}));
    std::vector<std::string> oneByOne;
    // The same 39 bytes one at a time: a partial frame has to be kept between calls and be
    // answered as soon as its last byte is in.
    for (std::uint8_t b : line) {
        for (auto& s : Requests(m.receive(&b, 1))) oneByOne.push_back(s);
    }
    EXPECT_EQ(oneByOne.size(), 4u);
    // Nothing is left over, so the 00 behind the search was taken as part of that frame.
    EXPECT_FALSE(m.pending());

    // Noise in front, a frame for another module, a frame with a bad CRC: the request
    // behind them is still found, without waiting for silence.
    Bytes noisy = Hex("00 FF 13 37 01");
    const Bytes other = Frame(Hex("05 03 00 00 00 01"));
    noisy.insert(noisy.end(), other.begin(), other.end());
    Bytes broken = query;
    // Byte 6 is the first CRC byte. The damaged query must not appear among the exchanges, whereas
    // the sound frame for address 5 appears without a reply.
    broken[6] ^= 0x55;
    noisy.insert(noisy.end(), broken.begin(), broken.end());
    noisy.insert(noisy.end(), query.begin(), query.end());
    EXPECT_EQ(Requests(m.receive(noisy)),
              (std::vector<std::string>{HexOf(other) + " -", HexOf(query) + " +"}));
}

TEST(SimFraming, SilenceDropsAPartialFrameSoNoiseCannotWedgeIt) {
    Module m(Options{});
    const Bytes query = Frame(Hex("01 03 00 00 00 01"));
    // Noise that reads as the start of a 264-byte write: the request behind it cannot be
    // told from the write's data until the line falls silent.
    Bytes line = Hex("01 10 00 00 00 7F FF");
    line.insert(line.end(), query.begin(), query.end());
    // The seventh byte, FF, announces 255 data bytes, which makes 7 + 255 + 2 = 264. Only 7 + 8 =
    // 15 bytes have come, so the module keeps waiting and reports nothing.
    EXPECT_TRUE(m.receive(line).empty());
    EXPECT_TRUE(m.pending());
    // Silence rules out that the long write is still being sent, so the module looks for frames
    // further along in what it holds and finds the query.
    EXPECT_EQ(Requests(m.silence()), std::vector<std::string>{HexOf(query) + " +"});
    EXPECT_FALSE(m.pending());
    // Half a frame, then silence, then a whole one.
    EXPECT_TRUE(m.receive(Bytes(query.begin(), query.begin() + 5)).empty());
    // The five bytes form no frame and are dropped; if they stayed, the whole query that follows
    // would be read as their continuation.
    EXPECT_TRUE(m.silence().empty());
    EXPECT_EQ(m.receive(query).size(), 1u);
    // The search without its trailing 00 is answered when the line falls silent.
    EXPECT_TRUE(m.receive(Frame(Hex("FA 25 05 01 00 02"))).empty());
    EXPECT_EQ(Requests(m.silence()), std::vector<std::string>{"FA 25 05 01 00 02 89 4B +"});
}

// ---- The line at the bit level and a bus of modules ------------------------------------------

TEST(SimUart, AReceiverAtAnotherRateReadsWhatAUartWouldRead) {
    const Bytes reply = Frame(Hex("07 25 01 07"));
    // The first number of a burst is its start in tenths of a sender's bit, as the 7 in "0.7 bits
    // apart" shows. Bytes go out as a low start bit, eight data bits with the lowest first, and a
    // high stop bit; the expected values follow from where the receiver samples that line.
    struct Case {
        const char* name;
        std::vector<sim::Burst> senders;
        int sendBaud, receiveBaud;
        std::string read;
    } cases[] = {
        {"same rate", {{0, reply}}, 19200, 19200, HexOf(reply)},
        // The start bit lasts four bits of the receiver: it reads three more low bits.
        {"FF four times slower", {{0, Hex("FF")}}, 9600, 38400, "F8"},
        // A quarter-bit low is a glitch, not a start bit.
        {"FF four times faster", {{0, Hex("FF")}}, 38400, 9600, ""},
        // Nine low bits last 36 of the receiver's: three framing errors, then the rest.
        {"00 four times slower", {{0, Hex("00")}}, 9600, 38400, "00 00 00 C0"},
        // Nine low bits last four and a half of the receiver's.
        {"00 twice as fast", {{0, Hex("00")}}, 19200, 9600, "F8"},
        // Two drivers at once: low wins.
        {"together", {{0, Hex("35 0F")}, {0, Hex("3C F0")}}, 9600, 9600, "34 00"},
        {"0.7 bits apart", {{0, Hex("FF")}, {7, Hex("FF")}}, 9600, 9600, "FE"},
        {"no rate", {{0, reply}}, 9600, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For the two drivers at once the low level wins bit by bit: 35 and 3C give 34, 0F and F0
        // give 00. At 0.7 bits apart the second start bit still covers the first data bit's
        // sampling point, which turns FF into FE.
        EXPECT_EQ(HexOf(sim::ReadLine(c.senders, c.sendBaud, c.receiveBaud)), c.read);
    }
    // At equal rates the bytes must come through unchanged.
    EXPECT_EQ(sim::Garble(reply, 38400, 38400), reply);
    // A request at the wrong rate is never a request.
    for (const auto& [from, to] : {std::pair{9600, 38400}, {38400, 9600}, {19200, 38400}}) {
        // A new module for each pair of rates, so that the request count starts from 0 and no
        // partial bytes are carried over.
        Module m(Options{});
        EXPECT_TRUE(m.receive(sim::Garble(Frame(Hex("01 03 00 00 00 01")), from, to)).empty());
        // Garbled bytes may sit in the buffer like the start of a frame; silence has to clear them
        // without finding a request either.
        EXPECT_TRUE(m.silence().empty());
        EXPECT_EQ(m.state().requests, 0u) << from << " to " << to;
    }
}

TEST(SimBus, ModulesAnswerTheirOwnAddressAndAllAnswerTheBroadcast) {
    Options o;
    o.sensors = 5;
    // A sensor count of -1 takes the value of o.sensors, here 5; the search replies below show 05
    // for module 7 and the explicit 3 and 12 for the others.
    o.bus = {{7, -1}, {9, 3}, {200, 12}};
    sim::Bus bus(o);
    ASSERT_EQ(bus.size(), 3u);
    const int addresses[] = {7, 9, 200};
    for (int i = 0; i < 3; ++i) {
        const auto a = static_cast<std::uint8_t>(addresses[i]);
        SCOPED_TRACE(addresses[i]);
        const auto ex = bus.receive(Frame({a, 0x23, 0x01, 0x01, 0x00, 0x08}));
        // The bus reports one exchange per frame heard, with a list of replies inside it, so the
        // number of requests and the number of answering modules are checked apart.
        ASSERT_EQ(ex.size(), 1u);
        ASSERT_EQ(ex[0].replies.size(), 1u) << "only the module at the address answers";
        EXPECT_EQ(ex[0].replies[0].address, addresses[i]);
        // Serial numbers seeded by the address: --seed + address.
        EXPECT_EQ(HexOf(ex[0].replies[0].bytes),
                  HexOf(Frame(Hex(HexOf({a}) + " 23 08 " + SnHex(1, 1 + a) + " 01"))));
    }
    Bytes search = Frame(Hex("FA 25 05 01 00 02"));
    search.push_back(0x00);
    const auto ex = bus.receive(search);
    ASSERT_EQ(ex.size(), 1u);
    std::vector<std::string> counts;
    // The replies are still separate here and in the order of o.bus; it is LineBurst that mixes
    // them as on a shared line.
    for (const auto& r : ex[0].replies) counts.push_back(HexOf(r.bytes));
    EXPECT_EQ(counts, (std::vector<std::string>{HexOf(Frame(Hex("07 25 01 05"))),
                                                HexOf(Frame(Hex("09 25 01 03"))),
                                                HexOf(Frame(Hex("C8 25 01 0C")))}));
    // No module has address 8. The frame is still listed as an exchange, with an empty reply list,
    // which is why index 0 can be used.
    EXPECT_TRUE(bus.receive(Frame(Hex("08 03 00 00 00 01")))[0].replies.empty());
}

TEST(SimBus, AMutedModuleFallsSilentForItsRequestsAndComesBack) {
    // The three numbers are address, requests answered first, and requests then ignored: module 2
    // answers two, is silent for three, and answers again from the sixth.
    const auto parsed = sim::ParseOptions({"--bus", "1,2", "--mute", "2:2:3"});
    ASSERT_EQ(parsed.error, "");
    sim::Bus bus(parsed.options);
    const Bytes to1 = Frame(Hex("01 03 00 00 00 01"));
    const Bytes to2 = Frame(Hex("02 03 00 00 00 01"));
    std::string heard;
    for (int k = 0; k < 7; ++k) {
        // One letter per request makes the whole course readable in a single comparison: AA, then
        // ---, then AA.
        heard += bus.receive(to2)[0].replies.empty() ? '-' : 'A';
        // Module 1 answers on throughout, and its requests do not count for module 2.
        EXPECT_EQ(bus.receive(to1)[0].replies.size(), 1u);
    }
    EXPECT_EQ(heard, "AA---AA");
    // A missing third number, a part that is no number, an address above 255 and a trailing comma.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--mute", "2:2"}, {"--mute", "2:x:1"}, {"--mute", "256:1:1"}, {"--mute", "2:1:1,"}}) {
        EXPECT_NE(sim::ParseOptions(bad).error, "") << bad[1];
    }
}

TEST(SimBus, AnswersThatOverlapArriveAsOneDamagedBurst) {
    // Every pair and the triple of a few addresses, at the same rate and across rates.
    const std::vector<std::vector<int>> groups = {{7, 9}, {7, 200}, {9, 200}, {7, 9, 200},
                                                  {1, 2}, {7, 23},  {1, 17}};
    for (const auto& group : groups) {
        std::vector<sim::Reply> replies;
        for (int a : group) {
            const auto b = static_cast<std::uint8_t>(a);
            // The read-address reply of module a, four bytes and a CRC, so 6 bytes in all; the
            // search for surviving frames below uses that length.
            replies.push_back({a, Frame({b, 0x25, 0x01, b})});
        }
        for (const int receiveBaud : {38400, 9600}) {
            const Bytes burst = sim::LineBurst({}, replies, 38400, receiveBaud);
            SCOPED_TRACE(HexOf(burst));
            // Tries each offset at which a 6-byte reply could start. A burst shorter than 6 bytes
            // cannot hold one, and the loop then does not run.
            for (std::size_t at = 0; at + 6 <= burst.size(); ++at) {
                EXPECT_FALSE(HasValidCrc({burst.data() + at, 6})) << "no good frame inside";
            }
        }
    }
    const sim::Reply one{7, Frame(Hex("07 25 01 07"))};
    // A reply that is alone on the line at the same rate must not be altered, which shows that the
    // damage above comes from the overlap.
    EXPECT_EQ(sim::LineBurst({}, {one}, 38400, 38400), one.bytes);
    Bytes noisy = Hex("13 37");
    noisy.insert(noisy.end(), one.bytes.begin(), one.bytes.end());
    // The bytes given first are sent ahead of the reply and do not overlap with it.
    EXPECT_EQ(sim::LineBurst(Hex("13 37"), {one}, 9600, 9600), noisy);
}

// ---- Command line ---------------------------------------------------------------------------

TEST(SimOptions, ParsesEveryOptionStrictly) {
    // Mixes the two accepted spellings, a value as the next argument and a value after "=", and
    // sets values unlike those most tests run with, so that an ignored option shows.
    auto p = sim::ParseOptions({"--address",
                                "7",
                                "--sensors=3",
                                "--temps",
                                "25,-1,0.05,200",
                                "--new-sensor",
                                "28aabbccddeeff11",
                                "--seed",
                                "42",
                                "--no-reply",
                                "--corrupt-crc",
                                "--delay-ms",
                                "15",
                                "--late-ms",
                                "200,0,30",
                                "--echo",
                                "--other-position",
                                "--other-address",
                                "--misread",
                                "3,24",
                                "--baud",
                                "38400",
                                "--vanish-after-ms",
                                "500",
                                "--vanish-after-requests=3",
                                "--return-after-ms",
                                "0",
                                "--vanish-cycles",
                                "0",
                                "--split",
                                "--garbage",
                                "4",
                                "--link",
                                "/tmp/x",
                                "--log",
                                "/tmp/y"});
    ASSERT_EQ(p.error, "");
    const Options& o = p.options;
    EXPECT_EQ(o.address, 7);
    EXPECT_EQ(o.sensors, 3);
    EXPECT_EQ(*o.temps, (std::vector<double>{25, -1, 0.05, 200}));
    // The number was given in lower case; its 16 digits fill all 64 bits.
    EXPECT_EQ(*o.newSensor, 0x28AABBCCDDEEFF11ull);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_TRUE(o.noReply && o.corruptCrc && o.split);
    EXPECT_EQ(o.delayMs, 15);
    // The order matters, as the values are used request by request.
    EXPECT_EQ(o.lateMs, (std::vector<int>{200, 0, 30}));
    EXPECT_TRUE(o.echo && o.otherPosition && o.otherAddress);
    EXPECT_EQ(o.misread, (std::vector<int>{3, 24}));
    EXPECT_EQ(o.baud, 38400);
    EXPECT_EQ(o.vanishAfterMs, 500);
    EXPECT_EQ(o.vanishAfterRequests, 3);
    EXPECT_EQ(o.returnAfterMs, 0);
    EXPECT_EQ(o.vanishCycles, 0);
    const auto tcp = sim::ParseOptions({"--tcp", "[::1]:0", "--tcp-drop-mid-reply", "2"});
    ASSERT_EQ(tcp.error, "");
    EXPECT_EQ(tcp.options.tcp, "[::1]:0");
    EXPECT_EQ(tcp.options.tcpDropMidReply, 2);
    // Covers the three ways to give a module's sensors: none, a number, and an explicit 0 that
    // must not be taken for a missing one.
    const auto bus = sim::ParseOptions({"--bus", "7,9:3,200:0", "--sensors", "5"});
    ASSERT_EQ(bus.error, "");
    ASSERT_EQ(bus.options.bus.size(), 3u);
    EXPECT_EQ(bus.options.bus[1].address, 9);
    EXPECT_EQ(bus.options.bus[1].sensors, 3);
    EXPECT_EQ(bus.options.bus[2].sensors, 0);
    const sim::Bus made(bus.options);
    // Module 0 named no count, so it takes --sensors: index 4 is the fifth and last attached
    // position.
    EXPECT_TRUE(made.module(0).state().attached[4] && !made.module(0).state().attached[5])
        << "--sensors 5";
    EXPECT_EQ(o.garbage, 4);
    EXPECT_EQ(o.link, "/tmp/x");
    EXPECT_EQ(o.logFile, "/tmp/y");
    EXPECT_TRUE(sim::ParseOptions({"--help"}).help);

    // Besides malformed text, the list has values just past a limit: 18446744073709551616 is 2^64,
    // 16777217 is 2^24 + 1, and 327.68 degrees would need 32768 in a signed 16-bit register. Other
    // rows are valid options in a combination that is refused, such as --bus with --address, --tcp
    // with --link or --baud, and a return time without a way to vanish.
    const std::vector<std::vector<std::string>> bad = {
        {"--address", "256"},
        {"--address", "-1"},
        {"--address", "1x"},
        {"--address"},
        {"--sensors", "25"},
        {"--temps", "25,,26"},
        {"--temps", "25,"},
        {"--temps", "1e999"},
        {"--temps", "nan"},
        {"--temps", "327.68"},
        {"--temps", " 25"},
        {"--new-sensor", "28AABBCCDDEEFF1"},
        {"--new-sensor", "28AABBCCDDEEFF11X"},
        {"--seed", "18446744073709551616"},
        {"--delay-ms", "60001"},
        {"--late-ms", "10,,20"},
        {"--late-ms", "10,60001"},
        {"--late-ms", "-5"},
        {"--echo=1"},
        {"--misread", "0"},
        {"--misread", "25"},
        {"--misread", "3,"},
        {"--bus", "7,7"},
        {"--bus", "7,"},
        {"--bus", "7:25"},
        {"--bus", "7:"},
        {"--bus", "256"},
        {"--bus", "7", "--address", "7"},
        {"--baud", "12345"},
        {"--baud", "0"},
        {"--vanish-after-ms", "0"},
        {"--vanish-after-requests", "0"},
        {"--return-after-ms", "10"},
        {"--vanish-after-ms", "10", "--vanish-cycles", "3"},
        {"--tcp", "127.0.0.1"},
        {"--tcp", ":5020"},
        {"--tcp", "127.0.0.1:65536"},
        {"--tcp", "127.0.0.1:0", "--link", "/tmp/x"},
        {"--tcp", "127.0.0.1:0", "--baud", "9600"},
        {"--tcp-drop-mid-reply", "1"},
        {"--garbage", "16777217"},
        {"--noise=1"},
        {"--link", ""},
        {"--split=1"},
        {"--bogus"},
        {"stray"},
    };
    for (const auto& args : bad) {
        // One row may hold an option whose value is missing, so the second argument is printed
        // only if there is one.
        EXPECT_NE(sim::ParseOptions(args).error, "")
            << args[0] << (args.size() > 1 ? " " + args[1] : "");
    }
}

// ---- The server on a pseudo-terminal ----------------------------------------------------------

struct SimServer : ::testing::Test {
    // A failed ASSERT leaves just this helper and the test body goes on. A test that calls Start
    // again closes the port first, because the assignment to server destroys the one the port was
    // connected to.
    void Start(Options o) {
        server = std::make_unique<sim::PtyServer>(std::move(o));
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        port.setDeviceOverride(server->slavePath());
        ASSERT_TRUE(port.setSettings("19200,N,8,1"));
        ASSERT_TRUE(port.setPortOpen(true)) << port.lastError();
        // Takes the whole input buffer at each receive event, so the size of replies is the number
        // of events and not of bytes.
        port.OnComm = [this] {
            if (port.commEvent() == comEvReceive) replies.push_back(port.input());
        };
    }
    // threshold is the length of the expected reply, so that the event comes when the reply is
    // complete. The buffer is cleared before sending, never after, or an early answer could be
    // lost.
    void Send(const Bytes& frame, int threshold) {
        port.setInBufferCount(0);
        port.setRThreshold(threshold);
        ASSERT_TRUE(port.output(frame)) << port.lastError();
    }
    // Members are destroyed in reverse order, so the port goes before the server whose terminal it
    // has open.
    std::unique_ptr<sim::PtyServer> server;
    PosixCommPort port;
    std::vector<Bytes> replies;
};

TEST_F(SimServer, AnswersAndKeepsStateReadableFromTests) {
    Options o = Fixed({25, -1, 0.05});
    o.address = 7;
    Start(o);
    // Three registers make a reply of 3 + 6 + 2 = 11 bytes; a wrong threshold would split the
    // reply or wait for bytes that do not come.
    Send(Frame(Hex("07 03 00 00 00 03")), 11);
    ASSERT_TRUE(test::PumpUntil(port, [&] { return !replies.empty(); }));
    EXPECT_EQ(HexOf(replies[0]), HexOf(Frame(Hex("07 03 06 09 C4 FF 9C 00 05"))));

    Send(Frame(Hex("07 06 0B 00 00 09")), 8);
    ASSERT_TRUE(test::PumpUntil(port, [&] { return replies.size() == 2; }));
    EXPECT_EQ(server->snapshot().address, 9);
    // Reaches into the running module by way of the server instead of the line; the next query
    // then reads FF FF for sensor 1.
    server->withModule([](Module& m) { m.state().attached[0] = false; });
    Send(Frame(Hex("09 03 00 00 00 01")), 7);
    ASSERT_TRUE(test::PumpUntil(port, [&] { return replies.size() == 3; }));
    EXPECT_EQ(HexOf(replies[2]), HexOf(Frame(Hex("09 03 02 FF FF"))));
    EXPECT_EQ(server->snapshot().requests, 3u);
}

TEST_F(SimServer, FaultOptionsShapeTheReplies) {
    const Bytes request = Frame(Hex("01 03 00 00 00 01"));
    const Bytes good = Frame(Hex("01 03 02 09 C4"));
    // length is the size of the whole reply on the line: 7 bytes, and for garbage 5 more in front
    // of it, 12.
    struct Case {
        const char* name;
        void (*set)(Options&);
        std::size_t length;
    } cases[] = {
        {"split", [](Options& o) { o.split = true; }, 7},
        {"delay", [](Options& o) { o.delayMs = 50; }, 7},
        {"garbage", [](Options& o) { o.garbage = 5; }, 12},
        {"corrupt", [](Options& o) { o.corruptCrc = true; }, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replies.clear();
        // The port must let go of the previous case's terminal before Start replaces the server
        // and opens the new one.
        port.setPortOpen(false);
        Options o = Fixed({25});
        c.set(o);
        Start(o);
        Send(request, static_cast<int>(c.length));
        ASSERT_TRUE(test::PumpUntil(port, [&] { return !replies.empty(); }));
        ASSERT_EQ(replies.size(), 1u) << "the whole reply raises one event";
        const Bytes& r = replies[0];
        ASSERT_EQ(r.size(), c.length);
        // Garbage comes before the reply, so the last 7 bytes are the reply in every case.
        const Bytes tail(r.end() - 7, r.end());
        if (std::string(c.name) == "corrupt") {
            EXPECT_EQ(HexOf(Bytes(tail.begin(), tail.end() - 2)), "01 03 02 09 C4");
            // The first five bytes are right in the corrupt case; the fault lies in the CRC alone.
            EXPECT_FALSE(HasValidCrc({tail.data(), 7}));
        } else {
            EXPECT_EQ(HexOf(tail), HexOf(good));
        }
    }
}

// Every byte the master receives, in order.
struct SimLine : SimServer {
    // Hides the base class's Start, calls it, and then replaces its handler: with a threshold of 1
    // bytes are gathered as they come, so line shows their order and not how they were grouped.
    void Start(Options o) {
        SimServer::Start(std::move(o));
        port.setRThreshold(1);
        port.OnComm = [this] {
            if (port.commEvent() != comEvReceive) return;
            const Bytes b = port.input();
            line.insert(line.end(), b.begin(), b.end());
        };
    }
    // Waits for at least n bytes counted from the last line.clear(). More may arrive, so tests
    // that need an exact result pump on for a while and then compare.
    bool Receive(std::size_t n) {
        return test::PumpUntil(port, [&] { return line.size() >= n; });
    }
    Bytes line;
};

TEST_F(SimLine, LateAnswersAreScheduledSoLaterRequestsOvertakeThem) {
    Options o;
    o.lateMs = {300, 0, 150};  // the third value holds for the fourth request too
    Start(o);
    Bytes requests;
    // Each request asks for a different position; the position comes back in the reply and
    // identifies it.
    for (std::uint8_t p = 1; p <= 4; ++p) {
        const Bytes r = Frame({0x01, 0x23, 0x01, p, 0x00, 0x08});
        requests.insert(requests.end(), r.begin(), r.end());
    }
    ASSERT_TRUE(port.output(requests));
    ASSERT_TRUE(Receive(4 * 14));
    std::vector<int> positions;
    for (std::size_t at = 0; at + 14 <= line.size(); at += 14) {
        EXPECT_TRUE(HasValidCrc({&line[at], 14}));
        // Three header bytes and eight of serial number put the position at offset 11 of the
        // 14-byte reply.
        positions.push_back(line[at + 11]);
    }
    // The second answer is due at once, the third and fourth after 150 ms, the first after 300 ms.
    // Equal delays keep the order of the requests.
    EXPECT_EQ(positions, (std::vector<int>{2, 3, 4, 1}));
}

TEST_F(SimLine, EchoSendsTheRequestBackBeforeTheAnswer) {
    const Bytes noise = Hex("00 FF");
    const Bytes request = Frame(Hex("01 03 00 00 00 01"));
    Bytes sent = noise;
    sent.insert(sent.end(), request.begin(), request.end());
    for (const bool noReply : {false, true}) {
        SCOPED_TRACE(noReply ? "no reply" : "reply");
        line.clear();
        port.setPortOpen(false);
        Options o = Fixed({25});
        o.echo = true;
        o.noReply = noReply;
        o.delayMs = 20;
        Start(o);
        ASSERT_TRUE(port.output(sent));
        Bytes expected = sent;  // the echo carries every byte, noise and all
        if (!noReply) {
            const Bytes answer = Frame(Hex("01 03 02 09 C4"));
            expected.insert(expected.end(), answer.begin(), answer.end());
        }
        ASSERT_TRUE(Receive(expected.size()));
        // Receive returns as soon as enough bytes are in, so this wait is what would let surplus
        // bytes, such as an answer despite noReply, show up in the comparison.
        port.pump(200ms);  // nothing else follows
        EXPECT_EQ(HexOf(line), HexOf(expected));
    }
}

TEST_F(SimLine, ABusAnswersEachAddressAndCollidesOnTheBroadcast) {
    Options o;
    o.bus = {{7, -1}, {9, 3}, {200, 12}};
    Start(o);
    ASSERT_EQ(server->moduleCount(), 3u);
    ASSERT_TRUE(port.output(Frame(Hex("09 03 00 00 00 01"))));
    ASSERT_TRUE(Receive(7));
    // Seven bytes with a good CRC from address 9: a request to a single address has one answer and
    // therefore no collision.
    EXPECT_EQ(line[0], 9);
    EXPECT_TRUE(HasValidCrc({line.data(), 7}));
    line.clear();
    // The read-address broadcast: all three answer, the master gets one damaged burst.
    ASSERT_TRUE(port.output(Hex("FA 25 02 00 00 01 99 FE")));
    // The length of a damaged burst is not known beforehand, so the test waits for the first byte
    // and then gives the rest time to arrive.
    ASSERT_TRUE(Receive(1));
    port.pump(100ms);  // the rest of the burst
    EXPECT_FALSE(line.size() >= 6 && HasValidCrc({line.data(), 6})) << HexOf(line);
    // Index 1 is module 9, which answered its own query and the broadcast; the other two answered
    // the broadcast alone.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(server->snapshot(i).answered, i == 1 ? 2u : 1u);
}

TEST_F(SimLine, AModuleAnswersOnlyAtItsOwnRate) {
    Options o = Fixed({25});
    o.baud = 38400;
    o.echo = true;  // the adapter's echo shows when the simulator has taken the request
    Start(o);
    const Bytes query = Frame(Hex("01 03 00 00 00 01"));
    const Bytes answer = Frame(Hex("01 03 02 09 C4"));
    // Changing the settings on the open port is how the master's rate reaches the simulator, which
    // compares it with the module's 38400.
    ASSERT_TRUE(port.setSettings("9600,N,8,1"));
    ASSERT_TRUE(port.output(query));
    ASSERT_TRUE(Receive(query.size()));
    EXPECT_EQ(HexOf(line), HexOf(query)) << "the echo is the adapter's, at the master's rate";
    EXPECT_EQ(server->snapshot().requests, 0u) << "garbage to the module";
    // At the module's rate the next request is answered, and nothing came before it.
    line.clear();
    ASSERT_TRUE(port.setSettings("38400,N,8,1"));
    ASSERT_TRUE(port.output(query));
    // The comparison below would fail if the query sent at the wrong rate had left bytes in the
    // module or caused a late reply.
    Bytes expected = query;
    expected.insert(expected.end(), answer.begin(), answer.end());
    ASSERT_TRUE(Receive(expected.size()));
    port.pump(100ms);
    EXPECT_EQ(HexOf(line), HexOf(expected));
}

TEST_F(SimLine, AnAnswerReadAtAnotherRateArrivesGarbled) {
    Options o = Fixed({25});
    o.baud = 38400;
    o.lateMs = {500};
    Start(o);
    ASSERT_TRUE(port.setSettings("38400,N,8,1"));
    ASSERT_TRUE(port.output(Frame(Hex("01 03 00 00 00 01"))));
    // The request has to be taken at the matching rate before the master switches; switching
    // earlier would garble the request and no answer would follow.
    ASSERT_TRUE(test::PumpUntil(port, [&] { return server->snapshot().requests == 1; }));
    ASSERT_TRUE(port.setSettings("9600,N,8,1"));  // long before the late answer
    const Bytes garbled = sim::Garble(Frame(Hex("01 03 02 09 C4")), 38400, 9600);
    // With an empty expectation Receive(0) would hold at once and the test would prove nothing.
    ASSERT_FALSE(garbled.empty());
    ASSERT_TRUE(Receive(garbled.size()));
    port.pump(100ms);
    EXPECT_EQ(HexOf(line), HexOf(garbled));
}

TEST_F(SimServer, NoReplyStillHearsTheRequest) {
    Options o;
    o.noReply = true;
    Start(o);
    // The threshold of 1 lets even a single stray byte raise an event, so the empty list at the
    // end means that nothing was sent.
    Send(Frame(Hex("01 06 0B 00 00 05")), 1);
    ASSERT_TRUE(test::PumpUntil(port, [&] { return server->snapshot().requests == 1; }));
    // The address change was carried out although its echo was suppressed: noReply concerns the
    // answer, not the request.
    EXPECT_EQ(server->snapshot().address, 5);
    port.pump(200ms);
    EXPECT_TRUE(replies.empty());
}

TEST_F(SimServer, StoppingTheServerIsTheDeviceVanishing) {
    Start(Options{});
    std::vector<int> events;
    port.OnComm = [&] { events.push_back(port.commEvent()); };
    server->stop();
    ASSERT_TRUE(test::PumpUntil(port, [&] { return !port.portOpen(); }));
    // Exactly one event is expected, and the port closes itself; the test does not call
    // setPortOpen(false).
    EXPECT_EQ(events, std::vector<int>{comEventDeviceGone});
}

// ---- tq4710k-sim ------------------------------------------------------------------------------

TEST(SimProgram, ServesOnItsPrintedPathLinksLogsAndEndsOnSigterm) {
    test::TempDir dir;
    const std::string link = (dir.path() / "tq").string();
    const std::string log = (dir.path() / "sim.log").string();
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--temps", "25", "--link", link, "--log", log}, &error)) << error;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.path());

    PosixCommPort port;
    port.setDeviceOverride(link);
    ASSERT_TRUE(port.setPortOpen(true)) << port.lastError();
    Bytes reply;
    port.OnComm = [&] { reply = port.input(); };
    // Set before the query goes out, so that the handler runs once with the complete 7-byte
    // answer.
    port.setRThreshold(7);
    ASSERT_TRUE(port.output(Frame(Hex("01 03 00 00 00 01"))));
    ASSERT_TRUE(test::PumpUntil(port, [&] { return !reply.empty(); }));
    EXPECT_EQ(HexOf(reply), HexOf(Frame(Hex("01 03 02 09 C4"))));

    // The program is stopped before the log is read, so what it wrote is complete by then.
    EXPECT_EQ(sim.stop(), 0);
    // is_symlink looks at the link itself, so a link left behind and pointing nowhere would still
    // be found.
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link goes with the program";
    std::ifstream in(log);
    std::string rx, tx;
    std::getline(in, rx);
    std::getline(in, tx);
    // Lines of the traffic journal, from the module's side:
    // "2026-01-02T03:04:05.678Z 5123456789 rx query 8 ok - - 01 03 ..."
    const std::regex head(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \d+ )");
    // match_continuous ties the search to the start of the line, without asking the pattern to
    // cover the rest of it.
    EXPECT_TRUE(std::regex_search(rx, head, std::regex_constants::match_continuous)) << rx;
    // The time stamp takes 24 characters and a space follows at index 24, so the search from 25
    // finds the space behind the second number. What remains are the fields that do not change
    // from run to run.
    const auto fields = [](const std::string& line) { return line.substr(line.find(' ', 25) + 1); };
    EXPECT_EQ(fields(rx), "rx query 8 ok - - " + HexOf(Frame(Hex("01 03 00 00 00 01"))));
    // The reply line has a number where the request line has "-", and as its value varies the
    // pattern accepts any digits.
    EXPECT_TRUE(std::regex_match(fields(tx), std::regex("tx query 7 ok \\d+ - " + HexOf(reply))))
        << tx;
}

TEST(SimProgram, BadCommandLinesExitWithTwoAndHelpWithZero) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--address", "300"}, {"--temps"}, {"--what"}}) {
        test::Process p;
        std::vector<std::string> argv{TQ_SIM_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(p.start(argv));
        // readAll returns when the program closes its output, so the wait below cannot be held up
        // by a program blocked on writing.
        EXPECT_EQ(p.readAll(), "") << "no path printed";
        EXPECT_EQ(p.wait(), 2);
    }
    test::Process help;
    ASSERT_TRUE(help.start({TQ_SIM_EXE, "--help"}));
    // Help is read to the end before wait, as in the loop above, and must name each option in the
    // list.
    const std::string text = help.readAll();
    EXPECT_EQ(help.wait(), 0);
    for (const char* opt : {"--address",
                            "--sensors",
                            "--temps",
                            "--new-sensor",
                            "--seed",
                            "--no-reply",
                            "--corrupt-crc",
                            "--delay-ms",
                            "--late-ms",
                            "--echo",
                            "--other-position",
                            "--other-address",
                            "--misread",
                            "--bus",
                            "--baud",
                            "--vanish-after-ms",
                            "--vanish-after-requests",
                            "--return-after-ms",
                            "--vanish-cycles",
                            "--tcp",
                            "--tcp-drop-mid-reply",
                            "--split",
                            "--garbage",
                            "--link",
                            "--log",
                            "--help"}) {
        EXPECT_NE(text.find(opt), std::string::npos) << opt;
    }
}

}  // namespace
}  // namespace tq
