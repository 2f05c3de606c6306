#pragma once
// The JSON texts of a watched line, one object each, for poll --json and the collector's MQTT
// payloads: a reply with every sensor's label, serial number, raw and calibrated value and
// state; a module's change (online, lost); an alarm event.
#include <chrono>
#include <optional>
#include <string>

#include "bus/Watch.h"

namespace tq {

// A JSON string, quoted, with quotes, backslashes and control characters escaped.
std::string JsonText(const std::string& text);
// A number as JSON ("null" for none): at most 4 significant digits past what a temperature
// in hundredths needs.
std::string JsonNumber(const std::optional<double>& v);
// "2026-12-31T10:03:58.123Z".
std::string UtcText(std::chrono::system_clock::time_point t);

// {"type":"reply","time":..,"port":..,"address":..,"rtt_us":..,"sensors":[{"n":1,"label":..,
//  "serial":..,"raw":..,"value":..,"state":..},...]}
std::string ReplyJson(const std::string& port, const Watch& watch, std::size_t module,
                      std::chrono::microseconds rtt, std::chrono::system_clock::time_point at);
// {"type":"module","time":..,"port":..,"address":..,"state":"online"|"lost"}
std::string ModuleJson(const std::string& port, int address, bool online,
                       std::chrono::system_clock::time_point at);
// {"type":"alarm","time":..,"port":..,"address":..,"position":..,"label":..,"kind":..,
//  "change":..,"value":..,"limit":..,"id":..}
std::string AlarmJson(const std::string& port, const AlarmEvent& e);

}  // namespace tq
