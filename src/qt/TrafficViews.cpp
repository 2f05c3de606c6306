/*
 * Hangs the traffic journal and the temperature recording onto the main window. The constructor
 * makes the journal the form's traffic observer and adds the menu entries. After that follow()
 * turns each newly decoded register reply into a row of the recording, and draw() lets the
 * throttled status bar catch up. Starting, stopping and a failed write all go through
 * startRecording() and stopRecording(), which keep the menu's check mark and the bar in step with
 * recording_. The size limit chosen in the dialog is kept in rollBytes_ and reaches a recording
 * only when one starts.
 */
#include "TrafficViews.h"

#include <QAction>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QWidget>
#include <variant>

#include "JournalWindow.h"
#include "RefreshClock.h"
#include "link/AtomicFile.h"
#include "link/ByteSize.h"
#include "link/JournalLine.h"
#include "views/ViewSettings.h"

namespace tq {

// The window is the QObject parent and deletes this object; frm must still be alive then, because
// the destructor reads frm_.traffic.
TrafficViews::TrafficViews(FrmMain& frm, QWidget& window, QMenu& menu, std::uint64_t rollBytes)
    : QObject(&window), frm_(frm), window_(window), journal_(std::make_unique<Journal>()) {
    frm_.traffic = journal_.get();

    menu.addSeparator();
    journalAction_ = menu.addAction(tr("通讯记录"));
    journalAction_->setObjectName(QStringLiteral("journalAction"));
    journalAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    connect(journalAction_, &QAction::triggered, this, [this] {
        JournalWindow* w = journalWindow();
        w->show();
        w->raise();
        w->activateWindow();
    });
    recordAction_ = menu.addAction(tr("记录温度…"));
    recordAction_->setObjectName(QStringLiteral("recordAction"));
    recordAction_->setCheckable(true);
    recordAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // Connected to triggered, not toggled: the setChecked() calls below emit no triggered, so
    // correcting the check mark from code cannot start or stop a recording again.
    connect(recordAction_, &QAction::triggered, this, &TrafficViews::chooseRecording);
    rollSizeAction_ = menu.addAction(tr("记录文件大小上限…"));
    rollSizeAction_->setObjectName(QStringLiteral("rollSizeAction"));
    connect(rollSizeAction_, &QAction::triggered, this, &TrafficViews::chooseRollSize);
    rollBytes_ = rollBytes;

    recordBar_ = new QStatusBar(&window_);
    recordBar_->setObjectName(QStringLiteral("recordBar"));
    recordBar_->setSizeGripEnabled(false);
    recordStatus_ = new QLabel(recordBar_);
    recordStatus_->setObjectName(QStringLiteral("recordStatus"));
    recordBar_->addWidget(recordStatus_, 1);
    recordBar_->hide();
    // The count goes up with every reply: shown at most every two seconds (each showing repaints
    // the bar).
    statusThrottle_ = new Throttle(
        2 * JournalWindow::kLiveGapNs, [this] { showRecordStatus(); }, this);
}

TrafficViews::~TrafficViews() {
    // Cleared only while it still points to this journal, so an observer put there by someone else
    // stays.
    if (frm_.traffic == journal_.get()) frm_.traffic = nullptr;
}

// The journal window was built on the old journal, so it goes before that journal does. Whether
// the form is attached is read while the old journal still exists, as the comparison needs its
// address.
void TrafficViews::setJournalCapacity(std::size_t entries) {
    const bool shown = journalWindow_ && journalWindow_->isVisible();
    delete journalWindow_;
    journalWindow_ = nullptr;
    const bool attached = frm_.traffic == journal_.get();
    journal_ = std::make_unique<Journal>(entries);
    if (attached) frm_.traffic = journal_.get();
    if (shown) journalWindow()->show();
}

JournalWindow* TrafficViews::journalWindow() {
    // Made when first asked for: a window that never opens costs nothing at start-up.
    if (!journalWindow_) journalWindow_ = new JournalWindow(*journal_, frm_.dialogs, &window_);
    return journalWindow_;
}

void TrafficViews::setStatusGap(std::int64_t ns) {
    statusThrottle_->setGap(ns);
}

// Qt has already flipped the check mark when this runs, so on is the state wanted. A cancelled
// save dialog or a failed start has to take the mark back.
void TrafficViews::chooseRecording(bool on) {
    if (!on) {
        stopRecording();
        return;
    }
    FileDialogRequest req;
    req.initDir = frm_.AppDir;
    req.flags = cdlOFNHideReadOnly | cdlOFNPathMustExist;
    req.filter = tr("CSV 文件(*.csv)|*.csv").toStdString();
    req.title = tr("记录温度").toStdString();
    const auto path = frm_.dialogs.showSave(req);
    if (!path || !startRecording(*path)) recordAction_->setChecked(false);
}

bool TrafficViews::startRecording(const std::string& path) {
    const auto r = recording_.start(path, rollBytes_, NowUtcMs());
    if (!r.ok()) {
        MsgBoxRequest box;
        box.icon = MsgIcon::Critical;
        box.title = tr("记录温度").toStdString();
        if (r.status == TemperatureRecording::Status::Busy) {
            box.text = tr("该文件正由另一个温度记录写入：%1")
                           .arg(QString::fromStdString(path))
                           .toStdString();
        } else {
            box.text = tr("无法开始记录温度：%1：%2")
                           .arg(QString::fromStdString(r.path),
                                QString::fromStdString(SaveFailureText(r.file)))
                           .toStdString();
        }
        frm_.dialogs.msgBox(box);
        recordAction_->setChecked(false);
        return false;
    }
    // Taking the current count skips a reply decoded before the start, and the queries are counted
    // from here: with 120 sent at the start and 125 now, a row gets 5.
    seenEvents_ = frm_.receiveEvents;
    queriesAtStart_ = journal_->queriesSent();
    recordAction_->setChecked(true);
    // No real row count equals all ones, so the call below cannot take the early return for an
    // unchanged status and the label is written at once.
    shownRows_ = ~std::uint64_t{0};
    showRecordStatus();
    recordBar_->show();
    emit recordBarChanged();
    return true;
}

void TrafficViews::stopRecording() {
    // The bar counts too, so that a recording that no longer runs still has its bar taken down.
    // With neither, no recordBarChanged is sent and the window need not lay itself out again.
    const bool was = recording_.running() || recordBar_->isVisible();
    recording_.stop();
    recordAction_->setChecked(false);
    if (was) {
        recordBar_->hide();
        emit recordBarChanged();
    }
}

void TrafficViews::follow() {
    if (recording_.running() && frm_.receiveEvents != seenEvents_) {
        // The count is taken whatever the reply was: one that is not register values is passed
        // over once and not looked at again.
        seenEvents_ = frm_.receiveEvents;
        if (const auto* values = std::get_if<RegisterValues>(&frm_.lastDecoded)) {
            // The module: the port as the operator picked it, the address the reply came from.
            const RowModule module{"COM" + std::to_string(frm_.CommNum),
                                   frm_.lastReply.empty() ? 0 : frm_.lastReply[0]};
            const auto r = recording_.record(NowUtcMs(), journal_->queriesSent() - queriesAtStart_,
                                             module, *values);
            // The failure handler stops the recording, so later events skip this block and the
            // message appears once rather than with every reply.
            if (!r.ok()) recordingFailed(r);
        }
    }
    if (journalWindow_) journalWindow_->follow();
}

void TrafficViews::draw() {
    if (recording_.running()) statusThrottle_->poke();
}

void TrafficViews::showRecordStatus() {
    // startRecording() also calls this directly, so the throttle is told of the showing here and
    // not only when it caused it itself.
    statusThrottle_->ran();
    if (!recording_.running()) return;
    if (recording_.rows() == shownRows_ && recording_.path() == shownPath_) return;
    shownRows_ = recording_.rows();
    shownPath_ = recording_.path();
    const QString path = QString::fromStdString(shownPath_);
    recordStatus_->setText(
        tr("正在记录温度：%1，已记录 %2 行").arg(QFileInfo(path).fileName()).arg(shownRows_));
    recordStatus_->setToolTip(path);
}

namespace {

std::string InvalidRollSizeText(const std::string& given) {
    return tq::TrafficViews::tr(
               "记录文件大小上限无效：%1（应为字节数，或带 k、M，如 10M，至少 1k）")
        .arg(QString::fromStdString(given))
        .toStdString();
}

// An input dialog whose OK keeps it open, with the reason below its text, while the size
// cannot be read.
class RollSizeDialog : public QInputDialog {
  public:
    RollSizeDialog(QWidget* parent, QString text) : QInputDialog(parent), text_(std::move(text)) {
        setLabelText(text_);
    }
    // QInputDialog emits finished and textValueSelected from its own done(), so returning early
    // keeps the dialog open and sends neither. The label is rebuilt from text_ each time, so a
    // second bad entry replaces the reason instead of adding to it. Cancelling passes unchecked.
    void done(int result) override {
        if (result == Accepted) {
            const std::string given = textValue().trimmed().toStdString();
            if (!ParseRollSize(given)) {
                setLabelText(text_ + QStringLiteral("\n\n") +
                             QString::fromStdString(InvalidRollSizeText(given)));
                return;
            }
        }
        QInputDialog::done(result);
    }

  private:
    QString text_;
};

}  // namespace

void TrafficViews::chooseRollSize() {
    // One dialog at a time: choosing the entry again brings the open one to the front with its
    // text kept.
    if (rollSizeDialog_) {
        rollSizeDialog_->raise();
        rollSizeDialog_->activateWindow();
        return;
    }
    // Window-modal and without a loop of its own: the polling goes on while it is open.
    rollSizeDialog_ = new RollSizeDialog(
        &window_, tr("记录文件将超过此大小时，另起一个文件（字节数，或带 k、M，如 10M，至少 "
                     "1k）。\n留空或 0：不限大小，每天一个文件。下次开始记录时生效。"));
    rollSizeDialog_->setObjectName(QStringLiteral("rollSizeDialog"));
    rollSizeDialog_->setWindowTitle(tr("记录文件大小上限"));
    rollSizeDialog_->setInputMode(QInputDialog::TextInput);
    rollSizeDialog_->setTextValue(rollBytes_ ? QString::fromStdString(ByteSizeText(rollBytes_))
                                             : QString());
    connect(rollSizeDialog_, &QInputDialog::textValueSelected, this, &TrafficViews::setRollSize);
    connect(rollSizeDialog_, &QDialog::finished, this, [this] {
        // The dialog is still inside its done() when this runs, and emits textValueSelected after
        // finished, so it must outlive the handler; hence deleteLater() and not delete.
        rollSizeDialog_->deleteLater();
        rollSizeDialog_ = nullptr;
    });
    rollSizeDialog_->setWindowModality(Qt::WindowModal);
    rollSizeDialog_->show();
}

void TrafficViews::setRollSize(const QString& text) {
    const std::string given = text.trimmed().toStdString();
    const auto bytes = ParseRollSize(given);
    MsgBoxRequest box;
    box.icon = MsgIcon::Critical;
    box.title = tr("记录文件大小上限").toStdString();
    if (!bytes) {
        box.text = InvalidRollSizeText(given);
        frm_.dialogs.msgBox(box);
        return;
    }
    // The value counts for this run even if saving fails. The settings are read afresh and written
    // back whole, so that only the size changes in them.
    rollBytes_ = *bytes;
    const std::string path = ViewSettingsPath(frm_.AppDir);
    ViewSettings s = ReadViewSettings(path);
    s.recordRollBytes = rollBytes_;
    if (!WriteViewSettings(path, s, nullptr)) {
        box.text = tr("记录文件大小上限未能保存到 %1，只在本次运行中有效。")
                       .arg(QString::fromStdString(path))
                       .toStdString();
        frm_.dialogs.msgBox(box);
    }
}

void TrafficViews::recordingFailed(const TemperatureRecording::Result& r) {
    // Stopped before the box is made, so the bar and the check mark are already right while the
    // message stands. The box deletes itself when closed.
    stopRecording();
    // Not modal: the polling goes on while the message is read.
    auto* box = new QMessageBox(
        QMessageBox::Critical, tr("记录温度"),
        tr("温度记录已停止：%1：%2。数据查询照常进行，已记录的数据完好。")
            .arg(QString::fromStdString(r.path), QString::fromStdString(SaveFailureText(r.file))),
        QMessageBox::Ok, &window_);
    box->setObjectName(QStringLiteral("recordFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

}  // namespace tq
