// 视图 → 总线: the bus view polls modules 1, 2 and 3 of a simulated bus on the window's port, at
// 19200 baud on a pseudo-terminal; module 2 falls silent after three answers and comes back.
// Every sensor reads 25 ℃; sensors.conf names two sensors by serial number and gives one a high
// limit of 20 ℃.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "BusWindow.h"
#include "EventGate.h"
#include "JournalWindow.h"
#include "LayoutCheck.h"
#include "MainWindow.h"
#include "OverviewPanel.h"
#include "QtCommPort.h"
#include "ScanDialog.h"
#include "SimWindow.h"
#include "TrafficViews.h"
#include "TrendChart.h"
#include "app/FrmMain.h"
#include "link/PortSettings.h"
#include "tests/support/Harness.h"
#ifdef TQ_HAVE_SIM
#include "sim/PtyServer.h"
#endif

namespace {

constexpr int kTimeoutMs = 30000;  // failure guard only

std::string Hex(const std::array<std::uint8_t, 8>& serial) {
    std::string out;
    char two[3];
    for (std::uint8_t b : serial) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

}  // namespace

class TestBus : public QObject, private tq::test::SimWindow {
    Q_OBJECT
  private slots:
    void cleanup();
    void pollsTheBusLabelsSensorsAndRaisesAndClearsAlarms();
    void scanRowsGoToTheBusAndBadListsAreRefused();
    void screenshotOfTheBusAndTheAlarmList();

  private:
    bool startWindow(bool mute);
    tq::BusWindow* openBus() {
        win->busAction()->trigger();
        tq::BusWindow* b = win->findChild<tq::BusWindow*>();
        if (!b || !b->isVisible()) qFatal("the bus view did not open");
        return b;
    }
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
    std::string readFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

bool TestBus::startWindow(bool mute) {
#ifdef TQ_HAVE_SIM
    tq::sim::Options o;
    o.bus = {{1, -1}, {2, -1}, {3, 12}};
    o.temps = std::vector<double>(24, 25.0);
    // Module 2: three answers, then four requests unanswered (lost at the third; the fourth is
    // its first retry after the back-off), then it answers again.
    if (mute) o.mute = {{2, 3, 4}};
    std::string error;
    if (!startSimulator(o, "4,19200\r\n", error)) {
        qWarning("%s", error.c_str());
        return false;
    }
    // Module 1's third sensor and module 3's fifth, by their serial numbers.
    dir->write("sensors.conf", "# test\n" + Hex(sim->snapshot(0).serial[2]) +
                                   " label=\"Inlet water\" high=20 hysteresis=1\n" +
                                   Hex(sim->snapshot(2).serial[4]) + " label=Outlet offset=-0.5\n");
    makeWindow();
    load();
    win->show();
    return port->portOpen();
#else
    (void)mute;
    return false;
#endif
}

void TestBus::cleanup() {
    reset();
}

// All three modules are polled; the labels follow their serial numbers (one in module 3); the
// high alarm is raised at the first value; module 2 is lost while 1 and 3 go on answering, its
// communication alarm raised then and cleared when it answers again; every alarm event is in
// the journal and in alarms.csv; the form's polling is held while the view polls and goes on
// after 停止.
void TestBus::pollsTheBusLabelsSensorsAndRaisesAndClearsAlarms() {
    if (!startWindow(true)) QSKIP("no simulator");
    setText(win.get(), "txtTimerSet", QStringLiteral("50"));
    click(win.get(), "cmdOneM");  // the form polls module 1 until the bus view takes the port
    QTRY_VERIFY_WITH_TIMEOUT(win->overview()->replied(), kTimeoutMs);
    const auto began = std::chrono::system_clock::now();
    tq::BusWindow* b = openBus();
    QTableWidget* table = b->table();
    // Before the first reply no cell shows a number.
    setText(b, "busAddresses", QStringLiteral("1,2,3:12"));
    click(b, "busStart");
    QVERIFY(b->running());
    // Nothing else takes the port meanwhile: not the form, not the scan, not the fast runs.
    QVERIFY(!win->findChild<QLineEdit*>(QStringLiteral("txtTimerSet"))->isEnabled());
    QVERIFY(!win->scanAction()->isEnabled() && !win->fastReadAction()->isEnabled());
    const std::string formPolls = frm->lblCounter.Caption;

    const tq::Watch* watch = b->watch();
    QVERIFY(watch);
    QTRY_VERIFY_WITH_TIMEOUT(watch->readings(2)[4].setup != nullptr, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(watch->readings(0)[2].setup != nullptr, kTimeoutMs);
    QCOMPARE(watch->label(0, 3), std::string("Inlet water"));
    QCOMPARE(watch->label(2, 5), std::string("Outlet"));
    QCOMPARE(watch->label(0, 5), std::string("5#"));
    QTRY_VERIFY_WITH_TIMEOUT(watch->readings(2)[4].state == tq::ValueState::Valid, kTimeoutMs);
    QCOMPARE(*watch->readings(2)[4].calibrated, 24.5);
    QCOMPARE(*watch->readings(2)[4].raw, 25.0);
    b->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(table->item(2, 6 + 4) != nullptr, kTimeoutMs);
    QVERIFY(table->item(2, 6 + 4)->text().startsWith(QStringLiteral("Outlet\n24.50")));
    QCOMPARE(table->item(2, 6 + 12)->text(), QString());  // module 3 has 12 sensors
    QVERIFY2(tq::test::LayoutProblems(b).isEmpty(),
             qPrintable(tq::test::LayoutProblems(b).join('\n')));

    // The form's module is module 1: the overview and the chart's legend name its third sensor,
    // and the overview's values (no longer refreshed while the bus view has the port) are stale.
    win->setView(tq::View::Overview);
    win->sync();
    QCOMPARE(win->overview()->cell(2).label, QStringLiteral("Inlet water"));
    QCOMPARE(win->overview()->cell(3).label, QString());
    QVERIFY(win->overview()->cell(0).stale);
    win->setView(tq::View::Chart);
    win->sync();
    QCOMPARE(win->chart()->legendBox(2)->text(), QStringLiteral("3# Inlet water"));
    QCOMPARE(win->chart()->legendBox(3)->text(), QStringLiteral("4#"));
    win->setView(tq::View::Standard);

    // Module 2 is lost; the others keep answering meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(b->scheduler()->counters(1).state == tq::BusState::Lost, kTimeoutMs);
    const auto lostAt = std::chrono::system_clock::now();
    const long repliesOf1 = b->scheduler()->counters(0).replies;
    const long repliesOf3 = b->scheduler()->counters(2).replies;
    QTRY_VERIFY_WITH_TIMEOUT(b->scheduler()->counters(0).replies > repliesOf1 + 10 &&
                                 b->scheduler()->counters(2).replies > repliesOf3 + 10,
                             kTimeoutMs);
    QCOMPARE(b->scheduler()->counters(1).state, tq::BusState::Lost);
    b->refresh();
    QCOMPARE(table->item(1, 1)->text(), tq::BusWindow::tr("失联"));
    QTRY_VERIFY_WITH_TIMEOUT(watch->readings(1)[0].state == tq::ValueState::Stale, kTimeoutMs);
    b->refresh();
    QVERIFY(table->item(1, 6)->text().contains(tq::BusWindow::tr("过时")));

    // It comes back: communication lost is cleared, after it was raised.
    QTRY_VERIFY_WITH_TIMEOUT(b->scheduler()->counters(1).state == tq::BusState::Online, kTimeoutMs);
    const auto backAt = std::chrono::system_clock::now();
    std::optional<tq::Alarm> comm, high;
    for (const tq::Alarm& a : watch->alarms()) {
        if (a.kind == tq::AlarmKind::CommLost && a.address == 2) comm = a;
        if (a.kind == tq::AlarmKind::High && a.address == 1 && a.position == 3) high = a;
    }
    QVERIFY(comm && comm->cleared);
    QVERIFY(comm->raised >= began && comm->raised <= lostAt);
    QVERIFY(*comm->cleared > comm->raised && *comm->cleared <= backAt);
    QVERIFY(high && high->active());
    QCOMPARE(*high->value, 25.0);
    QCOMPARE(*high->limit, 20.0);
    // No other module lost its communication.
    for (const tq::Alarm& a : watch->alarms())
        QVERIFY(a.kind != tq::AlarmKind::CommLost || a.address == 2);

    // The alarm list: acknowledging the high alarm gives it its time.
    b->findChild<QAction*>(QStringLiteral("actionAlarmList"))->trigger();
    tq::AlarmWindow* list = b->alarmWindow();
    QVERIFY(list->isVisible());
    int row = -1;
    for (int r = 0; r < list->table()->rowCount(); ++r) {
        if (list->table()->item(r, 1)->text() == tq::AlarmWindow::tr("高限")) row = r;
    }
    QVERIFY(row >= 0);
    QCOMPARE(list->table()->item(row, 0)->text(), tq::AlarmWindow::tr("活动"));
    QCOMPARE(list->table()->item(row, 4)->text(), QStringLiteral("Inlet water"));
    list->table()->selectRow(row);
    click(list, "alarmAck");
    QTRY_VERIFY_WITH_TIMEOUT(watch->alarms().front().acknowledged.has_value(), kTimeoutMs);
    QCOMPARE(list->table()->item(row, 0)->text(), tq::AlarmWindow::tr("已确认"));
    QVERIFY2(tq::test::LayoutProblems(list).isEmpty(),
             qPrintable(tq::test::LayoutProblems(list).join('\n')));

    // 停止: the port goes back to the form, whose polling goes on.
    QCOMPARE(frm->lblCounter.Caption, formPolls);
    click(b, "busStop");
    QTRY_VERIFY_WITH_TIMEOUT(!b->running(), kTimeoutMs);
    QVERIFY(win->findChild<QLineEdit*>(QStringLiteral("txtTimerSet"))->isEnabled());
    QVERIFY(win->scanAction()->isEnabled() && win->fastReadAction()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(frm->lblCounter.Caption != formPolls, kTimeoutMs);

    // The journal and the alarm recording hold every event.
    const std::string csv = readFile(b->alarmCsvPath());
    QVERIFY2(
        csv.rfind("utc,change,kind,port,address,position,label,value,limit,raised,id\n", 0) == 0,
        csv.c_str());
    QVERIFY(csv.find(",raised,high,COM4,1,3,Inlet water,25.00,20.00,") != std::string::npos);
    QVERIFY(csv.find(",raised,communication lost,COM4,2,0,module 2,") != std::string::npos);
    QVERIFY(csv.find(",cleared,communication lost,COM4,2,0,module 2,") != std::string::npos);
    QVERIFY(csv.find(",acknowledged,high,COM4,1,3,") != std::string::npos);
    // The serial-number readings and their replies are journalled as such.
    int raised = 0, cleared = 0, acknowledged = 0, serialReplies = 0;
    const tq::Journal& journal = win->traffic()->journal();
    for (std::size_t i = 0; i < journal.size(); ++i) {
        const std::string line = journal.at(i).line();
        raised += line.find(" alarm-raised ") != std::string::npos;
        cleared += line.find(" alarm-cleared ") != std::string::npos;
        acknowledged += line.find(" alarm-acknowledged ") != std::string::npos;
        serialReplies += line.find(" rx read-sn 14 ok ") != std::string::npos;
    }
    QCOMPARE(raised, 2);
    QCOMPARE(cleared, 1);
    QCOMPARE(acknowledged, 1);
    QVERIFY(serialReplies >= 24 + 12);
}

// "全部使用" in the scan dialog polls every module found; a list that cannot be read is refused
// with its reason and nothing is sent.
void TestBus::scanRowsGoToTheBusAndBadListsAreRefused() {
    if (!startWindow(false)) QSKIP("no simulator");
    tq::BusWindow* b = openBus();
    for (const char* bad : {"0", "1,1", "7:25", "a"}) {
        setText(b, "busAddresses", QString::fromLatin1(bad));
        click(b, "busStart");
        QVERIFY(!b->running());
        QVERIFY(w<QLabel>(b, "busStatus")->text().startsWith(tq::BusWindow::tr("地址格式有误")));
    }
    b->close();
    win->scanAction()->trigger();
    tq::ScanDialog* d = win->scanDialog();
    setText(d, "scanAddresses", QStringLiteral("1-3"));
    click(d, "scanStart");
    QTRY_VERIFY_WITH_TIMEOUT(!d->running() && d->found().size() == 3, kTimeoutMs);
    click(d, "scanUseAll");
    QTRY_VERIFY_WITH_TIMEOUT(b->isVisible() && b->running(), kTimeoutMs);
    QCOMPARE(w<QLineEdit>(b, "busAddresses")->text(), QStringLiteral("1,2,3:12"));
    QTRY_VERIFY_WITH_TIMEOUT(
        b->scheduler()->counters(2).replies > 0 && b->scheduler()->counters(0).replies > 0,
        kTimeoutMs);
    QCOMPARE(b->watch()->readings(2).size(), std::size_t{12});
    // Closing the view stops it and gives the form back.
    b->close();
    QTRY_VERIFY_WITH_TIMEOUT(!b->running(), kTimeoutMs);
    QVERIFY(win->findChild<QLineEdit*>(QStringLiteral("txtTimerSet"))->isEnabled());
}

void TestBus::screenshotOfTheBusAndTheAlarmList() {
    const QString dirName = qEnvironmentVariable("TQ_SHOTS_DIR");
    if (dirName.isEmpty()) QSKIP("TQ_SHOTS_DIR not set");
    if (!startWindow(true)) QSKIP("no simulator");
    tq::BusWindow* b = openBus();
    setText(b, "busAddresses", QStringLiteral("1,2,3:12"));
    click(b, "busStart");
    QTRY_VERIFY_WITH_TIMEOUT(b->scheduler()->counters(1).state == tq::BusState::Lost, kTimeoutMs);
    QTest::qWait(3000);
    b->refresh();
    b->resize(1640, 300);
    QVERIFY(b->grab().save(dirName + QStringLiteral("/bus.png")));
    QTRY_VERIFY_WITH_TIMEOUT(b->scheduler()->counters(1).state == tq::BusState::Online, kTimeoutMs);
    b->findChild<QAction*>(QStringLiteral("actionAlarmList"))->trigger();
    QTest::qWait(500);
    QVERIFY(b->alarmWindow()->grab().save(dirName + QStringLiteral("/alarms.png")));
}

QTEST_MAIN(TestBus)
#include "tst_bus.moc"
