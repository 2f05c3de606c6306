#pragma once
// "查找模块": the core's module scan on the window's port, in a dialog of its own with a
// progress bar, a cancel button and a table of the modules that answered. "使用" applies a row
// as the operator would: it picks the rate in Combo2 and the port in Combo1 (whose handler
// reopens the port) and puts the address into txtStationID; saving stays "保存设置".
//
// The scan runs on the window's event loop, without a nested one: its clock is a timer whose
// ticks, like the port's events, pass the event gate. While it runs the scan owns the port's
// OnComm, so that no reply of the scan reaches the window's dispatcher (CmdState, ErrNum), and
// the window's timers are held (their ticks refused), so that no handler of the window sends
// meanwhile (MainWindow asks running()); the dialog is window-modal, so no click reaches the
// window either. When the scan ends, cancelled or not, it gives the port back at the window's
// rate.
//
// "使用" with several rows selected, and "全部使用", hand those modules to the bus view
// (useOnBus) instead: the form stays as it is.
#include <QDialog>
#include <QTimer>
#include <memory>
#include <vector>

#include "app/FrmMain.h"
#include "scan/ModuleScan.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace tq {

class EventGate;

class ScanDialog : public QDialog {
    Q_OBJECT
  public:
    ScanDialog(FrmMain& frm, EventGate& gate, QWidget* parent = nullptr);
    ~ScanDialog() override;

    // From the scan's start until it has given the port back: the window's ticks are held.
    bool running() const { return scan_ != nullptr; }
    // The scan under way (nullptr when none).
    const ModuleScan* scan() const { return scan_.get(); }
    // The modules of the last scan, one per row of the table: a module that answered at
    // several rates with the same address and number of sensors is one row (as found at the
    // first of them), its rates in rowBauds.
    const std::vector<FoundModule>& found() const { return rows_; }
    const std::vector<std::int32_t>& rowBauds(std::size_t row) const { return rowBauds_[row]; }

  signals:
    void scanEnded();
    // The modules of the rows chosen for the bus view, each with its sensor count.
    void useOnBus(const std::vector<tq::FoundModule>& modules);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void start();
    void cancel();
    void use();
    void useAll();
    void useRows(const std::vector<std::size_t>& rows);
    void rearm();
    void tick();
    void ended();
    void showProgress();
    void addRow(const FoundModule& m);
    void note(const QString& text);
    void status(const QString& text, bool problem = false);
    void follow();

    FrmMain& frm_;
    EventGate& gate_;
    std::unique_ptr<ModuleScan> scan_;
    std::vector<FoundModule> rows_;
    std::vector<std::vector<std::int32_t>> rowBauds_;
    std::int16_t portScanned_ = 0;
    QTimer clock_;

    QLabel* port_;
    std::vector<std::pair<std::int32_t, QCheckBox*>> rates_;
    QLineEdit* addresses_;
    QSpinBox* margin_;
    QCheckBox* first_;
    QProgressBar* progress_;
    QLabel* status_;
    QTableWidget* table_;
    QPlainTextEdit* notes_;
    QPushButton* startButton_;
    QPushButton* cancelButton_;
    QPushButton* useButton_;
    QPushButton* useAllButton_;
    QPushButton* closeButton_;
};

}  // namespace tq
