#pragma once
// The production records of the window, and the read-back after the automatic writing
// ("写入后校验"). The keeper watches the window's traffic beside the handlers (FrmMain::records):
// every identification, serial-number reading, serial-number writing and change of address that
// the window sends makes one record (records/), begun before its first frame goes out, each
// position added as its reply is handled, completed at the end.
//
// Which frames make one record:
//   - the automatic reading (Timer6) and the automatic writing (Timer3): one record from the
//     run's first frame to its end. A frame of position 1 while the run's record already holds
//     positions begins a new record (the run was started again).
//   - every other identification, reading, writing or change of address (the single commands
//     "识别", "读单个", "第一个", "下一个", "执行"): one record of one frame.
// The window has no time-out, so:
//   - a position counts as "no reply" when the next frame goes out (of any command) before a
//     reply to it was handled: the next request discards what comes late;
//   - the last position of a run that has ended ("读取完成", "操作结束", "停止写入", a stop for a
//     bad field) waits one step of the run (1000 ms reading, 2000 ms writing) for its reply,
//     as the run would have overtaken it by then; then the record ends;
//   - a single command's record ends with its reply, with the next frame, or when the window
//     closes (its frame went out, only the answer is missing: "no reply").
// A window closed while a run or its read-back goes on leaves the record "interrupted".
// A record is "done" when every position was confirmed (read, read back as written) and a run
// covered all its positions; otherwise "failed", its message naming the positions.
//
// When the record cannot be begun (the store cannot be opened or written), the frame is held
// back: nothing reaches the module unrecorded, as in tq4710k-cli. When a position cannot be
// stored, the run stops there, so that the record never lags the module: its next frame is held
// back, a read-back is not begun or goes no further, and a box names the positions the module
// got and those the record holds. This holds for every recorded
// operation, readings too. The window then shows imgNotConnected (as on a closed port), a box
// of its own says why, and a run stops, so that it does not try again at every step.
//
// The read-back: when the option is on and the automatic writing ended having sent every
// position, and the last position's reply has been handled (or its step has passed), each
// written position is read back with a frame of the read-back's own, through the window's
// transmit steps (txtCommand and txtState show it, the status images follow), with CmdState
// kCmdReadBack: the dispatcher decodes nothing under it, so SensorSn, TXTSN and the save are
// left as the writing left them, and a late reply is never filed under another command. Its
// threshold is the whole reply (14 bytes, CRC checked). The next position is asked as soon as
// the reply has been judged, or after 1000 ms without one ("no reply"). One box at the end
// names every position that reads back otherwise. A frame of another command cancels it.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/FrmMain.h"
#include "app/RecordKeeper.h"
#include "records/Recorder.h"

namespace tq::production {

class WindowRecords : public RecordKeeper {
  public:
    using Clock = std::chrono::steady_clock;

    struct Setup {
        std::string store;         // a path or a postgresql:// URI (records::ChooseStore)
        std::string configDir;     // made before the default file in it is first written
        std::string bench;         // empty: the host name
        std::string operatorName;  // empty: the login name
        std::string toolVersion;   // "tq4710k 14.11.10"
        std::function<std::string()> device;     // the device behind the port, for the record
        std::function<Clock::time_point()> now;  // empty: the steady clock
    };

    // Installs itself as frm.records; the window must outlive it.
    WindowRecords(FrmMain& frm, Setup setup);
    ~WindowRecords() override;
    WindowRecords(const WindowRecords&) = delete;
    WindowRecords& operator=(const WindowRecords&) = delete;

    // The operator's settings, read when a record begins (unit) and when a writing ends.
    std::string unit;  // the unit's label (产品编号); blanks around it are dropped
    bool readBackAfterWrite = false;

    // After every event of the window: notices a run that has ended.
    void afterEvent();
    // When wake() wants to run; nullopt: nothing waits.
    std::optional<Clock::time_point> wakeAt() const;
    // Does what is due: the end of a run's last step, the next read-back.
    void wake();
    // The window closes: a single command's record ends, a run's stays "interrupted".
    void close();

    // "校验序列号 2/3" while the read-back runs; empty otherwise.
    std::string progressText() const;
    // The record being written; nullptr when none.
    const records::Record* current() const;
    const std::string& store() const { return setup_.store; }
    // Keeps the records in another store from the next record on.
    void setStore(const std::string& store);

    bool beforeOutput(const Bytes& frame) override;
    void replyHandled() override;
    void snFileChosen(const std::string& path) override;
    bool holdsLine() const override;

  private:
    enum class Kind { Identify, ReadSn, WriteSn, SetAddress };
    enum class Due { None, RunEnd, ReadBackSend, ReadBackTimeout };
    struct Sent {
        int position = 0;
        Bytes frame;
    };
    struct Open;

    static std::optional<Kind> KindOf(const Bytes& frame);
    // Whether a run sent every position it covers.
    static bool CoversAll(const Open& o);
    bool runGoesOn(Kind kind) const;
    Clock::time_point now() const;
    void schedule(Due due, int ms);
    bool begin(Kind kind, const Bytes& frame);
    void note(const Bytes& frame);
    void noReplyForPending();
    // Stores the outcome of a position; false when the store refused it: the run stops there
    // (its timer and the read-back), a box names the positions sent and those the record holds,
    // and the record's next frame is held back.
    bool put(const records::PositionEntry& p);
    void endRun();
    void sendReadBack();
    void readBackReplied();
    void finishReadBack();
    void cancelReadBack(const std::string& why);
    void endRecord(bool quiet = false);

    FrmMain& frm_;
    Setup setup_;
    std::unique_ptr<records::RecordStore> store_;
    std::unique_ptr<Open> open_;
    Due due_ = Due::None;
    Clock::time_point dueAt_{};
    bool sendingOwn_ = false;
    std::string importPath_;  // the file of the last import, and its SHA-256 then
    std::string importSha_;
};

}  // namespace tq::production
