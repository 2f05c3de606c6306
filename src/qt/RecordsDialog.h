#pragma once
// "生产记录": the production records of the store as a table, one row per record (time,
// operation, unit, result, positions, bench, operator, port, address, file, message), the
// positions of the selected record below it; filters by the unit's label, a start time and the
// operation, applied as they change; an export of the records shown to a CSV file (the listing
// of tq4710k-cli records --csv).
#include <QAbstractTableModel>
#include <QDialog>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "records/Record.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace tq {

// The records, one per row.
class RecordsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;
    void setRecords(std::vector<records::Record> records);
    const std::vector<records::Record>& records() const { return records_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<records::Record> records_;
};

// The positions of one record.
class PositionsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;
    void setPositions(std::vector<records::PositionEntry> positions);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<records::PositionEntry> positions_;
};

class RecordsDialog : public QDialog {
    Q_OBJECT
  public:
    // store: a path or a postgresql:// URI, opened for reading at each refresh. The dialogs
    // ask for the export's file name and tell of a failed export.
    RecordsDialog(std::string store, Dialogs& dialogs, QWidget* parent = nullptr);

    void setStore(std::string store) { store_ = std::move(store); }
    // Reads the records that match the filters.
    void refresh();
    // Writes the records shown as CSV to a file chosen in the save dialog; false when
    // cancelled or failed.
    bool exportCsv();
    bool exportCsvTo(const std::string& path);

    RecordsModel* model() const { return model_; }
    PositionsModel* positionsModel() const { return positions_; }
    QTableView* table() const { return table_; }
    QLineEdit* unitFilter() const { return unit_; }
    QCheckBox* sinceEnabled() const { return sinceOn_; }
    QDateTimeEdit* since() const { return since_; }
    QComboBox* operationFilter() const { return operation_; }
    QLabel* status() const { return status_; }

    // The names the window shows for an operation, an outcome and a result.
    static QString OperationText(records::Operation op);
    static QString OutcomeText(records::Outcome outcome);
    static QString ResultText(records::Result result);
    // A canonical UTC time as the operator's local time, "2026-12-31 16:00:00".
    static QString LocalTime(const std::string& utc);

  private:
    void showPositions();

    std::string store_;
    Dialogs& dialogs_;
    RecordsModel* model_;
    PositionsModel* positions_;
    QLineEdit* unit_;
    QCheckBox* sinceOn_;
    QDateTimeEdit* since_;
    QComboBox* operation_;
    QTableView* table_;
    QTableView* positionTable_;
    QLabel* status_;
    QPushButton* export_;
};

}  // namespace tq
