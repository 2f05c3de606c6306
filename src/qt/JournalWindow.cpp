/*
 * Shows the journal as a live, filterable table window whose entries can be copied and exported.
 * follow() pokes a throttle, which asks the frame scheduler for a refresh once its gap is over;
 * refresh() lets the model take the new entries, keeps a view that was at the bottom there, and
 * updates the count. event() times the paint that follows and derives the next gap from the
 * averaged cost, so dearer refreshes come less often. The delegate paints cells from cached text
 * layouts keyed by entry number, which stay valid while rows move. A change to a filter control
 * rebuilds the whole filter and hands it to the model.
 */
#include "JournalWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStaticText>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <unordered_map>
#include <vector>

#include "QtDialogs.h"
#include "RefreshClock.h"
#include "app/FrmMain.h"
#include "link/AtomicFile.h"
#include "link/HexText.h"
#include "link/ModuleCommands.h"

namespace tq {

namespace {

// The widths of the columns, in characters of the table's font.
constexpr int kColumnChars[] = {23, 12, 10, 5, 5, 11, 60};

// Draws the cells from texts laid out once per entry (QStaticText): a table that scrolls on as
// entries come repaints its rows again and again, and laying out their texts anew each time
// would cost more than all the polling.
class JournalDelegate : public QStyledItemDelegate {
  public:
    // The fixed font is measured once here. A byte takes the advance of "00 ", two digits and the
    // gap, so paint() can place each byte by adding a constant instead of measuring it.
    JournalDelegate(const JournalModel& model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {
        mono_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        const QFontMetricsF m(mono_);
        byteAdvance_ = m.horizontalAdvance(QStringLiteral("00 "));
        byteHeight_ = m.height();
        more_.setTextFormat(Qt::PlainText);
        more_.setText(tq::JournalWindow::tr("…"));
    }

    // Paints a cell without going through the style. The row pointer points into the cache and
    // holds only until the next rowOf(), which may clear it, so it is fetched anew for each cell
    // and never kept.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const Row* row = rowOf(index.row());
        // No cached row means the index is out of range or the model no longer yields its entry;
        // the standard delegate then paints the cell from the model's data().
        if (!row) return QStyledItemDelegate::paint(painter, option, index);
        const int column = index.column();
        const QStyleOptionViewItem& opt = option;
        const bool selected = opt.state & QStyle::State_Selected;
        // A plain ground: the style's gradients cost more than the text.
        if (selected) {
            painter->fillRect(opt.rect, opt.palette.brush(QPalette::Highlight));
        } else if (opt.features & QStyleOptionViewItem::Alternate) {
            // A row that is neither selected nor alternate gets no fill here and keeps the ground
            // already under it.
            painter->fillRect(opt.rect, opt.palette.brush(QPalette::AlternateBase));
        }
        if (column == JournalModel::Data) {
            // The bytes from 256 texts laid out once, one after the other in the fixed font.
            painter->setFont(mono_);
            // Selection wins over the entry's own colour, which could be unreadable on the
            // highlight; an invalid colour means the palette's text colour.
            painter->setPen(selected                ? opt.palette.color(QPalette::HighlightedText)
                            : row->colour.isValid() ? row->colour
                                                    : opt.palette.color(QPalette::Text));
            const qreal y = opt.rect.top() + (opt.rect.height() - byteHeight_) / 2;
            qreal x = opt.rect.left() + 3;
            for (std::uint8_t b : row->bytes) {
                // Bytes that would start beyond the right edge are not drawn at all; one that
                // starts inside may still run over it.
                if (x > opt.rect.right()) break;
                painter->drawStaticText(QPointF(x, y), byteText(b));
                x += byteAdvance_;
            }
            // x now stands just after the last byte drawn, so the ellipsis takes the place of the
            // next byte.
            if (row->more && x <= opt.rect.right()) painter->drawStaticText(QPointF(x, y), more_);
            return;
        }
        if (column == JournalModel::Time) {
            // The minute's text is shared by the rows of a minute; the seconds are the row's.
            painter->setFont(opt.font);
            painter->setPen(selected                ? opt.palette.color(QPalette::HighlightedText)
                            : row->colour.isValid() ? row->colour
                                                    : opt.palette.color(QPalette::Text));
            const QStaticText& minute = row->texts[JournalModel::Time];
            const qreal y = opt.rect.top() + (opt.rect.height() - minute.size().height()) / 2;
            painter->drawStaticText(QPointF(opt.rect.left() + 3, y), minute);
            // The seconds start where the minute's text ends, so the two layouts read as one time.
            painter->drawStaticText(QPointF(opt.rect.left() + 3 + minute.size().width(), y),
                                    row->seconds);
            return;
        }
        const QStaticText& text = row->texts[static_cast<std::size_t>(column)];
        // No clip and no saved state: every column is wide enough for its texts but the last,
        // which the view clips; the view sets its own pen for the grid.
        painter->setPen(selected                ? opt.palette.color(QPalette::HighlightedText)
                        : row->colour.isValid() ? row->colour
                                                : opt.palette.color(QPalette::Text));
        const QSizeF size = text.size();
        const qreal x = JournalModel::alignedRight(column) ? opt.rect.right() - 3 - size.width()
                                                           : opt.rect.left() + 3;
        painter->drawStaticText(
            QPointF(x, opt.rect.top() + (opt.rect.height() - size.height()) / 2), text);
    }

    // Connected to the model's reset. The row layouts are dropped and built again on the next
    // paint; the shared texts may stay, as they are keyed by their own wording and not by an
    // entry.
    void forget() { rows_.clear(); }

  private:
    // What paint() needs of one entry, so that a cached row is drawn without asking for the entry
    // again. The Time element of texts holds only the part up to the minute; the rest is in
    // seconds.
    struct Row {
        std::array<QStaticText, JournalModel::ColumnCount> texts;  // all but the bytes
        QColor colour;
        Bytes bytes;  // the bytes shown
        bool more = false;
        QStaticText seconds;
    };

    // Returns the two hex digits of a byte, laid out at its first use. An empty text marks a byte
    // not yet asked for, so no separate flag is needed.
    const QStaticText& byteText(std::uint8_t b) const {
        QStaticText& t = bytes_[b];
        if (t.text().isEmpty()) {
            t.setTextFormat(Qt::PlainText);
            t.setPerformanceHint(QStaticText::AggressiveCaching);
            QString pair;
            pair += QLatin1Char(HexChar(b >> 4u));
            pair += QLatin1Char(HexChar(b));
            t.setText(pair);
        }
        return t;
    }

    // Finds or builds the cached row for table row r; null when r is out of range or the entry
    // can't be had. The entry is fetched only on a cache miss.
    const Row* rowOf(int r) const {
        if (r < 0 || r >= model_.rowCount()) return nullptr;
        // The key is the entry number, not the row: when old entries leave at the top, each later
        // entry moves to a smaller row, but its layouts still fit.
        const std::uint64_t seq = model_.seqAt(r);
        if (auto it = rows_.find(seq); it != rows_.end()) return &it->second;
        const auto e = model_.entryAt(r);
        if (!e) return nullptr;
        // The check comes before the insertion and before the new reference is taken, since
        // clearing would leave that reference dangling. The whole cache goes at once, and the rows
        // still in sight are built again as they are painted.
        if (rows_.size() > kCachedRows) rows_.clear();  // the rows out of sight go
        Row& row = rows_[seq];
        for (int c = 0; c < JournalModel::ColumnCount; ++c) {
            if (c == JournalModel::Data) {
                const std::size_t n = std::min(e->kept(), kShownBytes);
                for (std::size_t i = 0; i < n; ++i) row.bytes.push_back(e->byteAt(i));
                // True when the entry was longer than what is shown, whether the limit here or the
                // journal itself cut it. With length 100 and 100 bytes kept, n is 64 and more is
                // true; with 100 and 20 kept, n is 20 and more is true; with 8 and 8 it is false.
                row.more = n < e->length;
                continue;
            }
            if (c == JournalModel::Time) {
                row.seconds.setTextFormat(Qt::PlainText);
                row.seconds.setPerformanceHint(QStaticText::AggressiveCaching);
                // The seconds must be set before the lookup of shared texts below, because a hit
                // there continues with the next column.
                row.seconds.setText(JournalModel::TimeSeconds(e->utcMs));
            }
            const QString text = c == JournalModel::Time ? JournalModel::TimeMinute(e->utcMs)
                                                         : JournalModel::text(*e, c);
            // The minute, direction, command, length and CRC take few values: each is laid out
            // once.
            const bool common = c != JournalModel::RoundTrip;
            if (common) {
                if (auto it = common_.find(text); it != common_.end()) {
                    // QStaticText is implicitly shared, so this copy costs no new layout.
                    row.texts[static_cast<std::size_t>(c)] = it.value();
                    continue;
                }
            }
            QStaticText& t = row.texts[static_cast<std::size_t>(c)];
            t.setTextFormat(Qt::PlainText);
            t.setPerformanceHint(QStaticText::AggressiveCaching);
            t.setText(text);
            // Once the table is full, new texts are laid out for their row alone, while those
            // already in it are still shared.
            if (common && common_.size() < kCommonTexts) common_.insert(text, t);
        }
        row.colour = JournalModel::colour(*e);
        return &row;
    }

    // Compared with "greater than" before inserting, so the cache can reach 1025 rows before it is
    // emptied.
    static constexpr std::size_t kCachedRows = 1024;
    static constexpr std::size_t kShownBytes = 64;
    qreal byteAdvance_ = 0;
    qreal byteHeight_ = 0;
    QStaticText more_;
    // Mutable, like the two caches below, because paint() is const and fills them as it goes.
    mutable std::array<QStaticText, 256> bytes_;
    const JournalModel& model_;
    QFont mono_;
    mutable std::unordered_map<std::uint64_t, Row> rows_;
    static constexpr qsizetype kCommonTexts = 256;
    // Keyed by text alone, so equal texts in different columns share one layout.
    mutable QHash<QString, QStaticText> common_;
};

}  // namespace

// Builds the controls first, then the table, then the refresh chain, and connects the filter
// controls last. The child widgets belong to the window through their parent.
JournalWindow::JournalWindow(Journal& journal, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), journal_(journal), dialogs_(dialogs) {
    setObjectName(QStringLiteral("journalWindow"));
    setWindowTitle(tr("通讯记录"));
    model_ = new JournalModel(journal_, this);

    pause_ = new QPushButton(tr("暂停"), this);
    pause_->setObjectName(QStringLiteral("pause"));
    pause_->setCheckable(true);
    clear_ = new QPushButton(tr("清除"), this);
    clear_->setObjectName(QStringLiteral("clear"));
    direction_ = new QComboBox(this);
    direction_->setObjectName(QStringLiteral("direction"));
    // The order must match JournalModel::Way, because applyFilter() casts the index to it: 0 is
    // All, 1 Sent, 2 Received, 3 Other.
    direction_->addItems({tr("全部方向"), tr("发送"), tr("接收"), tr("丢弃与事件")});
    command_ = new QComboBox(this);
    command_->setObjectName(QStringLiteral("command"));
    // This entry carries no code; applyFilter() knows it by its index 0 and leaves the command
    // filter unset.
    command_->addItem(tr("全部命令"));
    // Each code of the command table once, in the table's order, then "无".
    std::vector<std::int16_t> codes;
    for (const CommandRow& row : CommandRows()) {
        if (std::find(codes.begin(), codes.end(), row.code) == codes.end())
            codes.push_back(row.code);
    }
    codes.push_back(0);
    for (std::int16_t code : codes) {
        // An entry with nothing but its code set lets the model's own text function name the
        // command, so the list and the table column read alike.
        JournalEntry e;
        e.cmdState = code;
        command_->addItem(JournalModel::text(e, JournalModel::Command), int{code});
    }
    badCrc_ = new QCheckBox(tr("仅CRC错误"), this);
    badCrc_->setObjectName(QStringLiteral("badCrcOnly"));
    pattern_ = new QLineEdit(this);
    pattern_->setObjectName(QStringLiteral("hexPattern"));
    pattern_->setPlaceholderText(tr("含字节（十六进制，如 01 03）"));
    pattern_->setClearButtonEnabled(true);
    pattern_->setMinimumWidth(
        pattern_->fontMetrics().horizontalAdvance(pattern_->placeholderText()) + 40);
    copy_ = new QPushButton(tr("复制"), this);
    copy_->setObjectName(QStringLiteral("copy"));
    export_ = new QToolButton(this);
    export_->setObjectName(QStringLiteral("export"));
    export_->setText(tr("导出"));
    export_->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(export_);
    // QT_TR_NOOP only marks the texts for translation; the tr() in the loop looks them up at run
    // time. The last field chooses between the whole journal and the rows shown.
    const struct {
        const char* text;
        const char* name;
        Format format;
        bool shown;
    } exports[] = {{QT_TR_NOOP("导出全部为CSV…"), "exportAllCsv", Format::Csv, false},
                   {QT_TR_NOOP("导出全部为文本…"), "exportAllText", Format::Text, false},
                   {QT_TR_NOOP("导出筛选结果为CSV…"), "exportShownCsv", Format::Csv, true},
                   {QT_TR_NOOP("导出筛选结果为文本…"), "exportShownText", Format::Text, true}};
    for (const auto& x : exports) {
        QAction* a = exportMenu->addAction(tr(x.text));
        a->setObjectName(QString::fromLatin1(x.name));
        // Copied out so that the lambda holds values: the array is gone when the constructor
        // returns, long before a menu entry is chosen.
        const Format format = x.format;
        const bool shown = x.shown;
        connect(a, &QAction::triggered, this, [this, format, shown] { exportTo(format, shown); });
    }
    export_->setMenu(exportMenu);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("count"));
    // Wide enough for any count: a longer text relays out nothing.
    count_->setMinimumWidth(
        count_->fontMetrics().horizontalAdvance(tr("共 10000000 条，显示 10000000 条（已暂停）")));
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("table"));
    table_->setModel(model_);
    auto* delegate = new JournalDelegate(*model_, table_);
    table_->setItemDelegate(delegate);
    // A reset may change what the rows stand for, so the delegate starts over with its layouts.
    connect(model_, &QAbstractItemModel::modelReset, this, [delegate] { delegate->forget(); });
    table_->setTextElideMode(Qt::ElideNone);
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
        // The time "2026-12-31 18:03:58.123" has 23 characters; with a digit 7 pixels wide its
        // column gets 23 * 7 + 8 = 169 pixels. kColumnChars needs an entry for each column of the
        // model.
        table_->horizontalHeader()->resizeSection(c, kColumnChars[c] * ch + 8);
    }
    table_->horizontalHeader()->setStretchLastSection(true);

    // The menu's arrow takes the right edge of 导出: room for it beside the centred text.
    const int arrow =
        export_->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, export_);
    export_->setMinimumWidth(
        std::max(copy_->sizeHint().width(),
                 export_->fontMetrics().horizontalAdvance(export_->text()) + 2 * arrow + 12));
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
    resize(110 * ch, 30 * (fontMetrics().height() + 4));

    frame_ = std::make_unique<FrameScheduler>([this] { refresh(); });
    // The throttle does not refresh by itself: it asks frame_ for a frame, frame_ calls refresh(),
    // and refresh() reports back with ran(), from which the next gap is counted.
    live_ = new Throttle(
        kLiveGapNs, [this] { frame_->request(); }, this);

    // Resuming takes the entries that came during the pause at once, without waiting for the next
    // follow(). Pausing changes only the count's text.
    connect(pause_, &QPushButton::toggled, this, [this](bool on) {
        model_->setPaused(on);
        if (!on) refresh();
        updateCount();
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        journal_.clear();
        // Emptying the journal does not touch the model's rows; the refresh makes them leave now.
        refresh();
    });
    // The filter signals are connected only after all controls exist and are filled: adding the
    // first item to a combo box changes its index, and applyFilter() reads every one of the
    // controls.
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

// Spaces out calls of fire. The gap counts from ran(), not from the firing, so whoever does the
// work must call ran(); until then each poke fires again at once.
Throttle::Throttle(std::int64_t gapNs, std::function<void()> fire, QObject* parent)
    : QObject(parent), gapNs_(gapNs), fire_(std::move(fire)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { fire_(); });
}

// Fires now if the gap is over, else once at its end. With a gap of 100 ms and a run at 1000 ms, a
// poke at 1030 starts the timer for 70 ms, one at 1040 finds it active and returns, and a first
// poke at 1120 would fire at once.
void Throttle::poke() {
    if (timer_->isActive()) return;
    const std::int64_t now = RefreshClock::instance().now();
    // A negative ranAt_ means nothing has run yet, so there is no gap to wait for.
    const std::int64_t left = ranAt_ < 0 ? 0 : ranAt_ + gapNs_ - now;
    if (left <= 0) {
        fire_();
        return;
    }
    // Nanoseconds are rounded up to whole milliseconds: 2,300,000 left gives 3 ms. Rounding down
    // would aim the timer before the end of the gap.
    timer_->start(static_cast<int>((left + 999'999) / 1'000'000));
}

// Also reached by refreshes the throttle did not start, such as after a filterless clear or on
// showing the window. A waiting timer is stopped because the run in progress already takes what it
// was waiting for.
void Throttle::ran() {
    ranAt_ = RefreshClock::instance().now();
    timer_->stop();
}

bool Throttle::waiting() const {
    return timer_->isActive();
}

// A hidden window does no work for new entries; showEvent() catches up when it is shown.
void JournalWindow::follow() {
    if (isVisible()) live_->poke();
}

// Pins the gap: from here on event() still averages the cost but no longer changes the gap.
void JournalWindow::setLiveGap(std::int64_t ns) {
    fixedGap_ = true;
    live_->setGap(ns);
}

std::int64_t JournalWindow::liveGap() const {
    return live_->gap();
}

bool JournalWindow::event(QEvent* e) {
    // Qt paints a window's pending updates when it handles UpdateRequest. Only the first one after
    // a refresh that added rows is timed; other events pass straight through.
    if (e->type() != QEvent::UpdateRequest || !measureNext_) return QWidget::event(e);
    // The paint of the rows just taken: with the taking, what one taking costs.
    measureNext_ = false;
    const auto start = std::chrono::steady_clock::now();
    const bool done = QWidget::event(e);
    const std::int64_t ns = refreshCostNs_ + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count();
    // A negative cost means no measurement yet, so the first is taken whole. After that each new
    // one weighs a fifth: from 4 ms, a measurement of 9 ms gives 0.8 * 4 + 0.2 * 9 = 5 ms, so one
    // slow paint moves the gap only a little.
    costNs_ = costNs_ < 0 ? static_cast<double>(ns) : 0.8 * costNs_ + 0.2 * static_cast<double>(ns);
    if (!fixedGap_) {
        // Dividing the cost by the share of a core it may take gives the time between refreshes;
        // the clamp keeps the result within the two limits.
        live_->setGap(
            std::clamp(static_cast<std::int64_t>(costNs_ / kShareOfCore), kMinGapNs, kMaxGapNs));
    }
    return done;
}

bool JournalWindow::liveWaiting() const {
    return live_->waiting();
}

// Takes what is new in the journal into the table. Runs from frame_ and also directly, when the
// window is shown, cleared or resumed.
void JournalWindow::refresh() {
    const auto start = std::chrono::steady_clock::now();
    live_->ran();
    QScrollBar* bar = table_->verticalScrollBar();
    // The table follows the newest rows unless the operator has scrolled up to read.
    const bool atBottom = bar->value() >= bar->maximum() - 1;
    const int added = model_->follow();
    if (added > 0 && atBottom) table_->scrollToBottom();
    updateCount();
    // A refresh that added nothing is not measured, as its small cost would pull down the average
    // that sets the gap.
    if (added > 0) {
        measureNext_ = true;
        refreshCostNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    }
}

// Every showing ends at the newest rows, even if the table had been scrolled up before it was
// hidden.
void JournalWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    table_->scrollToBottom();
}

// Builds the filter from nothing out of the controls' present state, so no condition survives from
// an earlier one.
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
    // Without a valid pattern the filter's pattern stays empty and matches any bytes; the
    // direction, command and CRC conditions still apply.
    if (pattern) f.pattern = *pattern;
    model_->setFilter(f);
    table_->scrollToBottom();
    updateCount();
}

QString JournalWindow::selectedLines() const {
    QModelIndexList rows = table_->selectionModel()->selectedRows();
    // The selection model gives no promise of table order, so the rows are sorted to put the lines
    // in the order the table shows.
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
    // With nothing selected the clipboard keeps what it holds.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void JournalWindow::updateCount() {
    QString text = tr("共 %1 条").arg(journal_.size());
    // The total is the journal's own size; the number of rows in the model is added only when a
    // filter is active.
    if (model_->filter().active()) text += tr("，显示 %1 条").arg(model_->rowCount());
    if (model_->paused()) text += tr("（已暂停）");
    // Called on each refresh, so an unchanged text is not set again and causes no repaint.
    if (text != count_->text()) count_->setText(text);
}

// Asks for a path and passes it on; false when the dialog yields none, otherwise the result of
// exportFile().
bool JournalWindow::exportTo(Format format, bool shownRowsOnly) {
    FileDialogRequest req;
    req.flags = cdlOFNOverwritePrompt | cdlOFNHideReadOnly | cdlOFNPathMustExist;
    req.filter = (format == Format::Csv ? tr("CSV 文件(*.csv)|*.csv") : tr("文本文件(*.txt)|*.txt"))
                     .toStdString();
    req.title = tr("导出通讯记录").toStdString();
    const auto path = dialogs_.showSave(req);
    if (!path) return false;
    return exportFile(*path, format, shownRowsOnly);
}

// Collects the complete text in memory and hands it over in one piece at the end, so nothing is
// written while entries are still being gathered.
bool JournalWindow::exportFile(const std::string& path, Format format, bool shownRowsOnly) {
    // The text's lines are the journal's own format, its fields named by a comment line.
    std::string text = format == Format::Csv
                           ? JournalCsvHeader()
                           : std::string("# UTC MONO KIND COMMAND LENGTH CRC RTT PARTS BYTES\n");
    auto add = [&](const JournalEntry& e) {
        if (format == Format::Csv) {
            AppendJournalCsvRow(text, e);
        } else {
            e.appendLine(text);
        }
    };
    if (shownRowsOnly) {
        for (int r = 0; r < model_->rowCount(); ++r) {
            // A row whose entry can't be had is left out, so the file can hold fewer lines than
            // the table has rows.
            if (const auto e = model_->entryAt(r)) add(*e);
        }
    } else {
        // Reads the journal itself, past the model, so neither the filter nor a pause limits what
        // is exported.
        for (std::size_t i = 0; i < journal_.size(); ++i) add(journal_.at(i));
    }
    return SaveOrSay(dialogs_, path, text, tr("通讯记录导出失败：%1：%2"), tr("通讯记录"));
}

}  // namespace tq
