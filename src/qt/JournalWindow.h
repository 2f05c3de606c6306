#pragma once
// "通讯记录": the journal window. A table of the journal (time, direction, command, length,
// CRC, round trip, bytes), newest at the bottom and followed as entries come unless the
// operator has scrolled up; pause, clear, filters (direction, command, bad CRC only, a hex
// pattern), copy of the selected rows, export of the journal or of the rows shown to a CSV
// file or a text file (the journal's line format).
//
// The table follows the journal only while the window is shown, at a screen refresh, in one
// insertion each time. A table that scrolls on as rows come repaints all of them, and at the
// pace of a 50 ms poll that would cost more than the polling: new rows come at once after a
// quiet spell, and otherwise as often as the window's own paint time allows within 0.2 % of a
// core (on the build machine about every two seconds), never more than ten times a second.
#include <QWidget>
#include <cstdint>
#include <functional>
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
class QTimer;
class QToolButton;

namespace tq {

class FrameScheduler;

// Runs fire at most once per gap: at once when it last ran that long ago, else once the gap has
// passed since then. Times are the refresh clock's.
class Throttle : public QObject {
  public:
    Throttle(std::int64_t gapNs, std::function<void()> fire, QObject* parent);
    // Something to show has changed.
    void poke();
    // fire has run (or what it asks for was done another way).
    void ran();
    void setGap(std::int64_t ns) { gapNs_ = ns; }
    std::int64_t gap() const { return gapNs_; }
    bool waiting() const;

  private:
    std::int64_t gapNs_;
    std::function<void()> fire_;
    QTimer* timer_;
    std::int64_t ranAt_ = -1;
};

class JournalWindow : public QWidget {
    Q_OBJECT
  public:
    // The dialogs ask for the export's file name and tell of a failed export.
    JournalWindow(Journal& journal, Dialogs& dialogs, QWidget* parent = nullptr);
    ~JournalWindow() override;

    JournalModel* model() const { return model_; }
    QTableView* table() const { return table_; }

    // After an event: the table follows at a refresh to come.
    void follow();
    // Between two takings of new rows (ns of the refresh clock): at first kLiveGapNs, then from
    // the paint times measured, kShareOfCore of a core. setLiveGap fixes it (tests).
    static constexpr std::int64_t kLiveGapNs = 1'000'000'000;
    static constexpr double kShareOfCore = 0.002;
    static constexpr std::int64_t kMinGapNs = 100'000'000;
    static constexpr std::int64_t kMaxGapNs = 5'000'000'000;
    void setLiveGap(std::int64_t ns);
    std::int64_t liveGap() const;
    // New rows wait for the gap to pass.
    bool liveWaiting() const;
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
    bool event(QEvent* event) override;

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
    Throttle* live_;
    bool fixedGap_ = false;
    bool measureNext_ = false;  // the next paint follows a taking of rows
    std::int64_t refreshCostNs_ = 0;
    double costNs_ = -1;  // average cost of a taking of rows with its paint
};

}  // namespace tq
