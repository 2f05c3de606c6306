// "查找模块…": the dialog runs the core's scan on the window's QSerialPort against a simulated bus
// of modules 7 (24 sensors), 9 (12) and 200 (3) at 38400 baud on a pseudo-terminal.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>
#include <memory>

#include "EventGate.h"
#include "MainWindow.h"
#include "QtCommPort.h"
#include "ScanDialog.h"
#include "SimWindow.h"
#include "app/FrmMain.h"
#include "link/PortSettings.h"
#include "tests/support/Harness.h"
#ifdef TQ_HAVE_SIM
#include "sim/PtyServer.h"
#endif

namespace {

constexpr int kTimeoutMs = 30000;  // failure guard only

}  // namespace

class TestScan : public QObject, private tq::test::SimWindow {
    Q_OBJECT
  private slots:
    void cleanup();
    void scanFindsTheBusAndUseAppliesARow();
    void cancelStopsTheScanAndGivesThePortBack();
    void aModuleAtEveryRateIsOneRow();
    void screenshotOfTheDialog();

  private:
    // The bus (or the simulator's one module that answers at every rate), and the window
    // started with comm.set holding commSet.
    bool startWindow(const char* commSet, bool bus = true);
    tq::ScanDialog* openDialog(const QString& addresses, int marginMs);
    template <class W>
    W* w(QWidget* in, const char* name) const {
        return tq::test::Child<W>(in, name);
    }
    void click(QWidget* in, const char* name) {
        QTest::mouseClick(w<QPushButton>(in, name), Qt::LeftButton);
    }
    void setText(QWidget* in, const char* name, const QString& text) {
        tq::test::TypeInto(in, name, text);
    }
};

bool TestScan::startWindow(const char* commSet, bool bus) {
#ifdef TQ_HAVE_SIM
    tq::sim::Options o;
    if (bus) {
        o.bus = {{7, -1}, {9, 12}, {200, 3}};
        o.baud = 38400;
    }
    std::string error;
    if (!startSimulator(o, commSet, error)) {
        qWarning("%s", error.c_str());
        return false;
    }
    makeWindow();
    load();
    win->show();
    return port->portOpen();
#else
    (void)commSet;
    (void)bus;
    return false;
#endif
}

void TestScan::cleanup() {
    reset();
}

tq::ScanDialog* TestScan::openDialog(const QString& addresses, int marginMs) {
    win->scanAction()->trigger();
    tq::ScanDialog* d = win->scanDialog();
    if (!d || !d->isVisible()) qFatal("the dialog did not open");
    setText(d, "scanAddresses", addresses);
    w<QSpinBox>(d, "scanMargin")->setValue(marginMs);  // a margin that a loaded machine keeps
    return d;
}

// The scan finds the three modules at 38400 while the window stands at 9600 and polls; none of
// its replies reaches the window's dispatcher, the window's polling ticks are refused while it
// runs and resume after it; "使用" picks the rate and the port and types the address, and after
// "保存设置" the window talks to that module.
void TestScan::scanFindsTheBusAndUseAppliesARow() {
    if (!startWindow("4,9600\r\n")) QSKIP("no simulator");
    setText(win.get(), "txtTimerSet", QStringLiteral("50"));
    click(win.get(), "cmdOneM");  // polls at 9600: nothing answers there

    tq::ScanDialog* d = openDialog(QStringLiteral("6-9,200"), 100);
    QSignalSpy ended(d, &tq::ScanDialog::scanEnded);
    std::string pollsAtEnd;
    std::int32_t eventsAtEnd = -1;
    connect(d, &tq::ScanDialog::scanEnded, this, [&] {
        pollsAtEnd = frm->lblCounter.Caption;
        eventsAtEnd = frm->ErrNum;
    });
    click(d, "scanStart");
    QVERIFY(d->running());
    const std::string pollsAtStart = frm->lblCounter.Caption;
    const std::int32_t eventsAtStart = frm->ErrNum;
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kTimeoutMs);

    QCOMPARE(pollsAtEnd, pollsAtStart);
    QCOMPARE(eventsAtEnd, eventsAtStart);
    QTRY_VERIFY_WITH_TIMEOUT(frm->lblCounter.Caption != pollsAtEnd, kTimeoutMs);  // polls again
    click(win.get(), "cmdStopOnce");

    QCOMPARE(d->found().size(), std::size_t{3});
    const int addresses[] = {7, 9, 200};
    const int sensors[] = {24, 12, 3};
    auto* table = w<QTableWidget>(d, "scanTable");
    QCOMPARE(table->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        const auto& m = d->found()[static_cast<std::size_t>(r)];
        QCOMPARE(m.baud, 38400);
        QCOMPARE(m.address, addresses[r]);
        QCOMPARE(m.sensors, std::optional<int>(sensors[r]));
        QCOMPARE(table->item(r, 0)->text(), QStringLiteral("38400"));
        QCOMPARE(table->item(r, 1)->text(), QString::number(addresses[r]));
        QCOMPARE(table->item(r, 2)->text(), QStringLiteral("查询"));
        QCOMPARE(table->item(r, 3)->text(), QString::number(sensors[r]));
    }
    QVERIFY(w<QLabel>(d, "scanStatus")->text().contains(QStringLiteral("找到 3 个模块")));

    table->selectRow(1);
    click(d, "scanUse");
    QCOMPARE(frm->Combo2.ListIndex, 2);
    QCOMPARE(frm->Combo2.Text, std::string("38400"));
    QCOMPARE(frm->Combo1.ListIndex, 3);
    QCOMPARE(frm->Combo1.Text, std::string("COM4"));
    QCOMPARE(frm->txtStationID.Text, std::string("9"));
    QCOMPARE(frm->CommRate, 9600);  // in force only once the operator saves
    QVERIFY(port->portOpen());
    QVERIFY(w<QLabel>(d, "scanStatus")->text().contains(QStringLiteral("保存设置")));
    QTRY_COMPARE_WITH_TIMEOUT(w<QComboBox>(win.get(), "Combo2")->currentText(),
                              QStringLiteral("38400"), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(w<QLineEdit>(win.get(), "txtStationID")->text(), QStringLiteral("9"),
                              kTimeoutMs);
    d->close();

    click(win.get(), "cmdCom");  // "保存设置"
    QCOMPARE(frm->CommRate, 38400);
    QCOMPARE(dir->read("comm.set"), std::string("4,38400\r\n"));
    click(win.get(), "comDoOnce");
    QTRY_VERIFY_WITH_TIMEOUT(frm->txtValue[0].ForeColor == tq::kBlack, kTimeoutMs);
    QCOMPARE(frm->lastReply.size(), std::size_t{7});
    QCOMPARE(frm->lastReply[0], std::uint8_t{9});
}

// A cancel ends the scan before its end, keeps what was found, and gives the port back: the
// window's next query is sent and decoded by the window.
void TestScan::cancelStopsTheScanAndGivesThePortBack() {
    if (!startWindow("4,38400\r\n")) QSKIP("no simulator");
    tq::ScanDialog* d = openDialog(QStringLiteral("1-247"), 100);
    QSignalSpy ended(d, &tq::ScanDialog::scanEnded);
    const std::int32_t events = frm->ErrNum;
    click(d, "scanStart");
    QTRY_VERIFY_WITH_TIMEOUT(!d->found().empty(), kTimeoutMs);  // module 7
    QVERIFY(d->running());
    QVERIFY(w<QPushButton>(d, "scanCancel")->isEnabled());
    QVERIFY(!w<QPushButton>(d, "scanStart")->isEnabled());
    click(d, "scanCancel");
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kTimeoutMs);
    QVERIFY(!d->running());
    QVERIFY(w<QLabel>(d, "scanStatus")->text().startsWith(QStringLiteral("已取消")));
    QVERIFY(d->found().size() < 3);
    QCOMPARE(d->found()[0].address, 7);
    QVERIFY(w<QPushButton>(d, "scanStart")->isEnabled());
    QCOMPARE(frm->ErrNum, events);

    d->close();
    setText(win.get(), "txtStationID", QStringLiteral("7"));
    click(win.get(), "comDoOnce");
    QTRY_VERIFY_WITH_TIMEOUT(frm->txtValue[0].ForeColor == tq::kBlack, kTimeoutMs);
    QCOMPARE(frm->lastReply[0], std::uint8_t{7});
    QCOMPARE(frm->ErrNum, events + 1);
}

// The picture of the documentation, when TQ_SHOTS_DIR names a folder: the dialog during a scan
// of every address, two modules found.
// The simulator answers at every rate: one module, one row with its three rates; 使用 keeps
// the window's rate, which is among them.
void TestScan::aModuleAtEveryRateIsOneRow() {
    if (!startWindow("4,19200\r\n", false)) QSKIP("no simulator");
    tq::ScanDialog* d = openDialog(QStringLiteral("1-3"), 100);
    QSignalSpy ended(d, &tq::ScanDialog::scanEnded);
    click(d, "scanStart");
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kTimeoutMs);
    auto* table = w<QTableWidget>(d, "scanTable");
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(d->found().size(), std::size_t{1});
    QCOMPARE(d->rowBauds(0), (std::vector<std::int32_t>{9600, 19200, 38400}));
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("9600, 19200, 38400"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("1"));
    QVERIFY2(w<QLabel>(d, "scanStatus")->text().contains(QStringLiteral("找到 1 个模块")),
             qPrintable(w<QLabel>(d, "scanStatus")->text()));
    table->selectRow(0);
    click(d, "scanUse");
    QCOMPARE(frm->Combo2.Text, std::string("19200"));
    QCOMPARE(frm->txtStationID.Text, std::string("1"));
}

void TestScan::screenshotOfTheDialog() {
    const QString dirName = qEnvironmentVariable("TQ_SHOTS_DIR");
    if (dirName.isEmpty()) QSKIP("TQ_SHOTS_DIR not set");
    if (!startWindow("4,9600\r\n")) QSKIP("no simulator");
    tq::ScanDialog* d = openDialog(QStringLiteral("1-247"), 20);
    QSignalSpy ended(d, &tq::ScanDialog::scanEnded);
    click(d, "scanStart");
    QTRY_VERIFY_WITH_TIMEOUT(d->found().size() == 2, kTimeoutMs);
    QTest::qWait(1500);
    QVERIFY(d->grab().save(dirName + QStringLiteral("/scan.png")));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kTimeoutMs);
}

QTEST_MAIN(TestScan)
#include "tst_scan.moc"
