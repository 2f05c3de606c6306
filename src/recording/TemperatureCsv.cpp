/*
 * Turns decoded register replies into CSV rows and appends them to dated files, or straight to a
 * device or pipe. A start takes the lock when files are used, then open finds the first usable
 * part and sees to its header and labels. Each record call formats its row first, goes through
 * open again when the date or the size calls for a new file, and then appends. The open state of
 * file_ is the running state, so record and labelsChanged do nothing before a start or after a
 * stop. Failures end in fail, which stops the recording, so a new start is needed to go on.
 */
#include "recording/TemperatureCsv.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/FrmMain.h"
#include "link/AtomicFile.h"
#include "link/JournalLine.h"
#include "link/Utf8Path.h"

namespace tq {

namespace {

// Bounds the search in open for a usable part, so that it ends with OpenFailed instead of running
// on.
constexpr int kMaxParts = 100000;

std::tm LocalTm(std::int64_t utcMs, int* ms) {
    // Rounds down before 1970 too, which keeps the milliseconds in 0..999: -1 gives second -1 and
    // 999 ms, where plain division would give second 0 and -1 ms.
    const std::int64_t secs = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    if (ms) *ms = static_cast<int>(utcMs - secs * 1000);
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

std::string LocalDate(std::int64_t utcMs) {
    const std::tm tm = LocalTm(utcMs, nullptr);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

// The first bytes of a plain file, up to n.
std::string FileStart(const std::string& path, std::size_t n) {
    FileReader reader;
    if (!reader.open(path)) return {};
    std::string out(n, '\0');
    std::size_t have = 0;
    while (have < n) {
        std::size_t got = 0;
        // A read may return fewer bytes than asked for, so it repeats until n are there; a short
        // or unreadable file gives a shorter string, which then does not match the header.
        if (!reader.read(out.data() + have, n - have, got) || got == 0) break;
        have += got;
    }
    out.resize(have);
    return out;
}

}  // namespace

std::string TemperatureCsvHeader() {
    std::string h = "utc,local,poll,port,address";
    for (int s = 1; s <= kSensorCount; ++s) h += ",sensor" + std::to_string(s);
    h += '\n';
    return h;
}

std::string LocalMillisText(std::int64_t utcMs) {
    int ms = 0;
    const std::tm tm = LocalTm(utcMs, &ms);
#ifdef _WIN32
    // Windows' struct tm has no tm_gmtoff: the local time read as UTC, less the time itself.
    using namespace std::chrono;
    const auto day = sys_days(year(tm.tm_year + 1900) / (tm.tm_mon + 1) / tm.tm_mday);
    const std::int64_t local = day.time_since_epoch().count() * 86400LL + tm.tm_hour * 3600LL +
                               tm.tm_min * 60LL + tm.tm_sec;
    // Taking ms off first leaves a whole number of seconds, so the division is exact for times
    // before 1970 as well.
    const long offset = static_cast<long>((local - (utcMs - ms) / 1000) / 60);
#else
    const long offset = tm.tm_gmtoff / 60;
#endif
    // The sign is printed apart from the digits, because / and % would both carry it: -210 minutes
    // has to read -03:30.
    const long magnitude = offset < 0 ? -offset : offset;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  ms, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return buf;
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string LabelsFileName(const std::string& path) {
    const std::filesystem::path p = PathOfUtf8(path);
    const std::string ext = Utf8OfPath(p.extension());
    return path.substr(0, path.size() - ext.size()) + ".labels.csv";
}

void AppendTemperatureRow(std::string& out, std::int64_t utcMs, std::uint64_t poll,
                          const RowModule& module, const RegisterValues& values) {
    // Indexed by box, so the columns keep their order whatever the order of the reply; a box that
    // occurs twice shows its last value, and one left null becomes an empty field.
    std::array<const RegisterValue*, kSensorCount> shown{};
    for (const RegisterValue& v : values.values) {
        if (v.box >= 0 && v.box < kSensorCount) shown[static_cast<std::size_t>(v.box)] = &v;
    }
    out += UtcMillisText(utcMs);
    out += ',';
    out += LocalMillisText(utcMs);
    out += ',';
    out += std::to_string(poll);
    out += ',';
    out += CsvField(module.port);
    out += ',';
    out += std::to_string(module.address);
    for (const RegisterValue* v : shown) {
        out += ',';
        if (v) out += v->error() ? std::string("ERR") : v->text;
    }
    out += '\n';
}

std::string RecordingFileName(const std::string& base, const std::string& date, int part) {
    const std::filesystem::path p(base);
    std::string ext = p.extension().string();
    std::string stem = base.substr(0, base.size() - ext.size());
    // The default comes after the stem is cut: set earlier, its four characters would be taken off
    // a name that has no extension.
    if (ext.empty()) ext = ".csv";
    std::string name = stem + "-" + date;
    if (part > 1) name += "_" + std::to_string(part);
    return name + ext;
}

TemperatureRecording::Result TemperatureRecording::fail(Status status, FileResult file,
                                                        const std::string& path) {
    stop();
    Result r;
    r.status = status;
    r.file = file;
    r.path = path;
    return r;
}

TemperatureRecording::Result TemperatureRecording::start(const std::string& base,
                                                         std::uint64_t rollBytes,
                                                         std::int64_t nowUtcMs) {
    stop();
    base_ = base;
    rollBytes_ = rollBytes;
    rows_ = 0;
    // Decided before the lock, since a device or pipe gets no lock file beside it.
    stream_ = NamesDeviceOrPipe(base);
    if (stream_) return open(LocalDate(nowUtcMs), 1);
    const std::string lockPath = base + ".lock";
    FileResult why;
    switch (lock_.acquire(lockPath, &why)) {
        case FileLock::Outcome::Held:
            break;
        case FileLock::Outcome::Busy:
            return fail(Status::Busy, {}, base);
        case FileLock::Outcome::Failed:
            return fail(Status::OpenFailed, why, lockPath);
    }
    return open(LocalDate(nowUtcMs), 1);
}

TemperatureRecording::Result TemperatureRecording::open(const std::string& date, int part) {
    const std::string header = TemperatureCsvHeader();
    // Handed over at each open, so a roll to the next file keeps the same waiting rules.
    file_.waitMs = waitMs;
    file_.stopWaiting = stopWaiting;
    if (stream_) {
        if (const FileResult r = file_.open(base_); !r) return fail(Status::OpenFailed, r, base_);
        path_ = base_;
        date_ = date;
        part_ = part;
        if (const FileResult r = file_.append(header); !r) {
            return fail(Status::WriteFailed, r, base_);
        }
        return {};
    }
    // Starts at the part asked for and passes over those in use: with part 1 full and part 2 under
    // another header, part 3 is opened. A missing or empty file is taken as it is.
    for (; part <= kMaxParts; ++part) {
        const std::string name = RecordingFileName(base_, date, part);
        std::error_code ec;
        const auto size = std::filesystem::file_size(PathOfUtf8(name), ec);
        if (!ec && size > 0) {
            // Another kind of file, or one that is full: the next part.
            if (FileStart(name, header.size()) != header) continue;
            if (rollBytes_ && size >= rollBytes_) continue;
        }
        if (const FileResult r = file_.open(name); !r) return fail(Status::OpenFailed, r, name);
        path_ = name;
        date_ = date;
        part_ = part;
        // Only a new or empty file gets the header; a continued one already starts with it.
        if (file_.size() == 0) {
            if (const FileResult r = file_.append(header); !r) {
                return fail(Status::WriteFailed, r, name);
            }
        }
        return writeLabels();
    }
    return fail(Status::OpenFailed, {FileFailure::Other, 0}, RecordingFileName(base_, date, part));
}

TemperatureRecording::Result TemperatureRecording::writeLabels() {
    if (stream_ || !labels) return {};  // nothing is made beside a device or pipe
    const std::string rows = labels();
    if (rows.empty()) return {};
    const std::string name = LabelsFileName(path_);
    const FileResult r = SaveFile(name, "port,address,sensor,serial,label,calibration\n" + rows);
    if (!r) return fail(Status::WriteFailed, r, name);
    return {};
}

// Before a start there is no path_ to name the labels file after; open writes the current labels
// once there is one.
TemperatureRecording::Result TemperatureRecording::labelsChanged() {
    if (!running()) return {};
    return writeLabels();
}

TemperatureRecording::Result TemperatureRecording::record(std::int64_t utcMs, std::uint64_t poll,
                                                          const RowModule& module,
                                                          const RegisterValues& values) {
    if (!running()) return {};
    row_.clear();
    AppendTemperatureRow(row_, utcMs, poll, module, values);
    const std::string date = LocalDate(utcMs);
    const std::size_t headerSize = TemperatureCsvHeader().size();
    // With a limit of 1000 bytes, a file of 950 and a row of 80 roll over, while 920 and 80 still
    // fit. A file holding only its header is never full, otherwise a row larger than the limit
    // would open part after part.
    const bool full =
        rollBytes_ && file_.size() > headerSize && file_.size() + row_.size() > rollBytes_;
    if (!stream_ && (date != date_ || full)) {
        file_.sync();
        file_.close();
        // A new day begins again at part 1, a full file moves on to the next part. When open fails
        // it has already stopped the recording, so the result is just passed on.
        if (Result r = open(date, date != date_ ? 1 : part_ + 1); !r.ok()) return r;
    }
    if (const FileResult r = file_.append(row_); !r) return fail(Status::WriteFailed, r, path_);
    ++rows_;
    return {};
}

// May be called at any time, also when only the lock was taken and no file opened. The lock goes
// last, so that another recording can take the name only after this file is closed.
void TemperatureRecording::stop() {
    if (file_.isOpen()) {
        file_.sync();
        file_.close();
    }
    lock_.release();
}

}  // namespace tq
