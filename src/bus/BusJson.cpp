/*
 * Builds each JSON object in one pass of string concatenation, with no trailing line break. The
 * reply, module and alarm builders open with type and time and then take the port and address
 * members from one shared helper. Text goes through JsonText and measured values through
 * JsonNumber, so quoting and missing numbers are handled in one place.
 */
#include "bus/BusJson.h"

#include <cmath>
#include <cstdio>

#include "link/JournalLine.h"

namespace tq {
namespace {

// Begins with a comma, so it has to follow a member that is already written.
std::string Where(const std::string& port, int address) {
    return ",\"port\":" + JsonText(port) + ",\"address\":" + std::to_string(address);
}

}  // namespace

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where plain char is signed, a UTF-8 byte such as 0xE5 would be negative and pass for a
        // control character; as unsigned it is copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string JsonNumber(const std::optional<double>& v) {
    // JSON has no notation for NaN or infinity, so they become null as a missing value does.
    if (!v || !std::isfinite(*v)) return "null";
    char text[32];
    // Six significant digits: 23.456789 becomes 23.4568, and 25.50 becomes 25.5.
    std::snprintf(text, sizeof text, "%.6g", *v);
    return text;
}

std::string UtcText(std::chrono::system_clock::time_point t) {
    return UtcMillisText(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

std::string ReplyJson(const std::string& port, const Watch& watch, std::size_t module,
                      std::chrono::microseconds rtt, std::chrono::system_clock::time_point at) {
    std::string out = "{\"type\":\"reply\",\"time\":" + JsonText(UtcText(at)) +
                      Where(port, watch.address(module)) +
                      ",\"rtt_us\":" + std::to_string(rtt.count()) + ",\"sensors\":[";
    const auto& readings = watch.readings(module);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const SensorReading& v = readings[i];
        // Sensors count from 1 in the text and for the label, while readings are indexed from 0.
        out += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i + 1) +
               ",\"label\":" + JsonText(watch.label(module, static_cast<int>(i) + 1)) +
               ",\"serial\":" + (v.serial ? JsonText(SerialKey(*v.serial)) : "null") +
               ",\"raw\":" + JsonNumber(v.raw) + ",\"value\":" + JsonNumber(v.calibrated) +
               ",\"state\":" + JsonText(ValueStateName(v.state)) + "}";
    }
    return out + "]}";
}

std::string ModuleJson(const std::string& port, int address, bool online,
                       std::chrono::system_clock::time_point at) {
    return "{\"type\":\"module\",\"time\":" + JsonText(UtcText(at)) + Where(port, address) +
           ",\"state\":" + JsonText(online ? "online" : "lost") + "}";
}

std::string AlarmJson(const std::string& port, const AlarmEvent& e) {
    const Alarm& a = e.alarm;
    // The time is that of the event itself, not of this call.
    return "{\"type\":\"alarm\",\"time\":" + JsonText(UtcText(e.at)) + Where(port, a.address) +
           ",\"position\":" + std::to_string(a.position) + ",\"label\":" + JsonText(e.label) +
           ",\"kind\":" + JsonText(AlarmKindName(a.kind)) +
           ",\"change\":" + JsonText(AlarmChangeName(e.change)) +
           ",\"value\":" + JsonNumber(a.value) + ",\"limit\":" + JsonNumber(a.limit) +
           ",\"id\":" + std::to_string(a.id) + "}";
}

}  // namespace tq
