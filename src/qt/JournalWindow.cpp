#include "JournalWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "RefreshClock.h"
#include "app/FrmMain.h"
#include "link/AtomicFile.h"

namespace tq {

namespace {

// The widths of the columns, in characters of the table's font.
constexpr int kColumnChars[] = {23, 12, 10, 5, 5, 11, 60};

}  // namespace

JournalWindow::JournalWindow(Journal& journal, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), journal_(journal), dialogs_(dialogs) {
    setObjectName(QStringLiteral("journalWindow"));
    setWindowTitle(QStringLiteral("通讯记录"));
    model_ = new JournalModel(journal_, this);

    pause_ = new QPushButton(QStringLiteral("暂停"), this);
    pause_->setObjectName(QStringLiteral("pause"));
    pause_->setCheckable(true);
    clear_ = new QPushButton(QStringLiteral("清除"), this);
    clear_->setObjectName(QStringLiteral("clear"));
    direction_ = new QComboBox(this);
    direction_->setObjectName(QStringLiteral("direction"));
    direction_->addItems({QStringLiteral("全部方向"), QStringLiteral("发送"),
                          QStringLiteral("接收"), QStringLiteral("丢弃与事件")});
    command_ = new QComboBox(this);
    command_->setObjectName(QStringLiteral("command"));
    command_->addItem(QStringLiteral("全部命令"));
    for (std::int16_t code :
         {std::int16_t{kCmdRegisterQuery}, std::int16_t{kCmdIdentify}, std::int16_t{kCmdReadSn},
          std::int16_t{kCmdAddress}, std::int16_t{kCmdSearch}, std::int16_t{kCmdWriteSn},
          std::int16_t{0}}) {
        JournalEntry e;
        e.cmdState = code;
        command_->addItem(JournalModel::text(e, JournalModel::Command), int{code});
    }
    badCrc_ = new QCheckBox(QStringLiteral("仅CRC错误"), this);
    badCrc_->setObjectName(QStringLiteral("badCrcOnly"));
    pattern_ = new QLineEdit(this);
    pattern_->setObjectName(QStringLiteral("hexPattern"));
    pattern_->setPlaceholderText(QStringLiteral("含字节（十六进制，如 01 03）"));
    pattern_->setClearButtonEnabled(true);
    pattern_->setMinimumWidth(
        pattern_->fontMetrics().horizontalAdvance(pattern_->placeholderText()) + 40);
    copy_ = new QPushButton(QStringLiteral("复制"), this);
    copy_->setObjectName(QStringLiteral("copy"));
    export_ = new QToolButton(this);
    export_->setObjectName(QStringLiteral("export"));
    export_->setText(QStringLiteral("导出"));
    export_->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(export_);
    const struct {
        const char* text;
        const char* name;
        Format format;
        bool shown;
    } exports[] = {{"导出全部为CSV…", "exportAllCsv", Format::Csv, false},
                   {"导出全部为文本…", "exportAllText", Format::Text, false},
                   {"导出筛选结果为CSV…", "exportShownCsv", Format::Csv, true},
                   {"导出筛选结果为文本…", "exportShownText", Format::Text, true}};
    for (const auto& x : exports) {
        QAction* a = exportMenu->addAction(QString::fromUtf8(x.text));
        a->setObjectName(QString::fromLatin1(x.name));
        const Format format = x.format;
        const bool shown = x.shown;
        connect(a, &QAction::triggered, this, [this, format, shown] { exportTo(format, shown); });
    }
    export_->setMenu(exportMenu);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("count"));

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("table"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    // Rows of one height, columns of fixed widths: nothing is measured row by row.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    const int ch = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < JournalModel::ColumnCount; ++c) {
        table_->horizontalHeader()->resizeSection(c, kColumnChars[c] * ch + 8);
    }
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* bar = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{pause_, clear_, direction_, command_, badCrc_,
                                                      pattern_, copy_, export_}) {
        bar->addWidget(w);
    }
    bar->addStretch(1);
    bar->addWidget(count_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(table_);
    resize(110 * ch, 40 * (fontMetrics().height() + 4));

    frame_ = std::make_unique<FrameScheduler>([this] { refresh(); });

    connect(pause_, &QPushButton::toggled, this, [this](bool on) {
        model_->setPaused(on);
        if (!on) refresh();
        updateCount();
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        journal_.clear();
        refresh();
    });
    connect(direction_, &QComboBox::currentIndexChanged, this, &JournalWindow::applyFilter);
    connect(command_, &QComboBox::currentIndexChanged, this, &JournalWindow::applyFilter);
    connect(badCrc_, &QCheckBox::toggled, this, &JournalWindow::applyFilter);
    connect(pattern_, &QLineEdit::textChanged, this, &JournalWindow::applyFilter);
    connect(copy_, &QPushButton::clicked, this, &JournalWindow::copySelection);
    auto* copyKey = new QShortcut(QKeySequence::Copy, table_);
    connect(copyKey, &QShortcut::activated, this, &JournalWindow::copySelection);
    updateCount();
}

JournalWindow::~JournalWindow() = default;

void JournalWindow::follow() {
    if (isVisible()) frame_->request();
}

void JournalWindow::refresh() {
    QScrollBar* bar = table_->verticalScrollBar();
    // The table follows the newest rows unless the operator has scrolled up to read.
    const bool atBottom = bar->value() >= bar->maximum() - 1;
    const int added = model_->follow();
    if (added > 0 && atBottom) table_->scrollToBottom();
    updateCount();
}

void JournalWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    table_->scrollToBottom();
}

void JournalWindow::applyFilter() {
    JournalModel::Filter f;
    f.way = static_cast<JournalModel::Way>(direction_->currentIndex());
    if (command_->currentIndex() > 0) {
        f.command = static_cast<std::int16_t>(command_->currentData().toInt());
    }
    f.badCrcOnly = badCrc_->isChecked();
    const auto pattern = JournalModel::ParsePattern(pattern_->text());
    // A pattern that is not hex yet (being typed) filters nothing and shows so.
    pattern_->setStyleSheet(pattern ? QString() : QStringLiteral("color: #c00000"));
    if (pattern) f.pattern = *pattern;
    model_->setFilter(f);
    table_->scrollToBottom();
    updateCount();
}

QString JournalWindow::selectedLines() const {
    QModelIndexList rows = table_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::string text;
    for (const QModelIndex& r : rows) {
        if (const auto e = model_->entryAt(r.row())) e->appendLine(text);
    }
    return QString::fromStdString(text);
}

void JournalWindow::copySelection() {
    const QString text = selectedLines();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void JournalWindow::updateCount() {
    QString text = QStringLiteral("共 %1 条").arg(journal_.size());
    if (model_->filter().active()) text += QStringLiteral("，显示 %1 条").arg(model_->rowCount());
    if (model_->paused()) text += QStringLiteral("（已暂停）");
    if (text != count_->text()) count_->setText(text);
}

bool JournalWindow::exportTo(Format format, bool shownRowsOnly) {
    FileDialogRequest req;
    req.flags = cdlOFNOverwritePrompt | cdlOFNHideReadOnly | cdlOFNPathMustExist;
    req.filter = format == Format::Csv ? "CSV 文件(*.csv)|*.csv" : "文本文件(*.txt)|*.txt";
    req.title = "导出通讯记录";
    const auto path = dialogs_.showSave(req);
    if (!path) return false;
    return exportFile(*path, format, shownRowsOnly);
}

bool JournalWindow::exportFile(const std::string& path, Format format, bool shownRowsOnly) {
    std::string text = format == Format::Csv ? JournalCsvHeader() : std::string();
    auto add = [&](const JournalEntry& e) {
        if (format == Format::Csv) {
            AppendJournalCsvRow(text, e);
        } else {
            e.appendLine(text);
        }
    };
    if (shownRowsOnly) {
        for (int r = 0; r < model_->rowCount(); ++r) {
            if (const auto e = model_->entryAt(r)) add(*e);
        }
    } else {
        for (std::size_t i = 0; i < journal_.size(); ++i) add(journal_.at(i));
    }
    const FileResult r = SaveFile(path, text);
    if (!r) {
        MsgBoxRequest box;
        box.text = "通讯记录导出失败：" + path + "：" + SaveFailureText(r);
        box.icon = MsgIcon::Critical;
        box.title = "通讯记录";
        dialogs_.msgBox(box);
        return false;
    }
    return true;
}

}  // namespace tq
