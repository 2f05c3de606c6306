// The views the menu adds to the window: the menu itself and the settings file, the extended
// view, the overview of all temperatures and the trend chart.
#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QStatusBar>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "EventGate.h"
#include "ExtendedView.h"
#include "FakeRefreshClock.h"
#include "MainWindow.h"
#include "OverviewPanel.h"
#include "TrendChart.h"
#include "app/FrmMain.h"
#include "link/Crc.h"
#include "tests/support/FakeCommPort.h"
#include "tests/support/Harness.h"
#include "views/TrendStore.h"

using tq::View;

namespace {

struct Window {
    Window() { make(); }
    void make() {
        win.reset();
        frm = std::make_unique<tq::FrmMain>(port, dialogs, dir.str());
        win = std::make_unique<tq::MainWindow>(*frm);
    }
    void load() {
        dir.write("comm.set", "4,19200\r\n");
        tq::EventGate::instance().dispatch([this] { frm->Form_Load(); });
    }
    template <class W>
    W* w(const char* name) const {
        W* p = win->findChild<W*>(QString::fromLatin1(name));
        if (!p) qFatal("no widget %s", name);
        return p;
    }
    void click(const char* name) { QTest::mouseClick(w<QPushButton>(name), Qt::LeftButton); }
    // The screen's next refresh: the widgets and the views follow the core.
    void refresh() { clock.nextRefresh(); }
    // A register query of `values` from start register 0 and its reply.
    void poll(const std::vector<std::uint16_t>& values) {
        frm->txtDataLength.Text = std::to_string(values.size());
        win->sync();
        click("comDoOnce");
        reply(values);
    }
    void reply(const std::vector<std::uint16_t>& values) {
        tq::Bytes r = {0x01, 0x03, static_cast<std::uint8_t>(2 * values.size())};
        for (auto v : values) {
            r.push_back(static_cast<std::uint8_t>(v >> 8));
            r.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        tq::EventGate::instance().dispatch([&] { port.feed(tq::WithCrc(r)); });
    }
    // The chart shown after start-up, its rows timed by now.
    tq::TrendChart* showChart(std::int64_t& now) {
        load();
        tq::TrendChart* chart = win->chart();
        chart->clock = [&now] { return now; };
        win->setView(View::Chart);
        win->show();
        return QTest::qWaitForWindowExposed(win.get()) ? chart : nullptr;
    }
    // A frame's place in the window's coordinates.
    QRect inWindow(QWidget* x) const { return QRect(x->mapTo(win.get(), QPoint(0, 0)), x->size()); }

    tq::test::FakeRefreshClock clock;
    tq::test::TempDir dir;
    tq::test::FakeCommPort port;
    tq::test::ScriptedDialogs dialogs;
    std::unique_ptr<tq::FrmMain> frm;
    std::unique_ptr<tq::MainWindow> win;
};

std::vector<std::uint16_t> Values(int n, std::uint16_t base) {
    std::vector<std::uint16_t> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<std::uint16_t>(base + 100 * i));
    return v;
}

// What the decoding of a register reply leaves in the core: value i for sensor i + 1, nullopt
// for a sensor the reply left out.
tq::RegisterValues Decoded(const std::vector<std::optional<std::uint16_t>>& values) {
    tq::RegisterValues r;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i]) r.values.push_back({static_cast<std::int64_t>(i), *values[i], ""});
    }
    return r;
}

// A receive event that decoded r, as the chart sees it after the event.
void Receive(tq::FrmMain& frm, tq::TrendChart& chart, tq::RegisterValues r) {
    frm.lastDecoded = std::move(r);
    ++frm.receiveEvents;
    chart.collect(frm);
}

int Points(const tq::TrendChart& chart, int sensor) {
    int n = 0;
    for (const QLineSeries* s : chart.runs(sensor)) n += static_cast<int>(s->count());
    return n;
}

}  // namespace

class TestViews : public QObject {
    Q_OBJECT
  private slots:
    void standardViewKeepsTheFormBelowTheMenu();
    void menuAndShortcutsSwitchViews();
    void viewIsRememberedAcrossARestart_data();
    void viewIsRememberedAcrossARestart();
    void queryFieldsAreRememberedWhenChosen();
    void languageIsKeptForTheNextStart();
    void extendedViewShowsEveryFrameApart();
    void extendedViewFollowsTxtsnAndThePort();
    void overviewFollowsAPoll();
    void chartIsBuiltWhenFirstShown();
    void chartGetsOnePointPerSensorPerReply();
    void chartSpanPauseAndLegend();
    void chartBreaksWherePollingStoppedAndSavesALegendedPicture();
    void chartAllOrNoneValuesUnderTheMouseAndZoom();
    void chartOfARowEveryMillisecond();
    void chartThinsBeyondItsBound();
    void trendStoreThinsAndKeepsFaults();
};

// The form keeps its laid-out size and places below the menu bar; the window grows by the
// menu's height and nothing else.
void TestViews::standardViewKeepsTheFormBelowTheMenu() {
    Window t;
    t.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.win.get()));
    QCOMPARE(t.win->view(), View::Standard);
    auto* form = t.w<QWidget>("frmMain");
    const int menu = t.win->menuBar()->height();
    QVERIFY(menu > 0);
    QCOMPARE(form->pos(), QPoint(0, menu));
    const double px = t.win->logicalDpiX() / 96.0;
    QCOMPARE(form->size(), QSize(int(std::lround(641 * px)), int(std::lround(420 * px))));
    QCOMPARE(t.win->size(), form->size() + QSize(0, menu));
    for (const char* hidden : {"extTextPanel", "extStatusBar", "overview", "trendChart"}) {
        QVERIFY2(!t.w<QWidget>(hidden)->isVisible(), hidden);
    }
    QVERIFY(!t.w<QWidget>("fraSensorArea")->isVisible());
}

void TestViews::menuAndShortcutsSwitchViews() {
    Window t;
    t.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.win.get()));
    QStringList titles;
    for (QAction* a : t.win->menuBar()->actions()) titles << a->text();
    QCOMPARE(titles, (QStringList{QStringLiteral("视图(&V)"), QStringLiteral("工具(&T)"),
                                  QStringLiteral("帮助(&H)")}));
    const struct {
        Qt::Key key;
        View view;
    } keys[] = {{Qt::Key_2, View::Extended},
                {Qt::Key_3, View::Overview},
                {Qt::Key_4, View::Chart},
                {Qt::Key_1, View::Standard}};
    for (const auto& k : keys) {
        QTest::keyClick(t.w<QWidget>("txtStationID"), k.key, Qt::ControlModifier);
        QCOMPARE(t.win->view(), k.view);
        QVERIFY(t.win->viewAction(k.view)->isChecked());
    }
    const QString about = t.win->aboutText();
    QVERIFY(about.contains(QStringLiteral("版本 14.11.10")));
    QVERIFY(about.contains(QString::fromStdString(t.dir.str() + "/comm.set")));
    QVERIFY(about.contains(QString::fromStdString(t.dir.str() + "/tq4710k.ini")));
}

void TestViews::viewIsRememberedAcrossARestart_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("view");
    QTest::newRow("none") << QByteArray() << int(View::Standard);
    QTest::newRow("chart") << QByteArray("view=chart\n") << int(View::Chart);
    QTest::newRow("with the recording's size")
        << QByteArray("record_roll_size=10M\nview=chart\n") << int(View::Chart);
    QTest::newRow("CR LF, blanks, comment")
        << QByteArray("# x\r\n\r\n  view = overview \r\n") << int(View::Overview);
    QTest::newRow("unknown view") << QByteArray("view=huge\n") << int(View::Standard);
    QTest::newRow("not text") << QByteArray("view=chart\n\0\x01", 13) << int(View::Standard);
    QTest::newRow("garbage") << QByteArray("\xff\xfe=\n==\nview\n") << int(View::Standard);
}

// The menu's choice is kept in tq4710k.ini, comm.set stays as it was; a restart shows the
// kept view, a damaged file is ignored.
void TestViews::viewIsRememberedAcrossARestart() {
    QFETCH(QByteArray, file);
    QFETCH(int, view);
    Window t;
    t.load();
    const std::string commSet = t.dir.read("comm.set");
    if (!file.isNull()) t.dir.write("tq4710k.ini", file.toStdString());
    t.make();
    t.win->restoreView();
    QCOMPARE(int(t.win->view()), view);

    t.win->viewAction(View::Extended)->trigger();
    t.make();
    QCOMPARE(t.win->view(), View::Standard);  // until the start-up restores it
    t.win->restoreView();
    QCOMPARE(t.win->view(), View::Extended);
    QVERIFY(t.dir.read("tq4710k.ini").find("view=extended\n") != std::string::npos);
    if (file.contains("record_roll_size=10M")) {  // the other settings are kept
        QVERIFY(t.dir.read("tq4710k.ini").find("\nrecord_roll_size=10M\n") != std::string::npos);
    }
    QCOMPARE(t.dir.read("comm.set"), commSet);
}

// 记住查询设置 is off at first: the boxes start from their initial texts. Turned on, every
// edit is in tq4710k.ini at once (a window that is killed keeps it) and the next start shows
// the boxes as left; comm.set is never touched; turned off, the next start is as laid out.
// 视图 → 语言 / Language keeps the choice in tq4710k.ini beside the other settings, says once
// that it applies from the next start, and the next window shows it checked; the window in
// use keeps its language.
void TestViews::languageIsKeptForTheNextStart() {
    Window t;
    t.load();
    t.win->setRememberFields(true);
    QMenu* menu = t.w<QMenu>("menuLanguage");
    QCOMPARE(menu->title(), QStringLiteral("语言 / Language"));
    QAction* english = t.win->languageAction(tq::Language::English);
    QVERIFY(t.win->languageAction(tq::Language::Chinese)->isChecked() && !english->isChecked());
    english->trigger();
    const std::string ini = t.dir.read("tq4710k.ini");
    QVERIFY2(ini.find("\nlanguage=en\n") != std::string::npos, ini.c_str());
    QVERIFY2(ini.find("\nremember_fields=1\n") != std::string::npos, ini.c_str());
    auto* box = t.win->findChild<QMessageBox*>(QStringLiteral("languageBox"));
    QVERIFY(box && box->text().contains(QStringLiteral("next start")));
    delete box;
    QCOMPARE(t.w<QAction>("actionRememberFields")->text(), QStringLiteral("记住查询设置"));
    english->trigger();  // the same again: nothing more to say
    QCOMPARE(t.win->findChildren<QMessageBox*>(QStringLiteral("languageBox")).size(), 0);

    t.make();
    QVERIFY(t.win->languageAction(tq::Language::English)->isChecked());
    t.win->languageAction(tq::Language::Chinese)->trigger();
    QVERIFY(t.dir.read("tq4710k.ini").find("language=") == std::string::npos);
}

void TestViews::queryFieldsAreRememberedWhenChosen() {
    Window t;
    t.load();
    t.win->restoreFields();
    const std::string commSet = t.dir.read("comm.set");
    QAction* remember = t.w<QAction>("actionRememberFields");
    QVERIFY(remember->isCheckable() && !remember->isChecked());
    QCOMPARE(remember->text(), QStringLiteral("记住查询设置"));
    auto type = [&t](const char* box, const char* text) {
        QLineEdit* w = t.w<QLineEdit>(box);
        w->selectAll();
        QTest::keyClicks(w, QString::fromLatin1(text));
    };
    type("txtDataLength", "24");
    QVERIFY(!std::filesystem::exists(t.dir.str() + "/tq4710k.ini") ||
            t.dir.read("tq4710k.ini").find("txtDataLength") == std::string::npos);

    remember->trigger();
    QVERIFY(t.dir.read("tq4710k.ini").find("\nremember_fields=1\n") != std::string::npos);
    type("txtStationID", "7");
    type("txtTimerSet", "200");
    // A change made by code (not typed) is kept after its event too.
    tq::EventGate::instance().dispatch([&t] { t.frm->txtStartID.Text = "2"; });
    const std::string kept = t.dir.read("tq4710k.ini");
    for (const char* line : {"\ntxtStationID=7\n", "\ntxtDataLength=24\n", "\ntxtTimerSet=200\n",
                             "\ntxtStartID=2\n", "\ntxtFunID=3\n"}) {
        QVERIFY2(kept.find(line) != std::string::npos, kept.c_str());
    }

    t.make();
    t.load();  // start-up writes "1" into 设备地址; the kept text comes after it
    QCOMPARE(t.frm->txtStationID.Text, std::string("1"));
    t.win->restoreFields();
    QCOMPARE(t.frm->txtStationID.Text, std::string("7"));
    QCOMPARE(t.frm->txtDataLength.Text, std::string("24"));
    QCOMPARE(t.frm->txtStartID.Text, std::string("2"));
    QCOMPARE(t.w<QLineEdit>("txtTimerSet")->text(), QStringLiteral("200"));
    QVERIFY(t.w<QAction>("actionRememberFields")->isChecked());
    QCOMPARE(t.dir.read("tq4710k.ini"), kept);  // the restore itself saves nothing new

    t.w<QAction>("actionRememberFields")->trigger();
    QVERIFY(t.dir.read("tq4710k.ini").find("txtStationID") == std::string::npos);
    t.make();
    t.load();
    t.win->restoreFields();
    QCOMPARE(t.frm->txtStationID.Text, std::string("1"));
    QCOMPARE(t.frm->txtDataLength.Text, std::string("1"));
    QCOMPARE(t.dir.read("comm.set"), commSet);
}

// Every frame shows whole, none over another; the frames keep their inner places; back in
// the standard view everything stands where it stood.
void TestViews::extendedViewShowsEveryFrameApart() {
    Window t;
    t.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.win.get()));
    const QSize standardSize = t.win->size();
    const QRect sensorArea = t.w<QWidget>("fraSensorArea")->geometry();
    const QRect write = t.w<QWidget>("fraWrite")->geometry();
    t.win->setView(View::Extended);
    QVERIFY(t.win->width() > standardSize.width() && t.win->height() > standardSize.height());

    QList<QWidget*> top;  // the form's own frames and the view's panels
    for (QGroupBox* g : t.w<QWidget>("frmMain")->findChildren<QGroupBox*>()) {
        QVERIFY2(g->isVisible(), qPrintable(g->objectName()));
        QVERIFY2(t.win->rect().contains(t.inWindow(g)), qPrintable(g->objectName()));
        if (g->parentWidget()->objectName() == QLatin1String("frmMain")) top << g;
    }
    QCOMPARE(top.size(), 8);
    top << t.w<QWidget>("extTextPanel") << t.w<QWidget>("extStatusBar") << t.win->menuBar();
    for (int i = 0; i < top.size(); ++i) {
        QVERIFY(top[i]->isVisible());
        for (int j = i + 1; j < top.size(); ++j) {
            QVERIFY2(!t.inWindow(top[i]).intersects(t.inWindow(top[j])),
                     qPrintable(top[i]->objectName() + " " + top[j]->objectName()));
        }
    }
    QVERIFY(t.w<QWidget>("cmdAutoSearch")->isVisible());
    QCOMPARE(t.w<QWidget>("fraWrite")->geometry(), write);
    QCOMPARE(t.w<QWidget>("fraSensorArea")->size(), sensorArea.size());

    t.win->setView(View::Standard);
    QCOMPARE(t.win->size(), standardSize);
    QCOMPARE(t.w<QWidget>("fraSensorArea")->geometry(), sensorArea);
    for (const char* hidden : {"fraSensorArea", "fraSerialNumbers", "fraWrite", "cmdAutoSearch"}) {
        QVERIFY2(!t.w<QWidget>(hidden)->isVisibleTo(t.win.get()), hidden);
    }
}

void TestViews::extendedViewFollowsTxtsnAndThePort() {
    Window t;
    t.win->setView(View::Extended);
    t.win->show();
    auto* text = t.w<QPlainTextEdit>("extTXTSN");
    auto* port = t.w<QLabel>("extPort");
    QVERIFY(port->text().endsWith(QStringLiteral("已关闭")));
    t.load();
    t.refresh();
    QCOMPARE(port->text(), QStringLiteral("串口 COM4  19200,N,8,1  已打开"));
    tq::EventGate::instance().dispatch([&] {
        for (int i = 1; i <= 40; ++i) t.frm->TXTSN.Text += "line " + std::to_string(i) + "\r\n";
    });
    t.refresh();
    QCOMPARE(text->toPlainText(), QString::fromStdString(t.frm->TXTSN.Text).replace("\r\n", "\n"));
    QVERIFY(text->verticalScrollBar()->maximum() > 0);
    QCOMPARE(text->verticalScrollBar()->value(), text->verticalScrollBar()->maximum());
    tq::EventGate::instance().dispatch([&] { t.frm->TXTSN.Text = "new"; });
    t.refresh();
    QCOMPARE(text->toPlainText(), QStringLiteral("new"));
    // The automatic reading's progress.
    auto* progress = t.w<QLabel>("extProgress");
    QVERIFY(progress->text().isEmpty());
    t.frm->txtDataLength.Text = "24";
    t.win->sync();
    t.click("cmdReadSNAll");
    t.refresh();
    QCOMPARE(progress->text(), QStringLiteral("读取序列号 0/24"));
    tq::EventGate::instance().dispatch([&] { t.frm->Timer6_Timer(); });
    t.refresh();
    QCOMPARE(progress->text(), QStringLiteral("读取序列号 1/24"));
    // The counters of "运行状态指示" with their names.
    QCOMPARE(t.w<QGroupBox>("extCounters")->title(), QStringLiteral("运行计数"));
    tq::EventGate::instance().dispatch([&] {
        t.frm->lblErrCounter.Caption = "12";
        t.frm->lblCounter.Caption = "345";
    });
    t.refresh();
    for (const auto& [name, text, value] : {std::tuple{"extErrCounter", "误码率", "12"},
                                            std::tuple{"extCounter", "测试统计", "345"}}) {
        auto* number = t.w<QLabel>(name);
        QCOMPARE(number->text(), QString::fromLatin1(value));
        auto* form = qobject_cast<QFormLayout*>(t.w<QGroupBox>("extCounters")->layout());
        auto* label = qobject_cast<QLabel*>(form->labelForField(number));
        QVERIFY(label);
        QCOMPARE(label->text(), QString::fromUtf8(text));
    }
}

// Red while the reply is awaited, black with the value when it came; ERR where the box shows
// the "0" of an error mark; the marks go once the sensor reports a value.
void TestViews::overviewFollowsAPoll() {
    Window t;
    t.load();
    t.win->setView(View::Overview);
    t.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.win.get()));
    tq::OverviewPanel* o = t.win->overview();
    QVERIFY(o->isVisible());
    QCOMPARE(o->geometry(), t.w<QWidget>("PictureShow")->geometry());
    t.frm->txtDataLength.Text = "3";
    t.win->sync();
    t.click("comDoOnce");
    t.refresh();
    for (int i = 0; i < 24; ++i) QCOMPARE(o->cell(i).colour, tq::kRed);
    t.reply({2500, 0xFFFF, 0});
    t.refresh();
    QCOMPARE(o->cell(0).text, std::string("25.00"));
    QCOMPARE(o->cell(0).colour, tq::kBlack);
    QVERIFY(o->cell(1).error && !o->cell(0).error && !o->cell(2).error);
    QCOMPARE(o->cell(2).text, std::string("0.00"));
    QCOMPARE(o->cell(3).colour, tq::kRed);
    // The picture: the ERR cell on its yellow ground.
    const QImage shot = o->grab().toImage();
    const QPoint inErr = o->cellRect(1).topLeft() + QPoint(5, o->cellRect(1).height() - 6);
    QCOMPARE(shot.pixelColor(inErr * shot.devicePixelRatio()), QColor(255, 236, 140));

    t.poll({2600, 2700});
    t.refresh();
    QVERIFY(!o->cell(1).error);
    QCOMPARE(o->cell(1).text, std::string("27.00"));
}

// A window that never shows the chart builds none of its widgets but collects the rows; the
// first show builds it, in the chart view's place, with the rows collected so far drawn.
void TestViews::chartIsBuiltWhenFirstShown() {
    Window t;
    t.load();
    tq::TrendChart* chart = t.win->chart();
    std::int64_t now = 1'800'000'000'000;
    chart->clock = [&now] { return now; };
    t.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.win.get()));
    for (int k = 0; k < 3; ++k, now += 1000) t.poll(Values(24, 2000));
    t.refresh();
    QVERIFY(!chart->built());
    QVERIFY(t.win->findChildren<QChartView*>().isEmpty());
    QCOMPARE(chart->store().size(), std::size_t{3});

    const QSize standard = t.win->size();
    const int menu = t.win->menuBar()->height();
    const int chartWidth = int(std::lround(600 * t.win->logicalDpiX() / 96.0));
    t.win->setView(View::Chart);
    QVERIFY(chart->built());
    QCOMPARE(t.win->size(), standard + QSize(chartWidth, 0));
    QCOMPARE(chart->geometry(),
             QRect(standard.width(), menu, chartWidth, standard.height() - menu));
    const QList<QWidget*> parts = {chart->view(), chart->legendBox(23), chart->pauseButton()};
    for (QWidget* w : parts) {
        QVERIFY(w->isVisible());
        QVERIFY(chart->rect().contains(w->geometry()));
    }
    QVERIFY(chart->view()->chart()->plotArea().width() > 100);
    for (int s = 0; s < 24; ++s) QCOMPARE(Points(*chart, s), 3);

    // Shown with its parent, the chart builds in its show and lays out at once (its first
    // drawing needs the plot's size).
    QWidget parent;
    auto* alone = new tq::TrendChart(parent);
    alone->setGeometry(0, 0, 600, 400);
    QVERIFY(!alone->built());
    parent.show();
    QVERIFY(alone->built());
    QVERIFY(alone->view()->isVisible());
    QVERIFY(alone->view()->chart()->plotArea().width() > 100);
}

// One point per sensor for each decoded reply; a reply that leaves a sensor out breaks its
// line; an error mark is a gap with a cross; the chart saves as PNG.
void TestViews::chartGetsOnePointPerSensorPerReply() {
    Window t;
    std::int64_t now = 1'800'000'000'000;
    tq::TrendChart* chart = t.showChart(now);
    QVERIFY(chart);
    for (int k = 0; k < 3; ++k, now += 1000) t.poll(Values(24, 2000));
    chart->redraw();
    QCOMPARE(chart->store().size(), std::size_t{3});
    for (int s = 0; s < 24; ++s) {
        QCOMPARE(Points(*chart, s), 3);
        QCOMPARE(chart->runs(s).size(), std::size_t{1});
    }
    QCOMPARE(chart->runs(5).front()->at(0).y(), 25.0);
    // A damaged reply adds nothing.
    t.click("comDoOnce");
    tq::EventGate::instance().dispatch([&] { t.port.feed({0x01, 0x03, 0x02, 0x00, 0x00, 0, 0}); });
    QCOMPARE(chart->store().size(), std::size_t{3});

    now += 1000;
    t.poll({2100, 0xFFFF});  // sensors 3..24 missing, sensor 2 reports an error
    now += 1000;
    t.poll(Values(24, 2200));
    chart->redraw();
    QCOMPARE(Points(*chart, 0), 5);
    QCOMPARE(chart->runs(0).size(), std::size_t{1});
    for (int s : {1, 2, 23}) {
        QCOMPARE(Points(*chart, s), 4);
        QCOMPARE(chart->runs(s).size(), std::size_t{2});
    }
    QCOMPARE(chart->marks(1)->count(), 1);
    QCOMPARE(chart->marks(1)->at(0).x(), double(now - 1000));
    QCOMPARE(chart->marks(2)->count(), 0);
    for (const QLineSeries* run : chart->runs(1)) {
        for (const QPointF& p : run->points()) QVERIFY(p.y() >= 20.0);  // never a drop to 0
    }

    const QString png = QString::fromStdString(t.dir.str() + "/chart.png");
    QVERIFY(chart->saveImage(png));
    QImage saved(png, "PNG");
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.width(), chart->view()->width());  // with a title above, a legend below
}

void TestViews::chartSpanPauseAndLegend() {
    Window t;
    std::int64_t now = 1'800'000'000'000;
    tq::TrendChart* chart = t.showChart(now);
    QVERIFY(chart);
    // One reply a second for 20 minutes.
    for (int k = 0; k < 1200; ++k, now += 1000) {
        Receive(*t.frm, *chart,
                Decoded(std::vector<std::optional<std::uint16_t>>(
                    24, static_cast<std::uint16_t>(2000 + k % 50))));
    }
    chart->setSpan(tq::TrendChart::Span::Minute);
    QVERIFY(Points(*chart, 0) <= 61 && Points(*chart, 0) >= 59);
    chart->setSpan(tq::TrendChart::Span::All);
    const int all = Points(*chart, 0);
    QVERIFY(all > 61);
    QVERIFY(all <= 2 * std::max(50, int(chart->view()->chart()->plotArea().width())) + 2);

    // Hidden sensors draw nothing.
    chart->legendBox(3)->click();
    QVERIFY(chart->runs(3).empty());
    QCOMPARE(Points(*chart, 4), all);
    chart->legendBox(3)->click();
    QCOMPARE(Points(*chart, 3), all);

    // Paused, new rows are kept but not drawn until resumed.
    QTest::mouseClick(chart->pauseButton(), Qt::LeftButton);
    QVERIFY(chart->paused());
    QCOMPARE(chart->pauseButton()->text(), QStringLiteral("继续"));
    const double right = chart->runs(0).back()->points().back().x();
    now += 60'000;
    Receive(*t.frm, *chart, Decoded({2500}));
    chart->collect(*t.frm);  // the next event decodes nothing new
    chart->follow();
    QCOMPARE(chart->runs(0).back()->points().back().x(), right);
    QTest::mouseClick(chart->pauseButton(), Qt::LeftButton);
    QCOMPARE(chart->runs(0).back()->points().back().x(), double(now));
}

// Polling as fast as the line allows gives a row every millisecond or more often: the pixel
// columns' edges fall between whole milliseconds, and each column still draws at most its
// lowest and highest value (a span of a prime number of milliseconds: no column edge is whole).
// Polling every second, stopped for a minute, then again: two runs per line, not a straight
// line across the stop (also when thinned to pixel columns); an interval that only grows a
// little is no stop. The saved picture holds a title with the date and the module, the plot
// and a legend of the sensors shown in their colours.
void TestViews::chartBreaksWherePollingStoppedAndSavesALegendedPicture() {
    qputenv("TZ", "UTC0");
    tzset();
    Window t;
    t.load();
    tq::TrendChart* chart = t.win->chart();
    std::int64_t now = 1'800'000'000'000;  // 2027-01-15 08:00:00 UTC
    chart->clock = [&now] { return now; };
    t.win->setView(View::Chart);
    t.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.win.get()));
    auto rows = [&](int n, std::int64_t every) {
        for (int k = 0; k < n; ++k, now += every) {
            Receive(*t.frm, *chart, Decoded({2500, 2600}));
        }
    };
    rows(10, 1000);
    rows(10, 1500);  // slower, not stopped
    now += 60'000;
    rows(10, 1000);
    for (const auto span : {tq::TrendChart::Span::TenMinutes, tq::TrendChart::Span::All}) {
        chart->setSpan(span);
        QCOMPARE(chart->runs(0).size(), std::size_t{2});
        QCOMPARE(chart->runs(1).size(), std::size_t{2});
    }
    rows(2000, 1000);  // more rows than pixel columns: thinned
    chart->setSpan(tq::TrendChart::Span::All);
    QCOMPARE(chart->runs(0).size(), std::size_t{2});

    chart->legendBox(1)->click();  // hidden: not in the legend
    const QImage picture = chart->picture();
    const QString title = chart->pictureTitle();
    QVERIFY2(title.contains(QStringLiteral("2027-01-15 08:")), qPrintable(title));
    QVERIFY2(title.contains(QStringLiteral("设备地址 1  COM4 19200")), qPrintable(title));
    const QSize plot = chart->view()->size();
    QCOMPARE(picture.width(), plot.width());
    QVERIFY(picture.height() > plot.height() + 2 * chart->fontMetrics().height());
    auto hasColour = [&](QColor c) {
        for (int y = plot.height() + 4; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width() / 2; ++x) {
                if (picture.pixel(x, y) == c.rgb()) return true;
            }
        }
        return false;
    };
    QVERIFY(hasColour(chart->runs(0).front()->pen().color()));
    QVERIFY(!hasColour(chart->legendBox(1)->palette().color(QPalette::WindowText)));
    const QString path = QString::fromStdString(t.dir.str() + "/chart.png");
    QVERIFY(chart->saveImage(path));
    QCOMPARE(QImage(path).size(), picture.size());
}

// "全部" shows every sensor or none; the label names the value under the mouse; a zoom pauses
// and says so, its time axis ticks at whole seconds; "继续" ends it.
void TestViews::chartAllOrNoneValuesUnderTheMouseAndZoom() {
    qputenv("TZ", "UTC0");
    tzset();
    Window t;
    std::int64_t now = 1'800'000'000'000;
    tq::TrendChart* chart = t.showChart(now);
    QVERIFY(chart);
    for (int k = 0; k < 120; ++k, now += 1000) {
        Receive(*t.frm, *chart,
                Decoded(std::vector<std::optional<std::uint16_t>>(
                    24, static_cast<std::uint16_t>(2000 + 10 * k))));
    }
    chart->redraw();

    QCheckBox* all = chart->allBox();
    QCOMPARE(all->text(), QStringLiteral("全部"));
    QCOMPARE(all->checkState(), Qt::Checked);
    all->click();
    for (int s = 0; s < 24; ++s)
        QVERIFY(!chart->legendBox(s)->isChecked() && chart->runs(s).empty());
    QCOMPARE(all->checkState(), Qt::Unchecked);
    chart->legendBox(5)->click();
    QCOMPARE(all->checkState(), Qt::PartiallyChecked);
    all->click();
    for (int s = 0; s < 24; ++s)
        QVERIFY(chart->legendBox(s)->isChecked() && !chart->runs(s).empty());

    // The row nearest to the time: 10 s in, 20.10 ℃ for each sensor.
    const QString values = chart->valuesAt(1'800'000'010'400);
    QVERIFY2(values.startsWith(QStringLiteral("2027-01-15 08:00:10.000\n1#  21.00 ℃\n")),
             qPrintable(values));
    QVERIFY(values.contains(QStringLiteral("\n24#  21.00 ℃")));
    QTest::mouseMove(chart->view()->viewport(),
                     chart->view()->chart()->plotArea().center().toPoint());
    // On a real window system (Windows, under Wine) the move comes back as an event.
    QTRY_VERIFY2_WITH_TIMEOUT(chart->cursorLabel()->text().contains(QStringLiteral("℃")),
                              qPrintable(chart->cursorLabel()->text()), 10000);

    QVERIFY(!chart->zoomNote()->isVisible());
    const QRectF plot = chart->view()->chart()->plotArea();
    chart->zoomTo(
        QRectF(plot.left() + plot.width() * 0.13, plot.top(), plot.width() * 0.31, plot.height()));
    QVERIFY(chart->zoomed() && chart->paused());
    QVERIFY(chart->zoomNote()->isVisible());
    auto* x = static_cast<QDateTimeAxis*>(chart->view()->chart()->axes(Qt::Horizontal).value(0));
    const std::int64_t a = x->min().toMSecsSinceEpoch(), b = x->max().toMSecsSinceEpoch();
    QVERIFY(x->tickCount() >= 2 && x->tickCount() <= 8);
    const std::int64_t step = (b - a) / (x->tickCount() - 1);
    QCOMPARE((b - a) % (x->tickCount() - 1), std::int64_t{0});
    QVERIFY2(step % 1000 == 0 && a % step == 0, qPrintable(QString::number(step)));
    QTest::mouseClick(chart->pauseButton(), Qt::LeftButton);
    QVERIFY(!chart->zoomed() && !chart->zoomNote()->isVisible());
}

void TestViews::chartOfARowEveryMillisecond() {
    Window t;
    tq::TrendChart* chart = t.win->chart();
    std::int64_t now = 1'800'000'000'000;
    chart->clock = [&now] { return now; };
    t.win->setView(View::Chart);
    t.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.win.get()));
    chart->setPaused(true);
    constexpr int kSpanMs = 20011;
    for (int k = 0; k <= kSpanMs; ++k, ++now) {
        Receive(*t.frm, *chart, Decoded({static_cast<std::uint16_t>(2000 + k % 300)}));
    }
    chart->setSpan(tq::TrendChart::Span::All);  // draws
    const int columns = std::max(50, int(chart->view()->chart()->plotArea().width()));
    QVERIFY(Points(*chart, 0) > columns);
    QVERIFY(Points(*chart, 0) <= 2 * columns + 2);
    QCOMPARE(chart->runs(0).front()->at(0).x(), double(now - kSpanMs - 1));
}

// Full, the older half is thinned two rows to one; an error or a gap in a pair survives.
void TestViews::chartThinsBeyondItsBound() {
    // A chart whose store holds 8 rows, fed 20 replies: it keeps at most 8, the first and the
    // newest reply among them, an error of an old reply still marked, and draws what it keeps.
    Window t;
    t.load();
    tq::TrendChart* chart = t.win->chart();
    chart->resetStore(8);
    std::int64_t now = 1'800'000'000'000;
    const std::int64_t first = now;
    chart->clock = [&now] { return now; };
    chart->setSpan(tq::TrendChart::Span::All);
    t.win->setView(View::Chart);
    t.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.win.get()));
    for (int k = 0; k < 20; ++k, now += 1000) {
        t.poll(k == 1 ? std::vector<std::uint16_t>{2000, 0xFFFF} : Values(24, 2000 + k));
    }
    chart->redraw();
    const tq::TrendStore& store = chart->store();
    QVERIFY(store.size() <= 8);
    QVERIFY(store.thinnings() > 0);
    QCOMPARE(store.time(0), first);
    QCOMPARE(store.time(store.size() - 1), now - 1000);
    QCOMPARE(Points(*chart, 0), static_cast<int>(store.size()));
    QCOMPARE(chart->marks(1)->count(), 1);
    QCOMPARE(chart->marks(1)->at(0).x(), double(first));
    const QLineSeries* newest = chart->runs(0).back();
    QCOMPARE(newest->at(newest->count() - 1).y(), 20.19);
}

void TestViews::trendStoreThinsAndKeepsFaults() {
    tq::TrendStore store(16);
    auto row = [](std::optional<std::uint16_t> v0) { return Decoded({v0, 100}); };
    for (int k = 0; k < 16; ++k) {
        std::optional<std::uint16_t> v = static_cast<std::uint16_t>(k);
        if (k == 3) v = 0xFFFF;
        if (k == 4) v = std::nullopt;
        store.add(1000 * k, row(v));
    }
    QCOMPARE(store.size(), std::size_t{16});
    QCOMPARE(store.thinnings(), std::uint64_t{0});
    store.add(16'000, row(16));
    QCOMPARE(store.thinnings(), std::uint64_t{1});
    QCOMPARE(store.size(), std::size_t{4 + 8 + 1});
    // Rows 0..7 became 0, 2, 4, 6 (pairs); 2+3 holds the error, 4+5 the gap.
    const std::int64_t times[] = {0, 2000, 4000, 6000, 8000, 9000};
    for (std::size_t i = 0; i < 6; ++i) QCOMPARE(store.time(i), times[i]);
    QCOMPARE(store.sample(0, 0).kind, tq::TrendStore::Kind::Value);
    QCOMPARE(store.sample(1, 0).kind, tq::TrendStore::Kind::Error);
    QCOMPARE(store.sample(2, 0).kind, tq::TrendStore::Kind::Missing);
    QCOMPARE(store.sample(3, 0).hundredths, 6);
    QCOMPARE(store.sample(2, 1).hundredths, 100);
    QCOMPARE(store.sample(12, 0).hundredths, 16);
    // Negative values and the bound held over many rows.
    for (int k = 0; k < 1000; ++k) store.add(20'000 + k, row(65535 - 250));
    QVERIFY(store.size() <= 16);
    QCOMPARE(store.sample(store.size() - 1, 0).hundredths, -251);
    QCOMPARE(store.time(store.size() - 1), std::int64_t{20'999});
}

QTEST_MAIN(TestViews)
#include "tst_views.moc"
