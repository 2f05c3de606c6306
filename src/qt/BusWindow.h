#pragma once
// "总线": several modules on the window's port, polled in turn by the core's line scheduler, in
// a window of its own: a table of the modules (their state and counters) by their 24 sensors
// (labels from sensors.conf once the positions are bound by serial number; each value's state
// by colour and by text; nothing before the first reply), and the alarm list ("报警列表":
// active, acknowledged and cleared alarms with their times, and the acknowledge buttons).
//
// The modules come from the typed list (1,7:12,9 or 3-5) or from the scan dialog ("使用" on
// several rows, "全部使用"). Like the scan, the polling runs on the window's event loop: its clock
// is a timer whose ticks pass the event gate, it owns the port's OnComm while it runs, and the
// window's own timers are held meanwhile (MainWindow asks running()), so that the form's polling
// of one module sends nothing until the bus view stops (停止, or closing it); then the form goes
// on as before.
//
// Every alarm event goes to the traffic journal (an event of its own kind: alarm-raised,
// alarm-acknowledged, alarm-cleared) and to alarms.csv in the configuration folder (AlarmCsvRow),
// and, when turned on in the menu 报警, sounds (QApplication::beep) or shows a desktop
// notification (QSystemTrayIcon).
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/FrmMain.h"
#include "bus/LineScheduler.h"
#include "bus/Watch.h"
#include "link/AppendFile.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QSystemTrayIcon;
class QTableWidget;

namespace tq {

class EventGate;

class AlarmWindow : public QWidget {
    Q_OBJECT
  public:
    explicit AlarmWindow(QWidget* parent = nullptr);
    // Shows the alarms as the watch has them (active first, then the cleared ones).
    void showAlarms(const std::vector<Alarm>& alarms, const Watch* watch);
    QTableWidget* table() const { return table_; }
    // Asked at start: true while another run has the port (start is then refused).
    std::function<bool()> portTaken;

    std::function<void(long id)> onAcknowledge;  // 0: every active alarm

  private:
    QTableWidget* table_;
    QPushButton* ack_;
    QPushButton* ackAll_;
    std::vector<long> ids_;
};

class BusWindow : public QWidget {
    Q_OBJECT
  public:
    BusWindow(FrmMain& frm, EventGate& gate, QWidget* parent = nullptr);
    ~BusWindow() override;

    // From start until the scheduler has given the port back.
    bool running() const { return scheduler_ != nullptr; }
    // Lists the modules in the address box and starts polling them (stopping a run first).
    void useModules(const std::vector<BusModule>& modules);
    void start();
    void stop();

    const LineScheduler* scheduler() const { return scheduler_.get(); }
    const Watch* watch() const { return watch_.get(); }
    AlarmWindow* alarmWindow();
    std::string alarmCsvPath() const;
    QAction* soundAction() const { return sound_; }
    QAction* notifyAction() const { return notify_; }
    QTableWidget* table() const { return table_; }
    // Asked at start: true while another run has the port (start is then refused).
    std::function<bool()> portTaken;
    // The table and the alarm list as the watch stands now.
    void refresh();

  signals:
    void runningChanged(bool running);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void tick();
    void rearm();
    void ended();
    void alarmEvent(const AlarmEvent& e);
    void status(const QString& text, bool problem = false);
    void follow();
    QString portName() const;

    FrmMain& frm_;
    EventGate& gate_;
    std::unique_ptr<LineScheduler> scheduler_;
    std::unique_ptr<Watch> watch_;
    std::vector<BusModule> modules_;
    bool stopping_ = false;
    std::int16_t journalCommand_ = kCmdRegisterQuery;
    QTimer clock_;
    QTimer watchClock_;
    QTimer refresh_;
    AppendFile alarmFile_;
    bool alarmFileFailed_ = false;

    QLineEdit* addresses_;
    QPushButton* startButton_;
    QPushButton* stopButton_;
    QPushButton* serialsButton_;
    QLabel* status_;
    QTableWidget* table_;
    QAction* sound_;
    QAction* notify_;
    AlarmWindow* alarms_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace tq
