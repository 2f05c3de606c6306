#pragma once
// 工具 → 快速读取: the automatic reading of serial numbers at the line's pace. The same frames
// as 读全部 and its ticks of Timer6 (the same handler, the same reply check, the same records),
// but each position is asked as soon as the reply to the one before was taken or refused, or
// its time ran out (the request and the reply on the line, four characters and 20 ms for a USB
// adapter), after 3.5 characters of silence. The reading ends as ever: one box, naming the
// positions without a valid answer. While it runs the window's own ticks are held.
#include <QObject>
#include <QTimer>

namespace tq {

class EventGate;
class FrmMain;

class FastRun : public QObject {
    Q_OBJECT
  public:
    FastRun(FrmMain& frm, EventGate& gate, QObject* parent = nullptr);

    // Begins the reading (as 读全部 does); nothing when one runs.
    void startReading();
    bool running() const { return running_; }
    // After every event of the window: the next step once the awaited reply has been taken.
    void follow();

    static constexpr int kMarginMs = 20;

  signals:
    void ended();

  private:
    void step();
    int replyTimeMs() const;
    int gapMs() const;

    FrmMain& frm_;
    EventGate& gate_;
    QTimer timeOut_;
    QTimer next_;
    bool running_ = false;
    bool waiting_ = false;  // a frame is out, its reply awaited
};

}  // namespace tq
