/*
 * Ties a WindowRecords keeper to the window: the constructor builds the keeper and the widgets
 * that feed it, and follow() carries the keeper's state back to the screen. Edits of the unit's
 * label and the read-back box go straight into the keeper's fields. A timer armed from the
 * keeper's wakeAt() calls its wake() through the event gate, and follow() must run after events so
 * that the next wait is armed. The records dialog is made on demand and reads the same store as
 * the keeper.
 */
#include "ProductionViews.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>

#include "EventGate.h"
#include "QtCommPort.h"
#include "RecordsDialog.h"
#include "install/Version.h"
#include "ports/PortSwitch.h"
#include "records/RecordStore.h"

namespace tq {

ProductionViews::ProductionViews(FrmMain& frm, QWidget& window, QMenu& menu, EventGate& gate)
    : QObject(&window),
      frm_(frm),
      window_(window),
      gate_(gate),
      wake_(new QTimer(this)),
      panel_(new QGroupBox(tr("生产记录"), &window)),
      unit_(new QLineEdit(panel_)),
      readBack_(new QCheckBox(tr("写入后校验"), panel_)),
      progress_(new QLabel(&window)) {
    production::WindowRecords::Setup setup;
    setup.store = records::ChooseStore(nullptr, frm.AppDir);
    setup.configDir = frm.AppDir;
    setup.toolVersion = std::string("tq4710k ") + kVersion;
    CommPort* port = &frm.MSComm1;
    // Looked up at each call, not once here, so a record gets the device of that moment. Behind
    // the switch the opened device wins, and the mapped one stands in while openedDevice() is
    // empty; a port of any other type gives an empty name.
    setup.device = [port]() -> std::string {
        if (const auto* both = dynamic_cast<const PortSwitch*>(port)) {
            return both->openedDevice().empty() ? both->device() : both->openedDevice();
        }
        const auto* qt = dynamic_cast<const QtCommPort*>(port);
        return qt ? qt->device() : std::string();
    };
    keeper_ = std::make_unique<production::WindowRecords>(frm, std::move(setup));

    wake_->setSingleShot(true);
    wake_->setTimerType(Qt::PreciseTimer);
    connect(wake_, &QTimer::timeout, this,
            [this] { gate_.dispatch([this] { keeper_->wake(); }, wake_); });

    // The unit's label and the read-back: read by the keeper when a record begins and when a
    // writing ends.
    panel_->setObjectName(QStringLiteral("recPanel"));
    unit_->setObjectName(QStringLiteral("recUnit"));
    unit_->setPlaceholderText(tr("可选，如扫描的产品条码"));
    unit_->setClearButtonEnabled(true);
    readBack_->setObjectName(QStringLiteral("recReadBack"));
    readBack_->setToolTip(
        tr("自动写入结束后逐个读回写入的序列号，与导入的文件比较，结果在结束时显示"));
    auto* grid = new QGridLayout(panel_);
    grid->setContentsMargins(8, 2, 8, 4);
    grid->setVerticalSpacing(2);
    auto* label = new QLabel(tr("产品编号"), panel_);
    label->setBuddy(unit_);
    grid->addWidget(label, 0, 0);
    grid->addWidget(unit_, 0, 1);
    grid->addWidget(readBack_, 1, 0, 1, 2);
    connect(unit_, &QLineEdit::textChanged, this,
            [this](const QString& t) { keeper_->unit = t.toStdString(); });
    connect(readBack_, &QCheckBox::toggled, this,
            [this](bool on) { keeper_->readBackAfterWrite = on; });
    panel_->hide();
    progress_->setObjectName(QStringLiteral("recProgress"));
    progress_->hide();  // until it stands in a status bar

    action_ = menu.addAction(tr("生产记录…"));
    action_->setObjectName(QStringLiteral("recordsAction"));
    action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(action_, &QAction::triggered, this, &ProductionViews::openRecords);
}

// The reset runs while wake_ still exists, since a QObject deletes its children only after this
// body and the members are done.
ProductionViews::~ProductionViews() {
    keeper_.reset();  // a single command's record ends, a run's stays "interrupted"
}

// A dialog not made yet needs no call: openRecords() hands it the keeper's current store.
void ProductionViews::setStore(const std::string& store) {
    keeper_->setStore(store);
    if (dialog_) dialog_->setStore(store);
}

void ProductionViews::attachStatus(QStatusBar& bar) {
    bar.addWidget(progress_);
    progress_->show();
}

// The keeper goes first, so that the timer and the text are taken from its state after the event.
void ProductionViews::follow() {
    keeper_->afterEvent();
    armWake();
    const QString progress = QString::fromStdString(keeper_->progressText());
    if (progress != progress_->text()) progress_->setText(progress);
}

void ProductionViews::armWake() {
    const auto at = keeper_->wakeAt();
    if (!at) {
        wake_->stop();
        return;
    }
    using namespace std::chrono;
    // Rounded up so the timer does not fire before the deadline: 12.3 ms left gives 13. A deadline
    // already past gives 0, and 90 s is cut to 60 s, the rest being armed by a later follow().
    const auto left = ceil<milliseconds>(*at - production::WindowRecords::Clock::now());
    wake_->start(static_cast<int>(std::clamp<milliseconds::rep>(left.count(), 0, 60000)));
}

void ProductionViews::openRecords() {
    // Made once and then reused; the refresh at each opening brings in records added since.
    if (!dialog_) dialog_ = new RecordsDialog(keeper_->store(), frm_.dialogs, &window_);
    dialog_->refresh();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

}  // namespace tq
