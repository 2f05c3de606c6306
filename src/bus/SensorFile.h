#pragma once
// The sensor file (sensors.conf in the configuration folder): what the technician knows of each
// physical sensor, keyed by its 64-bit serial number, so that a label, a calibration and limits
// follow the sensor to another position or another module. Plain text, one sensor a line:
//
//   # serial           settings (each optional, in any order)
//   28FF1A2B3C4D5E6F   label="Inlet water" offset=-0.12 range=-10..60 low=5 high=45
//   28 FF 1A 2B 3C 4D 5E 70   label=Outlet cal=0:0.1,100:99.6 high=80 hysteresis=1 delay=10
//
// - serial: 16 hexadecimal digits, first byte first, or the eight bytes as the window shows them
//   (two digits each, single spaces between);
// - label="TEXT" or label=WORD: the name shown for the sensor (UTF-8, no control characters);
// - offset=D: the calibrated value is the raw one plus D (degrees C);
// - cal=R1:T1,R2:T2: two-point calibration, raw R1 reads as T1 and raw R2 as T2 (straight line);
//   not together with offset;
// - range=LO..HI: the values the sensor can give; outside it a value is out of range (not
//   alarmed: a broken or misplaced sensor);
// - low=D, high=D: alarm limits on the calibrated value; hysteresis=D (default 0): an alarm
//   clears only once the value is back by that much; delay=S (default 0): seconds the value must
//   stay beyond a limit before the alarm is raised.
//
// '#' begins a comment (outside a quoted label); blank lines are skipped. A line that cannot be
// read is skipped and named with its reason; a serial number given twice keeps its first line.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

struct TwoPoint {
    double raw1 = 0, true1 = 0, raw2 = 0, true2 = 0;
};

struct SensorSetup {
    std::string label;
    double offset = 0;
    std::optional<TwoPoint> cal;
    std::optional<double> rangeLow, rangeHigh;
    std::optional<double> low, high;
    double hysteresis = 0;
    double delaySeconds = 0;

    // The calibrated value of a raw one (degrees C).
    double calibrated(double raw) const;
};

struct SensorFile {
    std::map<std::uint64_t, SensorSetup> sensors;
    std::vector<std::string> problems;  // "line 4: ...": the lines skipped

    const SensorSetup* find(std::uint64_t serial) const;
};

SensorFile ParseSensorFile(std::string_view text);

// The serial number as 16 hexadecimal digits, or as eight two-digit bytes with single spaces;
// nullopt otherwise.
std::optional<std::uint64_t> ParseSerial(std::string_view text);
// 16 upper-case hexadecimal digits, first byte first.
std::string SerialKey(std::uint64_t serial);

}  // namespace tq
