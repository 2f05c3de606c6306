#include "cli/Commands.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <variant>

#include "cli/BusPoll.h"
#include "cli/Reconnect.h"
#include "cli/Records.h"
#include "cli/ScanCommand.h"
#include "link/AtomicFile.h"
#include "link/HexText.h"
#include "link/JournalLine.h"
#include "link/ModuleCommands.h"
#include "link/Sha256.h"
#include "link/Utf8Path.h"
#include "programming/SnFile.h"
#include "recording/TemperatureCsv.h"

namespace tq::cli {

namespace {

using Clock = std::chrono::steady_clock;
using records::Outcome;

std::atomic<bool> gStop{false};
std::atomic<int> gStopSignal{0};  // the signal that set gStop
extern "C" void OnStopSignal(int sig) {
    gStopSignal = sig;
    gStop = true;
}

// Set once stdout cannot take more: polling stops, while a reading or writing of serial
// numbers runs to its end, so that its file is written and no module is left half programmed.
// A reader that went away (a broken pipe, as "| head" leaves it) is no error; any other
// failure (a full disk) is kept in gStdoutError and fails the command.
bool gStdoutClosed = false;
int gStdoutError = 0;

}  // namespace

void CatchStopSignals(void (*handler)(int)) {
#ifdef _WIN32
    // Ctrl+C and Ctrl+Break reach the program as SIGINT and SIGBREAK.
    std::signal(SIGINT, handler);
    std::signal(SIGBREAK, handler);
    std::signal(SIGTERM, handler);
#else
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
#endif
}

void PrintLine(const std::string& line) {
    if (gStdoutClosed) return;
    errno = 0;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    gStdoutClosed = true;
    if (errno != EPIPE) gStdoutError = errno != 0 ? errno : EIO;
}

namespace {

// The exit code of a command once its output is out: a write error on stdout fails it.
int WithOutput(int code) {
    if (gStdoutError == 0) return code;
    Session::Error(std::string("cannot write to standard output: ") + std::strerror(gStdoutError));
    return code == kExitOk ? kExitModule : code;
}

// Which option fed a field of the window: a refusal of that field names the option.
struct Hint {
    Field field;
    std::string label;  // "--count 25"
};

// Reports an exchange that did not end well and returns the exit code; nullopt when it did.
// A refusal by the window's checks is bad input (exit 2), or the port (exit 3); each of its
// messages is named after the option that fed the field it is about.
std::optional<int> Failure(const std::string& what, const Exchange& ex,
                           const std::vector<Hint>& hints = {}) {
    using O = Exchange::Outcome;
    switch (ex.outcome) {
        case O::Ok:
            return std::nullopt;
        case O::Refused: {
            int code = kExitUsage;
            for (const auto& box : ex.boxes) {
                const Field field = FieldOf(box.reason);
                if (field == Field::Port) code = kExitPort;
                std::string label = what;
                for (const auto& h : hints) {
                    if (h.field == field) {
                        label = h.label;
                        break;
                    }
                }
                Session::Error(label + ": " + box.text);
            }
            if (ex.boxes.empty()) Session::Error(what + ": " + ex.problem);
            return code;
        }
        case O::PortGone:
            Session::Error(what + ": " + ex.problem);
            return kExitPort;
        case O::RecordFailed:
            Session::Error("record store unavailable: " + ex.problem + "; nothing was sent");
            return kExitRecords;
        default:
            Session::Error(what + ": " + ex.problem);
            return kExitModule;
    }
}

// "12/24" on stderr while it is a terminal.
class Progress {
  public:
    Progress(const char* name, int total) : name_(name), total_(total), tty_(::isatty(2) == 1) {}
    ~Progress() { clear(); }
    void show(int done) {
        if (!tty_) return;
        std::fprintf(stderr, "\r\033[K%s %d/%d", name_, done, total_);
        std::fflush(stderr);
        shown_ = true;
    }
    void clear() {
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }

  private:
    const char* name_;
    int total_;
    bool tty_;
    bool shown_ = false;
};

std::string Opt(const char* name, long value) {
    return std::string(name) + " " + std::to_string(value);
}

// Positions from to `to` with the verb that follows them: "positions 1 to 3 are", "position 1
// is", "no position is".
std::string Span(int from, int to, const char* one = "is", const char* many = "are") {
    if (to < from) return std::string("no position ") + one;
    if (to == from) return "position " + std::to_string(from) + " " + one;
    return "positions " + std::to_string(from) + " to " + std::to_string(to) + " " + many;
}

// Where a command that stopped for its record stopped.
std::string StoppedAt(const char* command, int k) {
    return std::string(command) + " stopped at position " + std::to_string(k);
}

// ---- poll --------------------------------------------------------------------------------

std::string Shown(std::optional<std::int64_t> v) {
    return v ? std::to_string(*v) : std::string("-");
}

std::string StatsLine(const Session& s) {
    const RttStats& rtt = s.rtt;
    return "polls=" + std::to_string(s.framesSent) + " replies=" + std::to_string(s.replies) +
           " errors=" + std::to_string(s.damaged) + " timeouts=" + std::to_string(s.timeouts) +
           " mismatched=" + std::to_string(s.mismatched) +
           " exceptions=" + std::to_string(s.exceptions) + " rtt_us min=" + Shown(rtt.min()) +
           " p50=" + Shown(rtt.percentile(0.50)) + " p99=" + Shown(rtt.percentile(0.99)) +
           " max=" + Shown(rtt.max()) +
           (s.inv().poll.reconnect ? " outages=" + std::to_string(s.outages) +
                                         " outage_ms=" + std::to_string(s.outageMicros / 1000)
                                   : std::string());
}

// The query boxes from the options, and the options that fed them, for the window's refusals.
std::vector<Hint> FillQueryBoxes(Session& s) {
    FrmMain& f = s.frm();
    const PollOptions& o = s.inv().poll;
    f.txtFunID.Text = std::to_string(o.function);
    f.txtStartID.Text = std::to_string(o.start);
    f.txtDataLength.Text = std::to_string(o.count);
    return {
        {Field::Station, Opt("--address", s.inv().address)},
        {Field::Function, Opt("--function", o.function)},
        {Field::Count, Opt("--count", o.count)},
        {Field::Start, Opt("--start", o.start)},
    };
}

}  // namespace

std::optional<int> StartCsv(TemperatureRecording& csv, const PollOptions& o) {
    if (!o.csv) return std::nullopt;
    // A row that waits for a device or pipe gives up at a stop signal.
    csv.stopWaiting = [] { return gStop.load(); };
    const auto r = csv.start(*o.csv, o.rollBytes, NowUtcMs());
    if (r.status == TemperatureRecording::Status::Busy) {
        Session::Error("cannot record to --csv " + *o.csv + ": another recording is writing it (" +
                       *o.csv + ".lock is held)");
        return kExitUsage;
    }
    if (!r.ok()) {
        const bool written = r.status == TemperatureRecording::Status::WriteFailed;
        Session::Error(std::string(written ? "cannot write" : "cannot open") + " --csv " + r.path +
                       ": " + DescribeFileFailure(r.file));
        return kExitUsage;
    }
    return std::nullopt;
}

namespace {}  // namespace

bool StopRequested() {
    return gStop.load();
}

int StopSignal() {
    return gStopSignal.load();
}

bool StdoutClosed() {
    return gStdoutClosed;
}

void CatchPollStopSignals() {
    gStop = false;
    gStopSignal = 0;
    CatchStopSignals(OnStopSignal);
}

namespace {

// Sleeps until the next poll is due, or a stop signal comes.
void SleepUntil(Clock::time_point next) {
    while (!gStop && Clock::now() < next) {
        std::this_thread::sleep_until(
            std::min(next, Clock::now() + std::chrono::milliseconds(100)));
    }
}

// The live status line of a poll without end on a terminal: its figures are worked out at most
// ten times a second, so that a poll costs the same at poll 10 and at poll 10,000,000; it is
// cleared before each line and shown again after it.
class StatusLine {
  public:
    explicit StatusLine(bool live) : live_(live) {}
    void clear() const {
        if (live_) std::fprintf(stderr, "\r\033[K");
    }
    void show(const Session& s) {
        if (!live_) return;
        if (Clock::now() >= due_) {
            status_ = StatsLine(s);
            due_ = Clock::now() + std::chrono::milliseconds(100);
        }
        std::fprintf(stderr, "%s", status_.c_str());
        std::fflush(stderr);
    }

  private:
    bool live_;
    std::string status_;
    Clock::time_point due_ = Clock::now();
};

// The values that went into a box, in box order: "1:23.45 2:ERR".
std::string ValuesLine(const RegisterValues* decoded) {
    std::string line;
    for (const RegisterValue& v : decoded ? decoded->values : std::vector<RegisterValue>{}) {
        if (v.box < 0 || v.box >= kSensorCount) continue;
        const std::string value = v.error() ? "ERR" : v.text;
        if (!line.empty()) line += ' ';
        line += std::to_string(v.box + 1) + ":" + value;
    }
    return line;
}

// Prints poll number `poll`'s values and records its row; false when the row could not be
// written (the recording stops, polling goes on).
bool ShowPoll(Session& s, TemperatureRecording& csv, long poll) {
    FrmMain& f = s.frm();
    const auto* decoded = std::get_if<RegisterValues>(&f.lastDecoded);
    PrintLine(ValuesLine(decoded));
    if (!decoded || !csv.running()) return true;
    const RowModule module{s.portName(), s.inv().address};
    const auto r = csv.record(NowUtcMs(), static_cast<std::uint64_t>(poll), module, *decoded);
    if (r.ok()) return true;
    if (gStop) return true;  // given up for the stop: the program ends, this row unwritten
    Session::Error("cannot write --csv " + r.path + ": " + DescribeFileFailure(r.file) +
                   "; the recording stops, polling goes on");
    return false;
}

// --reconnect: the port is gone; waits for it to come back. False: stopped while waiting.
bool AwaitReturn(Session& s, Reconnect& reconnect) {
    Session::Error("poll: " + s.port().inner().lastError() + "; waiting for it to come back");
    if (!reconnect.awaitReturn(gStop)) return false;
    Session::Error("poll: " + s.port().inner().device() + " is back");
    return true;
}

int Poll(Session& s) {
    if (WantsBus(s.inv())) return PollBus(s);
    FrmMain& f = s.frm();
    const PollOptions& o = s.inv().poll;
    const std::vector<Hint> hints = FillQueryBoxes(s);
    // A journal that waits for a device or pipe gives up at a stop signal.
    s.port().stopJournalWaitingWhen([] { return gStop.load(); });
    TemperatureRecording csv;
    if (auto code = StartCsv(csv, o)) return *code;
    bool csvFailed = false;
    CatchPollStopSignals();
    StatusLine status(o.forever && ::isatty(2) == 1);

    std::uint64_t failures = 0;
    std::optional<Reconnect> reconnect;
    if (o.reconnect) reconnect.emplace(s);
    auto next = Clock::now();
    long i = 0;
    for (; o.forever || i < o.repeat; ++i) {
        if (i > 0) SleepUntil(next);
        if (gStop || gStdoutClosed) break;
        next = Clock::now() + std::chrono::milliseconds(o.intervalMs);
        const Exchange ex = s.exchange([&f] { f.comDoOnce_Click(); }, QueryReply);
        status.clear();
        if (reconnect && reconnect->gone(ex)) {
            if (!AwaitReturn(s, *reconnect)) break;
            --i;  // the poll that found it gone is made again
            next = Clock::now();
            continue;
        }
        if (ex.outcome == Exchange::Outcome::Refused || ex.outcome == Exchange::Outcome::PortGone)
            return *Failure("poll", ex, hints);
        if (ex.outcome != Exchange::Outcome::Ok) {
            Failure("poll " + std::to_string(i + 1), ex);
            ++failures;
        } else if (!ShowPoll(s, csv, i + 1)) {
            csvFailed = true;
        }
        status.show(s);
    }
    status.clear();
    csv.stop();
    if (o.stats) PrintLine(StatsLine(s));
    // Stopped before its last poll: not done. It ends as a program ended by the signal does.
    if (gStop && !o.forever && i < o.repeat) return 128 + gStopSignal;
    if (failures > 0) return kExitModule;
    return csvFailed ? kExitModule : kExitOk;
}

// ---- address -----------------------------------------------------------------------------

int ReadAddress(Session& s) {
    FrmMain& f = s.frm();
    const Exchange ex = s.exchange([&f] { f.cmdReadAdd_Click(); }, AddressReply);
    if (auto code = Failure("read-address", ex)) return *code;
    const auto* found = std::get_if<AddressRead>(&f.lastDecoded);
    if (!found) {
        Session::Error("read-address: the module's reply carries no address:" +
                       ReplyHexText(ex.reply));
        return kExitModule;
    }
    PrintLine(std::to_string(found->address));
    return kExitOk;
}

int SetAddress(Session& s, CommandRecord& rec) {
    FrmMain& f = s.frm();
    const Invocation& inv = s.inv();
    const int old = inv.oldAddress ? *inv.oldAddress : inv.address;
    rec.header().address = old;
    rec.header().newAddress = inv.newAddress;
    f.txtSetID[0].Text = std::to_string(old);
    f.txtSetID[1].Text = std::to_string(inv.newAddress);
    const Exchange ex = s.exchange([&f] { f.cmdChangeID_Click(); }, ChangeReply);
    if (ex.outcome == Exchange::Outcome::EchoOnly && old == inv.newAddress) {
        const std::string n = std::to_string(old);
        Session::Error("set-address: the new address equals the old one (" + n +
                       "), so the module's echo is byte for byte the request and cannot be told "
                       "from an adapter's echo; one copy came back, and nothing was confirmed. "
                       "Check with read-address, or with --address " +
                       n + " poll");
        return kExitModule;
    }
    if (auto code =
            Failure("set-address", ex,
                    {{Field::NewAddress, "set-address NEW " + std::to_string(inv.newAddress)},
                     {Field::CurrentAddress,
                      inv.oldAddress ? Opt("--from", old) : Opt("--address", old)}})) {
        return *code;
    }
    // The echo of a function 6 request repeats the register and the value written.
    const Bytes& sent = s.port().lastWritten;
    const bool echoed = ex.reply.size() >= 6 && sent.size() >= 6 && ex.reply[1] == sent[1] &&
                        std::equal(sent.begin() + 2, sent.begin() + 6, ex.reply.begin() + 2);
    const auto* found = std::get_if<AddressRead>(&f.lastDecoded);
    if (!echoed || !found) {
        Session::Error("set-address: the module did not confirm the change; its reply:" +
                       ReplyHexText(ex.reply));
        return kExitModule;
    }
    PrintLine(std::to_string(found->address));
    if (!inv.verify) return kExitOk;

    // The module answers at its new address: one register query there.
    f.txtStationID.Text = std::to_string(inv.newAddress);
    f.txtFunID.Text = "3";
    f.txtStartID.Text = "0";
    f.txtDataLength.Text = "1";
    const Exchange poll = s.exchange([&f] { f.comDoOnce_Click(); }, QueryReply);
    const std::string what =
        "set-address --verify: the module does not answer at address " +
        std::to_string(inv.newAddress) +
        (poll.outcome == Exchange::Outcome::Exception ? " with a register value" : "");
    if (poll.outcome == Exchange::Outcome::RecordFailed) return *Failure(what, poll);
    if (poll.outcome != Exchange::Outcome::Ok ||
        !std::holds_alternative<RegisterValues>(f.lastDecoded)) {
        Session::Error(what + " (" +
                       (poll.outcome == Exchange::Outcome::Ok ? "its reply is not a register value"
                                                              : poll.problem) +
                       ")");
        return poll.outcome == Exchange::Outcome::PortGone ? kExitPort : kExitModule;
    }
    return kExitOk;
}

// ---- sensors -----------------------------------------------------------------------------

int Identify(Session& s, CommandRecord& rec) {
    FrmMain& f = s.frm();
    const int position = s.inv().position;
    f.txtObjSensorid.Text = "01";  // as the window first shows it: a fresh list
    const Exchange ex = s.exchange(
        [&f, position] {
            f.txtSensorReadID.Text = std::to_string(position);
            f.cmdAutoInput_Click();
        },
        IdentifyReply);
    if (auto code =
            Failure("identify", ex,
                    {{Field::IdentifyPosition, "identify POSITION " + std::to_string(position)},
                     {Field::Station, Opt("--address", s.inv().address)}})) {
        if (ex.outcome != Exchange::Outcome::Refused) rec.position(position, {}, OutcomeOf(ex));
        return *code;
    }
    const auto* found = std::get_if<Identification>(&f.lastDecoded);
    rec.position(position, found ? found->serial : Bytes{},
                 found ? Outcome::Confirmed : Outcome::NotConfirmed);
    if (!found) {
        Session::Error("identify: the module's reply carries no sensor serial number:" +
                       ReplyHexText(ex.reply));
        return kExitModule;
    }
    PrintLine(IdentificationLine(*found));
    return kExitOk;
}

int Search(Session& s) {
    FrmMain& f = s.frm();
    const Exchange ex = s.exchange([&f] { f.cmdAutoSearch_Click(); }, SearchReply);
    if (auto code = Failure("search", ex, {{Field::Station, Opt("--address", s.inv().address)}})) {
        return *code;
    }
    const auto* found = std::get_if<SensorCount>(&f.lastDecoded);
    if (!found) {
        Session::Error("search: the module's reply carries no count:" + ReplyHexText(ex.reply));
        return kExitModule;
    }
    PrintLine(std::to_string(found->count));
    return kExitOk;
}

int ReadSn(Session& s, CommandRecord& rec) {
    FrmMain& f = s.frm();
    const Invocation& inv = s.inv();
    const int from = inv.from;
    const int count = inv.count ? *inv.count : kSensorCount - from + 1;
    const long last = static_cast<long>(from) + count - 1;
    if (from < 1 || from > kSensorCount) {
        Session::Error(Opt("--from", from) + ": " + ReasonText(Reason::ReadAllPositionOutOfRange));
        return kExitUsage;
    }
    if (count < 1 || last > kSensorCount) {
        Session::Error(Opt("--count", count) + ": " +
                       ReasonText(Reason::ReadAllPositionOutOfRange));
        return kExitUsage;
    }
    if (inv.output) {
        if (const FileResult r = CheckSaveTarget(*inv.output); !r) {
            Session::Error("cannot write -o " + *inv.output + ": " + DescribeFileFailure(r));
            return kExitUsage;
        }
    }
    f.txtDataLength.Text = std::to_string(last);  // the last position the reading reads
    // The file's records 1..last; positions before --from stay empty, as the window's save
    // writes positions it has not read.
    std::vector<std::string> records(static_cast<std::size_t>(last));
    Progress progress("read-sn", count);
    for (int k = from; k <= last; ++k) {
        progress.show(k - from);
        const Exchange ex = s.exchange(
            [&f, k] {
                f.txtSensorid2.Text = std::to_string(k);
                f.cmdReadSensorID_Click();
            },
            ReadSnReply);
        if (ex.outcome != Exchange::Outcome::Ok) progress.clear();
        if (auto code = Failure("read-sn position " + std::to_string(k), ex,
                                {{Field::Station, Opt("--address", inv.address)}})) {
            if (ex.outcome != Exchange::Outcome::Refused) rec.position(k, {}, OutcomeOf(ex));
            if (inv.output) Session::Error("nothing written to " + *inv.output);
            return *code;
        }
        progress.clear();
        const auto* found = std::get_if<SerialNumberRead>(&f.lastDecoded);
        if (!found || found->position != k) {
            rec.position(k, {}, Outcome::NotConfirmed);
            Session::Error(
                "read-sn position " + std::to_string(k) +
                ": the module's reply carries no serial number:" + ReplyHexText(ex.reply));
            return kExitModule;
        }
        records[static_cast<std::size_t>(k - 1)] = SerialText(found->serial);
        if (!rec.position(k, found->serial, Outcome::Read)) {
            progress.clear();
            if (inv.output) Session::Error("nothing written to " + *inv.output);
            return rec.stopped(StoppedAt("read-sn", k), Span(from, k, "was", "were") + " read, " +
                                                            Span(from, k - 1) + " in the record");
        }
        PrintLine(SerialNumberLine(*found));
    }
    if (inv.output) {
        const std::string bytes = FormatSnFile(records);
        if (const FileResult r = SaveFile(*inv.output, bytes); !r) {
            // Every position was read: a file that cannot be written now is no bad usage.
            Session::Error("cannot write -o " + *inv.output + ": " + DescribeFileFailure(r));
            return kExitModule;
        }
        rec.header().outputFile = *inv.output;
        rec.header().outputSha256 = Sha256::HexOf(bytes);
    }
    return kExitOk;
}

// ---- write-sn: what the tool says about a file and a stop -------------------------------------

// A text of the file as a message quotes it: at most 40 bytes, control bytes as '?'.
std::string Quoted(const std::string& text) {
    std::string q = text.substr(0, 40);
    for (char& c : q) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return "\"" + q + (text.size() > 40 ? "...\"" : "\"");
}

// The tool's own reading of the file, to say where and why the window refuses it.
SnFileReadResult ReadForMessages(const std::string& file) {
    SnFileReader reader;
    const bool whole = ReadFileChunks(
        file, [&reader](std::string_view piece) { return reader.feed(piece); }, nullptr);
    return reader.finish(whole);
}

// Where and why the import stops.
std::string FileProblem(const SnFileReadResult& r) {
    using E = SnFileReadResult::Error;
    const std::string line = "line " + std::to_string(r.failedLine) + ": ";
    const std::string record = "record " + std::to_string(r.failedRecord);
    switch (r.error) {
        case E::None:
            break;
        case E::BadCount:
            return line + "the count record is not a whole number from -32768 to 32767";
        case E::TooManyRecords:
            return line + "the count " + std::to_string(r.count) + " is 256 or more";
        case E::TableFull:
            return "the count " + std::to_string(r.count) +
                   " is above 128, the most records the window keeps";
        case E::MissingRecord:
            return "the file ends at line " + std::to_string(r.failedLine) + ", before " + record +
                   " of " + std::to_string(r.count);
        case E::UnclosedQuote:
            return line + record + " opens a quotation mark that its line never closes";
        case E::BinaryByte:
            return line + record + " holds a control character (byte " +
                   std::to_string(r.failedOffset) + " of the file)";
        case E::LineTooLong:
            return line + "the line of " + record + " is longer than " +
                   std::to_string(kSnFileMaxLineBytes) + " bytes";
        case E::Unreadable:
            return "the file cannot be read to its last record";
    }
    return {};
}

// Why a record cannot go into the write frame ("" when it can).
std::string RecordProblem(const std::string& record) {
    if (record.empty()) return "the record is empty";
    const std::vector<std::string> pieces = SplitSnText(record);
    if (pieces.size() < 8) {
        return Quoted(record) + " holds " + std::to_string(pieces.size()) +
               " serial-number bytes, not 8";
    }
    for (std::size_t i = 0; i < 8; ++i) {
        if (!ParseHexByte(pieces[i])) {
            return "byte " + std::to_string(i + 1) + " " + Quoted(pieces[i]) +
                   " is not a hexadecimal byte, 00 to FF";
        }
    }
    return {};
}

// Why the window's import refuses a file that reads whole: the import puts the file's first
// record into the eight serial-number boxes ("" when the tool sees no reason).
std::string ImportProblem(const SnFileReadResult& r) {
    if (!r.countRead) return {};
    if (r.count <= 0) {
        return "line 1: the count is " + std::to_string(r.count) +
               ": the file holds no record to write";
    }
    if (r.records.empty()) return {};
    const std::string problem = RecordProblem(r.records[0]);
    if (problem.empty()) return {};
    return "line " + std::to_string(r.recordLines[0]) + ": " + problem;
}

// Which positions a write-sn that stopped at position k had programmed.
std::string Programmed(int from, int k) {
    if (k <= from) return "no position was programmed before the stop";
    if (k == from + 1)
        return "position " + std::to_string(from) + " was programmed before the stop";
    return "positions " + std::to_string(from) + " to " + std::to_string(k - 1) +
           " were programmed before the stop";
}

// ---- write-sn: the steps of a run ---------------------------------------------------------

// A run of write-sn: positions from to `to` from the file, and what each position was given
// (for the record and the reading back).
struct WriteRun {
    Session& s;
    CommandRecord& rec;
    std::string fileLabel;  // "-i FILE"
    int from = 1;
    int to = 1;
    std::vector<Bytes> written;
};

// The window's "下一个" onto position k.
void WriteNext(FrmMain& f, int k) {
    f.txtObjSensorid.Text = std::to_string(k - 1);
    f.cmdWriteNext_Click();
}

// The file is a plain file that reads; the record names it as it was read, before the window's
// import reads it again. Returns the exit code of a file that cannot be written from.
std::optional<int> RecordInput(WriteRun& run, const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(PathOfUtf8(file), ec)) {
        Session::Error(
            "cannot read " + run.fileLabel + ": " +
            (std::filesystem::exists(PathOfUtf8(file), ec) ? "not a file" : "no such file"));
        return kExitUsage;
    }
    std::string sha, why;
    if (!Sha256OfFile(file, sha, &why)) {
        Session::Error("cannot read " + run.fileLabel + ": " + why);
        return kExitUsage;
    }
    run.rec.header().inputFile = file;
    run.rec.header().inputSha256 = sha;
    return std::nullopt;
}

// The window's import, and what the tool says where it refuses the file; read: the tool's own
// reading of it.
std::optional<int> Import(WriteRun& run, const std::string& file, SnFileReadResult& read) {
    FrmMain& f = run.s.frm();
    auto& dialogs = run.s.dialogs();
    dialogs.boxes.clear();
    dialogs.openName = file;
    f.cmdOpenFile_Click();
    dialogs.openName.reset();
    read = ReadForMessages(file);
    // The import puts record 1 into the eight boxes and refuses a file whose record 1 does not
    // fit them. A file of a part of a reading (read-sn --from) leaves the positions before it
    // empty: writing from a later position needs only the records it writes, and the window
    // has imported them all the same; the checks of the dry run take those records one by one.
    const auto& boxes = dialogs.boxes;
    const bool onlyRecord1 = run.from > 1 && !read.failed() && read.count >= run.from &&
                             boxes.size() == 1 && boxes[0].reason == Reason::ImportDamaged;
    if (onlyRecord1) dialogs.boxes.clear();
    if (dialogs.boxes.empty()) return std::nullopt;
    const std::string problem = read.failed() ? FileProblem(read) : ImportProblem(read);
    const std::string where = problem.empty() ? "" : " (" + problem + ")";
    for (const auto& b : dialogs.boxes) Session::Error(run.fileLabel + ": " + b.text + where);
    return kExitUsage;
}

// The positions the run writes, from --from and --to or the file's count.
std::optional<int> ChooseRange(WriteRun& run, std::optional<int> toOption) {
    const int n = run.s.frm().ChennelNum;
    const int from = run.from;
    // An empty file: one record goes through the checks, so that the window says what it says.
    const int to = toOption ? *toOption : (n > 0 ? n : from);
    run.to = to;
    if (to < from) {
        Session::Error(run.fileLabel + ": the file holds " + std::to_string(n) +
                       " records, none from --from " + std::to_string(from));
        return kExitUsage;
    }
    if (to > kSensorCount) {
        // The module answers a position beyond its last with an exception: the run would stop
        // there with the module half programmed.
        const int first = std::max(from, kSensorCount + 1);
        Session::Error(
            run.fileLabel + ": " +
            (first == to
                 ? "record " + std::to_string(to) + " goes"
                 : "records " + std::to_string(first) + " to " + std::to_string(to) + " go") +
            " to no position: the module has positions 1 to " + std::to_string(kSensorCount) +
            (from <= kSensorCount ? " (give --to " + std::to_string(kSensorCount) + ")" : ""));
        return kExitUsage;
    }
    return std::nullopt;
}

// Every record the run writes goes through the window's checks first, on a port that reports
// closed: nothing is sent unless all of them pass.
std::optional<int> DryRun(WriteRun& run, const SnFileReadResult& read) {
    auto& dialogs = run.s.dialogs();
    run.s.port().dryRun = true;
    for (int k = run.from; k <= run.to; ++k) {
        dialogs.boxes.clear();
        WriteNext(run.s.frm(), k);
        if (dialogs.boxes.empty()) continue;
        run.s.port().dryRun = false;
        // The record as the tool read it: which line, and what is wrong with it.
        std::string why;
        const auto i = static_cast<std::size_t>(k - 1);
        if (k >= 1 && i < read.records.size()) {
            const std::string problem = RecordProblem(read.records[i]);
            if (!problem.empty()) {
                why = " (line " + std::to_string(read.recordLines[i]) + ": " + problem + ")";
            }
        } else if (k >= 1) {
            why = " (the file holds " + std::to_string(read.records.size()) + " records)";
        }
        for (const auto& b : dialogs.boxes) {
            Session::Error(run.fileLabel + " record " + std::to_string(k) + ": " + b.text + why);
        }
        return kExitUsage;
    }
    run.s.port().dryRun = false;
    return std::nullopt;
}

// Writes position k and checks the module's confirmation; the exit code where the run stops.
std::optional<int> WritePosition(WriteRun& run, int k, Progress& progress) {
    Session& s = run.s;
    FrmMain& f = s.frm();
    const int from = run.from;
    progress.show(k - from);
    const Exchange ex = s.exchange([&f, k] { WriteNext(f, k); }, WriteReply);
    progress.clear();
    const std::string what = "write-sn position " + std::to_string(k);
    const Bytes& sent = s.port().lastWritten;
    Bytes& serial = run.written[static_cast<std::size_t>(k)];
    if (sent.size() >= 12) serial.assign(sent.begin() + 4, sent.begin() + 12);
    if (auto code = Failure(what, ex, {{Field::Station, Opt("--address", s.inv().address)}})) {
        if (ex.outcome != Exchange::Outcome::Refused &&
            ex.outcome != Exchange::Outcome::RecordFailed) {
            run.rec.position(k, serial, OutcomeOf(ex));
        }
        Session::Error("write-sn: " + Programmed(from, k));
        return *code;
    }
    // The module answers with the serial number it now holds for the position.
    const auto* found = std::get_if<WriteConfirmed>(&f.lastDecoded);
    const bool same = found && sent.size() >= 12 && found->serial == serial;
    if (!run.rec.position(k, serial, same ? Outcome::Confirmed : Outcome::NotConfirmed,
                          found && !same ? found->serial : Bytes{}) &&
        same) {
        return run.rec.stopped(
            StoppedAt("write-sn", k),
            Span(from, k, "was", "were") + " programmed, " + Span(from, k - 1) + " in the record");
    }
    if (!same) {
        const Bytes held =
            ex.reply.size() >= 11 ? Bytes(ex.reply.begin() + 3, ex.reply.begin() + 11) : Bytes{};
        if (!found && !serial.empty() && held == serial) {
            // The window confirms only a serial number of the family 28 (DS18B20).
            Session::Error(what + ": written but not confirmed: the module holds " +
                           SerialText(held) + " (family byte " + HexDigits(held[0]) +
                           ", not 28: the window confirms only family 28); " + Programmed(from, k));
        } else {
            Session::Error(what + ": the module did not confirm the serial number " +
                           SerialText(serial) + "; its reply:" + ReplyHexText(ex.reply) + "; " +
                           Programmed(from, k));
        }
        return kExitModule;
    }
    PrintLine(WriteConfirmedLine(*found));
    return std::nullopt;
}

// --verify: reads position k back; the exit code where the run stops. A position that reads
// back otherwise goes into wrong.
std::optional<int> VerifyPosition(WriteRun& run, int k, Progress& progress,
                                  std::vector<int>& wrong) {
    Session& s = run.s;
    FrmMain& f = s.frm();
    progress.show(k - run.from);
    const Exchange ex = s.exchange(
        [&f, k] {
            f.txtSensorid2.Text = std::to_string(k);
            f.cmdReadSensorID_Click();
        },
        ReadSnReply);
    progress.clear();
    const std::string what = "write-sn --verify position " + std::to_string(k);
    const Bytes& serial = run.written[static_cast<std::size_t>(k)];
    const auto* found = std::get_if<SerialNumberRead>(&f.lastDecoded);
    if (ex.outcome == Exchange::Outcome::RecordFailed || ex.outcome == Exchange::Outcome::Refused ||
        ex.outcome == Exchange::Outcome::PortGone) {
        run.rec.position(k, serial, Outcome::NoReply);
        return *Failure(what, ex, {{Field::Station, Opt("--address", s.inv().address)}});
    }
    bool stored = true;
    if (ex.outcome != Exchange::Outcome::Ok || !found || found->position != k) {
        stored = run.rec.position(k, serial, Outcome::NoReply);
        Session::Error(
            what + ": no serial number read back (" +
            (ex.outcome == Exchange::Outcome::Ok ? "reply:" + ReplyHexText(ex.reply) : ex.problem) +
            ")");
        wrong.push_back(k);
    } else if (found->serial != serial) {
        stored = run.rec.position(k, serial, Outcome::ReadBackDifferent, found->serial);
        Session::Error(what + ": reads back " + SerialText(found->serial) + ", written " +
                       SerialText(serial));
        wrong.push_back(k);
    } else {
        stored = run.rec.position(k, serial, Outcome::ReadBackEqual);
    }
    if (stored) return std::nullopt;
    const int from = run.from;
    std::string done = Span(from, run.to, "was", "were") + " programmed and " +
                       (from == run.to ? "is" : "are") + " in the record";
    if (k > from) done += ", the reading back of " + Span(from, k - 1, "", "") + "too";
    return run.rec.stopped(StoppedAt("write-sn --verify", k), done);
}

// Every position written is read back and compared with what was written.
int Verify(WriteRun& run) {
    run.s.frm().txtDataLength.Text = std::to_string(run.to);  // the last position read
    std::vector<int> wrong;
    Progress verifying("write-sn --verify", run.to - run.from + 1);
    for (int k = run.from; k <= run.to; ++k) {
        if (auto code = VerifyPosition(run, k, verifying, wrong)) return *code;
    }
    if (wrong.empty()) return kExitOk;
    std::string list;
    for (int k : wrong) list += (list.empty() ? "" : ", ") + std::to_string(k);
    Session::Error(
        "write-sn --verify: " + std::string(wrong.size() == 1 ? "position " : "positions ") + list +
        (wrong.size() == 1 ? " does" : " do") + " not read back as written");
    return kExitModule;
}

int WriteSn(Session& s, CommandRecord& rec) {
    const Invocation& inv = s.inv();
    const std::string& file = *inv.input;
    WriteRun run{s, rec, "-i " + file, inv.from, inv.from, {}};
    if (auto code = RecordInput(run, file)) return *code;
    SnFileReadResult read;
    if (auto code = Import(run, file, read)) return *code;
    if (auto code = ChooseRange(run, inv.to)) return *code;
    if (auto code = DryRun(run, read)) return *code;
    run.written.resize(static_cast<std::size_t>(run.to + 1));
    Progress progress("write-sn", run.to - run.from + 1);
    for (int k = run.from; k <= run.to; ++k) {
        if (auto code = WritePosition(run, k, progress)) return *code;
    }
    return inv.verify ? Verify(run) : kExitOk;
}

}  // namespace

namespace {

int Run(Session& s, records::RecordStore* store) {
    using records::Operation;
    switch (s.inv().command) {
        case Command::Poll:
            return Poll(s);
        case Command::ReadAddress:
            return ReadAddress(s);
        case Command::SetAddress: {
            CommandRecord rec(s, store, Operation::SetAddress);
            return rec.end(SetAddress(s, rec));
        }
        case Command::Identify: {
            CommandRecord rec(s, store, Operation::Identify);
            return rec.end(Identify(s, rec));
        }
        case Command::Search:
            return Search(s);
        case Command::ReadSn: {
            CommandRecord rec(s, store, Operation::ReadSn);
            return rec.end(ReadSn(s, rec));
        }
        case Command::WriteSn: {
            CommandRecord rec(s, store, Operation::WriteSn);
            return rec.end(WriteSn(s, rec));
        }
        case Command::Scan:
            return Scan(s);
        case Command::Records:
        case Command::None:
        case Command::Ports:  // answered before a port is opened (PortsCommand.cpp)
            break;
    }
    return kExitUsage;
}

}  // namespace

int RunCommand(Session& s, records::RecordStore* store) {
    int code = Run(s, store);
    s.finish();
    // Like a write error on stdout, a journal that could not be written fails the run.
    if (code == kExitOk && s.port().journalFailed()) code = kExitModule;
    return WithOutput(code);
}

int PrintText(const std::string& text, int code) {
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (errno != EPIPE) gStdoutError = errno != 0 ? errno : EIO;
    }
    return WithOutput(code);
}

}  // namespace tq::cli
