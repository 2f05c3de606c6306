/*
 * Edits a map from port number to device in memory; only save() writes it to the file, so
 * cancelling leaves the file as it was. The left table is rebuilt from that map and the overrides
 * of this run after each change. The right table mirrors shown_ row for row, which is why a row
 * number can serve as an index into it. A timer renews the device list while the dialog is
 * visible, and a device picked there reaches the map by way of the edit box and assignSelected().
 */
#include "PortMapDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Reasons.h"
#include "link/TcpAddress.h"
#include "ports/PortAssignments.h"

namespace tq {
namespace {

QString Qs(const std::string& s) {
    return QString::fromStdString(s);
}

QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Text typed into a cell would not reach the map, so changes go through the edit box and the
    // buttons.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setToolTip(text);  // the whole text of a cell drawn short
    return item;
}

}  // namespace

// Optional details are filled in only when the system reports them, so an absent vendor or product
// number stays distinct from a number of 0.
std::vector<PortInfo> PortMapDialog::QtPorts() {
    std::vector<PortInfo> out;
    for (const QSerialPortInfo& q : QSerialPortInfo::availablePorts()) {
        PortInfo p;
        p.device = q.systemLocation().toStdString();
        p.description = q.description().toStdString();
        p.manufacturer = q.manufacturer().toStdString();
        p.serialNumber = q.serialNumber().toStdString();
        if (q.hasVendorIdentifier()) p.vendorId = q.vendorIdentifier();
        if (q.hasProductIdentifier()) p.productId = q.productIdentifier();
        const std::string stable = StablePathOf(p.device);
        // byId stays empty when there is no separate stable name; otherwise the device list would
        // show the same path twice.
        if (stable != p.device) p.byId = stable;
        p.holderPid = PortHolder(p.device);
        // A holder pid of 0 means that no holder was found.
        p.inUse = p.holderPid != 0;
        out.push_back(std::move(p));
    }
    // A fixed order keeps the rows from jumping between two polls. The comparison is by character,
    // so /dev/ttyUSB10 comes before /dev/ttyUSB2.
    std::sort(out.begin(), out.end(),
              [](const PortInfo& a, const PortInfo& b) { return a.device < b.device; });
    return out;
}

PortMapDialog::PortMapDialog(std::string configDir, PortMap overrides, QWidget* parent,
                             Enumerate enumerate)
    : QDialog(parent),
      configDir_(std::move(configDir)),
      overrides_(std::move(overrides)),
      enumerate_(std::move(enumerate)),
      ports_(new QTableWidget(kPorts, 2, this)),
      devices_(new QTableWidget(0, 5, this)),
      edit_(new QLineEdit(this)),
      problems_(new QLabel(this)),
      poll_(new QTimer(this)) {
    setObjectName(QStringLiteral("portMapDialog"));
    setWindowTitle(tr("端口映射"));
    ports_->setObjectName(QStringLiteral("portTable"));
    ports_->setHorizontalHeaderLabels({tr("端口"), tr("设备")});
    ports_->verticalHeader()->hide();
    ports_->setSelectionBehavior(QAbstractItemView::SelectRows);
    ports_->setSelectionMode(QAbstractItemView::SingleSelection);
    ports_->horizontalHeader()->setStretchLastSection(true);
    devices_->setObjectName(QStringLiteral("deviceTable"));
    devices_->setHorizontalHeaderLabels(
        {tr("设备"), tr("说明"), tr("制造商"), tr("序列号"), tr("状态")});
    devices_->verticalHeader()->hide();
    devices_->setSelectionBehavior(QAbstractItemView::SelectRows);
    devices_->setSelectionMode(QAbstractItemView::SingleSelection);
    devices_->horizontalHeader()->setStretchLastSection(true);
    // A long name (a /dev/serial/by-id path) is cut in its middle, not wrapped at its hyphens.
    devices_->setWordWrap(false);
    devices_->setTextElideMode(Qt::ElideMiddle);
    edit_->setObjectName(QStringLiteral("deviceEdit"));
    edit_->setPlaceholderText(tr("设备路径或 tcp://主机:端口"));
    problems_->setObjectName(QStringLiteral("problemLabel"));
    problems_->setWordWrap(true);

    auto* assign = new QPushButton(tr("分配"), this);
    assign->setObjectName(QStringLiteral("assignButton"));
    auto* clear = new QPushButton(tr("清除"), this);
    clear->setObjectName(QStringLiteral("clearButton"));
    connect(assign, &QPushButton::clicked, this, [this] { assignSelected(); });
    connect(clear, &QPushButton::clicked, this, [this] { clearSelected(); });
    // A picked device fills the box with its stable name.
    connect(devices_, &QTableWidget::itemSelectionChanged, this, [this] {
        const int row = devices_->currentRow();
        // currentRow() is -1 when there is no current cell, and the row has to lie within shown_
        // before it is used as an index.
        if (row < 0 || row >= static_cast<int>(shown_.size())) return;
        edit_->setText(Qs(shown_[static_cast<std::size_t>(row)].stablePath()));
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The dialog closes only after a successful write; after a failure it stays open with the
        // assignments intact, so the user can try again.
        if (save()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* lists = new QHBoxLayout;
    lists->addWidget(ports_, 2);
    lists->addWidget(devices_, 3);
    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel(tr("设备:"), this));
    line->addWidget(edit_, 1);
    line->addWidget(assign);
    line->addWidget(clear);
    auto* box = new QVBoxLayout(this);
    box->addLayout(lists, 1);
    box->addLayout(line);
    box->addWidget(new QLabel(tr("选中左侧端口，选择右侧检测到的设备或输入设备，然后点"
                                 "“分配”。保存后，下次打开端口时生效。"),
                              this));
    box->addWidget(problems_);
    box->addWidget(buttons);
    resize(820, 480);

    // Only the interval is set here. showEvent starts the timer, and the two calls below fill both
    // tables before the dialog is first shown.
    poll_->setInterval(1000);
    connect(poll_, &QTimer::timeout, this, [this] { refreshDevices(); });
    reload();
    refreshDevices();
}

// Replaces the map with the file's content, so assignments not yet saved are lost. Problems found
// in the file are listed one per line under the tables, and the label is emptied when there are
// none.
void PortMapDialog::reload() {
    const PortAssignments file = ReadPortAssignments(PortAssignmentsPath(configDir_));
    assigned_ = file.ports;
    QStringList lines;
    for (const auto& p : file.problems) lines << Qs(p);
    problems_->setText(lines.join(QLatin1Char('\n')));
    fillPorts();
}

// Shows one text per port by precedence: an override of this run, then the assignment in the
// dialog, then the default device. Row 0 is COM1, hence the i + 1. The table owns its items and
// deletes the ones that setItem replaces.
void PortMapDialog::fillPorts() {
    for (int i = 0; i < kPorts; ++i) {
        const auto n = static_cast<std::int16_t>(i + 1);
        ports_->setItem(i, 0, Cell(QStringLiteral("COM%1").arg(n)));
        QString text;
        if (auto it = assigned_.find(n); it != assigned_.end()) text = Qs(it->second);
        // An override changes only what is displayed. The port's entry in assigned_ stays
        // untouched beneath it, and that entry is what save() writes.
        if (auto it = overrides_.entries().find(n); it != overrides_.entries().end()) {
            text = tr("%1（本次运行由 --map/TQ4710K_MAP 指定）").arg(Qs(it->second));
        } else if (text.isEmpty()) {
            text = tr("（默认 %1）").arg(Qs(PortMap{}.deviceFor(n)));
        }
        ports_->setItem(i, 1, Cell(text));
    }
}

void PortMapDialog::refreshDevices() {
    std::vector<PortInfo> now = enumerate_();
    const int row = devices_->currentRow();
    // The selection is remembered by device path, because row numbers shift: when /dev/ttyUSB0 is
    // unplugged, /dev/ttyUSB1 moves from row 1 to row 0. This must be read before shown_ is
    // replaced below.
    const std::string selected = row >= 0 && row < static_cast<int>(shown_.size())
                                     ? shown_[static_cast<std::size_t>(row)].device
                                     : std::string();
    shown_ = std::move(now);
    // Selecting the row again would otherwise fire itemSelectionChanged and overwrite, every
    // second, what the user is typing in the edit box.
    QSignalBlocker block(devices_);
    devices_->setRowCount(static_cast<int>(shown_.size()));
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const PortInfo& p = shown_[i];
        const int r = static_cast<int>(i);
        QString name = Qs(p.device);
        if (!p.byId.empty()) name += QStringLiteral("\n") + Qs(p.byId);
        devices_->setItem(r, 0, Cell(name));
        devices_->setItem(r, 1, Cell(Qs(p.description)));
        devices_->setItem(r, 2, Cell(Qs(p.manufacturer)));
        devices_->setItem(r, 3, Cell(Qs(p.serialNumber)));
        devices_->setItem(r, 4,
                          Cell(p.inUse         ? tr("使用中 (进程 %1)").arg(p.holderPid)
                               : !p.accessible ? tr("无权限")
                                               : tr("可用")));
        if (p.device == selected) devices_->selectRow(r);
    }
    devices_->resizeColumnsToContents();
    // Caps the first column at two thirds of the table, e.g. 400 of 600 pixels, so that long paths
    // leave room for the other columns.
    devices_->setColumnWidth(0, std::min(devices_->columnWidth(0), 2 * devices_->width() / 3));
    devices_->resizeRowsToContents();
}

void PortMapDialog::assignSelected() {
    const int row = ports_->currentRow();
    const std::string device = edit_->text().trimmed().toStdString();
    if (row < 0 || device.empty()) return;
    // A throwaway PortMap checks the format: row 2 with /dev/ttyUSB0 is tried as "3=/dev/ttyUSB0".
    // If it is refused, the reason is shown and assigned_ stays unchanged.
    PortMap check;
    std::string why;
    if (!check.add(std::to_string(row + 1) + "=" + device, &why)) {
        QMessageBox::warning(this, tr("端口映射"), tr("设备格式有误：%1").arg(Qs(why)));
        return;
    }
    assigned_[static_cast<std::int16_t>(row + 1)] = device;
    fillPorts();
    ports_->selectRow(row);
}

// The port falls back to its default, or goes on showing its override if it has one. Erasing a
// port without an assignment does nothing.
void PortMapDialog::clearSelected() {
    const int row = ports_->currentRow();
    if (row < 0) return;
    assigned_.erase(static_cast<std::int16_t>(row + 1));
    fillPorts();
    ports_->selectRow(row);
}

bool PortMapDialog::save() {
    const std::string path = PortAssignmentsPath(configDir_);
    // Lines above COM16 that the file held (written by hand, skipped) stay as they were.
    std::map<std::int16_t, std::string> all = ReadPortAssignments(path).beyond;
    // insert() does not replace a key that is already present; the lines kept from the file lie
    // above COM16, so they do not collide with the dialog's ports. The file is read again at this
    // point, so such lines added while the dialog was open survive too, whereas for COM1 to COM16
    // the dialog's map wins.
    all.insert(assigned_.begin(), assigned_.end());
    if (const FileResult r = WritePortAssignments(path, all); !r) {
        QMessageBox::warning(this, tr("端口映射"),
                             tr("端口映射未能保存到 %1：%2").arg(Qs(path), Qs(SaveFailureText(r))));
        return false;
    }
    // Emitted only after the write has succeeded, so a receiver that reads the file finds the new
    // assignments.
    emit saved();
    return true;
}

void PortMapDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The list may have aged while the dialog was hidden, and the timer's first tick is a second
    // away.
    refreshDevices();
    poll_->start();
}

void PortMapDialog::hideEvent(QHideEvent* e) {
    // Stops the polling, so the serial ports are not enumerated and probed for holders while
    // nobody sees the list.
    poll_->stop();
    QDialog::hideEvent(e);
}

}  // namespace tq
