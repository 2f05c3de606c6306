#include "PortsUi.h"

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "EventGate.h"
#include "ExtendedView.h"
#include "MainWindow.h"
#include "PortMapDialog.h"
#include "QtCommPort.h"
#include "QtTcpPort.h"
#include "app/CommSet.h"
#include "app/FrmMain.h"
#include "install/SerialAccess.h"
#include "link/PortLock.h"
#include "link/TcpAddress.h"
#include "ports/PortAssignments.h"
#include "ports/PortSwitch.h"

namespace tq {
namespace {

// How often a vanished device is looked for.
constexpr int kLookEveryMs = 50;
// The temperatures of a device that is gone.
constexpr Color kStaleGrey = 0x8C8C8C;

QString Qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The permission hint of the status bar, in the window's language.
// Shown only where SerialAccessHint finds a group to join: never on Windows.
QString AccessText(const std::string& device) {
#ifdef _WIN32
    return Qs(device);
#else
    struct stat st {};
    QString group = QStringLiteral("dialout");
    if (::stat(device.c_str(), &st) == 0) {
        if (const ::group* g = ::getgrgid(st.st_gid); g && g->gr_name) group = Qs(g->gr_name);
    }
    QString user = QStringLiteral("$USER");
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) user = Qs(pw->pw_name);
    return tq::PortsUi::tr(
               "无权限打开 %1（设备属于 %2 组）：请执行 sudo adduser %3 %2，然后注销并重新登录")
        .arg(Qs(device), group, user);
#endif
}

// Whether the device is there again (on Windows a COM port that is not back just fails to
// open).
bool DevicePresent(const std::string& device) {
#ifdef _WIN32
    (void)device;
    return true;
#else
    return ::access(device.c_str(), F_OK) == 0;
#endif
}

}  // namespace

PortsUi::PortsUi(MainWindow& window, FrmMain& frm, WindowPorts& ports, std::string configDir,
                 PortMap overrides, EventGate* gate)
    : QObject(&window),
      window_(window),
      frm_(frm),
      port_(ports.port),
      serial_(ports.serial),
      tcp_(ports.tcp),
      gate_(gate ? *gate : EventGate::instance()),
      configDir_(std::move(configDir)),
      overrides_(std::move(overrides)),
      watch_(new QTimer(this)) {
    // The menu "端口", before "帮助".
    QMenuBar* bar = window_.menuBar();
    auto* menu = new QMenu(tr("端口(&P)"), bar);
    menu->setFont(window_.font());
    mapAction_ = menu->addAction(tr("端口映射…"));
    mapAction_->setObjectName(QStringLiteral("actionPortMap"));
    connect(mapAction_, &QAction::triggered, this, [this] { openDialog(); });
    const QList<QAction*> menus = bar->actions();
    bar->insertMenu(menus.isEmpty() ? nullptr : menus.back(), menu);

    status_ = new QLabel(window_.extendedView()->statusBar());
    status_->setObjectName(QStringLiteral("extPortNotice"));
    window_.extendedView()->statusBar()->addPermanentWidget(status_);

    // A tick while the device is away would find the port closed: the window's message box.
    window_.setHoldTicks([this] { return waiting_ || port_.vanished(); });
    watch_->setInterval(kLookEveryMs);
    connect(watch_, &QTimer::timeout, this, [this] { look(); });
    port_.afterEvent = [this](int code) {
        if (code == comEventDeviceGone) lost();
    };
    port_.afterOpenFailed = [this](const std::string& device) {
        operatorOpened();
        if (SerialAccessHint(device)) say(AccessText(device));
        // A device that another program holds: who, as the tool says it (the window's own
        // message stays as it is).
        if (IsTcpDevice(device)) return;
        if (const auto holder = PortLockHolder(device)) {
            std::fprintf(stderr, "tq4710k: %s\n", InUseMessage(device).c_str());
            say(holder->program.empty()
                    ? tr("%1 已被另一程序占用").arg(Qs(device))
                    : tr("%1 已被进程 %2（%3）占用")
                          .arg(Qs(device), QString::number(holder->pid), Qs(holder->program)));
        }
    };
    port_.afterOpen = [this](const std::string&) {
        operatorOpened();
        const std::string notice = tcp_.takeNotice();
        if (notice.empty()) return;
        std::fprintf(stderr, "tq4710k: %s\n", notice.c_str());
        say(tr("%1：线路设置由设备服务器决定，此处不应用").arg(Qs(port_.device())));
    };
}

void PortsUi::firstStart() {
    if (ReadCommSet(CommSetPath(frm_.AppDir)) || frm_.Combo1.ListIndex >= 0) return;
    // COM4 first (the port the layout shows), then the others in order; a device that is
    // not there is passed over.
    std::vector<std::int16_t> candidates;
    for (const PortMap& m : {overrides_, runMap()}) {
        std::vector<std::int16_t> ports;
        for (const auto& [n, device] : m.entries()) {
            if (IsTcpDevice(device) || DevicePresent(device)) ports.push_back(n);
        }
        std::stable_partition(ports.begin(), ports.end(), [](std::int16_t n) { return n == 4; });
        candidates.insert(candidates.end(), ports.begin(), ports.end());
    }
    for (const std::int16_t n : candidates) {
        if (n < 1 || n > static_cast<int>(frm_.Combo1.List.size())) continue;
        gate_.dispatch([this, n] { frm_.SelectCombo1(n - 1); });
        if (port_.portOpen()) return;
        // A pick that did not open shows nothing picked, as start-up left it.
        frm_.Combo1.ListIndex = -1;
        frm_.PortOK = false;
        break;
    }
    frm_.Combo1.Text.clear();
    if (auto* combo = window_.findChild<QComboBox*>(QStringLiteral("Combo1"))) {
        if (combo->lineEdit()) combo->lineEdit()->setPlaceholderText(tr("请选择串口"));
    }
    window_.sync();
}

PortsUi::~PortsUi() {
    window_.setHoldTicks(nullptr);
    port_.afterEvent = nullptr;
    port_.afterOpenFailed = nullptr;
    port_.afterOpen = nullptr;
}

void PortsUi::say(const QString& text) {
    status_->setText(text);
}

PortMap PortsUi::runMap() const {
    PortMap map;
    for (const auto& [n, device] : ReadPortAssignments(PortAssignmentsPath(configDir_)).ports)
        map.set(n, device);
    for (const auto& [n, device] : overrides_.entries()) map.set(n, device);
    return map;
}

void PortsUi::applyMap(const PortMap& map) {
    port_.setPortMap(map);
    serial_.setPortMap(map);
    tcp_.setPortMap(map);
}

PortMapDialog* PortsUi::dialog() {
    if (!dialog_) {
        dialog_ = new PortMapDialog(configDir_, overrides_, &window_);
        connect(dialog_, &PortMapDialog::saved, this, [this] { applyMap(runMap()); });
    }
    return dialog_;
}

void PortsUi::openDialog() {
    window_.sync();
    dialog()->reload();
    dialog()->show();
    dialog()->raise();
}

// Inside the event of the vanished device, after the window's own handling of it.
void PortsUi::lost() {
    waiting_ = true;
    device_ = port_.openedDevice();
    stable_ = port_.stablePath().empty() ? device_ : port_.stablePath();
    frm_.statusImage = StatusImage::imgNotConnected;
    // The values shown as fresh (black) are the last the module sent: grey until a query
    // refreshes them (it turns them red, its reply black, as ever). Red ones stay red: their
    // reply is still missing.
    for (TextBox& box : frm_.txtValue) {
        if (box.ForeColor == kBlack) box.ForeColor = kStaleGrey;
    }
    say(tr("设备已断开，等待重新连接：%1").arg(Qs(device_)));
    std::fprintf(stderr, "tq4710k: %s: device gone; waiting for it to come back\n",
                 device_.c_str());
    watch_->start();
}

// An open that the window made itself (the operator picked a port) ends the waiting.
void PortsUi::operatorOpened() {
    if (!waiting_ || reopening_) return;
    waiting_ = false;
    watch_->stop();
}

void PortsUi::look() {
    if (!waiting_) {
        watch_->stop();
        return;
    }
    if (port_.portOpen()) {  // the operator picked a port meanwhile
        waiting_ = false;
        watch_->stop();
        return;
    }
    const bool there = IsTcpDevice(stable_) ? tcp_.probe() : DevicePresent(stable_);
    if (!there || reopenPosted_) return;
    reopenPosted_ = true;
    gate_.dispatch([this] {
        reopenPosted_ = false;
        reopen();
    });
}

// Inside the gate, as any event of the window.
void PortsUi::reopen() {
    if (!waiting_ || port_.portOpen()) return;
    if (stable_ != port_.device()) {
        // The adapter came back under its stable name (its node may have another number now).
        PortMap map = port_.portMap();
        map.set(port_.commPort(), stable_);
        applyMap(map);
    }
    reopening_ = true;
    const bool opened = port_.setPortOpen(true);
    reopening_ = false;
    if (!opened) return;  // not usable yet (udev may still set its group)
    frm_.OpenOnComm();
    frm_.PortOK = true;
    frm_.statusImage = StatusImage::imgConnected;
    if (frm_.traffic) frm_.traffic->portEvent(comEventDeviceBack, frm_.CmdState);  // the journal
    waiting_ = false;
    ++returns_;
    watch_->stop();
    say(tr("设备已重新连接：%1").arg(Qs(device_)));
    std::fprintf(stderr, "tq4710k: %s is back\n", device_.c_str());
}

}  // namespace tq
