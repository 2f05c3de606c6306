#pragma once
// The port the window talks to in the command-line tool. Everything the window sets goes on
// to the POSIX port, except what it receives: the tool reads the line itself (takeRaw), keeps
// what does not answer its request away from the window, and hands the window the reply alone
// (deliver), as one receive event. It notes what the tool needs to know about an exchange
// (when the frame went out, when its reply was handed over). For --verbose and --journal it
// keeps the traffic journal: the frames the window sends and the bytes as they came in on
// the line, and writes its lines.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FrmMain.h"
#include "journal/Journal.h"
#include "link/AppendFile.h"
#include "link/CommPort.h"
#include "link/PumpedCommPort.h"

namespace tq::cli {

class LinePort : public CommPort {
  public:
    using Clock = std::chrono::steady_clock;

    LinePort(PumpedCommPort& inner, bool verbose);

    // Forget what the last exchange left.
    void beginExchange();

    // While set, the port reports closed to the window, so a handler runs its checks and
    // builds its frame without sending it.
    bool dryRun = false;

    // Asked before each frame goes out; false holds the frame back (nothing is written) and
    // sets held and heldReason. The production record is begun here.
    std::function<bool(std::string& why)> beforeFrame;

    // What happened since beginExchange().
    bool held = false;
    std::string heldReason;
    int framesWritten = 0;
    Bytes lastWritten;
    std::optional<Clock::time_point> sentAt;       // just before the first byte was written
    std::optional<Clock::time_point> deliveredAt;  // when the reply was handed to the window

    // The bytes that came in on the line since the last call, in order.
    Bytes takeRaw();
    // Hands the window a reply: one receive event with exactly these bytes waiting.
    void deliver(const Bytes& reply);

    PumpedCommPort& inner() { return inner_; }

    // --journal FILE: the journal's lines are appended to it.
    FileResult openJournalFile(const std::string& path);
    // Asked while a write of --journal FILE waits for a device or pipe that takes nothing:
    // true gives the write up at once (the program is to stop), without a message.
    void stopJournalWaitingWhen(std::function<bool()> stop) {
        journalFile_.stopWaiting = std::move(stop);
    }
    // Puts the journal on the window's traffic when -v or --journal asks for it.
    void attach(FrmMain& frm);
    // Appends the lines of the journal that are final to --journal FILE, in one write.
    void flushJournal();
    // The journal of -v and --journal (nullptr: neither): traffic of the tool's own, outside the
    // window's handlers, goes there directly.
    TrafficObserver* journal() { return journal_.get(); }
    // The reply being collected ends as it stands, and every line goes out.
    void finishJournal();
    // A write of --journal FILE failed (and was reported): the run then fails.
    bool journalFailed() const { return journalFailed_; }

    bool setCommPort(std::int16_t port) override { return inner_.setCommPort(port); }
    std::int16_t commPort() const override { return inner_.commPort(); }
    bool setSettings(const std::string& s) override { return inner_.setSettings(s); }
    bool setPortOpen(bool open) override;
    bool portOpen() const override { return !dryRun && inner_.portOpen(); }
    bool setInputMode(int mode) override { return inner_.setInputMode(mode); }
    bool setInputLen(int n) override { return inner_.setInputLen(n); }
    bool setInBufferCount(int n) override;
    bool setOutBufferCount(int n) override { return inner_.setOutBufferCount(n); }
    bool setSThreshold(int n) override { return inner_.setSThreshold(n); }
    // The window's threshold is kept, not passed on: the POSIX port raises no receive events.
    bool setRThreshold(int n) override;
    int rThreshold() const override { return rThreshold_; }
    int inBufferCount() const override { return static_cast<int>(waiting_.size()); }
    bool output(const Bytes& frame) override;
    Bytes input() override;
    int commEvent() const override { return event_; }
    std::string lastError() const override { return inner_.lastError(); }

  private:
    PumpedCommPort& inner_;
    bool verbose_;
    int rThreshold_ = 0;
    int event_ = 0;
    bool delivering_ = false;
    Bytes waiting_;  // what deliver() hands the window

    // What the window tells the journal, but the reply it is handed: the journal has the bytes
    // as they came in on the line (takeRaw).
    class WindowTraffic : public TrafficObserver {
      public:
        Journal* journal = nullptr;
        void frameWriting() override { journal->frameWriting(); }
        void frameSent(std::span<const std::uint8_t> frame, std::int16_t cmdState,
                       bool written) override {
            journal->frameSent(frame, cmdState, written);
        }
        void bytesReceived(std::span<const std::uint8_t>, std::int16_t) override {}
        void bytesDropped(std::span<const std::uint8_t> bytes, std::int16_t cmdState) override {
            journal->bytesDropped(bytes, cmdState);
        }
        void portEvent(int code, std::int16_t cmdState) override {
            journal->portEvent(code, cmdState);
        }
    };
    FrmMain* frm_ = nullptr;
    std::unique_ptr<Journal> journal_;
    WindowTraffic windowTraffic_;
    AppendFile journalFile_;
    std::string journalPath_;
    bool journalFailed_ = false;
    // Entries final since the last flush (their lines are made at the flush); made into lines
    // early when this many wait, before the ring lets them go.
    static constexpr std::size_t kMaxPending = 1024;
    void takePending();
    std::vector<std::uint64_t> pendingSeqs_;
    std::string journalPending_;
    std::string line_;
};

}  // namespace tq::cli
