#pragma once
// What the window adds for following its traffic: the traffic journal (always on, the window's
// TrafficObserver), "通讯记录" in the menu "视图" (the journal window) and "记录温度…" (a
// temperature recording into a CSV file chosen in a save dialog; the same entry stops it).
// While a recording runs, a status bar at the foot of the window names its file and counts its
// rows; a recording that cannot write (a full disk) stops with a message that does not hold up
// the polling.
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "app/FrmMain.h"
#include "journal/Journal.h"
#include "recording/TemperatureCsv.h"

class QAction;
class QInputDialog;
class QLabel;
class QMenu;
class QStatusBar;
class QWidget;

namespace tq {

class JournalWindow;
class Throttle;

class TrafficViews : public QObject {
    Q_OBJECT
  public:
    // Puts the journal on frm's traffic and the entries into menu; rollBytes: the part size of
    // recordings as tq4710k.ini holds it (0: one file a day).
    TrafficViews(FrmMain& frm, QWidget& window, QMenu& menu, std::uint64_t rollBytes);
    ~TrafficViews() override;

    Journal& journal() { return *journal_; }
    // A journal of another size in place of this one (its entries go; the window anew).
    void setJournalCapacity(std::size_t entries);
    JournalWindow* journalWindow();
    QAction* journalAction() const { return journalAction_; }
    QAction* recordAction() const { return recordAction_; }
    QAction* rollSizeAction() const { return rollSizeAction_; }
    // The input of "记录文件大小上限…" while it is open (else nullptr).
    QInputDialog* rollSizeDialog() const { return rollSizeDialog_; }
    // The size at which the next recording starts a further part; 0 for one file a day.
    std::uint64_t rollBytes() const { return rollBytes_; }
    QStatusBar* recordBar() const { return recordBar_; }
    const TemperatureRecording& recording() const { return recording_; }
    // The least time between two counts of the status bar (tests set 0).
    void setStatusGap(std::int64_t ns);

    // After every event: a newly decoded reply becomes a row of the recording; the journal
    // window follows at its next refresh.
    void follow();
    // At the window's draw (at most once per refresh): the recording's status bar follows.
    void draw();
    // Starts a recording into the file of this name (the save dialog's answer); false, with
    // the message shown, when it cannot.
    bool startRecording(const std::string& path);
    void stopRecording();

  signals:
    // The recording's status bar was shown or hidden: the window places its parts anew.
    void recordBarChanged();

  private:
    void chooseRecording(bool on);
    void showRecordStatus();
    void recordingFailed(const TemperatureRecording::Result& r);
    void chooseRollSize();
    void setRollSize(const QString& text);

    FrmMain& frm_;
    QWidget& window_;
    std::unique_ptr<Journal> journal_;
    JournalWindow* journalWindow_ = nullptr;
    QAction* journalAction_ = nullptr;
    QAction* recordAction_ = nullptr;
    QAction* rollSizeAction_ = nullptr;
    QInputDialog* rollSizeDialog_ = nullptr;
    std::uint64_t rollBytes_ = 0;
    QStatusBar* recordBar_ = nullptr;
    QLabel* recordStatus_ = nullptr;
    TemperatureRecording recording_;
    std::uint64_t seenEvents_ = 0;  // frm.receiveEvents when a row was last looked for
    std::uint64_t queriesAtStart_ = 0;
    std::uint64_t shownRows_ = ~std::uint64_t{0};
    std::string shownPath_;
    Throttle* statusThrottle_ = nullptr;
};

}  // namespace tq
