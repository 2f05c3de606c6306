// The real window on QSerialPort against the simulated module on a pseudo-terminal.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "EventGate.h"
#include "ExtendedView.h"
#include "FastRun.h"
#include "Language.h"
#include "MainWindow.h"
#include "ProductionViews.h"
#include "QtCommPort.h"
#include "SimWindow.h"
#include "TrendChart.h"
#include "app/FrmMain.h"
#include "link/PortSettings.h"
#include "link/Texts.h"
#include "production/WindowRecords.h"
#include "tests/support/Harness.h"
#ifdef TQ_HAVE_SIM
#include "sim/Module.h"
#include "sim/PtyServer.h"
#endif

namespace {

constexpr int kTimeoutMs = 10000;  // failure guard only

// Sensor i + 1 at 20.00 + 1.25 i degrees, sensor 24 below zero.
std::vector<double> Temps() {
    std::vector<double> t;
    for (int i = 0; i < 23; ++i) t.push_back(20.0 + 1.25 * i);
    t.push_back(-5.5);
    return t;
}

QString Shown(int i) {
    return i == 23 ? QStringLiteral("-5.50") : QString::number(20.0 + 1.25 * i, 'f', 2);
}

}  // namespace

class TestWindowSim : public QObject, private tq::test::SimWindow {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void startUpOpensTheSimulatorsPort();
    void oneQueryFillsAll24Boxes();
    void cyclicPollingDecodesEveryReply();
    void serialNumberReadingInTheExtendedView();
    void fastReadingAsksEachPositionWhenTheLastIsDone();
    void fastWritingReadsBackAndEndsInOneBox();
    void sensorCommandsWhilePolling();
    void screenshotsOfTheViews();

  private:
    template <class W>
    W* w(const char* name) const {
        return tq::test::Child<W>(win.get(), name);
    }
    void setText(const char* name, const QString& text) {
        tq::test::TypeInto(win.get(), name, text);
    }
    bool allBoxesBlack() const {
        for (const auto& box : frm->txtValue) {
            if (box.ForeColor != tq::kBlack) return false;
        }
        return true;
    }
    void checkBoxes() {
        for (int i = 0; i < tq::kSensorCount; ++i) {
            const QString name = QStringLiteral("txtValue_%1").arg(i);
            auto* box = win->findChild<QLineEdit*>(name);
            // Boxes out of sight follow within a quarter of a second.
            QTRY_COMPARE_WITH_TIMEOUT(box->text(), Shown(i), kTimeoutMs);
            QTRY_COMPARE_WITH_TIMEOUT(box->palette().color(QPalette::Text), QColor(Qt::black),
                                      kTimeoutMs);
        }
    }
};

// A simulated module on COM4 and a window started with comm.set naming COM4.
void TestWindowSim::init() {
#ifdef TQ_HAVE_SIM
    tq::sim::Options o;
    o.temps = Temps();
    if (QTest::currentTestFunction() == QLatin1String("screenshotsOfTheViews")) {
        o.temps.reset();  // temperatures that drift, two positions without a sensor
        o.sensors = 22;
        // TQ_SHOTS_LANGUAGE=en: the English window's pictures (NAME-en.png).
        if (qEnvironmentVariable("TQ_SHOTS_LANGUAGE") == QLatin1String("en")) {
            tq::UseLanguage(tq::Language::English);
        }
    }
    if (QTest::currentTestFunction() ==
        QLatin1String("fastReadingAsksEachPositionWhenTheLastIsDone")) {
        o.mute = {{1, 4, 2}};  // positions 5 and 6 go unanswered
    }
    if (QTest::currentTestFunction() == QLatin1String("fastWritingReadsBackAndEndsInOneBox")) {
        o.misread = {2};  // position 2 reads back otherwise than written
    }
    std::string error;
    QVERIFY2(startSimulator(o, "4,19200\r\n", error), error.c_str());
    makeWindow();
    load();
    win->show();
#else
    QSKIP("built without the simulator");
#endif
}

void TestWindowSim::cleanup() {
    tq::UseLanguage(tq::Language::Chinese);
    reset();
}

void TestWindowSim::startUpOpensTheSimulatorsPort() {
    QVERIFY(port->portOpen());
    QVERIFY(frm->PortOK);
    QCOMPARE(frm->CommNum, std::int16_t{4});
    QCOMPARE(w<QComboBox>("Combo1")->currentText(), QStringLiteral("COM4"));
    QCOMPARE(w<QComboBox>("Combo2")->currentText(), QStringLiteral("19200"));
    QCOMPARE(w<QLineEdit>("txtStationID")->text(), QStringLiteral("1"));
    QCOMPARE(win->frontImage(), tq::StatusImage::imgConnected);
    QVERIFY(dialogs->boxes.empty());
}

void TestWindowSim::oneQueryFillsAll24Boxes() {
    setText("txtDataLength", QStringLiteral("24"));
    QTest::mouseClick(w<QPushButton>("comDoOnce"), Qt::LeftButton);
    // The widgets follow at the screen's next refresh.
    QTRY_COMPARE_WITH_TIMEOUT(w<QLineEdit>("txtCommand")->text(),
                              QStringLiteral("01 03 00 00 00 18 45 C0 "), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(allBoxesBlack(), kTimeoutMs);
    checkBoxes();
    QCOMPARE(w<QPlainTextEdit>("txtState")->toPlainText().size(), 53 * 3);
    QCOMPARE(win->frontImage(), tq::StatusImage::imgConnected);
    QVERIFY(dialogs->boxes.empty());

    // The picture of the window in the documentation: TQ_WINDOW_PNG=path.
    const QString shot = qEnvironmentVariable("TQ_WINDOW_PNG");
    if (!shot.isEmpty()) QVERIFY(win->grab().save(shot));
}

// Cyclic polling at 50 ms; the test drives the ticks itself, one after the other's reply, so
// that a slow machine cannot make a tick overtake a reply.
void TestWindowSim::cyclicPollingDecodesEveryReply() {
    setText("txtDataLength", QStringLiteral("24"));
    setText("txtTimerSet", QStringLiteral("50"));
    QTest::mouseClick(w<QPushButton>("cmdOneM"), Qt::LeftButton);
    QTimer* timer2 = win->timer("Timer2");
    QVERIFY(timer2->isActive());
    QCOMPARE(timer2->interval(), 50);
    QCOMPARE(frm->lblCounter.Caption, std::string("1"));
    frm->Timer2.Enabled = false;  // the ticks below come from the test
    win->sync();
    QVERIFY(!timer2->isActive());

    auto& gate = tq::EventGate::instance();
    constexpr int kTicks = 20;
    for (int k = 1; k <= kTicks; ++k) {
        const std::int32_t events = frm->ErrNum;
        gate.dispatch([this] { frm->Timer2_Timer(); }, timer2);
        QCOMPARE(frm->lblCounter.Caption, std::to_string(k + 1));
        QTRY_VERIFY_WITH_TIMEOUT(allBoxesBlack(), kTimeoutMs);
        QCOMPARE(frm->ErrNum, events + 1);  // one receive event for the whole reply
        QCOMPARE(frm->lastReply.size(), std::size_t{53});
    }
    checkBoxes();
    QTRY_COMPARE_WITH_TIMEOUT(w<QLabel>("lblCounter")->text(), QString::number(kTicks + 1),
                              kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(w<QLabel>("lblErrCounter")->text(), QString::number(frm->ErrNum),
                              kTimeoutMs);
    QVERIFY(dialogs->boxes.empty());
}

// In the extended view the operator reaches "读全部": the reading fills the results text, line
// by line, and the status bar counts the positions.
void TestWindowSim::serialNumberReadingInTheExtendedView() {
    win->setView(tq::View::Extended);
    QVERIFY(w<QWidget>("cmdReadSNAll")->isVisible());
    setText("txtDataLength", QStringLiteral("3"));
    QTest::mouseClick(w<QPushButton>("cmdReadSNAll"), Qt::LeftButton);
    auto* progress = w<QLabel>("extProgress");
    QTRY_COMPARE_WITH_TIMEOUT(progress->text(), QStringLiteral("读取序列号 0/3"), kTimeoutMs);
    for (int k = 1; k <= 3; ++k) {
        QTRY_COMPARE_WITH_TIMEOUT(progress->text(), QStringLiteral("读取序列号 %1/3").arg(k),
                                  kTimeoutMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!frm->Timer6.running(), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(progress->text().isEmpty(), kTimeoutMs);
    QCOMPARE(dialogs->boxes.size(), std::size_t{1});  // the reading is done
    const QStringList lines =
        w<QPlainTextEdit>("extTXTSN")->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    for (int k = 1; k <= 3; ++k) {
        const std::string& sn = frm->SensorSn[static_cast<std::size_t>(k)];
        QCOMPARE(sn.size(), std::size_t{23});
        QVERIFY(lines[k - 1].startsWith(QStringLiteral("0%1:").arg(k)));
        QVERIFY(lines[k - 1].endsWith(QString::fromStdString(sn)));
    }
    QVERIFY(w<QLabel>("extPort")->text().endsWith(QStringLiteral("已打开")));
}

// 工具 → 快速读取: every position is asked once, the next as soon as the reply is in or its time
// ran out; the two the module leaves unanswered are named in the one box at the end; the
// window's own ticks stay held meanwhile, and nothing is left running.
void TestWindowSim::fastReadingAsksEachPositionWhenTheLastIsDone() {
    setText("txtDataLength", QStringLiteral("24"));
    QAction* fast = win->fastReadAction();
    QCOMPARE(fast->text(), QStringLiteral("快速读取"));
    fast->trigger();
    QVERIFY(win->fastRun()->running());
    QTRY_VERIFY_WITH_TIMEOUT(!win->fastRun()->running(), kTimeoutMs);
    QCOMPARE(dialogs->boxes.size(), std::size_t{1});
    QCOMPARE(dialogs->boxes[0].reason, tq::Reason::ReadDoneFailed);
    QVERIFY2(dialogs->boxes[0].text.find("5、6") != std::string::npos,
             dialogs->boxes[0].text.c_str());
    QVERIFY(!frm->Timer6.running());
    for (int k = 1; k <= 24; ++k) {
        const bool answered = k != 5 && k != 6;
        QCOMPARE(frm->SensorSn[static_cast<std::size_t>(k)].size(),
                 answered ? std::size_t{23} : std::size_t{0});
    }
    QCOMPARE(frm->snReadTally.asked.size(), std::size_t{24});
}

// 工具 → 快速写入并校验: the three imported serial numbers are written one after the other, then
// read back (whatever 写入后校验 says, which stays as it was); one box at the end holds the
// writing's end and names the position that read back otherwise.
void TestWindowSim::fastWritingReadsBackAndEndsInOneBox() {
    dir->write("sn.txt",
               "3\r\n\"28 01 4B 1D 00 00 80 7A\"\r\n\"28 02 4B 1D 00 00 80 7B\"\r\n"
               "\"28 03 4B 1D 00 00 80 7C\"\r\n");
    dialogs->openNames.push_back(dir->str() + "/sn.txt");
    tq::EventGate::instance().dispatch([this] { frm->cmdOpenFile_Click(); });
    QCOMPARE(frm->ChennelNum, 3);
    dialogs->boxes.clear();
    QVERIFY(!win->production()->keeper().readBackAfterWrite);

    QAction* fast = win->fastWriteAction();
    QCOMPARE(fast->text(), QStringLiteral("快速写入并校验"));
    fast->trigger();
    QVERIFY(win->fastRun()->running());
    QTRY_VERIFY_WITH_TIMEOUT(!win->fastRun()->running(), kTimeoutMs);
    QCOMPARE(dialogs->boxes.size(), std::size_t{1});
    const tq::MsgBoxRequest& box = dialogs->boxes[0];
    QCOMPARE(box.title, std::optional<std::string>("快速写入并校验"));
    QCOMPARE(box.reason, tq::Reason::ReadBackDifferent);
    QVERIFY2(box.text.rfind("操作结束", 0) == 0, box.text.c_str());
    QVERIFY2(box.text.find("写入后校验未通过") != std::string::npos, box.text.c_str());
    QVERIFY2(box.text.find("位置 2：") != std::string::npos, box.text.c_str());
    QVERIFY(box.text.find("位置 1：") == std::string::npos);
    QVERIFY(!frm->Timer3.running());
    QVERIFY(!win->production()->keeper().readBackAfterWrite);
    QVERIFY(!frm->takeBox);
}

// The pictures of the documentation, when TQ_SHOTS_DIR names a folder (scripts/pictures): the
// window after a poll of 24 registers, the extended view after a serial-number reading, and
// the chart after TQ_SHOTS_SECONDS (default 180) of cyclic polling every 200 ms.
// Cyclic polling of 24 registers every 200 ms goes on while the operator reads all serial
// numbers, identifies a sensor and writes serial numbers: a poll never shares the line with them
// (its ticks are held while a run lasts, and the status bar says so), and every line names the
// serial number the module holds. (Replies glued together: tests/core/overlap_test.cpp.)
void TestWindowSim::sensorCommandsWhilePolling() {
#ifdef TQ_HAVE_SIM
    auto& gate = tq::EventGate::instance();
    auto serialOf = [](int p) {
        const tq::sim::SerialNumber sn = tq::sim::MakeSerialNumber(1, p);
        return tq::SerialText(tq::Bytes(sn.begin(), sn.end()));
    };
    auto polls = [this] { return std::stoll(frm->lblCounter.Caption); };
    win->setView(tq::View::Extended);
    setText("txtDataLength", QStringLiteral("24"));
    setText("txtTimerSet", QStringLiteral("200"));
    QTest::mouseClick(w<QPushButton>("cmdOneM"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(polls() >= 3, kTimeoutMs);

    // 读全部, its steps made shorter: the polling waits until the reading has ended.
    QTest::mouseClick(w<QPushButton>("cmdReadSNAll"), Qt::LeftButton);
    gate.dispatch([this] { frm->Timer6.Interval = 300; });
    const long long pollsBefore = polls();
    auto* progress = w<QLabel>("extProgress");
    QTRY_VERIFY_WITH_TIMEOUT(progress->text().contains(QStringLiteral("循环查询已暂停")),
                             kTimeoutMs);
    long long pollsAtEnd = -1;  // as the box at the end opens
    dialogs->onBox = [&](const tq::MsgBoxRequest&) { pollsAtEnd = polls(); };
    QTRY_VERIFY_WITH_TIMEOUT(!frm->Timer6.running(), 4 * kTimeoutMs);
    QCOMPARE(pollsAtEnd, pollsBefore);
    QCOMPARE(dialogs->texts(), std::vector<std::string>{"读取完成"});
    for (int k = 1; k <= tq::kSensorCount; ++k) {
        QCOMPARE(frm->SensorSn[static_cast<std::size_t>(k)], serialOf(k));
    }
    QCOMPARE(std::count(frm->TXTSN.Text.begin(), frm->TXTSN.Text.end(), '\n'), 24);
    QTRY_VERIFY_WITH_TIMEOUT(polls() > pollsBefore, kTimeoutMs);  // the polling goes on
    QTRY_VERIFY_WITH_TIMEOUT(!progress->text().contains(QStringLiteral("循环查询已暂停")),
                             kTimeoutMs);

    // 识别 while the polling runs.
    for (int k = 0; k < 5; ++k) {
        setText("txtSensorReadID", QStringLiteral("3"));
        QTest::mouseClick(w<QPushButton>("cmdAutoInput"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(frm->TXTSN.Text,
                                  "传感器编号:3序列号为：" + serialOf(25) + " \r\n", kTimeoutMs);
    }

    // 自动写入 of three entries, its steps made shorter.
    gate.dispatch([this, &serialOf] {
        for (int k = 1; k <= 3; ++k) frm->FileSn[static_cast<std::size_t>(k)] = serialOf(40 + k);
        frm->ChennelNum = 3;
        frm->TXTSN.Text.clear();
    });
    dialogs->boxes.clear();
    QTest::mouseClick(w<QPushButton>("cmdWriteAllSn"), Qt::LeftButton);
    gate.dispatch([this] { frm->Timer3.Interval = 300; });
    const long long pollsBeforeWriting = polls();
    pollsAtEnd = -1;
    QTRY_VERIFY_WITH_TIMEOUT(!frm->Timer3.running(), kTimeoutMs);
    QCOMPARE(pollsAtEnd, pollsBeforeWriting);
    QCOMPARE(dialogs->texts(), std::vector<std::string>{"操作结束"});
    std::string lines;
    for (int k = 1; k <= 3; ++k) {
        lines += "成功将编号为:" + std::to_string(k) + "的传感器序列号写为：" + serialOf(40 + k) +
                 " \r\n";
    }
    QCOMPARE(frm->TXTSN.Text, lines);
    QTRY_VERIFY_WITH_TIMEOUT(polls() > pollsBeforeWriting, kTimeoutMs);
#endif
}

// The pictures of the documentation, when TQ_SHOTS_DIR names a folder: the extended view
// after a serial-number reading, and the chart after TQ_SHOTS_SECONDS (default 180) of
// cyclic polling every 200 ms.
void TestWindowSim::screenshotsOfTheViews() {
    const QString dirName = qEnvironmentVariable("TQ_SHOTS_DIR");
    if (dirName.isEmpty()) QSKIP("TQ_SHOTS_DIR not set");
    const int seconds = qEnvironmentVariableIntValue("TQ_SHOTS_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("TQ_SHOTS_SECONDS")
                            : 180;
    const QString suffix = qEnvironmentVariable("TQ_SHOTS_LANGUAGE") == QLatin1String("en")
                               ? QStringLiteral("-en.png")
                               : QStringLiteral(".png");
    setText("txtDataLength", QStringLiteral("24"));
    QTest::mouseClick(w<QPushButton>("comDoOnce"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        frm->txtValue[0].ForeColor == tq::kBlack && frm->txtValue[0].Text != "0", 10000);
    win->sync();
    QVERIFY(win->grab().save(dirName + QStringLiteral("/window") + suffix));
    std::fprintf(stderr, "pictures: window%s\n", qPrintable(suffix));

    win->setView(tq::View::Extended);
    QTest::mouseClick(w<QPushButton>("cmdReadSNAll"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(
        w<QLabel>("extProgress")->text(),
        QString::fromUtf8(tq::TextOf(tq::TextId::ProgressReading)) + QStringLiteral(" 12/24"),
        60000);
    QVERIFY(win->grab().save(dirName + QStringLiteral("/extended") + suffix));
    std::fprintf(stderr, "pictures: extended%s; the chart after %d s of polling\n",
                 qPrintable(suffix), seconds);
    frm->Timer6.Interval = 0;  // half the positions are enough for the picture
    win->sync();

    win->setView(tq::View::Chart);
    setText("txtTimerSet", QStringLiteral("200"));
    QTest::mouseClick(w<QPushButton>("cmdOneM"), Qt::LeftButton);
    win->chart()->setSpan(tq::TrendChart::Span::TenMinutes);
    for (int done = 0; done < seconds; done += 10) {
        QTest::qWait(std::min(10, seconds - done) * 1000);
        std::fprintf(stderr, "pictures: polling %d/%d s\n", std::min(done + 10, seconds), seconds);
    }
    win->chart()->redraw();
    QVERIFY(win->grab().save(dirName + QStringLiteral("/chart") + suffix));
    win->setView(tq::View::Overview);
    QVERIFY(win->grab().save(dirName + QStringLiteral("/overview") + suffix));
    QTest::mouseClick(w<QPushButton>("cmdStopOnce"), Qt::LeftButton);
}

QTEST_MAIN(TestWindowSim)
#include "tst_window_sim.moc"
