/*
 * Polls several sensor modules over the main form's serial port and shows their states, counters
 * and readings in a table, with a second window for the alarms. start() builds a Watch, which
 * holds readings and alarms, and a LineScheduler, which works the port and feeds the watch through
 * callbacks; the watch reports alarm changes to alarmEvent(). Three timers step the scheduler,
 * tick the watch and redraw through refresh(). stop() asks the scheduler to finish; tick() later
 * sees it finished and calls ended(), which drops the scheduler but keeps the watch, so the last
 * values and alarms remain to be shown.
 */
#include "BusWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "EventGate.h"
#include "StepClock.h"
#include "app/Traffic.h"
#include "install/ConfigDir.h"
#include "link/AtomicFile.h"
#include "link/ModuleCommands.h"
#include "link/Utf8Path.h"

namespace tq {
namespace {

constexpr int kSensors = 24;
// Sensor p sits in column kFirstSensorColumn + p - 1: sensor 1 in column 6, sensor 24 in column
// 29, so the table has 30 columns. It must equal the number of fixed headers set in the BusWindow
// constructor.
constexpr int kFirstSensorColumn = 6;
constexpr int kRefreshMs = 200;
constexpr int kCellPadding = 10;
constexpr int kWatchTickMs = 200;
// 1 << 20 is 1,048,576; start() hands it to ReadFileLimited as the limit for sensors.conf.
constexpr std::size_t kMaxSensorFile = 1 << 20;

// The system clock's time is cut to whole milliseconds, the unit QDateTime takes, and shown in
// local time.
QString TimeText(std::chrono::system_clock::time_point t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// No value gives an empty text, which callers test or show as a blank cell; a value gets two
// decimals, so 21.5 becomes "21.50".
QString Degrees(const std::optional<double>& v) {
    if (!v) return QString();
    return QString::number(*v, 'f', 2);
}

// A free function has no tr() of its own, so the texts are looked up in AlarmWindow's translation
// context, from the bus table and the notifications too.
QString KindText(AlarmKind kind) {
    switch (kind) {
        case AlarmKind::High:
            return AlarmWindow::tr("高限");
        case AlarmKind::Low:
            return AlarmWindow::tr("低限");
        case AlarmKind::CommLost:
            return AlarmWindow::tr("通讯中断");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind is left out.
    return QString();
}

// The cell's colour and the word beside its value; the state is never told by colour alone.
struct Look {
    QColor colour;
    QString word;
};

// An empty word means that the value stands alone in its cell. refresh() replaces this look when
// the sensor has an active alarm.
Look LookOf(ValueState state) {
    switch (state) {
        case ValueState::NoValue:
            return {QColor(0xF0, 0xF0, 0xF0), QString()};
        case ValueState::Valid:
            return {QColor(0xE6, 0xF4, 0xE6), QString()};
        case ValueState::SensorFault:
            return {QColor(0xF8, 0xC8, 0xC8), BusWindow::tr("传感器故障")};
        case ValueState::Stale:
            return {QColor(0xD8, 0xD8, 0xD8), BusWindow::tr("过时")};
        case ValueState::OutOfRange:
            return {QColor(0xF8, 0xDC, 0xA8), BusWindow::tr("超量程")};
    }
    return {};
}

QString StateText(BusState state) {
    switch (state) {
        case BusState::Unknown:
            return BusWindow::tr("等待应答");
        case BusState::Online:
            return BusWindow::tr("在线");
        case BusState::Lost:
            return BusWindow::tr("失联");
    }
    return QString();
}

// Returns true when the cell's text changed its length (its column or row may need another size).
bool SetCell(QTableWidget* t, int row, int column, const QString& text,
             const QColor& colour = QColor(), const QString& tip = QString()) {
    // A table starts without items, so item() is null until the cell is first written. A new item
    // counts as resized, which makes the first refresh() after a start fit the table.
    QTableWidgetItem* item = t->item(row, column);
    bool resized = false;
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        t->setItem(row, column, item);
        resized = true;
    }
    if (item->text() != text) {
        // Lengths are compared, not widths: "23.50" to "24.10" asks for no new fit, "9.90" to
        // "10.00" does. This spares most refreshes the costly measuring of the whole table.
        resized = resized || item->text().size() != text.size();
        item->setText(text);
    }
    // An invalid colour, the default, becomes an empty brush, so a cell that was coloured before
    // loses its background.
    const QBrush brush = colour.isValid() ? QBrush(colour) : QBrush();
    if (item->background() != brush) item->setBackground(brush);
    if (item->toolTip() != tip) item->setToolTip(tip);
    return resized;
}

// Sizes the table to its texts, with room to spare: no text is drawn short.
void FitTable(QTableWidget* t) {
    // The resize to contents comes first and sets the sizes afresh, so the padding added below
    // does not pile up from one call to the next.
    t->resizeColumnsToContents();
    t->resizeRowsToContents();
    for (int c = 0; c < t->columnCount(); ++c)
        t->setColumnWidth(c, t->columnWidth(c) + kCellPadding);
    for (int r = 0; r < t->rowCount(); ++r) t->setRowHeight(r, t->rowHeight(r) + kCellPadding / 2);
}

}  // namespace

// ---- The alarm list ------------------------------------------------------------------------

AlarmWindow::AlarmWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("busAlarmWindow"));
    setWindowTitle(tr("报警列表"));
    table_ = new QTableWidget(0, 10);
    table_->setObjectName(QStringLiteral("alarmTable"));
    table_->setHorizontalHeaderLabels({tr("状态"), tr("类型"), tr("地址"), tr("位置"), tr("名称"),
                                       tr("数值(℃)"), tr("限值(℃)"), tr("发生时间"), tr("确认时间"),
                                       tr("清除时间")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    ack_ = new QPushButton(tr("确认"));
    ack_->setObjectName(QStringLiteral("alarmAck"));
    ackAll_ = new QPushButton(tr("全部确认"));
    ackAll_->setObjectName(QStringLiteral("alarmAckAll"));
    connect(ack_, &QPushButton::clicked, this, [this] {
        const int row = table_->currentRow();
        // currentRow() is -1 when nothing is selected. ids_ holds the alarm ids in row order as
        // showAlarms() filled them, so the row is checked against its size before it serves as an
        // index.
        if (row >= 0 && static_cast<std::size_t>(row) < ids_.size() && onAcknowledge) {
            onAcknowledge(ids_[static_cast<std::size_t>(row)]);
        }
    });
    connect(ackAll_, &QPushButton::clicked, this, [this] {
        // Id 0 stands for all alarms; the handler set in BusWindow::alarmWindow() turns it into a
        // loop over the active ones not yet acknowledged.
        if (onAcknowledge) onAcknowledge(0);
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ack_);
    buttons->addWidget(ackAll_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
    resize(900, 320);
}

void AlarmWindow::showAlarms(const std::vector<Alarm>& alarms, const Watch* watch) {
    // Remembered before the row count changes, since shrinking the table can move or drop the
    // current row.
    const int current = table_->currentRow();
    table_->setRowCount(static_cast<int>(alarms.size()));
    ids_.clear();
    for (std::size_t i = 0; i < alarms.size(); ++i) {
        const Alarm& a = alarms[i];
        ids_.push_back(a.id);
        // Cleared is tested before acknowledged, so an alarm that was acknowledged and then
        // cleared shows as cleared. The colour below follows the same order and must stay in step
        // with it.
        const QString state = !a.active()      ? tr("已清除")
                              : a.acknowledged ? tr("已确认")
                                               : tr("活动");
        const QColor colour = !a.active()      ? QColor(0xF0, 0xF0, 0xF0)
                              : a.acknowledged ? QColor(0xF8, 0xDC, 0xA8)
                                               : QColor(0xF8, 0xC8, 0xC8);
        // Position 0 means that the alarm concerns the module, not one sensor, so it has no name.
        // The order of the tests matters: watch is used only after the null test, and the module
        // index is checked before label() gets it.
        const QString name = a.position == 0 || !watch || a.module >= watch->moduleCount()
                                 ? QString()
                                 : QString::fromStdString(watch->label(a.module, a.position));
        // The order must match the header labels set in the constructor, and the count must match
        // the 10 in the loop below.
        const QString cells[] = {state,
                                 KindText(a.kind),
                                 QString::number(a.address),
                                 a.position ? QString::number(a.position) : QString(),
                                 name,
                                 Degrees(a.value),
                                 Degrees(a.limit),
                                 TimeText(a.raised),
                                 a.acknowledged ? TimeText(*a.acknowledged) : QString(),
                                 a.cleared ? TimeText(*a.cleared) : QString()};
        const int row = static_cast<int>(i);
        for (int c = 0; c < 10; ++c) SetCell(table_, row, c, cells[c], c == 0 ? colour : QColor());
    }
    FitTable(table_);
    if (current >= 0 && current < table_->rowCount()) table_->selectRow(current);
}

// ---- The bus view ----------------------------------------------------------------------------

BusWindow::BusWindow(FrmMain& frm, EventGate& gate, QWidget* parent)
    : QWidget(parent, Qt::Window), frm_(frm), gate_(gate) {
    setObjectName(QStringLiteral("busWindow"));
    setWindowTitle(tr("总线"));
    // Single shot, because the time to the next step varies: rearm() sets it anew from the
    // scheduler's wakeAt(). Without that call after a step the polling would stand still.
    clock_.setSingleShot(true);
    // Qt's default coarse timers may be off by some percent of their interval; the scheduler's
    // steps need closer timing.
    clock_.setTimerType(Qt::PreciseTimer);
    connect(&clock_, &QTimer::timeout, this, [this] { gate_.dispatch([this] { tick(); }, this); });
    watchClock_.setInterval(kWatchTickMs);
    connect(&watchClock_, &QTimer::timeout, this, [this] {
        gate_.dispatch(
            [this] {
                // The tick goes through the gate and may run later than the timer fired, so the
                // watch is looked up when the tick runs.
                if (!watch_) return;
                watch_->tick({std::chrono::steady_clock::now(), std::chrono::system_clock::now()});
            },
            this);
    });
    refresh_.setInterval(kRefreshMs);
    // Runs directly, not through the gate, so the drawing does not wait for a handler that is
    // still running.
    connect(&refresh_, &QTimer::timeout, this, [this] { refresh(); });

    auto* menuBar = new QMenuBar(this);
    QMenu* alarmMenu = menuBar->addMenu(tr("报警(&A)"));
    QAction* list = alarmMenu->addAction(tr("报警列表…"));
    list->setObjectName(QStringLiteral("actionAlarmList"));
    connect(list, &QAction::triggered, this, [this] {
        AlarmWindow* w = alarmWindow();
        // Shown before refresh() is called, because refresh() fills the alarm list only while that
        // window is visible.
        w->show();
        w->raise();
        refresh();
    });
    alarmMenu->addSeparator();
    sound_ = alarmMenu->addAction(tr("报警时发出声音"));
    sound_->setObjectName(QStringLiteral("actionAlarmSound"));
    sound_->setCheckable(true);
    notify_ = alarmMenu->addAction(tr("报警时显示桌面通知"));
    notify_->setObjectName(QStringLiteral("actionAlarmNotify"));
    notify_->setCheckable(true);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // alarmEvent() tests isEnabled() as well as isChecked(), so a checked but disabled entry
        // brings up no notification.
        notify_->setEnabled(false);
        notify_->setToolTip(tr("桌面没有通知区域"));
    }

    addresses_ = new QLineEdit;
    addresses_->setObjectName(QStringLiteral("busAddresses"));
    addresses_->setToolTip(
        tr("模块地址，以逗号分隔；地址:N 只读前 N 个传感器，例如 1,7:12,9 或 3-5"));
    startButton_ = new QPushButton(tr("开始"));
    startButton_->setObjectName(QStringLiteral("busStart"));
    stopButton_ = new QPushButton(tr("停止"));
    stopButton_->setObjectName(QStringLiteral("busStop"));
    serialsButton_ = new QPushButton(tr("重读序列号"));
    serialsButton_->setObjectName(QStringLiteral("busSerials"));
    serialsButton_->setToolTip(tr("重新读取各位置传感器的序列号，使名称跟随传感器"));
    connect(startButton_, &QPushButton::clicked, this,
            [this] { gate_.dispatch([this] { start(); }); });
    connect(stopButton_, &QPushButton::clicked, this,
            [this] { gate_.dispatch([this] { stop(); }); });
    connect(serialsButton_, &QPushButton::clicked, this, [this] {
        gate_.dispatch([this] {
            // The run may have ended between the click and its turn at the gate.
            if (!scheduler_) return;
            for (std::size_t k = 0; k < modules_.size(); ++k)
                scheduler_->readSerials(k, 1, modules_[k].count);
            // The new requests can move the moment at which the scheduler wants to be woken, so
            // the clock is set again.
            rearm();
        });
    });
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("地址:")));
    top->addWidget(addresses_, 1);
    top->addWidget(startButton_);
    top->addWidget(stopButton_);
    top->addWidget(serialsButton_);

    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("busStatus"));
    status_->setWordWrap(true);

    table_ = new QTableWidget(0, kFirstSensorColumn + kSensors);
    table_->setObjectName(QStringLiteral("busTable"));
    QStringList headers{tr("地址"), tr("状态"), tr("应答"),
                        tr("超时"), tr("错误"), tr("往返(毫秒)")};
    for (int p = 1; p <= kSensors; ++p) headers << QStringLiteral("%1#").arg(p);
    table_->setHorizontalHeaderLabels(headers);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addLayout(top);
    layout->addWidget(status_);
    layout->addWidget(table_, 1);
    resize(1500, 380);
    // Brings the buttons and the address field into the state for no run.
    follow();
}

// stop() would not do here, as it needs further ticks to finish; dropping the scheduler ends the
// run without them.
BusWindow::~BusWindow() {
    clock_.stop();
    scheduler_.reset();  // gives the port back at once
}

void BusWindow::closeEvent(QCloseEvent* event) {
    // Closing stops the polling (the form takes the port back), as 停止 does: a run out of
    // sight would keep the form locked with nothing to say why.
    if (running()) gate_.dispatch([this] { stop(); });
    event->accept();
}

QString BusWindow::portName() const {
    return QStringLiteral("COM%1").arg(frm_.MSComm1.commPort());
}

std::string BusWindow::alarmCsvPath() const {
    return Utf8OfPath(PathOfUtf8(frm_.AppDir) / "alarms.csv");
}

// Created at the first call and kept afterwards, with this window as its Qt parent, which deletes
// it.
AlarmWindow* BusWindow::alarmWindow() {
    if (!alarms_) {
        alarms_ = new AlarmWindow(this);
        alarms_->onAcknowledge = [this](long id) {
            gate_.dispatch([this, id] {
                // The alarm list can be opened from the menu before the first start, when there is
                // no watch yet.
                if (!watch_) return;
                const Stamp now{std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
                if (id != 0) {
                    watch_->acknowledge(id, now);
                } else {
                    for (const Alarm& a : watch_->alarms()) {
                        if (a.active() && !a.acknowledged) watch_->acknowledge(a.id, now);
                    }
                }
                // Redraws at once instead of at the next timer tick. After a run has ended the
                // refresh timer is stopped while the alarms can still be acknowledged, so the list
                // would otherwise not show the change.
                refresh();
            });
        };
    }
    return alarms_;
}

void BusWindow::status(const QString& text, bool problem) {
    status_->setText(text);
    // An empty style sheet takes the red of an earlier problem away again.
    status_->setStyleSheet(problem ? QStringLiteral("color: red") : QString());
}

// Sets the controls from running() and stopping_, so it has to be called after a change to either.
// While a run is stopping, start and stop are both disabled until ended() calls it again.
void BusWindow::follow() {
    startButton_->setEnabled(!running());
    stopButton_->setEnabled(running() && !stopping_);
    serialsButton_->setEnabled(running() && !stopping_);
    addresses_->setEnabled(!running());
}

// Takes a ready list of modules by writing it into the address field in the form start() parses:
// address 1 with 24 sensors and address 7 with 12 become "1,7:12". During a run the text is still
// replaced, but the run goes on with its old modules and the status line says to stop first.
void BusWindow::useModules(const std::vector<BusModule>& modules) {
    QStringList words;
    for (const BusModule& m : modules) {
        words << (m.count == kSensors ? QString::number(m.address)
                                      : QStringLiteral("%1:%2").arg(m.address).arg(m.count));
    }
    addresses_->setText(words.join(QStringLiteral(",")));
    if (running()) {
        status(tr("请先停止当前的轮询"), true);
        return;
    }
    start();
}

// The checks come before any member is changed, so a refused start leaves the table, readings and
// alarms of the run before as they were.
void BusWindow::start() {
    if (running()) return;
    const auto modules = ParseBusModules(addresses_->text().trimmed().toStdString());
    if (!modules) {
        status(
            tr("地址格式有误：地址为 1-247，以逗号分隔；地址:N 中 N 为 1-24，例如 1,7:12,9 或 3-5"),
            true);
        return;
    }
    // The port is used as the main form opened it; this window does not open it by itself.
    if (!frm_.MSComm1.portOpen()) {
        status(tr("串口未打开：请先在主窗口中选择串口"), true);
        return;
    }
    // portTaken is an optional hook: when it is not set, the port counts as free.
    if (portTaken && portTaken()) {
        status(tr("串口正被“查找模块”或快速读写使用，请等它结束"), true);
        return;
    }
    // The sensor file of the configuration folder, read at each start.
    SensorFile sensors;
    const std::string sensorPath = Utf8OfPath(PathOfUtf8(frm_.AppDir) / "sensors.conf");
    QString notes;
    std::error_code ec;
    // With the error code a failed lookup counts as no file instead of throwing; the run then
    // starts with an empty SensorFile.
    if (std::filesystem::exists(PathOfUtf8(sensorPath), ec)) {
        std::string text, error;
        if (ReadFileLimited(sensorPath, kMaxSensorFile, text, &error)) {
            sensors = ParseSensorFile(text);
            // Bad lines do not stop the start: what could be parsed is used, and the note gives
            // the number of bad lines and the first problem.
            if (!sensors.problems.empty()) {
                notes = tr("sensors.conf 中有 %1 行无法读取，已跳过：%2")
                            .arg(sensors.problems.size())
                            .arg(QString::fromStdString(sensors.problems.front()));
            }
        } else {
            notes = tr("无法读取 sensors.conf：") + QString::fromStdString(error);
        }
    }
    // Taken before sensors is moved into the watch two statements below; afterwards its contents
    // can no longer be relied on.
    const bool labelled = !sensors.sensors.empty();
    modules_ = *modules;
    watch_ = std::make_unique<Watch>(WatchOptions{}, std::move(sensors));
    watch_->onAlarm = [this](const AlarmEvent& e) { alarmEvent(e); };
    // Modules are added in the order of modules_, so an index k means the same module in the
    // watch, the scheduler and the table rows. The callbacks below and refresh() rely on this.
    for (const BusModule& m : modules_) watch_->addModule(m.address, m.count);

    BusOptions o;
    o.baud = frm_.CommRate;
    scheduler_ = std::make_unique<LineScheduler>(frm_.MSComm1, modules_, o);
    // The frames go to the traffic journal under the command they stand for, the bytes that
    // come back under the command of the request before them.
    scheduler_->onTraffic = [this](bool sent, const Bytes& bytes) {
        if (!frm_.traffic) return;
        if (sent) {
            // Byte 0 of a Modbus frame is the address and byte 1 the function code; the size test
            // keeps the index inside the frame. The command is kept in a member because the bytes
            // that come back are journalled under it.
            journalCommand_ =
                bytes.size() > 1 && bytes[1] == kFnReadSensor ? kCmdReadSn : kCmdRegisterQuery;
            frm_.traffic->frameSent(bytes, journalCommand_, true);
        } else {
            frm_.traffic->bytesReceived(bytes, journalCommand_);
        }
    };
    scheduler_->onReply = [this](const BusReply& r) {
        // An exception reply carries no readings, so the watch keeps the values it has; the reply
        // shows up in the error column through the scheduler's counters.
        if (r.exception || !watch_) return;
        watch_->reply(r.module, r.values,
                      {std::chrono::steady_clock::now(), std::chrono::system_clock::now()});
    };
    scheduler_->onSerial = [this](std::size_t k, int p, std::optional<std::uint64_t> serial) {
        // A serial that could not be read leaves the binding of that position as it was.
        if (serial && watch_) watch_->bind(k, p, *serial);
    };
    scheduler_->onState = [this](std::size_t k, BusState state) {
        if (!watch_) return;
        const Stamp now{std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
        // Lost and Online are passed on to the watch; Unknown, a module still waiting for its
        // first answer, changes nothing there.
        if (state == BusState::Lost) watch_->lost(k, now);
        if (state == BusState::Online) watch_->back(k, now);
    };
    scheduler_->onEvent = [this] { rearm(); };
    // Serials are asked for only when sensors.conf named sensors, since they serve to let a name
    // follow its sensor to another position. The button for rereading serials asks for them
    // without this condition.
    if (labelled) {
        for (std::size_t k = 0; k < modules_.size(); ++k)
            scheduler_->readSerials(k, 1, modules_[k].count);
    }
    stopping_ = false;
    // Setting the rows to 0 first deletes the cells of the run before; otherwise its texts and
    // colours would stay until overwritten, and the counters of another module could show.
    table_->setRowCount(0);
    table_->setRowCount(static_cast<int>(modules_.size()));
    scheduler_->start();
    // The scheduler may already be finished when start() returns. ended() then reports why and
    // cleans up, and the timers below are not started.
    if (scheduler_->finished()) {
        ended();
        return;
    }
    watchClock_.start();
    refresh_.start();
    // A note about sensors.conf takes the place of the usual text and is shown in red, though the
    // polling runs all the same.
    status(notes.isEmpty() ? tr("正在轮询 %1 个模块（%2，%3 波特）")
                                 .arg(modules_.size())
                                 .arg(portName())
                                 .arg(frm_.CommRate)
                           : notes,
           !notes.isEmpty());
    follow();
    emit runningChanged(true);
    rearm();
    refresh();
}

// Only begins the stop: the scheduler is kept and stepped on until it reports that it has
// finished, and tick() then calls ended(). stopping_ turns a second call into nothing.
void BusWindow::stop() {
    if (!scheduler_ || stopping_) return;
    stopping_ = true;
    scheduler_->stop();
    status(tr("正在停止…"));
    follow();
    // After stop() the scheduler may want its next step at another time than the clock was set
    // for.
    rearm();
}

void BusWindow::tick() {
    if (!scheduler_) return;
    scheduler_->tick();
    // Tested after the scheduler's tick() has returned, so that ended() does not destroy the
    // scheduler while one of its own callbacks is still running.
    if (scheduler_->finished()) {
        clock_.stop();
        ended();
        return;
    }
    rearm();
}

void BusWindow::rearm() {
    if (scheduler_) ArmStepClock(clock_, scheduler_->wakeAt());
}

void BusWindow::ended() {
    // Moved into a local so that scheduler_ is already null for refresh() below, while end() and
    // problem() can still be read. The scheduler is destroyed when this function returns, after
    // runningChanged has been emitted.
    const std::unique_ptr<LineScheduler> scheduler = std::move(scheduler_);
    watchClock_.stop();
    refresh_.stop();
    stopping_ = false;
    // A lost port is told apart from a stop on request, so that the operator sees the reason in
    // red.
    if (scheduler->end() == BusEnd::PortLost) {
        status(tr("串口出错，轮询中止：") + QString::fromStdString(scheduler->problem()), true);
    } else {
        status(tr("已停止"));
    }
    // The counters as they ended; the values stay as they were last read.
    refresh();
    follow();
    emit runningChanged(false);
}

void BusWindow::alarmEvent(const AlarmEvent& e) {
    // The journal entry comes first and does not depend on the CSV file: it is made even when the
    // recording has failed.
    if (frm_.traffic) {
        const int code = e.change == AlarmChange::Raised         ? comEventAlarmRaised
                         : e.change == AlarmChange::Acknowledged ? comEventAlarmAcknowledged
                                                                 : comEventAlarmCleared;
        frm_.traffic->portEvent(code, kCmdRegisterQuery);
    }
    // The alarm recording: a row per event, the header when the file is new.
    if (!alarmFile_.isOpen() && !alarmFileFailed_) {
        // The file is opened at the first alarm event, not at the start, so a run without alarms
        // creates none. It stays open for later events, and a file that already has content gets
        // no second header.
        MakeConfigDir(frm_.AppDir);
        const FileResult r = alarmFile_.open(alarmCsvPath());
        if (!r.ok()) {
            alarmFileFailed_ = true;
        } else if (alarmFile_.size() == 0) {
            alarmFileFailed_ = !alarmFile_.append(AlarmCsvHeader()).ok();
        }
        if (alarmFileFailed_) {
            status(tr("无法写入报警记录 %1").arg(QString::fromStdString(alarmCsvPath())), true);
        }
    }
    if (alarmFile_.isOpen() && !alarmFileFailed_ &&
        !alarmFile_.append(AlarmCsvRow(e, portName().toStdString())).ok()) {
        // The flag stays set, so later alarms neither try the file again nor repeat the message
        // over the status line.
        alarmFileFailed_ = true;
        alarmFile_.close();
        status(tr("无法写入报警记录 %1").arg(QString::fromStdString(alarmCsvPath())), true);
    }
    // Acknowledged and cleared alarms are recorded above but make no sound and no notification.
    if (e.change != AlarmChange::Raised) return;
    if (sound_->isChecked()) QApplication::beep();
    if (notify_->isChecked() && notify_->isEnabled()) {
        // The tray icon is created at the first notification and then reused; Qt needs a visible
        // icon to show a message from.
        if (!tray_) {
            tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
            tray_->show();
        }
        // Address 7, label A, a high alarm at 85.2 gives "地址 7 A: 高限 85.20 ℃". An alarm of the
        // whole module has position 0 and gets no label, and one without a value ends after its
        // kind.
        const Alarm& a = e.alarm;
        QString text = tr("地址 %1").arg(a.address);
        if (a.position > 0) text += QStringLiteral(" %1").arg(QString::fromStdString(e.label));
        text += QStringLiteral(": ") + KindText(a.kind);
        if (a.value) text += tr(" %1 ℃").arg(Degrees(a.value));
        tray_->showMessage(tr("温度报警"), text, QSystemTrayIcon::Warning);
    }
}

void BusWindow::refresh() {
    if (!watch_) return;
    const bool alarmsShown = alarms_ && alarms_->isVisible();
    // Nothing is drawn while both windows are hidden; the watch still receives its readings, so
    // the next refresh in sight shows the current ones.
    if (!isVisible() && !alarmsShown) return;
    // One list serves the alarm window and the cells below, so both show the same state.
    std::vector<Alarm> alarms = watch_->alarms();
    if (alarmsShown) alarms_->showAlarms(alarms, watch_.get());
    if (!isVisible()) return;
    bool resize = false;
    // Bounded by the table as well as by the watch, so that a row is written only where the table
    // has one.
    for (std::size_t k = 0; k < watch_->moduleCount() && static_cast<int>(k) < table_->rowCount();
         ++k) {
        const int row = static_cast<int>(k);
        resize |= SetCell(table_, row, 0, QString::number(watch_->address(k)));
        if (scheduler_) {
            const BusCounters& c = scheduler_->counters(k);
            const QColor colour = c.state == BusState::Online ? QColor(0xE6, 0xF4, 0xE6)
                                  : c.state == BusState::Lost ? QColor(0xF8, 0xC8, 0xC8)
                                                              : QColor();
            resize |= SetCell(table_, row, 1, StateText(c.state), colour);
            resize |= SetCell(table_, row, 2, QString::number(c.replies));
            resize |= SetCell(table_, row, 3, QString::number(c.timeouts));
            // Damaged replies and exception replies share the one error column.
            resize |= SetCell(table_, row, 4, QString::number(c.damaged + c.exceptions));
            resize |= SetCell(
                table_, row, 5,
                c.replies ? QString::number(c.lastRtt.count() / 1000.0, 'f', 1) : QString());
        } else {
            // Without a scheduler there are no counters to read; columns 2 to 5 are left as the
            // last refresh of the run wrote them.
            resize |= SetCell(table_, row, 1, tr("已停止"));
        }
        const auto& readings = watch_->readings(k);
        for (int p = 1; p <= kSensors; ++p) {
            const int column = kFirstSensorColumn + p - 1;
            // A module read for its first 12 sensors has blank cells from 13# on.
            if (p > static_cast<int>(readings.size())) {
                resize |= SetCell(table_, row, column, QString());
                continue;
            }
            const SensorReading& r = readings[static_cast<std::size_t>(p) - 1];
            Look look = LookOf(r.state);
            // A value beyond a limit with its alarm active says so.
            for (const Alarm& a : alarms) {
                // Positions here start at 1, so an alarm of the whole module, with position 0,
                // matches no cell. A match replaces both the colour and the word of the value's
                // state, and the colour is paler once the alarm is acknowledged.
                if (a.active() && a.module == k && a.position == p) {
                    look = {a.acknowledged ? QColor(0xF8, 0xDC, 0xA8) : QColor(0xF0, 0x90, 0x90),
                            KindText(a.kind)};
                }
            }
            // A faulty sensor shows its word without a number, so that no old value is taken for a
            // reading. In the other states a missing value shows as a dash.
            QString text = r.state == ValueState::SensorFault ? QString() : Degrees(r.calibrated);
            if (text.isEmpty() && r.state != ValueState::SensorFault) text = tr("—");
            if (!look.word.isEmpty()) text += QStringLiteral("\n") + look.word;
            const bool named = r.setup && !r.setup->label.empty();
            // Label, value and word stand on lines of their own: label A, 85.2 and a high alarm
            // give "A", "85.20" and "高限".
            if (named) text = QString::fromStdString(r.setup->label) + QStringLiteral("\n") + text;
            QString tip = QString::fromStdString(watch_->label(k, p));
            if (r.serial)
                tip += tr("\n序列号 %1").arg(QString::fromStdString(SerialKey(*r.serial)));
            // The raw value is added only where calibration changed it; for equal values the line
            // would say nothing new.
            if (r.raw && r.calibrated && *r.raw != *r.calibrated)
                tip += tr("\n原始值 %1 ℃").arg(Degrees(r.raw));
            resize |= SetCell(table_, row, column, text, look.colour, tip);
        }
    }
    // Fitted once after the last cell, since it measures the whole table, and only when a cell was
    // new or its text changed length.
    if (resize) {
        FitTable(table_);
    }
}

}  // namespace tq
