#include "production/WindowRecords.h"

#include <algorithm>

#include "install/ConfigDir.h"
#include "link/Crc.h"
#include "link/HexText.h"
#include "link/ModuleCommands.h"
#include "link/Numeric.h"
#include "link/Sha256.h"
#include "link/Texts.h"

namespace tq::production {

using records::Outcome;

namespace {

constexpr int kReadStepMs = 1000;   // the automatic reading's step (Timer6)
constexpr int kWriteStepMs = 2000;  // the automatic writing's step (Timer3)
// After the writing's last reply, before the first read-back: the rest of that reply (the
// window takes it at 13 of its 14 bytes) has long arrived and is discarded with the request.
constexpr int kReadBackSettleMs = 100;
constexpr int kReadBackWaitMs = 1000;  // a read-back without a reply by then: "no reply"
constexpr int kReadBackThreshold = 14;

// Whether the bytes of a receive event answer the request: the bytes of the reply's shape that
// have arrived, and its CRC when all of it has (the window takes some replies before their
// last bytes). minimum: the bytes without which the reply says nothing.
enum class Answer { Answers, Echo, Other };

Answer Judge(const Bytes& request, const ReplyShape& shape, std::size_t minimum,
             const Bytes& reply) {
    bool answers = reply.size() >= minimum;
    for (const ExpectedByte& b : shape.bytes) {
        if (b.index < reply.size() && reply[b.index] != b.value) answers = false;
    }
    if (answers && reply.size() >= shape.length && !HasValidCrc({reply.data(), shape.length})) {
        answers = false;
    }
    if (answers) return Answer::Answers;
    // An adapter's local echo of the request, alone or with the reply behind it.
    const std::size_t n = std::min(reply.size(), request.size());
    if (n > 0 && std::equal(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n),
                            request.begin())) {
        if (reply.size() <= request.size()) return Answer::Echo;
        const Bytes rest(reply.begin() + static_cast<std::ptrdiff_t>(request.size()), reply.end());
        const Answer behind = Judge(request, shape, minimum, rest);
        return behind == Answer::Answers ? behind : Answer::Echo;
    }
    return Answer::Other;
}

// The reply's part after an echo of the request, when it begins with one.
Bytes WithoutEcho(const Bytes& request, const Bytes& reply) {
    if (reply.size() > request.size() && std::equal(request.begin(), request.end(), reply.begin()))
        return Bytes(reply.begin() + static_cast<std::ptrdiff_t>(request.size()), reply.end());
    return reply;
}

// Reply bytes 3 to 10: the serial number in the replies of the sensor commands.
Bytes SerialOf(const Bytes& reply) {
    if (reply.size() < 11) return {};
    return Bytes(reply.begin() + 3, reply.begin() + 11);
}

std::string Text(const Bytes& serial) {
    return serial.empty() ? std::string() : SerialText(serial);
}

std::string Positions(const std::vector<int>& ps) {
    std::string s;
    for (int p : ps) s += (s.empty() ? "" : TextOf(TextId::ListSeparator)) + std::to_string(p);
    return s;
}

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

struct WindowRecords::Open {
    enum class Phase { Recording, AwaitReadBack, ReadingBack };

    Open(records::RecordStore* store, records::Record header, Kind k, bool r)
        : rec(store, std::move(header)), kind(k), run(r) {}

    records::Recorder rec;
    Kind kind;
    bool run;  // the automatic reading or writing
    bool runEnded = false;
    int total = 0;                // the positions the run covers, known at its end
    std::optional<Sent> pending;  // the last frame, until its reply or the next frame
    std::set<int> sent;
    std::map<int, Bytes> written;  // what each position was given
    std::uint8_t address = 0;      // the module written to
    bool addressAnswered = false;  // a change of address: the echo came
    bool addressConfirmed = false;
    Phase phase = Phase::Recording;
    std::vector<int> readBack;  // the positions to read back, in order
    std::size_t next = 0;
    std::optional<Sent> readBackPending;
    std::string note;          // a read-back that did not finish
    std::set<int> kept;        // the positions the store took
    bool storeFailed = false;  // a position could not be stored: the run has stopped
};

WindowRecords::WindowRecords(FrmMain& frm, Setup setup) : frm_(frm), setup_(std::move(setup)) {
    frm_.records = this;
}

WindowRecords::~WindowRecords() {
    close();
    if (frm_.records == this) frm_.records = nullptr;
}

void WindowRecords::setStore(const std::string& store) {
    setup_.store = store;
    if (!open_) store_.reset();  // a record being written stays where it began
}

WindowRecords::Clock::time_point WindowRecords::now() const {
    return setup_.now ? setup_.now() : Clock::now();
}

void WindowRecords::schedule(Due due, int ms) {
    due_ = due;
    dueAt_ = now() + std::chrono::milliseconds(ms);
}

std::optional<WindowRecords::Clock::time_point> WindowRecords::wakeAt() const {
    if (due_ == Due::None) return std::nullopt;
    return dueAt_;
}

const records::Record* WindowRecords::current() const {
    return open_ ? &open_->rec.record() : nullptr;
}

std::optional<WindowRecords::Kind> WindowRecords::KindOf(const Bytes& f) {
    // The frames of the commands that make a record, whole and with their fixed bytes (a
    // register query carries 00 in byte 2: none of these).
    constexpr std::pair<ModuleCommand, Kind> kRecorded[] = {
        {ModuleCommand::Identify, Kind::Identify},
        {ModuleCommand::ReadSn, Kind::ReadSn},
        {ModuleCommand::WriteSn, Kind::WriteSn},
        {ModuleCommand::ChangeAddress, Kind::SetAddress},
    };
    for (const auto& [command, kind] : kRecorded) {
        if (FitsLayout(RowOf(command), f)) return kind;
    }
    return std::nullopt;
}

bool WindowRecords::runGoesOn(Kind kind) const {
    if (kind == Kind::ReadSn) return frm_.Timer6.running();
    if (kind == Kind::WriteSn) return frm_.Timer3.running();
    return false;
}

// ---- Frames and replies ---------------------------------------------------------------------

bool WindowRecords::beforeOutput(const Bytes& frame) {
    if (sendingOwn_) return true;
    const std::optional<Kind> kind = KindOf(frame);
    if (open_) {
        noReplyForPending();
        if (open_->storeFailed) {
            // The record lags the module: the run's frames go no further.
            const bool ofTheRun = open_->run && kind && *kind == open_->kind;
            endRecord(true);
            if (ofTheRun) return false;
        }
    }
    if (open_) {
        const bool sameRun = kind && *kind == open_->kind && open_->run && !open_->runEnded &&
                             open_->phase == Open::Phase::Recording && runGoesOn(*kind) &&
                             !(frame[3] == 1 && !open_->sent.empty());
        if (!sameRun) {
            if (open_->phase != Open::Phase::Recording) {
                cancelReadBack(TextOf(TextId::ReadBackOtherCommand));
            } else if (!open_->run || open_->runEnded || kind) {
                // A frame of another command ends a single command's record and a run that has
                // ended; while a run goes on (a poll between two steps) it only costs the
                // pending position its reply.
                endRecord();
            }
        }
    }
    if (!kind) return true;
    if (!open_ && !begin(*kind, frame)) return false;
    note(frame);
    return true;
}

bool WindowRecords::begin(Kind kind, const Bytes& frame) {
    static constexpr records::Operation kOperations[] = {
        records::Operation::Identify, records::Operation::ReadSn, records::Operation::WriteSn,
        records::Operation::SetAddress};
    records::Record h;
    h.bench = setup_.bench.empty() ? records::DefaultBench() : setup_.bench;
    h.operatorName = setup_.operatorName.empty() ? records::DefaultOperator() : setup_.operatorName;
    h.unit = Trimmed(unit);
    h.port = "COM" + std::to_string(frm_.MSComm1.commPort());
    h.device = setup_.device ? setup_.device() : std::string();
    h.baud = frm_.CommRate == 0 ? 9600 : frm_.CommRate;
    h.address = frame[0];
    h.operation = kOperations[static_cast<int>(kind)];
    if (kind == Kind::SetAddress) h.newAddress = frame[5];
    if (kind == Kind::WriteSn) {
        h.inputFile = importPath_;
        h.inputSha256 = importSha_;
    }
    h.toolVersion = setup_.toolVersion;

    std::string error;
    if (!store_) {
        if (setup_.store == records::DefaultRecordsPath(setup_.configDir)) {
            MakeConfigDir(setup_.configDir);  // an installed program's first record
        }
        store_ = records::OpenRecordStore(setup_.store, records::OpenMode::Write, error);
    }
    const bool run = runGoesOn(kind);
    auto open = std::make_unique<Open>(store_.get(), std::move(h), kind, run);
    if (!store_ || !open->rec.begin(error)) {
        store_.reset();  // opened again for the next record
        // Nothing is sent; a run stops here rather than trying again at every step.
        if (run && kind == Kind::ReadSn) frm_.Timer6.Interval = 0;
        if (run && kind == Kind::WriteSn) frm_.Timer3.Interval = 0;
        frm_.Msg(Reason::RecordStoreUnavailable, {error});
        return false;
    }
    open_ = std::move(open);
    return true;
}

void WindowRecords::note(const Bytes& frame) {
    Open& o = *open_;
    const int position = o.kind == Kind::SetAddress ? 0 : frame[3];
    o.pending = Sent{position, frame};
    o.sent.insert(position);
    if (o.kind == Kind::WriteSn) {
        o.written[position] = Bytes(frame.begin() + 4, frame.begin() + 12);
        o.address = frame[0];
    }
}

void WindowRecords::noReplyForPending() {
    if (!open_ || !open_->pending) return;
    Open& o = *open_;
    const Sent s = *o.pending;
    o.pending.reset();
    if (o.kind == Kind::SetAddress) return;  // addressAnswered stays false
    const auto w = o.written.find(s.position);
    put({s.position, w == o.written.end() ? "" : Text(w->second), Outcome::NoReply, ""});
}

bool WindowRecords::put(const records::PositionEntry& p) {
    Open& o = *open_;
    if (o.storeFailed) return false;
    o.rec.position(p);
    if (o.rec.positionError().empty()) {
        o.kept.insert(p.position);
        return true;
    }
    o.storeFailed = true;
    if (o.kind == Kind::ReadSn && o.run) frm_.Timer6.Interval = 0;
    if (o.kind == Kind::WriteSn && o.run) frm_.Timer3.Interval = 0;
    due_ = Due::None;
    auto list = [](const std::set<int>& ps) {
        return ps.empty() ? std::string(TextOf(TextId::NoteNone))
                          : Positions({ps.begin(), ps.end()});
    };
    frm_.Msg(Reason::RecordPositionFailed, {o.rec.positionError(), list(o.sent), list(o.kept)});
    return false;
}

void WindowRecords::replyHandled() {
    if (!open_) return;
    Open& o = *open_;
    if (o.phase == Open::Phase::ReadingBack) {
        if (o.readBackPending) readBackReplied();
        return;
    }
    if (!o.pending) return;
    const Sent s = *o.pending;
    const Bytes& reply = frm_.lastReply;
    std::optional<records::PositionEntry> entry;
    switch (o.kind) {
        case Kind::Identify: {
            const Answer a = Judge(s.frame, IdentifyReply(s.frame), 11, reply);
            if (a == Answer::Echo) return;
            const auto* found = std::get_if<Identification>(&frm_.lastDecoded);
            if (a == Answer::Answers && found && found->serial.size() == 8) {
                entry =
                    records::PositionEntry{s.position, Text(found->serial), Outcome::Confirmed, ""};
            } else {
                entry = records::PositionEntry{s.position, "", Outcome::NotConfirmed,
                                               Text(SerialOf(WithoutEcho(s.frame, reply)))};
            }
            break;
        }
        case Kind::ReadSn: {
            const Answer a = Judge(s.frame, ReadSnReply(s.frame), 11, reply);
            if (a == Answer::Echo) return;
            const auto* found = std::get_if<SerialNumberRead>(&frm_.lastDecoded);
            if (a == Answer::Answers && found && found->serial.size() == 8) {
                entry = records::PositionEntry{s.position, Text(found->serial), Outcome::Read, ""};
            } else {
                entry = records::PositionEntry{s.position, "", Outcome::NotConfirmed,
                                               Text(SerialOf(WithoutEcho(s.frame, reply)))};
            }
            break;
        }
        case Kind::WriteSn: {
            const Answer a = Judge(s.frame, WriteReply(s.frame), 11, reply);
            if (a == Answer::Echo) return;
            const Bytes& serial = o.written[s.position];
            const auto* found = std::get_if<WriteConfirmed>(&frm_.lastDecoded);
            if (a == Answer::Answers && found && found->serial == serial) {
                entry = records::PositionEntry{s.position, Text(serial), Outcome::Confirmed, ""};
            } else {
                // What the module answered it holds, when it said anything.
                const Bytes held = found ? found->serial : SerialOf(WithoutEcho(s.frame, reply));
                entry = records::PositionEntry{s.position, Text(serial), Outcome::NotConfirmed,
                                               Text(held)};
            }
            break;
        }
        case Kind::SetAddress: {
            const Answer a = Judge(s.frame, ChangeReply(s.frame), 6, reply);
            if (a == Answer::Echo) return;
            o.addressAnswered = true;
            o.addressConfirmed = a == Answer::Answers;
            break;
        }
    }
    o.pending.reset();
    if (entry && !put(*entry)) {
        // A run that goes on ends with afterEvent, now that its timer has stopped.
        if (!o.run || o.runEnded) endRecord(true);
        return;
    }
    if (!o.run) {
        endRecord();
    } else if (o.runEnded) {
        endRun();
    }
}

void WindowRecords::snFileChosen(const std::string& path) {
    // Named as the import reads it: the file that went into FileSn.
    importPath_ = path;
    importSha_.clear();
    if (!Sha256OfFile(path, importSha_, nullptr)) importSha_.clear();
}

// ---- The end of a run -----------------------------------------------------------------------

void WindowRecords::afterEvent() {
    if (!open_ || !open_->run || open_->runEnded || runGoesOn(open_->kind)) return;
    Open& o = *open_;
    o.runEnded = true;
    if (o.kind == Kind::ReadSn) {
        o.total = static_cast<int>(
            std::clamp<std::int64_t>(WholePartOf(frm_.txtDataLength.Text).value_or(0), 0, 255));
    } else {
        o.total = std::max<int>(frm_.ChennelNum, 0);
    }
    if (o.pending) {
        schedule(Due::RunEnd, o.kind == Kind::ReadSn ? kReadStepMs : kWriteStepMs);
    } else {
        endRun();
    }
}

bool WindowRecords::CoversAll(const Open& o) {
    bool all = o.total > 0;
    for (int k = 1; k <= o.total; ++k) all = all && o.sent.count(k) > 0;
    return all;
}

void WindowRecords::endRun() {
    Open& o = *open_;
    due_ = Due::None;
    if (o.storeFailed) {
        endRecord(true);  // the box has said why
        return;
    }
    if (o.kind == Kind::WriteSn && CoversAll(o) && readBackAfterWrite) {
        for (int k = 1; k <= o.total; ++k) o.readBack.push_back(k);
        o.phase = Open::Phase::AwaitReadBack;
        schedule(Due::ReadBackSend, kReadBackSettleMs);
        return;
    }
    endRecord();
}

void WindowRecords::wake() {
    if (due_ == Due::None || now() < dueAt_) return;
    const Due due = due_;
    due_ = Due::None;
    if (!open_) return;
    switch (due) {
        case Due::RunEnd:
            noReplyForPending();
            endRun();
            break;
        case Due::ReadBackSend:
            sendReadBack();
            break;
        case Due::ReadBackTimeout: {
            Open& o = *open_;
            if (o.readBackPending) {
                const int k = o.readBackPending->position;
                o.readBackPending.reset();
                if (!put({k, Text(o.written[k]), Outcome::NoReply, ""})) {
                    endRecord(true);
                    break;
                }
                ++o.next;
            }
            sendReadBack();
            break;
        }
        case Due::None:
            break;
    }
}

// ---- The read-back --------------------------------------------------------------------------

void WindowRecords::sendReadBack() {
    Open& o = *open_;
    o.phase = Open::Phase::ReadingBack;
    if (o.next >= o.readBack.size()) {
        finishReadBack();
        return;
    }
    const int k = o.readBack[o.next];
    // The transmit steps of a reading, under a code that the dispatcher does not decode.
    frm_.CmdState = kCmdReadBack;
    sendingOwn_ = true;
    bool sent = false;
    const Bytes frame =
        frm_.SendReadSn(o.address, static_cast<std::uint8_t>(k), kReadBackThreshold, sent);
    sendingOwn_ = false;
    if (!sent) {
        cancelReadBack(
            TextOf(frm_.MSComm1.portOpen() ? TextId::ReadBackNotSent : TextId::ReadBackPortClosed));
        return;
    }
    o.readBackPending = Sent{k, frame};
    schedule(Due::ReadBackTimeout, kReadBackWaitMs);
}

void WindowRecords::readBackReplied() {
    Open& o = *open_;
    const Sent s = *o.readBackPending;
    const Bytes& reply = frm_.lastReply;
    const Answer a = Judge(s.frame, ReadSnReply(s.frame), kReadBackThreshold, reply);
    if (a == Answer::Echo) return;
    const Bytes& serial = o.written[s.position];
    bool stored = false;
    if (a == Answer::Answers) {
        const Bytes held = SerialOf(WithoutEcho(s.frame, reply));
        if (held == serial) {
            stored = put({s.position, Text(serial), Outcome::ReadBackEqual, ""});
        } else {
            stored = put({s.position, Text(serial), Outcome::ReadBackDifferent, Text(held)});
        }
    } else {
        stored = put({s.position, Text(serial), Outcome::NoReply, ""});
    }
    o.readBackPending.reset();
    if (!stored) {
        endRecord(true);
        return;
    }
    ++o.next;
    schedule(Due::ReadBackSend, 0);  // as an event of its own
}

void WindowRecords::finishReadBack() {
    std::string lines;
    const auto& ps = open_->rec.record().positions;
    const std::size_t count = open_->readBack.size();
    for (int k : open_->readBack) {
        const auto it = std::find_if(
            ps.begin(), ps.end(), [k](const records::PositionEntry& e) { return e.position == k; });
        if (it == ps.end() || it->outcome == Outcome::ReadBackEqual) continue;
        if (!lines.empty()) lines += "\n";
        const std::string position = std::to_string(k);
        lines += it->outcome == Outcome::ReadBackDifferent
                     ? TextOf(TextId::ReadBackLineDifferent, {position, it->readBack, it->serial})
                     : TextOf(TextId::ReadBackLineNoReply, {position});
    }
    endRecord();
    if (lines.empty()) {
        frm_.Msg(Reason::ReadBackEqual, {std::to_string(count)});
    } else {
        frm_.Msg(Reason::ReadBackDifferent, {lines});
    }
}

void WindowRecords::cancelReadBack(const std::string& why) {
    Open& o = *open_;
    const std::string done = std::to_string(o.next);
    const std::string total = std::to_string(o.readBack.size());
    o.note = TextOf(TextId::NoteReadBackUnfinished, {why, done, total});
    endRecord();
    frm_.Msg(Reason::ReadBackCancelled, {why, done, total});
}

// ---- The end of a record --------------------------------------------------------------------

void WindowRecords::endRecord(bool quiet) {
    if (!open_) return;
    Open& o = *open_;
    due_ = Due::None;
    std::vector<int> noReply, notConfirmed, different;
    for (const records::PositionEntry& e : o.rec.record().positions) {
        if (e.outcome == Outcome::NoReply) noReply.push_back(e.position);
        if (e.outcome == Outcome::NotConfirmed) notConfirmed.push_back(e.position);
        if (e.outcome == Outcome::ReadBackDifferent) different.push_back(e.position);
    }
    std::vector<std::string> parts;
    if (o.kind == Kind::SetAddress) {
        if (!o.addressAnswered) parts.push_back(TextOf(TextId::NoteNoReply));
        if (o.addressAnswered && !o.addressConfirmed)
            parts.push_back(TextOf(TextId::NoteAddressNotConfirmed));
    }
    if (!noReply.empty()) parts.push_back(TextOf(TextId::NoteNoReplyAt, {Positions(noReply)}));
    if (!notConfirmed.empty())
        parts.push_back(TextOf(TextId::NoteNotConfirmedAt, {Positions(notConfirmed)}));
    if (!different.empty())
        parts.push_back(TextOf(TextId::NoteDifferentAt, {Positions(different)}));
    if (o.run && o.runEnded) {
        int covered = 0;
        for (int k = 1; k <= o.total; ++k) covered += o.sent.count(k) > 0 ? 1 : 0;
        if (o.total <= 0 || covered < o.total) {
            parts.push_back(TextOf(
                o.kind == Kind::ReadSn ? TextId::NoteReadUnfinished : TextId::NoteWriteUnfinished,
                {std::to_string(covered), std::to_string(std::max(o.total, 0))}));
        }
    }
    if (!o.note.empty()) parts.push_back(o.note);
    std::string message;
    for (const auto& p : parts)
        message += (message.empty() ? "" : TextOf(TextId::NoteSeparator)) + p;

    std::string error;
    const bool stored = o.rec.finish(
        message.empty() ? records::Result::Done : records::Result::Failed, message, error);
    open_.reset();
    if (!stored) {
        store_.reset();
        if (!quiet) frm_.Msg(Reason::RecordIncomplete, {error});
    }
}

void WindowRecords::close() {
    if (!open_) return;
    const Open& o = *open_;
    // A writing that has ended and waits for its last reply before its read-back is still
    // going on, as is the read-back itself.
    const bool midRun =
        (o.run && !o.runEnded) || o.phase != Open::Phase::Recording ||
        (o.kind == Kind::WriteSn && o.runEnded && readBackAfterWrite && CoversAll(o));
    if (midRun) {
        open_.reset();  // the store holds it "interrupted", with the positions so far
        due_ = Due::None;
        return;
    }
    noReplyForPending();
    endRecord(true);
}

bool WindowRecords::holdsLine() const {
    return open_ && open_->phase != Open::Phase::Recording;
}

std::string WindowRecords::progressText() const {
    if (!open_ || open_->phase == Open::Phase::Recording) return {};
    return TextOf(TextId::ReadBackProgress,
                  {std::to_string(open_->next), std::to_string(open_->readBack.size())});
}

}  // namespace tq::production
