#pragma once
// Temperature recording: one CSV row per decoded register reply, for the window's "记录温度…"
// and the command-line tool's poll --csv.
//
//   utc,local,poll,port,address,sensor1,sensor2,...,sensor24
//   2026-12-31T10:03:58.123Z,2026-12-31T18:03:58.123+08:00,1,COM4,2,25.00,-1.00,ERR,,,...
//
// utc is the time in UTC with milliseconds, local the same moment in local time with its
// offset, poll the number of the register query the reply answers (1 for the first one of the
// recording), port and address the module the reply came from (the port as the operator named
// it), then one column per sensor with the raw value as its box shows it (no calibration),
// empty for a sensor the reply did not refresh, ERR for the error mark 0xFFFF.
//
// Where the sensors have labels (the sensor file, positions bound by serial number), each file
// of the recording gets a file of its own beside it, NAME-DATE.labels.csv, rewritten whenever
// the labels change:
//
//   port,address,sensor,serial,label,calibration
//   COM4,2,3,286A717A7D5146D6,Inlet water,offset -0.12
//
// Each row goes to the system in one write: a program killed at any moment leaves every row
// written before whole and at most the row being written missing. The recording goes to files
// named after the name chosen and the local date of their rows (temps.csv gives
// temps-2026-12-31.csv, then temps-2027-01-01.csv), a new one each day, and a further part
// (temps-2026-12-31_2.csv) whenever a file would grow beyond a size the operator sets. A file
// of the same name that is already there is continued when it has the same header, else the
// next part is taken. While a recording runs, it holds the lock file NAME.lock beside the name
// chosen: a second recording under that name is refused. A character device or a pipe chosen
// as the name (/dev/ttyUSB1, a FIFO, a link to one) is written directly: one header, every
// row, no day or part in the name, no lock file, nothing made beside it. A failing write (a
// full disk, a device or pipe that takes nothing for waitMs) stops the recording; the file
// keeps its whole rows.
#include <cstdint>
#include <functional>
#include <string>

#include "app/Results.h"
#include "link/AppendFile.h"

namespace tq {

// The module a row comes from.
struct RowModule {
    std::string port;  // "COM4", a device path, tcp://HOST:PORT
    int address = 0;
};

// The header row, with its newline.
std::string TemperatureCsvHeader();
// One row, with its newline. utcMs: milliseconds since 1970 (UTC); the local time is the
// system's time zone at that moment.
void AppendTemperatureRow(std::string& out, std::int64_t utcMs, std::uint64_t poll,
                          const RowModule& module, const RegisterValues& values);
// A field of a CSV row: quoted (its quotes doubled) when it holds a comma, a quote or a line
// break.
std::string CsvField(const std::string& text);
// The labels file beside a file of the recording: temps-2026-12-31.csv gives
// temps-2026-12-31.labels.csv.
std::string LabelsFileName(const std::string& path);
// "2026-12-31T18:03:58.123+08:00".
std::string LocalMillisText(std::int64_t utcMs);
// The file of a recording: base with "-DATE" (and "_PART" from part 2 on) before its
// extension (.csv when it has none).
std::string RecordingFileName(const std::string& base, const std::string& date, int part);

class TemperatureRecording {
  public:
    enum class Status {
        Ok,
        Busy,         // another recording holds the name
        OpenFailed,   // the file (or the lock file) cannot be made or opened
        WriteFailed,  // a row (or a header) could not be written: the recording has stopped
    };
    struct Result {
        Status status = Status::Ok;
        FileResult file;   // the system's reason
        std::string path;  // the file it is about
        bool ok() const { return status == Status::Ok; }
    };

    // How long a row waits for a device or pipe that takes nothing, and what ends the wait
    // early (AppendFile): set before start.
    int waitMs = kAppendWaitMs;
    std::function<bool()> stopWaiting;

    TemperatureRecording() = default;
    ~TemperatureRecording() { stop(); }
    TemperatureRecording(const TemperatureRecording&) = delete;
    TemperatureRecording& operator=(const TemperatureRecording&) = delete;

    // Takes the name's lock and opens the file for the local date of nowUtcMs. rollBytes: a
    // further part once a file would grow beyond it; 0 for one file a day.
    Result start(const std::string& base, std::uint64_t rollBytes, std::int64_t nowUtcMs);
    // Writes the row of a decoded reply (opening the next file first when the day changed or
    // the file is full). On failure the recording stops.
    Result record(std::int64_t utcMs, std::uint64_t poll, const RowModule& module,
                  const RegisterValues& values);
    // The sensors' labels, as the rows of the labels file after its header (empty: none, no
    // labels file): set before start; call labelsChanged() when they change.
    std::function<std::string()> labels;
    Result labelsChanged();
    // Ends the recording: the file is flushed to disk and closed, the lock given back.
    void stop();

    bool running() const { return file_.isOpen(); }
    const std::string& base() const { return base_; }
    const std::string& path() const { return path_; }
    // Rows written by this recording, over all its files.
    std::uint64_t rows() const { return rows_; }

  private:
    Result open(const std::string& date, int part);
    Result writeLabels();
    Result fail(Status status, FileResult file, const std::string& path);

    FileLock lock_;
    AppendFile file_;
    std::string base_;
    std::string path_;
    std::string date_;
    int part_ = 1;
    std::uint64_t rollBytes_ = 0;
    std::uint64_t rows_ = 0;
    bool stream_ = false;  // a device or pipe, written directly
    std::string row_;
};

}  // namespace tq
