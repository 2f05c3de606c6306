/*
 * Lists production records from a store, with filters above, the positions of the selected record
 * below and an export to CSV. refresh() is the centre: it builds a filter from the widgets, opens
 * the store read-only, queries it and puts the result into RecordsModel, newest first. Selecting a
 * row then makes showPositions() copy that record's positions into PositionsModel. The export
 * writes the records held by the model and does not query again, so it matches what the last
 * refresh() showed. The constructor runs no query; the tables stay empty until the first
 * refresh().
 */
#include "RecordsDialog.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <filesystem>
#include <optional>

#include "QtDialogs.h"
#include "link/AtomicFile.h"
#include "records/Listing.h"
#include "records/RecordStore.h"

namespace tq {

using records::Outcome;
using records::Record;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The place in this list is the column number that data() switches on, so a column added or moved
// here must change there too, including the tests for columns 3 and 9. The macro only marks the
// text for translation; headerData() looks it up with tr(), which is why the context names the
// model's class.
constexpr const char* kRecordColumns[] = {QT_TRANSLATE_NOOP("tq::RecordsModel", "开始时间"),
                                          QT_TRANSLATE_NOOP("tq::RecordsModel", "操作"),
                                          QT_TRANSLATE_NOOP("tq::RecordsModel", "产品编号"),
                                          QT_TRANSLATE_NOOP("tq::RecordsModel", "结果"),
                                          QT_TRANSLATE_NOOP("tq::RecordsModel", "位置数"),
                                          QT_TRANSLATE_NOOP("tq::RecordsModel", "工位"),
                                          QT_TRANSLATE_NOOP("tq::RecordsModel", "操作员"),
                                          QT_TRANSLATE_NOOP("tq::RecordsModel", "端口"),
                                          QT_TRANSLATE_NOOP("tq::RecordsModel", "地址"),
                                          QT_TRANSLATE_NOOP("tq::RecordsModel", "文件"),
                                          QT_TRANSLATE_NOOP("tq::RecordsModel", "说明")};
// Again the order is the column number used by PositionsModel::data(), where column 2 is also the
// one that is coloured.
constexpr const char* kPositionColumns[] = {QT_TRANSLATE_NOOP("tq::PositionsModel", "位置"),
                                            QT_TRANSLATE_NOOP("tq::PositionsModel", "序列号"),
                                            QT_TRANSLATE_NOOP("tq::PositionsModel", "结果"),
                                            QT_TRANSLATE_NOOP("tq::PositionsModel", "读回")};

// The operations in the filter's order after "全部".
constexpr records::Operation kOperations[] = {
    records::Operation::Identify, records::Operation::ReadSn, records::Operation::WriteSn,
    records::Operation::SetAddress};

}  // namespace

QString RecordsDialog::OperationText(records::Operation op) {
    // The label is taken from the table row of the command that belongs to the operation, so the
    // filter box and the table column use the same wording.
    return QString::fromUtf8(TextOf(RowOf(records::CommandOf(op)).recordLabel));
}

QString RecordsDialog::OutcomeText(Outcome outcome) {
    // There is no default, so a compiler can warn when an outcome is added without a text; a value
    // outside the list ends in an empty string.
    switch (outcome) {
        case Outcome::Confirmed:
            return tr("已确认");
        case Outcome::NotConfirmed:
            return tr("未确认");
        case Outcome::NoReply:
            return tr("无应答");
        case Outcome::Read:
            return tr("已读取");
        case Outcome::ReadBackEqual:
            return tr("读回一致");
        case Outcome::ReadBackDifferent:
            return tr("读回不一致");
    }
    return {};
}

QString RecordsDialog::ResultText(records::Result result) {
    switch (result) {
        case records::Result::Interrupted:
            return tr("中断");
        case records::Result::Done:
            return tr("完成");
        case records::Result::Failed:
            return tr("失败");
    }
    return {};
}

QString RecordsDialog::LocalTime(const std::string& utc) {
    QDateTime t = QDateTime::fromString(Q(utc), Qt::ISODateWithMs);
    // A time that cannot be parsed is shown as stored instead of leaving the cell blank. Otherwise
    // "2024-05-01T10:00:00Z" reads "2024-05-01 18:00:00" on a machine at UTC+8; milliseconds are
    // parsed but not shown.
    if (!t.isValid()) return Q(utc);
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// ---- Models ---------------------------------------------------------------------------------

void RecordsModel::setRecords(std::vector<Record> records) {
    // The list is replaced between begin and end so that attached views drop their old indexes.
    // The reset also empties the view's selection without a selectionChanged signal, which
    // refresh() has to allow for.
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

int RecordsModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: rows exist only under the invalid root index, and a cell has no children.
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int RecordsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::size(kRecordColumns));
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= columnCount()) {
        // Other roles, the vertical header and sections out of range go to the base class, so
        // kRecordColumns is never indexed past its end.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return tr(kRecordColumns[section]);
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
    // Guards the vector access below; a column out of range is caught by the default case further
    // down.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Record& r = records_[static_cast<std::size_t>(index.row())];
    if (role == Qt::ForegroundRole && index.column() == 3) {
        if (r.result == records::Result::Failed) return QColor(Qt::red);
        if (r.result == records::Result::Interrupted) return QColor(200, 100, 0);
        // A finished record returns no colour, so the view keeps its normal text colour.
        return {};
    }
    // The hash is that of the input file, so a record without one gets no tooltip, even if the
    // column shows an output file.
    if (role == Qt::ToolTipRole && index.column() == 9 && !r.inputSha256.empty()) {
        return QStringLiteral("SHA-256 %1").arg(Q(r.inputSha256));
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case 0:
            return RecordsDialog::LocalTime(r.startedUtc);
        case 1:
            return RecordsDialog::OperationText(r.operation);
        case 2:
            return Q(r.unit);
        case 3:
            return RecordsDialog::ResultText(r.result);
        case 4:
            return static_cast<int>(r.positions.size());
        case 5:
            return Q(r.bench);
        case 6:
            return Q(r.operatorName);
        case 7:
            // The device is added in brackets only when the record has one. Both values go into
            // one arg() call, so a percent sign in the port name cannot be taken for a
            // placeholder.
            return r.device.empty() ? Q(r.port)
                                    : QStringLiteral("%1 (%2)").arg(Q(r.port), Q(r.device));
        case 8:
            // A record with a new address shows the change, such as "1 → 5"; the others show the
            // plain address.
            return r.newAddress ? tr("%1 → %2").arg(r.address).arg(*r.newAddress)
                                : QString::number(r.address);
        case 9:
            // Shows the input file if there is one, else the output file, and of its path only the
            // last part.
            return QFileInfo(Q(r.inputFile.empty() ? r.outputFile : r.inputFile)).fileName();
        case 10:
            return Q(r.message);
        default:
            return {};
    }
}

void PositionsModel::setPositions(std::vector<records::PositionEntry> positions) {
    // Runs on each change of the selected record; an empty list is valid and clears the lower
    // table.
    beginResetModel();
    positions_ = std::move(positions);
    endResetModel();
}

int PositionsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(positions_.size());
}

int PositionsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::size(kPositionColumns));
}

QVariant PositionsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= columnCount()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return tr(kPositionColumns[section]);
}

QVariant PositionsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const records::PositionEntry& p = positions_[static_cast<std::size_t>(index.row())];
    // These three outcomes are drawn in red, in the result column only. An outcome added later
    // keeps the normal colour unless it is listed here.
    const bool bad = p.outcome == Outcome::NotConfirmed || p.outcome == Outcome::NoReply ||
                     p.outcome == Outcome::ReadBackDifferent;
    if (role == Qt::ForegroundRole && index.column() == 2 && bad) return QColor(Qt::red);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case 0:
            return p.position;
        case 1:
            return Q(p.serial);
        case 2:
            return RecordsDialog::OutcomeText(p.outcome);
        case 3:
            return Q(p.readBack);
        default:
            return {};
    }
}

// ---- The dialog -----------------------------------------------------------------------------

RecordsDialog::RecordsDialog(std::string store, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent),
      store_(std::move(store)),
      dialogs_(dialogs),
      model_(new RecordsModel(this)),
      positions_(new PositionsModel(this)),
      unit_(new QLineEdit(this)),
      sinceOn_(new QCheckBox(tr("起始时间"), this)),
      since_(new QDateTimeEdit(QDateTime::currentDateTime().addDays(-1), this)),
      operation_(new QComboBox(this)),
      table_(new QTableView(this)),
      positionTable_(new QTableView(this)),
      status_(new QLabel(this)),
      export_(new QPushButton(tr("导出CSV…"), this)) {
    // The models and widgets made above have this dialog as parent, so Qt deletes them with it and
    // no destructor has to. dialogs_ is a reference and must outlive the dialog.
    setObjectName(QStringLiteral("recordsDialog"));
    setWindowTitle(tr("生产记录"));
    unit_->setObjectName(QStringLiteral("recordsUnit"));
    unit_->setPlaceholderText(tr("全部"));
    unit_->setClearButtonEnabled(true);
    sinceOn_->setObjectName(QStringLiteral("recordsSinceOn"));
    since_->setObjectName(QStringLiteral("recordsSince"));
    since_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    since_->setCalendarPopup(true);
    // Matches the unticked box beside it; from here on the toggled handler keeps the two in step.
    since_->setEnabled(false);
    operation_->setObjectName(QStringLiteral("recordsOperation"));
    operation_->addItem(tr("全部"));
    // Item 0 is the entry for all operations, so kOperations[i] becomes item i + 1; refresh()
    // subtracts that one again.
    for (records::Operation op : kOperations) operation_->addItem(OperationText(op));
    status_->setObjectName(QStringLiteral("recordsStatus"));
    export_->setObjectName(QStringLiteral("recordsExport"));

    table_->setObjectName(QStringLiteral("recordsTable"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    positionTable_->setObjectName(QStringLiteral("recordsPositions"));
    positionTable_->setModel(positions_);
    positionTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    positionTable_->verticalHeader()->hide();
    positionTable_->horizontalHeader()->setStretchLastSection(true);

    auto* filters = new QHBoxLayout;
    auto* unitLabel = new QLabel(tr("产品编号"), this);
    unitLabel->setBuddy(unit_);
    filters->addWidget(unitLabel);
    filters->addWidget(unit_, 1);
    filters->addWidget(sinceOn_);
    filters->addWidget(since_);
    auto* opLabel = new QLabel(tr("操作"), this);
    opLabel->setBuddy(operation_);
    filters->addWidget(opLabel);
    filters->addWidget(operation_);
    auto* again = new QPushButton(tr("刷新"), this);
    again->setObjectName(QStringLiteral("recordsRefresh"));
    filters->addWidget(again);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(table_);
    split->addWidget(positionTable_);
    // Extra height is shared 3 to 2 between records and positions when the dialog grows.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    auto* foot = new QHBoxLayout;
    foot->addWidget(status_, 1);
    foot->addWidget(export_);
    auto* close = new QPushButton(tr("关闭"), this);
    foot->addWidget(close);

    auto* box = new QVBoxLayout(this);
    box->addLayout(filters);
    box->addWidget(split, 1);
    box->addLayout(foot);
    resize(900, 520);

    // The signals are connected after the widgets have their first values. Filling the combo box
    // above moves its index from -1 to 0, which would otherwise start a query during construction.
    // From here on each edit of the text queries the store again.
    connect(unit_, &QLineEdit::textChanged, this, &RecordsDialog::refresh);
    connect(sinceOn_, &QCheckBox::toggled, this, [this](bool on) {
        since_->setEnabled(on);
        refresh();
    });
    connect(since_, &QDateTimeEdit::dateTimeChanged, this, [this] {
        // With the box unticked the time is no part of the filter, so a change to it needs no
        // query.
        if (sinceOn_->isChecked()) refresh();
    });
    connect(operation_, &QComboBox::currentIndexChanged, this, &RecordsDialog::refresh);
    connect(again, &QPushButton::clicked, this, &RecordsDialog::refresh);
    connect(export_, &QPushButton::clicked, this, &RecordsDialog::exportCsv);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // Has to come after setModel(), which gives the view a new selection model; another setModel()
    // later would leave this connection on the old one.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RecordsDialog::showPositions);
}

void RecordsDialog::refresh() {
    records::Filter filter;
    const std::string unit = unit_->text().trimmed().toStdString();
    // A field that is blank or holds only spaces sets no unit and so does not narrow the query.
    if (!unit.empty()) filter.unit = unit;
    if (sinceOn_->isChecked()) {
        // The field holds local time, so it is converted before it is written out: 18:00:00 at
        // UTC+8 goes to ParseTime() as 10:00:00 with a trailing Z.
        filter.sinceUtc =
            records::ParseTime(since_->dateTime().toUTC().toString(Qt::ISODate).toStdString());
    }
    if (operation_->currentIndex() > 0) {
        // Item 2 gives kOperations[1], which is ReadSn. Index 0 and the -1 of an empty box never
        // get here, so the subtraction stays in range.
        filter.operation = kOperations[operation_->currentIndex() - 1];
    }

    std::vector<Record> found;
    std::string error;
    std::error_code ec;
    // A file that does not exist yet is reported as having no records, not as an error. A Postgres
    // URI is no path and skips the test. Passing ec keeps exists() from throwing; if the check
    // itself fails, it returns false and the same message appears.
    if (!records::IsPostgresUri(store_) && !std::filesystem::exists(store_, ec)) {
        status_->setText(tr("尚无生产记录（%1）").arg(Q(store_)));
    } else if (auto store = records::OpenRecordStore(store_, records::OpenMode::ReadOnly, error);
               !store || !store->query(filter, found, error)) {
        // Reached when the store cannot be opened or when the query fails; both put their reason
        // into the same string.
        status_->setText(tr("无法读取生产记录：%1").arg(Q(error)));
        // Drops whatever a failed query may have left, so that a partial list is neither shown nor
        // exported.
        found.clear();
    } else {
        // The store declared in the condition above is still in scope in this branch, and closes
        // when the if statement ends.
        status_->setText(tr("共 %1 条记录（%2）").arg(found.size()).arg(Q(store->where())));
    }
    // The newest first, as the operator looks for the last unit.
    std::reverse(found.begin(), found.end());
    model_->setRecords(std::move(found));
    export_->setEnabled(model_->rowCount() > 0);
    if (model_->rowCount() > 0) {
        // Selecting a row raises selectionChanged, and so showPositions() fills the lower table.
        table_->selectRow(0);
    } else {
        // An empty result selects nothing and the model reset raised no signal, so the positions
        // of the earlier record would stay if they were not cleared here.
        positions_->setPositions({});
    }
    table_->resizeColumnsToContents();
}

void RecordsDialog::showPositions() {
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    // Covers a cleared selection, and keeps a row beyond the present list from indexing the
    // vector.
    if (rows.isEmpty() || rows.front().row() >= model_->rowCount()) {
        positions_->setPositions({});
        return;
    }
    // The positions are copied, so the lower table does not depend on the record list staying as
    // it is.
    positions_->setPositions(
        model_->records()[static_cast<std::size_t>(rows.front().row())].positions);
    positionTable_->resizeColumnsToContents();
}

bool RecordsDialog::exportCsv() {
    FileDialogRequest req;
    // Of these flags QtDialogs looks only at the overwrite prompt when saving; with it, choosing
    // an existing file asks first.
    req.flags = cdlOFNOverwritePrompt | cdlOFNHideReadOnly | cdlOFNPathMustExist;
    req.filter = tr("CSV 文件(*.csv)|*.csv").toStdString();
    req.title = tr("导出生产记录").toStdString();
    const auto path = dialogs_.showSave(req);
    // False stands for a cancelled dialog as well as for a failed save; only the failed save has
    // shown a box.
    if (!path) return false;
    return exportCsvTo(*path);
}

bool RecordsDialog::exportCsvTo(const std::string& path) {
    // Oldest first, as tq4710k-cli records --csv lists them.
    std::vector<Record> shown(model_->records().rbegin(), model_->records().rend());
    // The reversed copy undoes the order made by refresh() and leaves the model as it is.
    // SaveOrSay() puts the path and the reason into %1 and %2, so a translation has to keep both.
    return SaveOrSay(dialogs_, path, records::FormatRecords(shown, records::ListFormat::Csv),
                     tr("生产记录导出失败：%1：%2"), tr("生产记录"));
}

}  // namespace tq
