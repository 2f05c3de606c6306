#pragma once
// The traffic journal: every frame the window sends and every event of its port, with the
// wall-clock time (UTC, milliseconds), a monotonic time (microseconds), the kind, the bytes,
// the command that was pending, whether the CRC of a whole reply is good, and for received
// bytes the time since their request. The bytes of one reply that come in several receive
// events are one entry, with the time and size of every piece. The request's own bytes coming
// back first (an adapter that echoes what it sends) are an entry of their own.
//
// The journal is a ring of the last `entries` entries (100,000 unless told otherwise). Its
// memory is taken once, at construction: the entries, the bytes (64 per entry on average)
// and the pieces of replies (one per entry on average); when any of the three is full, the
// oldest entries go. The system gives the pages as the ring first fills them (a short session
// stays small); once the ring has gone round, its size stays as it is (about 13.6 MB for
// 100,000 entries). One entry keeps at most a quarter of the bytes and of the pieces (a flood
// of garbage is counted whole and kept in part).
//
// The window's thread feeds it (it is the window's TrafficObserver) and reads it; nothing is
// locked.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/Traffic.h"
#include "link/Bytes.h"
#include "link/JournalLine.h"

namespace tq {

inline constexpr std::size_t kJournalDefaultEntries = 100000;

// The name of a pending command in the journal, its row's in the command table
// (link/ModuleCommands.h): query, identify, read-sn, address, search, write-sn, read-back; none
// for 0; the code in decimal for any other value.
std::string CommandName(std::int16_t cmdState);

// The length of the whole reply to a request sent under this command, as its row's reply shape
// has it: 2 x N + 5 for the register query of N registers, 13 for the identification, 14 for
// reading and for writing a serial number, 6 for reading the address and for the search, 8 for
// the echo of an address change; 0 when not known.
std::size_t ExpectedReplyLength(std::int16_t cmdState, std::span<const std::uint8_t> request);

// Where the journal takes its times from (a test sets its own).
class JournalClock {
  public:
    virtual ~JournalClock() = default;
    virtual std::int64_t utcMs() = 0;
    virtual std::int64_t monoUs() = 0;
};

// One entry as the journal holds it; valid until the journal next changes.
struct JournalEntry {
    std::uint64_t seq = 0;  // numbers every entry since the journal began, from 0
    std::int64_t utcMs = 0;
    std::int64_t monoUs = 0;  // of the first piece
    TrafficKind kind = TrafficKind::Sent;
    int event = 0;  // the CommEvent code of an event
    std::int16_t cmdState = 0;
    std::size_t length = 0;  // bytes in all (more than kept when a flood was cut)
    FrameCrc crc = FrameCrc::Unknown;
    std::int64_t rttUs = -1;  // received or dropped bytes: since the request; else -1
    bool open = false;        // a reply that may still get pieces
    bool written = true;      // a frame sent: the port took it
    // The bytes kept and the pieces, each in two spans (the second continues the first).
    std::span<const std::uint8_t> bytes, bytesMore;
    std::span<const TrafficPart> parts, partsMore;

    std::size_t kept() const { return bytes.size() + bytesMore.size(); }
    std::uint8_t byteAt(std::size_t i) const {
        return i < bytes.size() ? bytes[i] : bytesMore[i - bytes.size()];
    }
    std::size_t partCount() const { return parts.size() + partsMore.size(); }
    TrafficPart partAt(std::size_t i) const {
        return i < parts.size() ? parts[i] : partsMore[i - parts.size()];
    }
    Bytes copyBytes() const;
    // The entry in the journal's line format, with its newline.
    void appendLine(std::string& out) const;
    std::string line() const;
};

// The journal as CSV, with the fields of its line format (for a spreadsheet):
//   utc,mono_us,kind,command,length,crc,rtt_us,parts,bytes
//   2026-12-31T10:03:58.125Z,5123458667,rx,query,7,ok,1878,,01 03 02 09 C4 BF 87
// Fields that do not apply are empty; parts as in the line (8@0 3@1950, space-separated).
std::string JournalCsvHeader();
void AppendJournalCsvRow(std::string& out, const JournalEntry& e);

class Journal : public TrafficObserver {
  public:
    explicit Journal(std::size_t entries = kJournalDefaultEntries, JournalClock* clock = nullptr);

    // TrafficObserver.
    void frameWriting() override;
    void frameSent(std::span<const std::uint8_t> frame, std::int16_t cmdState,
                   bool written) override;
    void bytesReceived(std::span<const std::uint8_t> bytes, std::int16_t cmdState) override;
    void bytesDropped(std::span<const std::uint8_t> bytes, std::int16_t cmdState) override;
    void portEvent(int code, std::int16_t cmdState) override;

    // The reply being collected ends as it stands: later bytes are an entry of their own.
    void closeReply();

    std::size_t capacity() const { return slotCount_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Entry i, 0 the oldest kept.
    JournalEntry at(std::size_t i) const;
    // seq of the oldest entry kept, and of the next entry to come.
    std::uint64_t firstSeq() const { return endSeq_ - count_; }
    std::uint64_t endSeq() const { return endSeq_; }
    // The entry of this seq, when it is still kept.
    std::optional<JournalEntry> find(std::uint64_t seq) const;
    // Forgets every entry; the numbering goes on.
    void clear();
    // Changes with every change of the journal (an entry added, a piece added, a clear).
    std::uint64_t revision() const { return revision_; }
    // Register queries handed to the port since the journal began (cleared or not).
    std::uint64_t queriesSent() const { return queriesSent_; }

    // Called with each entry once it is final, in their order: a reply once it is whole or
    // closed, every other entry at once.
    std::function<void(const JournalEntry&)> onFinal;

  private:
    struct Slot {
        std::int64_t utcMs;
        std::int64_t monoUs;
        std::int64_t rttUs;
        std::uint64_t byteStart;
        std::uint64_t partStart;
        std::uint32_t length;
        std::uint32_t stored;
        std::uint32_t partCount;
        std::int32_t event;
        std::int16_t cmdState;
        TrafficKind kind;
        FrameCrc crc;
        bool open;
        bool written;
    };

    Slot& push(TrafficKind kind, std::int16_t cmdState);
    void store(Slot& s, std::span<const std::uint8_t> bytes);
    void addPart(Slot& s, std::int64_t monoUs, std::size_t n);
    void popOldest();
    Slot& newest() { return slots_[(begin_ + count_ - 1) % slotCount_]; }
    const Slot& slotAt(std::size_t i) const { return slots_[(begin_ + i) % slotCount_]; }
    JournalEntry view(const Slot& s, std::uint64_t seq) const;
    void finish(const Slot& s);
    void judgeReply(Slot& s);
    std::int64_t sinceRequest(std::int64_t monoUs) const;

    JournalClock* clock_;
    // Left uninitialised: each slot, byte and piece is written before it is read.
    std::size_t slotCount_;
    std::unique_ptr<Slot[]> slots_;
    std::size_t begin_ = 0;
    std::size_t count_ = 0;
    std::uint64_t endSeq_ = 0;
    std::size_t byteCount_;
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::uint64_t bytesHead_ = 0;  // absolute positions: index = position % size
    std::size_t partCount_;
    std::unique_ptr<TrafficPart[]> parts_;
    std::uint64_t partsHead_ = 0;
    std::uint64_t revision_ = 0;
    std::uint64_t queriesSent_ = 0;

    // The last request and what its reply should look like.
    bool haveRequest_ = false;
    std::int64_t requestMonoUs_ = 0;
    std::int16_t requestCmd_ = 0;
    std::uint8_t requestFunction_ = 0;
    std::size_t expected_ = 0;   // whole reply length, 0 unknown
    Bytes request_;              // the frame last written
    bool echoPossible_ = false;  // nothing but the request's own bytes came back yet
    std::size_t echoAt_ = 0;     // how many of them
    std::size_t openExpected_ = 0;
    std::vector<std::uint8_t> scratch_;
    // The time frameWriting took for the frame about to go out.
    bool writing_ = false;
    std::int64_t writingUtcMs_ = 0;
    std::int64_t writingMonoUs_ = 0;
};

}  // namespace tq
