#pragma once
// "通讯记录": the journal window. A table of the journal (time, direction, command, length,
// CRC, round trip, bytes), newest at the bottom and followed as entries come unless the
// operator has scrolled up; pause, clear, filters (direction, command, bad CRC only, a hex
// pattern), copy of the selected rows, export of the journal or of the rows shown to a CSV
// file or a text file (the journal's line format).
//
// The table follows the journal at most once per screen refresh, and only while the window is
// shown: after an event the window asks for one refresh, the rows come in one insertion then.
#include <QWidget>
#include <memory>
#include <string>

#include "JournalModel.h"
#include "app/Dialogs.h"
#include "journal/Journal.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace tq {

class FrameScheduler;

class JournalWindow : public QWidget {
    Q_OBJECT
  public:
    // The dialogs ask for the export's file name and tell of a failed export.
    JournalWindow(Journal& journal, Dialogs& dialogs, QWidget* parent = nullptr);
    ~JournalWindow() override;

    JournalModel* model() const { return model_; }
    QTableView* table() const { return table_; }

    // After an event: the table follows at the next screen refresh.
    void follow();
    // The table follows now (what the refresh does).
    void refresh();
    // The rows selected, as lines of the journal.
    QString selectedLines() const;
    // Writes the journal (or the rows shown) as CSV or as lines to a file chosen in the save
    // dialog; false when cancelled or failed.
    enum class Format { Csv, Text };
    bool exportTo(Format format, bool shownRowsOnly);
    // The same, to a file given (what the dialog's answer leads to).
    bool exportFile(const std::string& path, Format format, bool shownRowsOnly);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void applyFilter();
    void copySelection();
    void updateCount();

    Journal& journal_;
    Dialogs& dialogs_;
    JournalModel* model_;
    QTableView* table_;
    QPushButton* pause_;
    QPushButton* clear_;
    QComboBox* direction_;
    QComboBox* command_;
    QCheckBox* badCrc_;
    QLineEdit* pattern_;
    QPushButton* copy_;
    QToolButton* export_;
    QLabel* count_;
    std::unique_ptr<FrameScheduler> frame_;
};

}  // namespace tq
