/*
 * Polls several modules on one line, from the options to the exit code. The module list and the
 * sensor file are read first, so that a wrong file ends the command before the port is used; then
 * a Watch is built and, when the sensor file has entries, each position is bound to its serial
 * number through the form. After s.finish() the line belongs to a LineScheduler, whose callbacks
 * feed the watch and then print or record. The list of modules, the watch and the scheduler share
 * one numbering: index k means the same module in all three.
 */
#include "cli/BusPoll.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>

#include "app/Results.h"
#include "app/Traffic.h"
#include "bus/BusJson.h"
#include "bus/LineScheduler.h"
#include "bus/Watch.h"
#include "cli/Commands.h"
#include "install/ConfigDir.h"
#include "link/AtomicFile.h"
#include "link/JournalLine.h"
#include "link/ModuleCommands.h"
#include "link/Numeric.h"
#include "link/Utf8Path.h"

namespace tq::cli {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// 1,048,576 bytes, the limit for the bus file and the sensor file alike.
constexpr std::size_t kMaxFileBytes = 1 << 20;

std::string Degrees(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// "offset -0.12", "two-point 0:0.1,100:99.6", or "none".
std::string CalibrationText(const SensorSetup& s) {
    // The two-point calibration wins: an offset set beside it is not shown. An offset of exactly 0
    // counts as no calibration.
    if (s.cal) {
        return "two-point " + JsonNumber(s.cal->raw1) + ":" + JsonNumber(s.cal->true1) + "," +
               JsonNumber(s.cal->raw2) + ":" + JsonNumber(s.cal->true2);
    }
    return s.offset != 0 ? "offset " + JsonNumber(s.offset) : "none";
}

Stamp Now() {
    return {Clock::now(), std::chrono::system_clock::now()};
}

}  // namespace

// The modules of --bus FILE: "ADDR" or "ADDR:N" a line, or the lines of the scan's output
// ("38400 7 query sensors=24 t1=23.21"); '#' begins a comment.
std::optional<std::vector<BusModule>> ReadBusFile(const std::string& path, int count,
                                                  std::string& error) {
    // count is the number of sensors for a line that gives none of its own. The first bad line
    // ends the reading, so the caller gets the whole list or nothing.
    std::string text;
    if (!ReadFileLimited(path, kMaxFileBytes, text, &error)) return std::nullopt;
    std::vector<BusModule> modules;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // A number from lo to hi. Text of more than three characters is refused before it is
    // converted, and the upper bound is left to DigitsValue.
    const auto whole = [](const std::string& t, int lo, int hi) -> std::optional<int> {
        const auto v = t.size() > 3 ? std::nullopt : DigitsValue(t, static_cast<std::uint64_t>(hi));
        if (!v || static_cast<int>(*v) < lo) return std::nullopt;
        return static_cast<int>(*v);
    };
    while (std::getline(lines, line)) {
        ++number;
        // Cutting at the '#' lets a comment follow a module on its line. A line left without words
        // is skipped but has been counted, so the number in a message is the line's place in the
        // file.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        BusModule m{0, count};
        std::optional<int> address;
        // A line of scan is known by its third word, and the address is its second: "38400 7 query
        // sensors=24 t1=23.21" gives address 7 with 24 sensors. The rate in front is not looked
        // at. A sensors= outside 1 to 24 leaves the default count.
        if (w.size() >= 3 && (w[2] == "query" || w[2] == "broadcast")) {
            address = whole(w[1], 1, 247);
            for (const std::string& word : w) {
                if (word.rfind("sensors=", 0) == 0) {
                    if (const auto n = whole(word.substr(8), 1, 24)) m.count = *n;
                }
            }
        } else if (w.size() == 1) {
            // Without a colon, find gives npos and substr takes the whole word. "7:12" is address
            // 7 with 12 sensors; in "7:30" the count fails, and the address is reset so that the
            // line is refused as a whole.
            const auto colon = w[0].find(':');
            address = whole(w[0].substr(0, colon), 1, 247);
            if (colon != std::string::npos) {
                const auto n = whole(w[0].substr(colon + 1), 1, 24);
                if (!n) address.reset();
                m.count = n.value_or(count);
            }
        }
        // Lines of neither form, such as two words, also arrive here without an address.
        if (!address) {
            error = path + " line " + std::to_string(number) +
                    ": expected ADDR or ADDR:N (address 1 to 247, N 1 to 24) or a line of scan";
            return std::nullopt;
        }
        m.address = *address;
        // Only the address is compared, so "7" and "7:12" clash too. Replies and alarms are
        // reported by address, and two entries of one address could not be told apart.
        if (std::any_of(modules.begin(), modules.end(),
                        [&](const BusModule& b) { return b.address == m.address; })) {
            error = path + " line " + std::to_string(number) + ": address " +
                    std::to_string(m.address) + " is listed twice";
            return std::nullopt;
        }
        modules.push_back(m);
    }
    // A file of comments alone is refused here, so a returned list has at least one module.
    if (modules.empty()) {
        error = path + ": lists no module";
        return std::nullopt;
    }
    return modules;
}

// The sensor file: --sensors FILE, else sensors.conf of the configuration folder when there.
std::optional<SensorFile> LoadSensors(const std::optional<std::string>& given,
                                      const std::string& configDir, std::string& error) {
    std::string path;
    if (given) {
        path = *given;
    } else {
        // Only the default path may be absent: a file named by --sensors that cannot be read is an
        // error. With ec, exists reports a failure as false instead of throwing.
        path = Utf8OfPath(PathOfUtf8(configDir) / "sensors.conf");
        std::error_code ec;
        if (!std::filesystem::exists(PathOfUtf8(path), ec)) return SensorFile{};
    }
    std::string text;
    if (!ReadFileLimited(path, kMaxFileBytes, text, &error)) return std::nullopt;
    SensorFile file = ParseSensorFile(text);
    // Bad lines are named but do not stop the poll; the entries that could be read are used.
    for (const std::string& p : file.problems) Session::Error(path + " " + p + " (skipped)");
    return file;
}

// Binds each position to the serial number it holds, through the window's reading of one
// serial number, so that the sensor file's labels, calibrations and limits follow their sensor.
void BindSerials(Session& s, const std::vector<BusModule>& modules, Watch& watch) {
    FrmMain& f = s.frm();
    for (std::size_t k = 0; k < modules.size(); ++k) {
        std::vector<int> unread;
        // A stop leaves the remaining positions unasked, and they are not counted among the unread
        // ones.
        for (int p = 1; p <= modules[k].count && !StopRequested(); ++p) {
            f.txtStationID.Text = std::to_string(modules[k].address);
            f.txtSensorid2.Text = std::to_string(p);
            f.txtDataLength.Text = std::to_string(modules[k].count);  // the last position
            const Exchange ex = s.exchange([&f] { f.cmdReadSensorID_Click(); }, ReadSnReply);
            const auto* read = std::get_if<SerialNumberRead>(&f.lastDecoded);
            // All three must hold: the exchange succeeded, the form decoded a serial number and
            // not another kind of reply, and it has the 8 bytes that fill the 64-bit value below.
            if (ex.outcome != Exchange::Outcome::Ok || !read || read->serial.size() != 8) {
                unread.push_back(p);
                continue;
            }
            std::uint64_t serial = 0;
            // The first byte ends up highest: 00 00 00 00 00 00 01 02 becomes 0x0102, or 258.
            for (std::uint8_t b : read->serial) serial = serial << 8 | b;
            watch.bind(k, p, serial);
        }
        if (!unread.empty()) {
            std::string list;
            for (int p : unread) list += (list.empty() ? "" : ",") + std::to_string(p);
            Session::Error("module " + std::to_string(modules[k].address) +
                           ": the serial numbers of positions " + list +
                           " were not read; they keep their numbers");
        }
    }
}

BusRunResult RunBus(Session& s, const std::vector<BusModule>& modules, Watch& watch,
                    const BusRunOptions& options, const BusEvents& events) {
    // The scheduler works on the inner port, so the journal is fed by hand in onTraffic below.
    PumpedCommPort& line = s.port().inner();
    BusOptions bo;
    bo.baud = s.frm().CommRate;
    bo.interval = options.interval;
    bo.margin = options.margin;
    bo.gap = options.gap;
    LineScheduler scheduler(line, modules, bo);
    scheduler.onTraffic = [&s](bool sent, const Bytes& bytes) {
        // Asked for at each frame, since there may be no journal.
        TrafficObserver* journal = s.port().journal();
        if (!journal) return;
        if (sent) {
            journal->frameSent(bytes, kCmdRegisterQuery, true);
        } else {
            journal->bytesReceived(bytes, kCmdRegisterQuery);
        }
    };
    // The watch is told before the caller, in onReply too: the caller's reply handler prints from
    // watch.readings and would otherwise show the values of the reply before. Both get the same
    // stamp.
    scheduler.onState = [&](std::size_t k, BusState state) {
        const Stamp now = Now();
        if (state == BusState::Lost) watch.lost(k, now);
        if (state == BusState::Online) watch.back(k, now);
        if (events.state) events.state(k, state, now);
    };
    scheduler.onReply = [&](const BusReply& r) {
        const Stamp now = Now();
        // A refusal by the module carries no values, so the watch is not fed and the earlier
        // readings go on ageing.
        if (!r.exception) watch.reply(r.module, r.values, now);
        if (events.reply) events.reply(r, now);
    };

    scheduler.start();
    auto nextWatchTick = Clock::now();
    while (!scheduler.finished()) {
        // stop() only asks for the end. The loop runs on until the scheduler has finished or has
        // nothing more to wait for, and may call stop() again meanwhile.
        const bool done = !options.forever && scheduler.rounds() >= options.rounds;
        if (done || (events.stop && events.stop())) scheduler.stop();
        const auto wake = scheduler.wakeAt();
        if (!wake) break;
        PumpTowards(line, *wake);  // a tenth of a second at most, for a stop or the idle work
        scheduler.tick();
        // The loop can turn much faster than this, so the watch's tick and the idle work are held
        // to once in 100 ms. The next time is counted from the end of the work, so a slow pass is
        // not followed by a burst.
        if (Clock::now() >= nextWatchTick) {
            watch.tick(Now());
            if (events.idle) events.idle();
            nextWatchTick = Clock::now() + milliseconds(100);
        }
    }
    s.port().finishJournal();
    BusRunResult result;
    result.end = scheduler.end();
    result.problem = scheduler.problem();
    result.rounds = scheduler.rounds();
    // In the order of modules: PollBus pairs counters[k] with modules[k].
    for (std::size_t k = 0; k < modules.size(); ++k)
        result.counters.push_back(scheduler.counters(k));
    return result;
}

// The mean is a whole-number division, 10000 over 3 replies giving 3333; without replies it prints
// "-", which also avoids dividing by zero.
std::string BusStatsLine(const std::string& port, int address, const BusCounters& c) {
    return port + " " + std::to_string(address) + " polls=" + std::to_string(c.requests) +
           " replies=" + std::to_string(c.replies) + " errors=" + std::to_string(c.damaged) +
           " timeouts=" + std::to_string(c.timeouts) +
           " mismatched=" + std::to_string(c.mismatched) +
           " exceptions=" + std::to_string(c.exceptions) +
           " rtt_us mean=" + (c.replies ? std::to_string(c.rttTotal.count() / c.replies) : "-") +
           " state=" +
           (c.state == BusState::Online ? "online"
            : c.state == BusState::Lost ? "lost"
                                        : "unknown");
}

// A single -a also fills addresses, with one entry, hence the test for more than one.
bool WantsBus(const Invocation& inv) {
    return inv.addresses.size() > 1 || inv.poll.bus || inv.poll.sensors || inv.poll.alarms ||
           inv.poll.json;
}

int PollBus(Session& s) {
    const Invocation& inv = s.inv();
    const PollOptions& o = inv.poll;
    // The watch takes the first register of a reply as sensor 1, so another start would put values
    // under the wrong positions.
    if (o.function != 3 || o.start != 0) {
        Session::Error(
            "poll of a bus asks function 3 from register 0: --function and --start "
            "do not go with --bus, several addresses, --sensors, --alarms or --json");
        return kExitUsage;
    }
    // The command line lets any whole number through for --count: 0 becomes 1 and 30 becomes 24.
    const int count = std::clamp(o.count, 1, 24);
    std::vector<BusModule> modules;
    if (o.bus) {
        std::string error;
        auto read = ReadBusFile(*o.bus, count, error);
        if (!read) {
            Session::Error("--bus " + error);
            return kExitUsage;
        }
        modules = std::move(*read);
    } else {
        for (int a : inv.addresses.empty() ? std::vector<int>{inv.address} : inv.addresses)
            modules.push_back({a, count});
    }
    std::string error;
    auto sensors = LoadSensors(inv.poll.sensors, ConfigDir(inv.configDir.value_or("")), error);
    if (!sensors) {
        Session::Error("--sensors " + error);
        return kExitUsage;
    }
    // Taken now, because the sensor file is moved into the watch below.
    const bool labelled = !sensors->sensors.empty();

    CatchPollStopSignals();
    s.port().stopJournalWaitingWhen([] { return StopRequested(); });
    // Three missed rounds, but at least 2 s: an interval of 1000 ms gives 3 s, while 500 ms would
    // give 1.5 s and is raised to 2 s.
    const auto staleAfter =
        std::max<Clock::duration>(3 * milliseconds(o.intervalMs), std::chrono::seconds(2));
    Watch watch({staleAfter, 1000}, std::move(*sensors));
    // Added in the order of the list, which gives each module its shared index.
    for (const BusModule& m : modules) watch.addModule(m.address, m.count);
    // Binding costs an exchange for every position, and without entries in the sensor file there
    // is nothing to bind to.
    if (labelled) BindSerials(s, modules, watch);
    s.finish();  // the line quiet before the scheduler takes it
    TemperatureRecording csv;
    const std::string port = s.portName();
    // The labels file beside each file of the recording: the sensors with a line in the
    // sensor file, where they are now.
    csv.labels = [&] {
        std::string rows;
        for (std::size_t k = 0; k < watch.moduleCount(); ++k) {
            const auto& readings = watch.readings(k);
            for (std::size_t i = 0; i < readings.size(); ++i) {
                const SensorReading& v = readings[i];
                if (!v.setup || !v.serial) continue;
                rows += CsvField(port) + "," + std::to_string(watch.address(k)) + "," +
                        std::to_string(i + 1) + "," + SerialKey(*v.serial) + "," +
                        CsvField(v.setup->label) + "," + CalibrationText(*v.setup) + "\n";
            }
        }
        return rows;
    };
    // A value is an exit code: the poll ends before the first query.
    if (auto code = StartCsv(csv, o)) return *code;
    bool csvFailed = false;
    long poll = 0;  // the replies recorded, numbered as the rows' poll

    // --json wins over --alarms; with neither, alarms are kept by the watch but not printed.
    // Position 0 is the module itself, so a lost module gives no position or label: "ALARM raised
    // communication lost COM4 7", then the time.
    watch.onAlarm = [&](const AlarmEvent& e) {
        const Alarm& a = e.alarm;
        if (o.json) {
            PrintLine(AlarmJson(port, e));
        } else if (o.alarms) {
            std::string line = "ALARM " + std::string(AlarmChangeName(e.change)) + " " +
                               AlarmKindName(a.kind) + " " + port + " " + std::to_string(a.address);
            if (a.position > 0) line += " " + std::to_string(a.position) + " " + JsonText(e.label);
            if (a.value) line += " value=" + Degrees(*a.value);
            if (a.limit) line += " limit=" + Degrees(*a.limit);
            PrintLine(line + " at=" + UtcText(e.at));
        }
    };

    BusEvents events;
    // Also ends a poll, even with --forever, once nobody reads its output.
    events.stop = [] { return StopRequested() || StdoutClosed(); };
    events.state = [&](std::size_t k, BusState state, const Stamp& now) {
        if (state == BusState::Lost) {
            Session::Error(port + " " + std::to_string(modules[k].address) +
                           ": no answer; asked less often until it answers again");
        }
        if (o.json && state != BusState::Unknown) {
            PrintLine(ModuleJson(port, modules[k].address, state == BusState::Online, now.wall));
        }
    };
    events.reply = [&](const BusReply& r, const Stamp& now) {
        // A refusal goes to stderr only: no row in the recording and no line of values.
        if (r.exception) {
            Session::Error(port + " " + std::to_string(r.address) +
                           ": the module refused the query with " + ExceptionText(*r.exception));
            return;
        }
        const auto& readings = watch.readings(r.module);
        if (csv.running()) {
            // The recording is built from the reply's registers, not from the watch, so
            // calibration does not enter it. 2321 hundredths are written as 23.21; a register
            // without a temperature is written as "0" beside its raw value.
            RegisterValues values;
            for (std::size_t i = 0; i < r.values.size(); ++i) {
                const auto hundredths = RegisterHundredths(r.values[i]);
                values.values.push_back({static_cast<std::int64_t>(i), r.values[i],
                                         hundredths ? Degrees(*hundredths / 100.0) : "0"});
            }
            const auto w = csv.record(NowUtcMs(), static_cast<std::uint64_t>(++poll),
                                      RowModule{port, r.address}, values);
            // A write that fails after a stop request is neither reported nor held against the
            // exit code.
            if (!w.ok() && !StopRequested()) {
                Session::Error("cannot write --csv " + w.path + ": " + DescribeFileFailure(w.file) +
                               "; the recording stops, polling goes on");
                csvFailed = true;
            }
        }
        if (o.json) {
            PrintLine(ReplyJson(port, watch, r.module, r.rtt, now.wall));
            return;
        }
        // The text line shows raw values, not calibrated ones: "3[Inlet]:46.20", or "3:ERR" for a
        // position without a label or a value.
        std::string text = port + " " + std::to_string(r.address);
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const SensorReading& v = readings[i];
            text += " " + std::to_string(i + 1);
            if (v.setup && !v.setup->label.empty()) text += "[" + v.setup->label + "]";
            text += ":" + (v.raw ? Degrees(*v.raw) : std::string("ERR"));
        }
        PrintLine(text);
    };
    BusRunOptions run;
    run.interval = milliseconds(o.intervalMs);
    run.rounds = o.repeat;
    run.forever = o.forever;
    run.margin = milliseconds(inv.timeoutMs);
    if (inv.gapMicros) run.gap = std::chrono::microseconds(*inv.gapMicros);
    const BusRunResult result = RunBus(s, modules, watch, run, events);
    csv.stop();
    if (result.end == BusEnd::PortLost) {
        Session::Error("poll: " + result.problem);
        return kExitPort;
    }
    bool unanswered = false;
    for (std::size_t k = 0; k < modules.size(); ++k) {
        const BusCounters& c = result.counters[k];
        // The state at the end counts: a module that was lost and came back is answered, one that
        // never answered is not.
        unanswered = unanswered || c.state != BusState::Online;
        if (o.stats) PrintLine(BusStatsLine(port, modules[k].address, c));
    }
    // The first that applies gives the exit code. A counted poll cut short by a signal gives 128
    // plus its number, 130 for SIGINT; stopping --forever is its normal end. With --alarms an
    // active alarm comes before a silent module or a failed recording.
    if (StopRequested() && !o.forever && result.rounds < o.repeat) return 128 + StopSignal();
    if (o.alarms && watch.activeCount() > 0) return kExitAlarm;
    return unanswered || csvFailed ? kExitModule : kExitOk;
}

}  // namespace tq::cli
