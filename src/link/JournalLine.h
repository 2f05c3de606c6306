#pragma once
// One line of the traffic journal: the text that the command-line tool prints for -v and
// appends to --journal FILE, and that the simulator writes to --log FILE, so that both ends
// of a line can be laid side by side. Nine fields separated by single spaces, the bytes last:
//
//   UTC MONO KIND COMMAND LENGTH CRC RTT PARTS BYTES
//   2026-12-31T10:03:58.123Z 5123456789 tx query 8 ok - - 01 03 00 00 00 01 84 0A
//   2026-12-31T10:03:58.125Z 5123458667 rx query 7 ok 1878 - 01 03 02 09 C4 BB 44
//
// UTC      wall-clock time in UTC with milliseconds
// MONO     monotonic time in microseconds (CLOCK_MONOTONIC: the same clock for every process
//          of the machine, so the tool's and the simulator's lines can be compared)
// KIND     tx (a frame this side sent), rx (bytes it received), echo (the frame just sent
//          coming back first: an adapter's local echo), drop (bytes it discarded unread), or
//          the name of another event of the port: break, frame, overrun, rx-over, parity,
//          gone, back, alarm-raised, alarm-acknowledged, alarm-cleared (the bus view's alarm
//          events), or event<code>
// COMMAND  the command the bytes belong to: query, identify, read-sn, address, search,
//          write-sn, read-back (the window's reading back after its automatic writing);
//          none before the first command; the code in decimal for any other
// LENGTH   number of bytes
// CRC      ok or bad for a whole frame; - when the bytes are not a whole frame (yet) or carry
//          no CRC
// RTT      for received bytes, microseconds since the request they answer; else -
// PARTS    when received bytes came in several pieces: BYTES@OFFSET for each piece, OFFSET in
//          microseconds after the first piece (8@0,3@1950); else -
// BYTES    the bytes as two upper-case hexadecimal digits each, separated by single spaces,
//          " ..." after them when only the first ones are kept; - when there are none
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tq {

enum class TrafficKind : std::uint8_t { Sent, Received, Echo, Dropped, Event };
enum class FrameCrc : std::uint8_t { Unknown, Good, Bad };

// One piece of received bytes: when it came (after the first piece) and how many bytes.
struct TrafficPart {  // trivial, so that a ring of them costs nothing until it is filled
    std::uint32_t offsetUs;
    std::uint32_t bytes;
};

struct JournalLineFields {
    std::int64_t utcMs = 0;
    std::int64_t monoUs = 0;
    TrafficKind kind = TrafficKind::Sent;
    int event = 0;  // the CommEvent code of an event
    std::string_view command = "none";
    std::size_t length = 0;
    FrameCrc crc = FrameCrc::Unknown;
    std::int64_t rttUs = -1;  // below 0: none
    // The pieces, shown when there are two or more, in two spans (the second continues the
    // first).
    std::span<const TrafficPart> parts;
    std::span<const TrafficPart> partsMore;
    // The bytes kept, in two spans (the second continues the first); fewer than length when
    // only the first ones are kept.
    std::span<const std::uint8_t> bytes;
    std::span<const std::uint8_t> bytesMore;
};

// Appends the line and a newline.
void AppendJournalLine(std::string& out, const JournalLineFields& fields);

// "2026-12-31T10:03:58.123Z".
std::string UtcMillisText(std::int64_t utcMs);
// The KIND field of an entry: tx, rx, echo, drop, or the event's name.
std::string KindName(TrafficKind kind, int event);
// The name of a CommEvent code other than the receive event: "frame", or "event<code>".
std::string EventName(int code);

// ok when the frame's last two bytes are the CRC of the bytes before them (or, for the sensor
// search, which sends one byte 00 after its CRC, of the bytes before that); bad otherwise;
// unknown for fewer than 3 bytes.
FrameCrc FrameCrcOf(std::span<const std::uint8_t> frame);

// The command of a request frame of the module, from its function code and sub-function as the
// command table has them (link/ModuleCommands.h): query, identify, read-sn, address, search,
// write-sn; "-" for any other frame.
std::string_view FrameCommandName(std::span<const std::uint8_t> frame);

// The clocks of the journal: wall-clock milliseconds since 1970 (UTC) and monotonic
// microseconds.
std::int64_t NowUtcMs();
std::int64_t NowMonoUs();

}  // namespace tq
