#include "link/JournalLine.h"

#include <chrono>
#include <cstdio>

#include "link/CommPort.h"
#include "link/Crc.h"
#include "link/HexText.h"
#include "link/ModuleCommands.h"

namespace tq {

namespace {

void AppendDecimal(std::string& out, std::int64_t v) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    out.append(buf, static_cast<std::size_t>(n));
}

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes, bool& first) {
    for (std::uint8_t b : bytes) {
        if (!first) out.push_back(' ');
        first = false;
        out.push_back(HexChar(b >> 4u));
        out.push_back(HexChar(b));
    }
}

}  // namespace

std::string UtcMillisText(std::int64_t utcMs) {
    using namespace std::chrono;
    const sys_time<milliseconds> t{milliseconds{utcMs}};
    const sys_days day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{t - day};
    char buf[64];
    std::snprintf(
        buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return buf;
}

std::string EventName(int code) {
    switch (code) {
        case comEventBreak:
            return "break";
        case comEventFrame:
            return "frame";
        case comEventOverrun:
            return "overrun";
        case comEventRxOver:
            return "rx-over";
        case comEventRxParity:
            return "parity";
        case comEventDeviceGone:
            return "gone";
        case comEventDeviceBack:
            return "back";
        case comEventAlarmRaised:
            return "alarm-raised";
        case comEventAlarmAcknowledged:
            return "alarm-acknowledged";
        case comEventAlarmCleared:
            return "alarm-cleared";
        default:
            return "event" + std::to_string(code);
    }
}

std::string KindName(TrafficKind kind, int event) {
    switch (kind) {
        case TrafficKind::Sent:
            return "tx";
        case TrafficKind::Received:
            return "rx";
        case TrafficKind::Echo:
            return "echo";
        case TrafficKind::Dropped:
            return "drop";
        case TrafficKind::Event:
            break;
    }
    return EventName(event);
}

void AppendJournalLine(std::string& out, const JournalLineFields& f) {
    out += UtcMillisText(f.utcMs);
    out.push_back(' ');
    AppendDecimal(out, f.monoUs);
    out.push_back(' ');
    out += KindName(f.kind, f.event);
    out.push_back(' ');
    out += f.command.empty() ? std::string_view("-") : f.command;
    out.push_back(' ');
    AppendDecimal(out, static_cast<std::int64_t>(f.length));
    out += f.crc == FrameCrc::Good ? " ok " : f.crc == FrameCrc::Bad ? " bad " : " - ";
    if (f.rttUs >= 0) {
        AppendDecimal(out, f.rttUs);
    } else {
        out.push_back('-');
    }
    out.push_back(' ');
    if (f.parts.size() + f.partsMore.size() >= 2) {
        bool first = true;
        for (const auto& span : {f.parts, f.partsMore}) {
            for (const TrafficPart& p : span) {
                if (!first) out.push_back(',');
                first = false;
                AppendDecimal(out, p.bytes);
                out.push_back('@');
                AppendDecimal(out, p.offsetUs);
            }
        }
    } else {
        out.push_back('-');
    }
    out.push_back(' ');
    const std::size_t kept = f.bytes.size() + f.bytesMore.size();
    if (kept == 0) {
        out.push_back('-');
    } else {
        bool first = true;
        AppendHex(out, f.bytes, first);
        AppendHex(out, f.bytesMore, first);
        if (kept < f.length) out += " ...";
    }
    out.push_back('\n');
}

FrameCrc FrameCrcOf(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3) return FrameCrc::Unknown;
    if (HasValidCrc(frame)) return FrameCrc::Good;
    if (frame.size() >= 4 && frame.back() == 0x00 && HasValidCrc(frame.first(frame.size() - 1))) {
        return FrameCrc::Good;
    }
    return FrameCrc::Bad;
}

std::string_view FrameCommandName(std::span<const std::uint8_t> frame) {
    const auto command = CommandOfRequest(frame);
    return command ? RowOf(*command).name : "-";
}

std::int64_t NowUtcMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t NowMonoUs() {
    // steady_clock is CLOCK_MONOTONIC on Linux: one clock for every process of the machine.
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tq
