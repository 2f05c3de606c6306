// The window on Windows through a COM port, as the operator uses it (run under Wine by
// tests/windows/wine_test.sh, against the Linux simulator behind COMn): the window's own port
// component (WindowPorts: the core's Windows port under the event gate) opens the port that
// comm.set names; cyclic polling of 24 registers shows the simulator's temperatures; "读全部"
// reads the 24 serial numbers and "保存序列号" saves them into the file given (a folder with
// Chinese characters). Set by the caller: TQ_WINDOW_COM (the port number), TQ_WINDOW_TEMPS (the
// simulator's --temps), TQ_WINDOW_SN_FILE (where to save), TQ_WINDOW_SHOT (a picture of the
// window, kept). Skipped when TQ_WINDOW_COM is not set.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "EventGate.h"
#include "MainWindow.h"
#include "PortsUi.h"
#include "app/FrmMain.h"
#include "tests/support/Harness.h"
#include "tests/support/ScriptedDialogs.h"

namespace {
constexpr int kTimeoutMs = 60000;  // failure guard only: Wine on a busy machine
}

class TestWindowCom : public QObject {
    Q_OBJECT
  private slots:
    void pollReadAndSaveThroughTheComPort();

  private:
    template <class W>
    W* w(const char* name) const {
        W* p = win->findChild<W*>(QString::fromLatin1(name));
        if (!p) qFatal("no widget %s", name);
        return p;
    }
    void setText(const char* name, const QString& text) {
        auto* e = w<QLineEdit>(name);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    std::unique_ptr<tq::MainWindow> win;
};

void TestWindowCom::pollReadAndSaveThroughTheComPort() {
    const int com = qEnvironmentVariableIntValue("TQ_WINDOW_COM");
    if (com <= 0) QSKIP("TQ_WINDOW_COM names no port (tests/windows/wine_test.sh sets it)");
    const QStringList temps = qEnvironmentVariable("TQ_WINDOW_TEMPS").split(QLatin1Char(','));
    QCOMPARE(temps.size(), 24);
    const QString snFile = qEnvironmentVariable("TQ_WINDOW_SN_FILE");
    QVERIFY(!snFile.isEmpty());

    tq::test::TempDir dir;
    dir.write("comm.set", std::to_string(com) + ",19200\r\n");
    tq::WindowPorts ports{tq::PortMap{}};
    tq::test::ScriptedDialogs dialogs;
    tq::FrmMain frm(ports.port, dialogs, dir.str());
    win = std::make_unique<tq::MainWindow>(frm);
    tq::EventGate::instance().dispatch([&frm] { frm.Form_Load(); });
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QVERIFY2(ports.port.portOpen(), ports.port.lastError().c_str());
    QCOMPARE(ports.port.device(), "COM" + std::to_string(com));

    // Cyclic polling of 24 registers: every box shows the simulator's temperature.
    setText("txtDataLength", QStringLiteral("24"));
    setText("txtTimerSet", QStringLiteral("200"));
    QTest::mouseClick(w<QPushButton>("cmdOneM"), Qt::LeftButton);
    for (int i = 0; i < 24; ++i) {
        const QString want = QString::number(temps[i].toDouble(), 'f', 2);
        QTRY_COMPARE_WITH_TIMEOUT(
            w<QLineEdit>(qPrintable(QStringLiteral("txtValue_%1").arg(i)))->text(), want,
            kTimeoutMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(frm.lblCounter.Caption.size() > 1, kTimeoutMs);  // 10 polls
    QVERIFY(dialogs.boxes.empty());
    const QString shot = qEnvironmentVariable("TQ_WINDOW_SHOT");
    if (!shot.isEmpty()) QVERIFY(win->grab().save(shot));
    QTest::mouseClick(w<QPushButton>("cmdStopOnce"), Qt::LeftButton);

    // "读全部" for 24 positions, then "保存序列号".
    win->setView(tq::View::Extended);
    QTest::mouseClick(w<QPushButton>("cmdReadSNAll"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(frm.SnRead[24], 24 * kTimeoutMs / 10);
    QTRY_VERIFY_WITH_TIMEOUT(!frm.Timer6.running(), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.boxes.size(), std::size_t{1}, kTimeoutMs);  // done
    for (std::size_t k = 1; k <= 24; ++k) QCOMPARE(frm.SensorSn[k].size(), std::size_t{23});
    dialogs.saveNames.push_back(snFile.toStdString());
    QTest::mouseClick(w<QPushButton>("cmdSaveSn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.saveRequests.size(), std::size_t{1}, kTimeoutMs);
    QFile saved(snFile);
    QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(snFile));
    // The count, then each serial number in quotes (CR LF).
    QByteArray want = "24\r\n";
    for (std::size_t k = 1; k <= 24; ++k)
        want += "\"" + QByteArray::fromStdString(frm.SensorSn[k]) + "\"\r\n";
    QCOMPARE(saved.readAll(), want);
    win.reset();
}

QTEST_MAIN(TestWindowCom)
#include "tst_window_com.moc"
