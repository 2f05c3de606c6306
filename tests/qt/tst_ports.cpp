// Ports in the window: its device list agrees with the core's; the dialog "端口映射…" assigns
// devices (a pseudo-terminal, a TCP simulator) that the window uses after a restart and
// follows devices plugged in and out; a device that vanishes comes back by itself and cyclic
// polling goes on (also after a hundred unplugs, without a leaked descriptor); a device
// server that drops the connection mid-reply; a device refused for lack of permission.
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "EventGate.h"
#include "MainWindow.h"
#include "PortMapDialog.h"
#include "PortsUi.h"
#include "PtyPair.h"
#include "app/FrmMain.h"
#include "journal/Journal.h"
#include "link/PortLock.h"
#include "ports/PortAssignments.h"
#include "ports/PortList.h"
#include "sim/PtyServer.h"
#include "tests/support/Harness.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

constexpr int kTimeoutMs = 10000;
const std::string kMsgPortNotOpen = "打开串口出错，请确定串口是否已被占用";

std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The window as tq4710k builds it, on the configuration folder dir: the assignments of its
// ports.map, then the overrides.
struct Window {
    explicit Window(const std::string& dir, tq::PortMap overrides = {}) {
        tq::PortMap map;
        for (const auto& [n, d] : tq::ReadPortAssignments(tq::PortAssignmentsPath(dir)).ports)
            map.set(n, d);
        for (const auto& [n, d] : overrides.entries()) map.set(n, d);
        ports = std::make_unique<tq::WindowPorts>(map);
        frm = std::make_unique<tq::FrmMain>(ports->port, dialogs, dir);
        win = std::make_unique<tq::MainWindow>(*frm);
        ui = std::make_unique<tq::PortsUi>(*win, *frm, *ports, dir, overrides);
    }
    ~Window() {
        ui.reset();
        win.reset();
        frm.reset();
    }
    void load() {
        tq::EventGate::instance().dispatch([this] { frm->Form_Load(); });
    }
    void startPolling(int ms) {
        frm->txtTimerSet.Text = std::to_string(ms);
        tq::EventGate::instance().dispatch([this] { frm->cmdOneM_Click(); });
    }
    QString status() const { return ui->statusLabel()->text(); }

    tq::test::ScriptedDialogs dialogs;
    std::unique_ptr<tq::WindowPorts> ports;
    std::unique_ptr<tq::FrmMain> frm;
    std::unique_ptr<tq::MainWindow> win;
    std::unique_ptr<tq::PortsUi> ui;
};

tq::sim::Options At25() {
    tq::sim::Options o;
    o.temps = std::vector<double>{25};
    return o;
}

}  // namespace

class TestPorts : public QObject {
    Q_OBJECT
  private slots:
    void sameListAsQt();
    void firstStartShowsNoPortItHasNotOpened();
    void dialogAssignmentsAreUsedAfterARestart();
    void dialogFollowsDevicesPluggedInAndOut();
    void vanishedDeviceComesBackAndPollingGoesOn();
    void aHundredUnplugsLeakNothing();
    void deviceServerThatDropsMidReply();
    void refusedDeviceNamesTheGroupInTheStatusBar();
    void heldDeviceNamesItsHolderAfterTheSettingsSave();
};

void TestPorts::sameListAsQt() {
    auto qt = QSerialPortInfo::availablePorts();
    std::sort(qt.begin(), qt.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        return a.systemLocation() < b.systemLocation();
    });
    const std::vector<tq::PortInfo> core = tq::ListSerialPorts();
    QStringList qtNames, coreNames;
    for (const auto& p : qt) qtNames << p.systemLocation();
    for (const auto& p : core) coreNames << QString::fromStdString(p.device);
    QCOMPARE(coreNames, qtNames);
    for (std::size_t i = 0; i < core.size(); ++i) {
        const QSerialPortInfo& q = qt[static_cast<qsizetype>(i)];
        const tq::PortInfo& c = core[i];
        QCOMPARE(QString::fromStdString(c.description), q.description());
        QCOMPARE(QString::fromStdString(c.manufacturer), q.manufacturer());
        QCOMPARE(QString::fromStdString(c.serialNumber), q.serialNumber());
        QCOMPARE(c.vendorId.has_value(), q.hasVendorIdentifier());
        if (c.vendorId) QCOMPARE(*c.vendorId, q.vendorIdentifier());
        QCOMPARE(c.productId.has_value(), q.hasProductIdentifier());
        if (c.productId) QCOMPARE(*c.productId, q.productIdentifier());
    }
    // The dialog's list is Qt's.
    QCOMPARE(tq::PortMapDialog::QtPorts().size(), core.size());
}

// Without comm.set: a port mapped for the run is opened as if picked, so that 单次 answers at
// once; with nothing mapped the list shows no port instead of a "COM4" that is not open.
void TestPorts::firstStartShowsNoPortItHasNotOpened() {
    tq::sim::PtyServer server(At25());
    std::string error;
    QVERIFY2(server.start(&error), error.c_str());
    const struct {
        std::vector<std::pair<std::int16_t, std::string>> overrides;
        int picked;  // -1: none
    } cases[] = {
        {{{4, server.slavePath()}}, 3},
        {{{2, "/dev/tq-not-there"}, {7, server.slavePath()}}, 6},  // one that is there
        {{}, -1},
    };
    for (const auto& c : cases) {
        tq::test::TempDir dir;
        tq::PortMap overrides;
        for (const auto& [n, d] : c.overrides) overrides.set(n, d);
        Window w(dir.str(), overrides);
        w.load();
        w.ui->firstStart();
        w.win->sync();
        auto* combo = w.win->findChild<QComboBox*>(QStringLiteral("Combo1"));
        QCOMPARE(w.frm->Combo1.ListIndex, c.picked);
        QCOMPARE(combo->currentIndex(), c.picked);
        QCOMPARE(w.ports->port.portOpen(), c.picked >= 0);
        if (c.picked >= 0) {
            QCOMPARE(combo->currentText(), QStringLiteral("COM%1").arg(c.picked + 1));
            tq::EventGate::instance().dispatch([&w] { w.frm->comDoOnce_Click(); });
            QTRY_COMPARE_WITH_TIMEOUT(w.frm->txtValue[0].Text, std::string("25.00"), kTimeoutMs);
            QVERIFY(w.dialogs.boxes.empty());
        } else {
            QCOMPARE(combo->currentText(), QString());
            QCOMPARE(combo->lineEdit()->placeholderText(), QStringLiteral("请选择串口"));
        }
        QVERIFY(!std::filesystem::exists(dir.str() + "/comm.set"));
    }
}

// COM5 assigned to a pseudo-terminal and COM6 to a simulator on TCP in the dialog: saved in
// ports.map (beside a line for COM17 written by hand), used by the next port selection at once,
// and after a restart by start-up.
void TestPorts::dialogAssignmentsAreUsedAfterARestart() {
    tq::test::TempDir dir;
    tq::test::PtyPair pty;
    QVERIFY(pty.ok());
    tq::sim::Options o = At25();
    o.tcp = "127.0.0.1:0";
    tq::sim::PtyServer server(o);
    std::string error;
    QVERIFY2(server.start(&error), error.c_str());
    // A line written by hand for a port the window does not have stays as it was.
    dir.write("ports.map", "17=/dev/ttyUSB4\n");
    {
        Window w(dir.str());
        QVERIFY(w.ui->mapAction());
        QCOMPARE(w.ui->mapAction()->text(), QStringLiteral("端口映射…"));
        QVERIFY(w.win->menuBar()->actions().size() >= 3);  // 视图, 端口, 帮助
        w.ui->openDialog();
        tq::PortMapDialog* d = w.ui->dialog();
        QVERIFY(d->isVisible());
        for (const auto& [row, device] : {std::pair{4, pty.slavePath()}, {5, server.slavePath()}}) {
            d->portTable()->selectRow(row);
            d->deviceEdit()->setText(QString::fromStdString(device));
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("assignButton")),
                              Qt::LeftButton);
        }
        QCOMPARE(d->portTable()->item(4, 1)->text(), QString::fromStdString(pty.slavePath()));
        QVERIFY(d->save());
        d->hide();
        QCOMPARE(w.ports->port.portMap().deviceFor(5), pty.slavePath());  // at once
        w.frm->SelectCombo1(4);
        QVERIFY(w.ports->port.portOpen());
        QCOMPARE(w.ports->serial.device(), pty.slavePath());
    }
    const tq::PortAssignments file = tq::ReadPortAssignments(tq::PortAssignmentsPath(dir.str()));
    QCOMPARE(file.ports.size(), std::size_t{2});
    QCOMPARE(file.ports.at(5), pty.slavePath());
    QCOMPARE(file.ports.at(6), server.slavePath());
    QCOMPARE(file.beyond.at(17), std::string("/dev/ttyUSB4"));

    // After a restart, comm.set naming COM6: the window polls the simulator over TCP.
    dir.write("comm.set", "6,19200\r\n");
    Window w(dir.str());
    w.load();
    QVERIFY(w.ports->port.portOpen());
    QVERIFY(w.ports->port.tcpActive());
    QVERIFY(w.frm->PortOK);
    QVERIFY2(w.status().contains(QStringLiteral("线路设置由设备服务器决定")),
             qPrintable(w.status()));
    tq::EventGate::instance().dispatch([&w] { w.frm->comDoOnce_Click(); });
    QTRY_COMPARE_WITH_TIMEOUT(w.frm->txtValue[0].Text, std::string("25.00"), kTimeoutMs);
    QVERIFY(w.dialogs.boxes.empty());
}

// The list of devices is read again every second while the dialog is open; a picked device
// is assigned by its stable name.
void TestPorts::dialogFollowsDevicesPluggedInAndOut() {
    tq::test::TempDir dir;
    std::vector<tq::PortInfo> plugged;
    tq::PortMapDialog d(dir.str(), tq::PortMap{}, nullptr, [&plugged] { return plugged; });
    d.show();
    QCOMPARE(d.deviceTable()->rowCount(), 0);
    tq::PortInfo ftdi;
    ftdi.device = "/dev/ttyUSB0";
    ftdi.byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    ftdi.description = "FT232R USB UART";
    plugged.push_back(ftdi);
    QTRY_COMPARE_WITH_TIMEOUT(d.deviceTable()->rowCount(), 1, kTimeoutMs);
    QVERIFY(d.deviceTable()->item(0, 1)->text() == QStringLiteral("FT232R USB UART"));
    d.deviceTable()->selectRow(0);
    QCOMPARE(d.deviceEdit()->text(), QString::fromStdString(ftdi.byId));
    d.portTable()->selectRow(2);
    d.assignSelected();
    QCOMPARE(d.assignments().at(3), ftdi.byId);
    plugged.clear();
    QTRY_COMPARE_WITH_TIMEOUT(d.deviceTable()->rowCount(), 0, kTimeoutMs);
    d.portTable()->selectRow(2);
    d.clearSelected();
    QVERIFY(d.assignments().empty());
}

// The module's adapter is unplugged while the window polls every 50 ms and comes back later at
// the same name (when the test has seen the ticks held: a return on a timer of its own could
// come first on a busy machine): the window shows it at once, raises no box, polls on by
// itself, and the traffic journal notes the unplug and the return.
void TestPorts::vanishedDeviceComesBackAndPollingGoesOn() {
    tq::test::TempDir dir;
    tq::sim::Options o = At25();
    o.link = (dir.path() / "ttyUSB0").string();
    o.vanishAfterRequests = 3;  // and stays away until comeBack()
    tq::sim::PtyServer server(o);
    std::string error;
    QVERIFY2(server.start(&error), error.c_str());
    dir.write("comm.set", "4,19200\r\n");
    tq::PortMap overrides;
    overrides.set(4, o.link);
    Window w(dir.str(), overrides);
    tq::Journal journal;
    w.frm->traffic = &journal;
    w.load();
    QVERIFY(w.ports->port.portOpen());
    w.startPolling(50);
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->waiting(), kTimeoutMs);
    QCOMPARE(w.frm->statusImage, tq::StatusImage::imgNotConnected);
    QVERIFY2(w.status().startsWith(QStringLiteral("设备已断开，等待重新连接")),
             qPrintable(w.status()));
    QVERIFY(w.frm->Timer2.running());  // polling stays on, its ticks held
    for (const tq::TextBox& box : w.frm->txtValue) QVERIFY(box.ForeColor != tq::kBlack);  // stale
    const std::string polls = w.frm->lblCounter.Caption;
    QTest::qWait(150);
    QCOMPARE(w.frm->lblCounter.Caption, polls);
    server.comeBack();
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->returns(), 1, kTimeoutMs);
    QVERIFY(w.status().startsWith(QStringLiteral("设备已重新连接")));
    w.frm->txtValue[0].Text = "old";
    QTRY_COMPARE_WITH_TIMEOUT(w.frm->txtValue[0].Text, std::string("25.00"), kTimeoutMs);
    QVERIFY(std::stoi(w.frm->lblCounter.Caption) > std::stoi(polls));
    QVERIFY(w.frm->statusImage != tq::StatusImage::imgNotConnected);
    QVERIFY(w.frm->PortOK);
    QVERIFY(w.dialogs.boxes.empty());
    // The journal holds the unplug and the return, in this order.
    std::vector<int> events;
    for (std::size_t i = 0; i < journal.size(); ++i) {
        if (journal.at(i).kind == tq::TrafficKind::Event) events.push_back(journal.at(i).event);
    }
    QCOMPARE(events, (std::vector<int>{tq::comEventDeviceGone, tq::comEventDeviceBack}));
    w.frm->traffic = nullptr;
}

// A hundred unplugs, 10 ms each: no descriptor is left behind. The simulator runs as a
// program of its own, so that only the window's descriptors are counted, each time while the
// port is open (the test's code runs between events: nothing closes meanwhile).
void TestPorts::aHundredUnplugsLeakNothing() {
    tq::test::TempDir dir;
    const std::string link = (dir.path() / "ttyUSB0").string();
    QProcess sim;
    sim.start(QStringLiteral(TQ_SIM_EXE),
              {QStringLiteral("--temps"), QStringLiteral("25"), QStringLiteral("--link"),
               QString::fromStdString(link), QStringLiteral("--vanish-after-requests"),
               QStringLiteral("1"), QStringLiteral("--return-after-ms"), QStringLiteral("10"),
               QStringLiteral("--vanish-cycles"), QStringLiteral("100")});
    QVERIFY(sim.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), kTimeoutMs);
    dir.write("comm.set", "4,19200\r\n");
    tq::PortMap overrides;
    overrides.set(4, link);
    Window w(dir.str(), overrides);
    w.load();
    w.startPolling(50);
    auto polling = [&w] { return w.ports->port.portOpen() && !w.ui->waiting(); };
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->returns() >= 3 && polling(), kTimeoutMs);
    const std::size_t early = OpenDescriptors();
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->returns() == 100, 60000);
    w.frm->txtValue[0].Text = "old";
    QTRY_VERIFY_WITH_TIMEOUT(w.frm->txtValue[0].Text == "25.00" && polling(), kTimeoutMs);
    QCOMPARE(OpenDescriptors(), early);
    QVERIFY(w.dialogs.boxes.empty());
    sim.terminate();
    sim.waitForFinished();
}

// The server closes the connection halfway through an answer: the boxes that the answer
// would have refreshed stay red, the window connects again and polls on, without a box.
void TestPorts::deviceServerThatDropsMidReply() {
    tq::test::TempDir dir;
    tq::sim::Options o = At25();
    o.tcp = "127.0.0.1:0";
    o.tcpDropMidReply = 3;
    tq::sim::PtyServer server(o);
    std::string error;
    QVERIFY2(server.start(&error), error.c_str());
    dir.write("comm.set", "4,19200\r\n");
    tq::PortMap overrides;
    overrides.set(4, server.slavePath());
    Window w(dir.str(), overrides);
    w.load();
    QVERIFY(w.ports->port.tcpActive());
    w.startPolling(50);
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->waiting(), kTimeoutMs);
    QCOMPARE(w.frm->txtValue[0].ForeColor, tq::kRed);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->returns(), 1, kTimeoutMs);
    w.frm->txtValue[0].Text = "old";
    QTRY_COMPARE_WITH_TIMEOUT(w.frm->txtValue[0].Text, std::string("25.00"), kTimeoutMs);
    QVERIFY(w.dialogs.boxes.empty());
}

// A device of the group dialout that this user (here: file access as the user nobody) may not
// open: the window's own message stays as it is, the status bar says how to get access.
void TestPorts::refusedDeviceNamesTheGroupInTheStatusBar() {
    if (::geteuid() != 0) QSKIP("needs root to hand the device to another user");
    const group* dialout = ::getgrnam("dialout");
    if (!dialout) QSKIP("no group dialout");
    tq::test::PtyPair pty;
    QVERIFY(pty.ok());
    QCOMPARE(::chown(pty.slavePath().c_str(), 0, dialout->gr_gid), 0);
    QCOMPARE(::chmod(pty.slavePath().c_str(), 0660), 0);
    tq::test::TempDir dir;
    dir.write("comm.set", "4,19200\r\n");
    tq::PortMap overrides;
    overrides.set(4, pty.slavePath());
    Window w(dir.str(), overrides);
    ::setfsuid(65534);
    w.load();
    ::setfsuid(0);
    QVERIFY(!w.ports->port.portOpen());
    QVERIFY2(w.status().contains(QString::fromStdString(pty.slavePath())), qPrintable(w.status()));
    QVERIFY2(w.status().contains(QStringLiteral("dialout")), qPrintable(w.status()));
    QVERIFY(w.status().contains(QStringLiteral("sudo adduser")));
    tq::EventGate::instance().dispatch([&w] { w.frm->comDoOnce_Click(); });
    QCOMPARE(w.dialogs.texts(), std::vector<std::string>{kMsgPortNotOpen});
}

// 保存设置 on a port that another program holds: the window's own message and red lamp stay as
// they are; the extended view's status bar names the holder, as the tool does.
void TestPorts::heldDeviceNamesItsHolderAfterTheSettingsSave() {
    tq::test::PtyPair pty;
    QVERIFY(pty.ok());
    const std::string device = pty.slavePath();
    QProcess tool;
    tool.start(QStringLiteral(TQ_BINARY_DIR "/bin/tq4710k-cli"),
               {"-p", QString::fromStdString(device), "--timeout", "100", "poll", "--forever",
                "--interval", "100"});
    QVERIFY(tool.waitForStarted(kTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(tq::PortLockHolder(device).has_value() &&
                                 tq::PortLockHolder(device)->pid == tool.processId(),
                             2 * kTimeoutMs);
    tq::test::TempDir dir;
    tq::PortMap overrides;
    overrides.set(4, device);
    Window w(dir.str(), overrides);
    w.load();  // no comm.set: no port opened yet
    QCOMPARE(w.status(), QString());
    w.frm->Combo1.ListIndex = 3;
    tq::EventGate::instance().dispatch([&w] { w.frm->cmdCom_Click(); });
    QCOMPARE(w.dialogs.texts().back(), std::string("串口设置保存成功"));
    QVERIFY(!w.ports->port.portOpen());
    QCOMPARE(w.frm->statusImage, tq::StatusImage::imgNotConnected);
    const QString named = QString::fromStdString(device) + QStringLiteral(" 已被进程 ") +
                          QString::number(tool.processId()) + QStringLiteral("（tq4710k-cli）占用");
    QVERIFY2(w.status() == named, qPrintable(w.status()));
    tool.terminate();
    QVERIFY(tool.waitForFinished(kTimeoutMs));
}

QTEST_MAIN(TestPorts)
#include "tst_ports.moc"
