/*
 * Runs a search for modules over the main window's serial port and lets the operator take over
 * what it finds. start() checks the input, builds the options and creates a ModuleScan, whose
 * callbacks fill the table, the notes and the traffic journal. A one-shot timer drives it: tick()
 * advances the scan and rearm() sets the next step, until ended() takes the scan down and emits
 * scanEnded(). rows_, rowBauds_ and the table's rows share one index and must grow and empty
 * together. A single picked row goes into the main window's fields; several go out through
 * useOnBus().
 */
#include "ScanDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "EventGate.h"
#include "FrameStyle.h"
#include "StepClock.h"
#include "app/Traffic.h"
#include "link/Numeric.h"
#include "ports/PortSwitch.h"

namespace tq {
namespace {

constexpr int kDefaultMarginMs = 20;
// The bar counts in whole steps, so the scan's fraction is scaled by this: 0.25 is shown as 250 of
// 1000.
constexpr int kProgressSteps = 1000;

QString PortName(std::int16_t port) {
    return QStringLiteral("COM%1").arg(port);
}

QString RateText(std::int32_t baud) {
    return QString::number(baud);
}

}  // namespace

ScanDialog::ScanDialog(FrmMain& frm, EventGate& gate, QWidget* parent)
    : QDialog(parent), frm_(frm), gate_(gate) {
    setObjectName(QStringLiteral("scanDialog"));
    setWindowTitle(tr("查找模块"));
    setWindowModality(Qt::WindowModal);
    // Single shot, because the wait differs from step to step; rearm() sets it anew each time.
    clock_.setSingleShot(true);
    clock_.setTimerType(Qt::PreciseTimer);
    connect(&clock_, &QTimer::timeout, this, [this] { gate_.dispatch([this] { tick(); }, this); });

    auto* form = new QFormLayout;
    port_ = new QLabel;
    port_->setObjectName(QStringLiteral("scanPort"));
    form->addRow(tr("串口:"), port_);
    auto* rateRow = new QHBoxLayout;
    for (const std::string& entry : frm_.Combo2.List) {
        const auto rate = WholePartOf(entry);
        // Entries that give no number, or one outside 1 to 4,000,000, get no box. The upper bound
        // also keeps the cast to 32 bits below from losing digits.
        if (!rate || *rate <= 0 || *rate > 4'000'000) continue;
        auto* box = new QCheckBox(QString::fromStdString(entry));
        box->setObjectName(QStringLiteral("scanRate_%1").arg(*rate));
        box->setChecked(true);
        rateRow->addWidget(box);
        rates_.emplace_back(static_cast<std::int32_t>(*rate), box);
    }
    rateRow->addStretch();
    form->addRow(tr("波特率:"), rateRow);
    addresses_ =
        new QLineEdit(QStringLiteral("%1-%2").arg(kScanFirstAddress).arg(kScanLastAddress));
    addresses_->setObjectName(QStringLiteral("scanAddresses"));
    addresses_->setToolTip(tr("地址与范围，以逗号分隔，例如 1-247、7,9,200 或 1-10,200"));
    form->addRow(tr("地址:"), addresses_);
    margin_ = new QSpinBox;
    margin_->setObjectName(QStringLiteral("scanMargin"));
    margin_->setRange(0, 1000);
    margin_->setValue(kDefaultMarginMs);
    margin_->setSuffix(tr(" 毫秒"));
    margin_->setToolTip(tr("每个应答在其线路时间之外多等的时间（USB 串口适配器的延迟）"));
    form->addRow(tr("等待余量:"), margin_);
    first_ = new QCheckBox(tr("找到第一个模块即停止"));
    first_->setObjectName(QStringLiteral("scanFirst"));
    form->addRow(QString(), first_);

    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("scanProgress"));
    progress_->setRange(0, kProgressSteps);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("scanStatus"));
    status_->setWordWrap(true);

    table_ = new QTableWidget(0, 5);
    table_->setObjectName(QStringLiteral("scanTable"));
    table_->setHorizontalHeaderLabels(
        {tr("波特率"), tr("地址"), tr("方式"), tr("传感器数"), tr("温度1(℃)")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setMinimumHeight(140);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { follow(); });
    // Goes through the button, so a double click does nothing while "使用" is disabled, as it is
    // during a scan.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] {
        if (useButton_->isEnabled()) useButton_->click();
    });

    notes_ = new QPlainTextEdit;
    notes_->setObjectName(QStringLiteral("scanNotes"));
    notes_->setReadOnly(true);
    notes_->setMaximumHeight(72);
    ShowWholeLines(*notes_);

    startButton_ = new QPushButton(tr("开始"));
    startButton_->setObjectName(QStringLiteral("scanStart"));
    cancelButton_ = new QPushButton(tr("取消"));
    cancelButton_->setObjectName(QStringLiteral("scanCancel"));
    useButton_ = new QPushButton(tr("使用"));
    useButton_->setObjectName(QStringLiteral("scanUse"));
    useButton_->setToolTip(
        tr("在主窗口中选择该模块的波特率和串口，并填入设备地址；保存仍由“保存设置”完成"));
    useAllButton_ = new QPushButton(tr("全部使用"));
    useAllButton_->setObjectName(QStringLiteral("scanUseAll"));
    useAllButton_->setToolTip(tr("在“总线”窗口中轮询表中的全部模块"));
    closeButton_ = new QPushButton(tr("关闭"));
    closeButton_->setObjectName(QStringLiteral("scanClose"));
    startButton_->setDefault(true);
    connect(startButton_, &QPushButton::clicked, this,
            [this] { gate_.dispatch([this] { start(); }); });
    connect(cancelButton_, &QPushButton::clicked, this,
            [this] { gate_.dispatch([this] { cancel(); }); });
    connect(useButton_, &QPushButton::clicked, this, [this] { gate_.dispatch([this] { use(); }); });
    connect(useAllButton_, &QPushButton::clicked, this,
            [this] { gate_.dispatch([this] { useAll(); }); });
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(startButton_);
    buttons->addWidget(cancelButton_);
    buttons->addStretch();
    buttons->addWidget(useButton_);
    buttons->addWidget(useAllButton_);
    buttons->addWidget(closeButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(table_, 1);
    layout->addWidget(notes_);
    layout->addLayout(buttons);
    resize(460, 440);
    // Sets the port label and the enabled state of the controls for a dialog without results; the
    // table must exist by now, since follow() reads its current row.
    follow();
}

ScanDialog::~ScanDialog() {
    // The timer stops first, so no tick() is started for a scan that is being destroyed.
    clock_.stop();
    scan_.reset();  // gives the port back at once
}

void ScanDialog::closeEvent(QCloseEvent* event) {
    // Closing stops the scan; it still gives the port back once the last reply cannot come.
    if (running()) gate_.dispatch([this] { cancel(); });
    // The window closes without waiting for the scan. While the dialog object lives, the timer
    // goes on calling tick() until the scan has finished and ended() has run.
    event->accept();
}

// Derives the state of the controls from the port, the scan and the rows. It has to be called
// after a change to one of these; the table's selection signal calls it by itself.
void ScanDialog::follow() {
    const bool open = frm_.MSComm1.portOpen();
    port_->setText(PortName(frm_.MSComm1.commPort()) +
                   (open ? tr("（已打开）") : tr("（未打开）")));
    startButton_->setEnabled(!running());
    cancelButton_->setEnabled(running());
    // The row is checked against rows_ as well as the table, because the two differ for a moment:
    // start() empties rows_ first, and emptying the table can then bring a selection signal here.
    useButton_->setEnabled(!running() && table_->currentRow() >= 0 &&
                           static_cast<std::size_t>(table_->currentRow()) < rows_.size());
    useAllButton_->setEnabled(!running() && !rows_.empty());
    for (auto& r : rates_) r.second->setEnabled(!running());
    addresses_->setEnabled(!running());
    margin_->setEnabled(!running());
    first_->setEnabled(!running());
}

void ScanDialog::status(const QString& text, bool problem) {
    status_->setText(text);
    // An empty style sheet takes the red of an earlier problem away again.
    status_->setStyleSheet(problem ? QStringLiteral("color: red") : QString());
}

void ScanDialog::note(const QString& text) {
    notes_->appendPlainText(text);
}

// The checks of rates, addresses and port all come before the old results are cleared, so a
// refused start leaves the table and notes of the last scan in place.
void ScanDialog::start() {
    if (running()) return;
    ScanOptions o;
    o.bauds.clear();
    for (const auto& [rate, box] : rates_) {
        if (box->isChecked()) o.bauds.push_back(rate);
    }
    if (o.bauds.empty()) {
        status(tr("请至少选择一个波特率"), true);
        return;
    }
    const auto addresses = ParseAddressList(addresses_->text().trimmed().toStdString());
    if (!addresses) {
        status(tr("地址格式有误：地址为 0-249，以逗号分隔，例如 1-247、7,9,200 或 1-10,200"), true);
        return;
    }
    if (!frm_.MSComm1.portOpen()) {
        follow();
        status(tr("串口未打开：请先在主窗口中选择串口"), true);
        return;
    }
    // The three are emptied together: a rate list left behind would be matched to the wrong module
    // by index.
    rows_.clear();
    rowBauds_.clear();
    table_->setRowCount(0);
    notes_->clear();
    if (const auto* sw = dynamic_cast<const PortSwitch*>(&frm_.MSComm1); sw && sw->tcpActive()) {
        // The rate is the device server's, whatever the port is set to: one pass.
        o.bauds = {frm_.CommRate};
        note(tr("网络串口服务器保持其自身的波特率：只查找一遍，列出的波特率为当前设置 (%1)")
                 .arg(RateText(frm_.CommRate)));
    }
    o.addresses = *addresses;
    o.margin = std::chrono::milliseconds(margin_->value());
    o.first = first_->isChecked();
    // The line settings in force before the scan, for example "9600,N,8,1" when CommRate is 9600.
    o.restoreSettings = std::to_string(frm_.CommRate) + ",N,8,1";

    progress_->setValue(0);
    // Remembered for use(), since the main window may have moved to another port by the time a row
    // is picked.
    portScanned_ = frm_.MSComm1.commPort();
    scan_ = std::make_unique<ModuleScan>(frm_.MSComm1, std::move(o));
    // The callbacks are set before scan_->start(), so that nothing reported during the start is
    // missed. They capture this, which holds because the dialog owns the scan and destroys it
    // first in its destructor.
    scan_->onModule = [this](const FoundModule& m) { addRow(m); };
    scan_->onDamaged = [this](const DamagedReply& d) {
        // A damaged reply only leaves a note and adds no row. Without an address it is described
        // as an answer to the broadcast, after which addresses are queried one by one.
        note(d.address ? tr("波特率 %1，地址 %2：应答已损坏，不是模块")
                             .arg(RateText(d.baud))
                             .arg(*d.address)
                       : tr("波特率 %1：应答已损坏（多个模块同时应答或线路干扰），逐个地址查询")
                             .arg(RateText(d.baud)));
    };
    // The frames go to the traffic journal under the command they stand for.
    scan_->onTraffic = [this](bool sent, const Bytes& bytes, std::int16_t command) {
        // The journal is optional; without one the frames are dropped here and the scan runs on.
        if (!frm_.traffic) return;
        if (sent) {
            frm_.traffic->frameSent(bytes, command, true);
        } else {
            frm_.traffic->bytesReceived(bytes, command);
        }
    };
    // An event may have changed when the next step is due, so the timer is set again. A finished
    // scan is left for tick() to notice: destroying it here would delete the object whose callback
    // is running.
    scan_->onEvent = [this] {
        rearm();
        showProgress();
    };
    scan_->start();
    follow();
    showProgress();
    rearm();
}

void ScanDialog::cancel() {
    if (!scan_) return;
    // Only asks the scan to stop. scan_ stays until a later tick() finds it finished, so the timer
    // has to be set once more below.
    scan_->cancel();
    status(tr("正在取消…"));
    rearm();
}

void ScanDialog::tick() {
    if (!scan_) return;
    scan_->tick();
    // The scan's own tick() has returned by now, so ended() may destroy it.
    if (scan_->finished()) {
        clock_.stop();
        ended();
        return;
    }
    showProgress();
    rearm();
}

// The clock for the next step; the scan ends in tick(), never inside an event of its own.
void ScanDialog::rearm() {
    if (scan_) ArmStepClock(clock_, scan_->wakeAt());
}

void ScanDialog::showProgress() {
    if (!scan_ || scan_->finished()) return;
    const ScanProgress p = scan_->progress();
    // The fraction becomes bar steps. Address 0 stands for the broadcast in the text below, and
    // the count is added only when a sweep has a total: address 12 as the 12th of 247 reads "地址
    // 12（12/247）".
    progress_->setValue(static_cast<int>(p.fraction * kProgressSteps));
    QString where = p.address == 0 ? tr("广播读地址") : tr("地址 %1").arg(p.address);
    if (p.sweepTotal > 0) where += tr("（%1/%2）").arg(p.swept).arg(p.sweepTotal);
    // The label itself tells that a cancel is under way, so this text must stay the same as the
    // one cancel() sets; otherwise progress would overwrite it.
    if (status_->text() != tr("正在取消…")) {
        // The two-string arg() fills %1 and %2 in one pass and leaves %3 for the number of rows.
        status(tr("波特率 %1  %2  已找到 %3 个").arg(RateText(p.baud), where).arg(rows_.size()));
    }
}

void ScanDialog::ended() {
    // Moved into a local, so scan_ is already null when follow() and the receivers of scanEnded()
    // run, while the result can still be read; the scan is destroyed on return.
    const std::unique_ptr<ModuleScan> scan = std::move(scan_);
    progress_->setValue(kProgressSteps);
    for (const std::string& r : scan->refusedRates()) {
        note(tr("串口不接受该波特率：") + QString::fromStdString(r));
    }
    // Counts rows, so a module that answered at two rates counts once.
    const int n = static_cast<int>(rows_.size());
    switch (scan->end()) {
        case ScanEnd::Finished:
            status(n > 0 ? tr("查找完成：找到 %1 个模块").arg(n) : tr("查找完成：未找到模块"),
                   n == 0);
            break;
        case ScanEnd::First:
            status(tr("已找到模块"));
            break;
        case ScanEnd::Cancelled:
            status(tr("已取消：找到 %1 个模块").arg(n));
            break;
        // Running is no expected end; it shares this branch so that the operator still sees a
        // message.
        case ScanEnd::PortLost:
        case ScanEnd::Running:
            status(tr("串口出错，查找中止：") + QString::fromStdString(scan->problem()), true);
            break;
    }
    // Picks the first row unless the operator has chosen one during the scan, so that "使用" is
    // ready at once.
    if (n > 0 && table_->currentRow() < 0) table_->selectRow(0);
    follow();
    emit scanEnded();
}

void ScanDialog::addRow(const FoundModule& m) {
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        // The same address with the same sensor count is taken as one module answering at another
        // rate. Address 7 with 4 sensors at 9600 and then 19200 stays one row reading "9600,
        // 19200"; with a different count it gets a row of its own. The other cells keep what the
        // first find gave.
        if (rows_[r].address != m.address || rows_[r].sensors != m.sensors) continue;
        rowBauds_[r].push_back(m.baud);
        QStringList rates;
        for (const std::int32_t b : rowBauds_[r]) rates << RateText(b);
        table_->item(static_cast<int>(r), 0)->setText(rates.join(QStringLiteral(", ")));
        return;
    }
    rows_.push_back(m);
    rowBauds_.push_back({m.baud});
    const int row = table_->rowCount();
    table_->insertRow(row);
    // No value read gives a dash, and 0xFFFF is shown as an error instead of being converted to a
    // temperature.
    const QString temperature = !m.firstValue ? tr("—")
                                : *m.firstValue == 0xFFFF
                                    ? tr("错误")
                                    : QString::fromStdString(TemperatureOf(*m.firstValue));
    // The order must match the header labels set in the constructor, and the loop below relies on
    // there being five.
    const QString cells[] = {RateText(m.baud), QString::number(m.address),
                             m.how == FoundBy::Broadcast ? tr("广播") : tr("查询"),
                             m.sensors ? QString::number(*m.sensors) : tr("—"), temperature};
    for (int c = 0; c < 5; ++c) table_->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// The row as the operator would apply it: the rate picked in Combo2 (which has no handler of its
// own), the port picked in Combo1 (its handler reopens the port at the rate in force), the
// address typed into txtStationID. "保存设置" then puts the rate in force and saves both.
void ScanDialog::use() {
    std::vector<std::size_t> picked;
    for (const QModelIndex& i : table_->selectionModel()->selectedRows()) {
        if (static_cast<std::size_t>(i.row()) < rows_.size())
            picked.push_back(static_cast<std::size_t>(i.row()));
    }
    if (picked.size() > 1) {
        // The selection lists rows in no promised order; sorting gives the bus view the order of
        // the table.
        std::sort(picked.begin(), picked.end());
        useRows(picked);
        return;
    }
    const int row = table_->currentRow();
    if (running() || row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
    // A copy, because the rate may be replaced below while the stored row keeps the one it was
    // found at first.
    FoundModule m = rows_[static_cast<std::size_t>(row)];
    // Of the rates a module answered at, the one in force when it is among them.
    const auto& bauds = rowBauds_[static_cast<std::size_t>(row)];
    // For a module found at 9600 and 19200 with 19200 in force, this picks 19200, and no change of
    // rate is needed.
    if (std::find(bauds.begin(), bauds.end(), frm_.CommRate) != bauds.end()) m.baud = frm_.CommRate;
    // Compared as numbers, not text. A rate that the list does not hold leaves Combo2 as it is.
    for (std::size_t i = 0; i < frm_.Combo2.List.size(); ++i) {
        const auto entry = WholePartOf(frm_.Combo2.List[i]);
        if (entry && *entry == m.baud) {
            frm_.SelectCombo2(static_cast<int>(i));
            break;
        }
    }
    // Combo1 is taken to list the ports from COM1 upwards, so COM3 is entry 2. A port outside the
    // list leaves the selection alone.
    const int portEntry = portScanned_ - 1;
    if (portEntry >= 0 && portEntry < static_cast<int>(frm_.Combo1.List.size())) {
        frm_.SelectCombo1(portEntry);
    }
    frm_.txtStationID.Text = std::to_string(m.address);
    const QString chosen = tr("已选用：%1，%2 波特，地址 %3。")
                               .arg(PortName(portScanned_), RateText(m.baud))
                               .arg(m.address);
    // Selecting the entry in Combo2 does not change CommRate, so a module at another rate gets the
    // hint that saving is still needed.
    status(frm_.CommRate == m.baud ? chosen : chosen + tr("点击“保存设置”使波特率生效并保存。"));
    follow();
}

void ScanDialog::useAll() {
    std::vector<std::size_t> all;
    for (std::size_t r = 0; r < rows_.size(); ++r) all.push_back(r);
    useRows(all);
}

// The rows for the bus view, which polls at the window's rate: rows found only at another rate
// are named, as "使用" of one row would have the operator put that rate in force first.
void ScanDialog::useRows(const std::vector<std::size_t>& rows) {
    // Both "使用" with several rows and "全部使用" end here, so this one check keeps either from handing
    // over rows during a scan or an empty list.
    if (running() || rows.empty()) return;
    std::vector<FoundModule> modules;
    QStringList elsewhere;
    for (const std::size_t r : rows) {
        const auto& bauds = rowBauds_[r];
        // Such a module is named in the status but still handed over. With CommRate at 9600,
        // address 9 found only at 19200 is listed in red, and useOnBus() carries it along with the
        // others.
        if (std::find(bauds.begin(), bauds.end(), frm_.CommRate) == bauds.end())
            elsewhere << QString::number(rows_[r].address);
        modules.push_back(rows_[r]);
    }
    status(elsewhere.isEmpty()
               ? tr("已在“总线”窗口中轮询 %1 个模块").arg(modules.size())
               : tr("已在“总线”窗口中轮询 %1 个模块；地址 %2 不在当前波特率 %3 下应答")
                     .arg(modules.size())
                     .arg(elsewhere.join(QStringLiteral(", ")), RateText(frm_.CommRate)),
           !elsewhere.isEmpty());
    emit useOnBus(modules);
}

}  // namespace tq
