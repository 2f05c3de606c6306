#pragma once
// 工具 → 快速读取 and 快速写入并校验: the automatic reading and writing of serial numbers at the
// line's pace. The same frames as 读全部 and 自动写入 and their ticks of Timer6 and Timer3 (the
// same handlers, the same reply check, the same records), but each position is asked as soon
// as the reply to the one before was taken or refused, or its time ran out (the request and the
// reply on the line, four characters and 20 ms for a USB adapter), after 3.5 characters of
// silence. The reading ends as ever: one box, naming the positions without a valid answer. The
// writing is followed by the read-back of the records (写入后校验, on for this run whatever its
// box says), and its boxes (the end of the writing, the read-back's result) are gathered into
// one at the end. While a run goes on the window's own ticks are held.
#include <QObject>
#include <QTimer>
#include <vector>

#include "app/Dialogs.h"

namespace tq::production {
class WindowRecords;
}

namespace tq {

class EventGate;
class FrmMain;
struct MsgBoxRequest;

class FastRun : public QObject {
    Q_OBJECT
  public:
    // keeper: the window's records, whose read-back follows a fast writing.
    FastRun(FrmMain& frm, EventGate& gate, production::WindowRecords* keeper,
            QObject* parent = nullptr);
    ~FastRun() override;

    // Begins the reading (as 读全部 does); nothing when a run goes on.
    void startReading();
    // Begins the writing of the imported serial numbers (as 自动写入 does) and its read-back.
    void startWriting();
    bool running() const { return running_; }
    // After every event of the window: the next step once the awaited reply has been taken.
    void follow();

    static constexpr int kMarginMs = 20;

  signals:
    void ended();

  private:
    enum class Mode { Read, Write };
    void step();
    void verifyDone();
    void finish();
    bool takeBox(const MsgBoxRequest& box);
    int replyTimeMs() const;
    int gapMs() const;

    FrmMain& frm_;
    EventGate& gate_;
    production::WindowRecords* keeper_;
    QTimer timeOut_;
    QTimer next_;
    QTimer verify_;  // after the writing: until the read-back has ended
    Mode mode_ = Mode::Read;
    bool running_ = false;
    bool verifying_ = false;
    bool readBackWas_ = false;
    std::vector<MsgBoxRequest> boxes_;
    bool waiting_ = false;  // a frame is out, its reply awaited
};

}  // namespace tq
