#include "link/JournalLine.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "link/CommPort.h"
#include "link/Crc.h"
#include "link/ModuleCommands.h"

namespace tq {

namespace {

void AppendDecimal(std::string& out, std::int64_t v) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    out.append(buf, static_cast<std::size_t>(n));
}

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes, bool& first) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::uint8_t b : bytes) {
        if (!first) out.push_back(' ');
        first = false;
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
}

}  // namespace

std::string UtcMillisText(std::int64_t utcMs) {
    const std::int64_t secs = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    const int ms = static_cast<int>(utcMs - secs * 1000);
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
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
