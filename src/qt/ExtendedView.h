#pragma once
// The parts the extended view adds to the form: the text of TXTSN where it can be read (the
// layout puts TXTSN itself out of sight), the two counters of "运行状态指示" with their names
// (误码率 / 测试统计) at the lower left, and a status bar with the port, its rate, whether it
// is open, and the progress of the automatic serial-number reading and writing.
#include <QObject>
#include <string>

#include "app/FrmMain.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QStatusBar;
class QWidget;

namespace tq {

class ExtendedView : public QObject {
    Q_OBJECT
  public:
    // The panel and the status bar are children of parent, hidden until shown.
    ExtendedView(const FrmMain& frm, QWidget& parent);

    QGroupBox* textPanel() const { return panel_; }
    QGroupBox* countersPanel() const { return counters_; }
    QLabel* errCounter() const { return errCounter_; }
    QLabel* counter() const { return counter_; }
    QStatusBar* statusBar() const { return status_; }
    QPlainTextEdit* text() const { return text_; }
    QLabel* portLabel() const { return port_; }
    QLabel* progressLabel() const { return progress_; }

    void setVisible(bool visible);
    // Copies what changed in the core since the last call (everything after setVisible).
    void follow();

  private:
    const FrmMain& frm_;
    QGroupBox* panel_;
    QPlainTextEdit* text_;
    QGroupBox* counters_;
    QLabel* errCounter_;
    QLabel* counter_;
    QStatusBar* status_;
    QLabel* port_;
    QLabel* progress_;
    std::string shownText_;
    std::string shownPort_;
    std::string shownProgress_;
    std::string shownErr_;
    std::string shownCount_;
    bool fresh_ = true;  // the next follow copies everything
};

}  // namespace tq
