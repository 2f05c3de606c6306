#pragma once
// What the window adds for production traceability: the keeper of its production records
// (production/WindowRecords, on from the start: every identification, serial-number reading
// and writing and change of address of the window leaves a record), the frame "生产记录" of the
// extended view (the unit's label "产品编号", optional, and "写入后校验"), the read-back's
// progress in the extended view's status bar, and "生产记录…" in the menu "视图" (the records as
// a table with filters and an export to CSV).
//
// The keeper's waits (the last step of a run, the read-back's next position) run on a timer of
// their own, each as an event through the event gate.
#include <QObject>
#include <memory>
#include <string>

#include "app/FrmMain.h"
#include "production/WindowRecords.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QTimer;
class QWidget;

namespace tq {

class EventGate;
class RecordsDialog;

class ProductionViews : public QObject {
    Q_OBJECT
  public:
    // Keeps the records in TQ4710K_RECORDS when set, else in records.db in the configuration
    // folder (frm.AppDir), opened at the first record; setStore names another. The frame and
    // the status are children of window, "生产记录…" goes into menu.
    ProductionViews(FrmMain& frm, QWidget& window, QMenu& menu, EventGate& gate);
    ~ProductionViews() override;

    production::WindowRecords& keeper() { return *keeper_; }
    // Another store from now on (the window's --records).
    void setStore(const std::string& store);
    const std::string& store() const { return keeper_->store(); }

    QGroupBox* panel() const { return panel_; }
    QLineEdit* unitEdit() const { return unit_; }
    QCheckBox* readBackBox() const { return readBack_; }
    QAction* recordsAction() const { return action_; }
    QLabel* progressLabel() const { return progress_; }
    // The records dialog, once opened.
    RecordsDialog* dialog() const { return dialog_; }
    // Puts the read-back's progress into the extended view's status bar.
    void attachStatus(QStatusBar& bar);

    // After every event: the keeper notices a run that has ended, its timer is set for what it
    // waits for, the progress follows.
    void follow();
    // Opens "生产记录".
    void openRecords();

  private:
    void armWake();

    FrmMain& frm_;
    QWidget& window_;
    EventGate& gate_;
    std::unique_ptr<production::WindowRecords> keeper_;
    QTimer* wake_;
    QGroupBox* panel_;
    QLineEdit* unit_;
    QCheckBox* readBack_;
    QLabel* progress_;
    QAction* action_ = nullptr;
    RecordsDialog* dialog_ = nullptr;
};

}  // namespace tq
