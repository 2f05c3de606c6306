/*
 * Keeps the latest traffic in three fixed rings: the entries, their bytes, and the pieces in which
 * the bytes came. Byte and piece positions are running totals, taken modulo the ring size on
 * access, so comparing an entry's start with the head shows whether its data is about to be
 * overwritten. A request is noted by frameWriting and then frameSent; bytesReceived separates its
 * echo and extends one open entry until the expected length is in or something else closes it.
 * Finished entries go to onFinal, as views into the rings.
 */
#include "journal/Journal.h"

#include <algorithm>
#include <limits>

#include "app/FrmMain.h"
#include "link/Crc.h"
#include "link/ModuleCommands.h"

namespace tq {

namespace {

// Sizes the byte ring; it is no limit for one entry, which may keep up to a quarter of the ring.
constexpr std::size_t kBytesPerEntry = 64;
constexpr std::size_t kMinBytes = 4096;
constexpr std::size_t kMinParts = 64;
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// The wall time dates an entry; the monotonic time measures intervals, which a change of the
// system's clock must not disturb.
class SystemClock : public JournalClock {
  public:
    std::int64_t utcMs() override { return NowUtcMs(); }
    std::int64_t monoUs() override { return NowMonoUs(); }
};

SystemClock gSystemClock;

}  // namespace

std::string CommandName(std::int16_t cmdState) {
    if (cmdState == 0) return "none";
    if (const CommandRow* row = RowOfCode(cmdState)) return std::string(row->name);
    return std::to_string(cmdState);
}

// 0 means that the length is unknown; judgeReply then goes by the CRC alone.
std::size_t ExpectedReplyLength(std::int16_t cmdState, std::span<const std::uint8_t> request) {
    // A request of the module carries at least six bytes before its CRC.
    const CommandRow* row = RowOfCode(cmdState, request);
    if (!row || request.size() < 6) return 0;
    return row->reply(Bytes(request.begin(), request.end())).length;
}

Bytes JournalEntry::copyBytes() const {
    Bytes b(bytes.begin(), bytes.end());
    b.insert(b.end(), bytesMore.begin(), bytesMore.end());
    return b;
}

void JournalEntry::appendLine(std::string& out) const {
    const std::string command = CommandName(cmdState);
    JournalLineFields f;
    f.utcMs = utcMs;
    f.monoUs = monoUs;
    f.kind = kind;
    f.event = event;
    f.command = command;
    f.length = length;
    f.crc = crc;
    f.rttUs = rttUs;
    f.parts = parts;
    f.partsMore = partsMore;
    f.bytes = bytes;
    f.bytesMore = bytesMore;
    AppendJournalLine(out, f);
}

std::string JournalEntry::line() const {
    std::string s;
    appendLine(s);
    return s;
}

std::string JournalCsvHeader() {
    return "utc,mono_us,kind,command,length,crc,rtt_us,parts,bytes\n";
}

void AppendJournalCsvRow(std::string& out, const JournalEntry& e) {
    // The line's fields, with commas for spaces and nothing for "-" (none of them holds a
    // comma or a quote).
    std::string line;
    e.appendLine(line);
    line.pop_back();
    std::size_t at = 0;
    // Eight fields end at a space; the last, the bytes, takes the rest of the line with its
    // spaces.
    for (int field = 0; field < 9; ++field) {
        const std::size_t end = field == 8 ? line.size() : line.find(' ', at);
        std::string value = line.substr(at, end - at);
        if (value == "-") value.clear();
        // The pieces are separated by commas, which would split this column into several.
        if (field == 7) std::replace(value.begin(), value.end(), ',', ' ');
        if (field > 0) out += ',';
        out += value;
        at = end + 1;
    }
    out += '\n';
}

// 100 entries get 6400 bytes and 100 pieces; 10 entries get the minimum of 4096 and 64. A clock
// passed in must outlive the journal, which keeps only the pointer.
Journal::Journal(std::size_t entries, JournalClock* clock)
    : clock_(clock ? clock : &gSystemClock),
      slotCount_(std::max<std::size_t>(entries, 1)),
      slots_(new Slot[slotCount_]),
      byteCount_(std::max(kMinBytes, slotCount_ * kBytesPerEntry)),
      bytes_(new std::uint8_t[byteCount_]),
      partCount_(std::max(kMinParts, slotCount_)),
      parts_(new TrafficPart[partCount_]) {
    scratch_.reserve(64);
    request_.reserve(64);
}

// Makes the newest entry, dropping the oldest when all slots are taken. Its data starts at the
// present heads, so only the newest entry can grow: an open one must be closed before this call.
Journal::Slot& Journal::push(TrafficKind kind, std::int16_t cmdState) {
    if (count_ == slotCount_) popOldest();
    Slot& s = slots_[(begin_ + count_) % slotCount_];
    s = Slot{};
    if (kind == TrafficKind::Sent && writing_) {
        // The frame went out when the write began, not when it returned.
        s.utcMs = writingUtcMs_;
        s.monoUs = writingMonoUs_;
        writing_ = false;
    } else {
        s.utcMs = clock_->utcMs();
        s.monoUs = clock_->monoUs();
    }
    s.rttUs = -1;
    s.byteStart = bytesHead_;
    s.partStart = partsHead_;
    s.cmdState = cmdState;
    s.kind = kind;
    s.crc = FrameCrc::Unknown;
    s.written = true;
    ++count_;
    ++endSeq_;
    ++revision_;
    return s;
}

void Journal::popOldest() {
    begin_ = (begin_ + 1) % slotCount_;
    --count_;
}

// The length counts every byte, but one entry keeps at most a quarter of the ring: of 1500 bytes
// in a ring of 4096, 1024 are stored. Older entries whose bytes would be overwritten are dropped
// first; the entry being filled stays.
void Journal::store(Slot& s, std::span<const std::uint8_t> bytes) {
    const std::uint64_t total = std::uint64_t{s.length} + bytes.size();
    s.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, kU32Max));
    const std::size_t room = byteCount_ / 4 - std::min<std::size_t>(s.stored, byteCount_ / 4);
    const std::size_t take = std::min(bytes.size(), room);
    if (take == 0) return;
    while (count_ > 1 && bytesHead_ + take - slotAt(0).byteStart > byteCount_) popOldest();
    const std::size_t at = static_cast<std::size_t>(bytesHead_ % byteCount_);
    // With the head at 4090 of 4096, ten bytes are copied as 6 at the end and 4 at the start.
    const std::size_t first = std::min(take, byteCount_ - at);
    std::copy_n(bytes.begin(), first, bytes_.get() + at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(first), take - first, bytes_.get());
    bytesHead_ += take;
    s.stored += static_cast<std::uint32_t>(take);
}

void Journal::addPart(Slot& s, std::int64_t monoUs, std::size_t n) {
    const std::uint32_t bytes = static_cast<std::uint32_t>(std::min<std::size_t>(n, kU32Max));
    // One entry may use a quarter of the ring, 16 pieces of 64, so a trickling reply cannot push
    // out all the others.
    if (s.partCount >= partCount_ / 4) {
        // Further pieces count into the last one.
        TrafficPart& last = parts_[(s.partStart + s.partCount - 1) % partCount_];
        last.bytes = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{last.bytes} + bytes, kU32Max));
        return;
    }
    while (count_ > 1 && partsHead_ + 1 - slotAt(0).partStart > partCount_) popOldest();
    // Microseconds since the entry began; the 32 bits reach about 71 minutes, and later pieces
    // stay at that top value.
    const std::int64_t offset = std::clamp<std::int64_t>(monoUs - s.monoUs, 0, kU32Max);
    parts_[partsHead_ % partCount_] = TrafficPart{static_cast<std::uint32_t>(offset), bytes};
    ++partsHead_;
    ++s.partCount;
}

std::int64_t Journal::sinceRequest(std::int64_t monoUs) const {
    return haveRequest_ ? std::max<std::int64_t>(monoUs - requestMonoUs_, 0) : -1;
}

// The number is that of the newest entry, so this must be called before another push.
void Journal::finish(const Slot& s) {
    if (onFinal) onFinal(view(s, endSeq_ - 1));
}

// Judges the first openExpected_ bytes, or all kept ones while the length is unknown. With 9
// expected and 5 in, the CRC stays Unknown and the entry open; at 9 it becomes Good or Bad and the
// entry closes. Without an expected length it is never Bad and stays open, as more may follow.
void Journal::judgeReply(Slot& s) {
    const JournalEntry e = view(s, 0);
    // An exception reply: the function code with its top bit set, then one code and the CRC.
    if (haveRequest_ && e.kept() >= 2 && e.byteAt(1) == (requestFunction_ | 0x80)) {
        // A request with function 0x03 is refused with 0x83. Without the shorter length the entry
        // would wait for the rest of a normal reply.
        openExpected_ = 5;
    }
    const std::size_t whole = openExpected_ ? openExpected_ : e.kept();
    if (e.kept() < whole || whole < 3 || (openExpected_ && e.length < openExpected_)) {
        s.crc = FrameCrc::Unknown;
        return;
    }
    bool good;
    if (whole <= e.bytes.size()) {
        good = HasValidCrc(e.bytes.first(whole));
    } else {
        // The check takes one contiguous span, so bytes that wrap round the ring's end are
        // gathered first.
        scratch_.clear();
        for (std::size_t i = 0; i < whole; ++i) scratch_.push_back(e.byteAt(i));
        good = HasValidCrc(scratch_);
    }
    if (openExpected_) {
        s.crc = good ? FrameCrc::Good : FrameCrc::Bad;
        s.open = false;
    } else {
        // Not known how long the reply is: good once its bytes end in their CRC.
        s.crc = good && e.kept() == e.length ? FrameCrc::Good : FrameCrc::Unknown;
    }
}

// Call this just before the write. Without it frameSent takes its own time, and round trips come
// out too short by the duration of the write.
void Journal::frameWriting() {
    writing_ = true;
    writingUtcMs_ = clock_->utcMs();
    writingMonoUs_ = clock_->monoUs();
}

// Ends a reply still open. Only a written frame becomes the request that later bytes are compared
// with and timed against; after a failed write the former request stays in force.
void Journal::frameSent(std::span<const std::uint8_t> frame, std::int16_t cmdState, bool written) {
    closeReply();
    Slot& s = push(TrafficKind::Sent, cmdState);
    store(s, frame);
    s.crc = FrameCrcOf(frame);
    s.written = written;
    if (written) {
        haveRequest_ = true;
        requestMonoUs_ = s.monoUs;
        requestCmd_ = cmdState;
        requestFunction_ = frame.size() >= 2 ? frame[1] : 0;
        expected_ = ExpectedReplyLength(cmdState, frame);
        // A copy, because the caller's bytes may be gone when the echo arrives.
        request_.assign(frame.begin(), frame.end());
        echoPossible_ = true;
        echoAt_ = 0;
        if (cmdState == kCmdRegisterQuery) ++queriesSent_;
    }
    finish(s);
}

// Settles the echo first, then extends the open entry or begins a new one. For a request of 8
// bytes echoed in reads of 3 and 10, the first read opens the echo, the second completes it with 5
// bytes, and the other 5 begin the reply.
void Journal::bytesReceived(std::span<const std::uint8_t> bytes, std::int16_t cmdState) {
    if (echoPossible_ && !bytes.empty()) {
        std::size_t n = 0;
        while (n < bytes.size() && echoAt_ + n < request_.size() &&
               bytes[n] == request_[echoAt_ + n]) {
            ++n;
        }
        const bool whole = echoAt_ + n == request_.size();
        if (n == bytes.size() || whole) {
            // These bytes go on repeating the request.
            if (echoAt_ == 0) {
                closeReply();
                Slot& s = push(TrafficKind::Echo, cmdState);
                s.open = true;
                s.rttUs = sinceRequest(s.monoUs);
                openExpected_ = request_.size();
                store(s, bytes.first(n));
                addPart(s, s.monoUs, n);
            } else {
                Slot& s = newest();
                store(s, bytes.first(n));
                addPart(s, clock_->monoUs(), n);
                // push counts a change itself; growth of an existing entry has to be counted here.
                ++revision_;
            }
            echoAt_ += n;
            if (whole) {
                Slot& s = newest();
                // The echo equals the request byte for byte, so the contiguous copy serves for the
                // CRC.
                s.crc = FrameCrcOf(request_);
                s.open = false;
                echoPossible_ = false;
                finish(s);
            }
            bytes = bytes.subspan(n);
            if (bytes.empty()) return;
        } else {
            // Not an echo after all: what looked like one begins the reply.
            echoPossible_ = false;
            if (echoAt_ > 0 && count_ > 0 && newest().open && newest().kind == TrafficKind::Echo) {
                newest().kind = TrafficKind::Received;
                // It still held the request's length, set for the echo; the reply would be closed
                // at the wrong byte.
                openExpected_ = haveRequest_ && cmdState == requestCmd_ ? expected_ : 0;
            }
        }
    }
    if (count_ > 0 && newest().open && newest().cmdState == cmdState) {
        Slot& s = newest();
        const std::int64_t now = clock_->monoUs();
        store(s, bytes);
        addPart(s, now, bytes.size());
        judgeReply(s);
        ++revision_;
        if (!s.open) finish(s);
        return;
    }
    closeReply();
    Slot& s = push(TrafficKind::Received, cmdState);
    s.open = true;
    s.rttUs = sinceRequest(s.monoUs);
    openExpected_ = haveRequest_ && cmdState == requestCmd_ ? expected_ : 0;
    store(s, bytes);
    addPart(s, s.monoUs, bytes.size());
    judgeReply(s);
    if (!s.open) finish(s);
}

void Journal::bytesDropped(std::span<const std::uint8_t> bytes, std::int16_t cmdState) {
    // The rest of a reply that the window waited for only in part (it decodes what it needs
    // and leaves the rest on the line) completes that reply.
    if (count_ > 0 && newest().open && openExpected_ > newest().length) {
        // With 9 bytes expected, 5 in and 12 dropped, 4 complete the reply and 8 become a Dropped
        // entry. The open entry's own cmdState is passed on so that the bytes join it.
        const std::size_t rest = std::min(bytes.size(), openExpected_ - newest().length);
        bytesReceived(bytes.first(rest), newest().cmdState);
        bytes = bytes.subspan(rest);
        if (bytes.empty()) return;
    }
    closeReply();
    echoPossible_ = false;
    // Bytes thrown away before anything was read for the request: judged as its reply.
    const bool replyToRequest = haveRequest_ && count_ > 0 && newest().kind == TrafficKind::Sent;
    Slot& s = push(TrafficKind::Dropped, cmdState);
    s.rttUs = sinceRequest(s.monoUs);
    store(s, bytes);
    if (replyToRequest) {
        // replyToRequest had to be read before push, which made this entry the newest.
        openExpected_ = expected_;
        judgeReply(s);
    }
    s.open = false;
    finish(s);
}

// The open reply is finished first, so onFinal gets the two in order.
void Journal::portEvent(int code, std::int16_t cmdState) {
    closeReply();
    Slot& s = push(TrafficKind::Event, cmdState);
    s.event = code;
    finish(s);
}

// Ends an entry whose remaining bytes did not come or whose length is unknown; its CRC verdict
// stays as it last stood.
void Journal::closeReply() {
    if (count_ == 0 || !newest().open) return;
    newest().open = false;
    ++revision_;
    finish(newest());
}

// endSeq_ runs on, so numbers are not given twice, and the remembered request stays, so a reply
// still to come is timed and judged. An open entry goes without a call of onFinal.
void Journal::clear() {
    begin_ = 0;
    count_ = 0;
    ++revision_;
}

// Data that wraps is given as two spans, the second from the ring's start and otherwise empty.
// They point into the rings and hold only until later traffic overwrites them; copyBytes keeps the
// bytes.
JournalEntry Journal::view(const Slot& s, std::uint64_t seq) const {
    JournalEntry e;
    e.seq = seq;
    e.utcMs = s.utcMs;
    e.monoUs = s.monoUs;
    e.kind = s.kind;
    e.event = s.event;
    e.cmdState = s.cmdState;
    e.length = s.length;
    e.crc = s.crc;
    e.rttUs = s.rttUs;
    e.open = s.open;
    e.written = s.written;
    const std::size_t at = static_cast<std::size_t>(s.byteStart % byteCount_);
    const std::size_t first = std::min<std::size_t>(s.stored, byteCount_ - at);
    e.bytes = {bytes_.get() + at, first};
    e.bytesMore = {bytes_.get(), s.stored - first};
    const std::size_t pat = static_cast<std::size_t>(s.partStart % partCount_);
    const std::size_t pfirst = std::min<std::size_t>(s.partCount, partCount_ - pat);
    e.parts = {parts_.get() + pat, pfirst};
    e.partsMore = {parts_.get(), s.partCount - pfirst};
    return e;
}

JournalEntry Journal::at(std::size_t i) const {
    return view(slotAt(i), firstSeq() + i);
}

// Numbers are consecutive, so the distance from the first is the index; dropped entries and
// numbers not yet given yield nullopt.
std::optional<JournalEntry> Journal::find(std::uint64_t seq) const {
    if (seq < firstSeq() || seq >= endSeq_) return std::nullopt;
    return at(static_cast<std::size_t>(seq - firstSeq()));
}

}  // namespace tq
