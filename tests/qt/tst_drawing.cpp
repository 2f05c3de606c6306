// The window draws at the pace of the screen: whatever the events, the widgets and the views
// follow the core at most once per refresh; a state that lasts a refresh is drawn; before a
// box opens and before the operator's input, the window shows the state as it stands. The
// clock is a fake one: time passes only where a test says so.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <map>
#include <memory>

#include "EventGate.h"
#include "FakeRefreshClock.h"
#include "MainWindow.h"
#include "OverviewPanel.h"
#include "QtDialogs.h"
#include "RefreshClock.h"
#include "app/FrmMain.h"
#include "link/Crc.h"
#include "tests/support/FakeCommPort.h"
#include "tests/support/Harness.h"

using tq::View;

namespace {

constexpr std::int64_t kMs = 1'000'000;

// Counts the paint events of the widgets of one window, and the changes of a box's palette
// (its fore colour).
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint || e->type() == QEvent::PaletteChange) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && w->window() == &window_) {
                ++(e->type() == QEvent::Paint ? paints : palettes)[w->objectName()];
            }
        }
        return false;
    }
    int total() const {
        int n = 0;
        for (const auto& [name, count] : paints) n += count;
        return n;
    }
    void clear() {
        paints.clear();
        palettes.clear();
    }
    std::map<QString, int> paints, palettes;

  private:
    QWidget& window_;
};

struct Window {
    explicit Window(bool realDialogs = false) {
        tq::Dialogs* d = &scripted;
        if (realDialogs) {
            qtDialogs = std::make_unique<tq::QtDialogs>();
            d = qtDialogs.get();
        }
        frm = std::make_unique<tq::FrmMain>(port, *d, dir.str());
        win = std::make_unique<tq::MainWindow>(*frm);
        if (qtDialogs) {
            qtDialogs->setParent(win.get());
            qtDialogs->beforeShow = [this] { win->sync(); };
        }
    }
    void load() {
        dir.write("comm.set", "4,19200\r\n");
        gate().dispatch([this] { frm->Form_Load(); });
        frm->txtDataLength.Text = "24";
        win->sync();
    }
    void show(View v) {
        win->setView(v);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        QCoreApplication::processEvents();
    }
    static tq::EventGate& gate() { return tq::EventGate::instance(); }
    // "单次" as the button runs it, and the module's reply of 24 registers.
    void query() {
        gate().dispatch([this] { frm->comDoOnce_Click(); });
    }
    void reply(std::uint16_t first) {
        tq::Bytes r = {0x01, 0x03, 48};
        for (int i = 0; i < 24; ++i) {
            const auto v = static_cast<std::uint16_t>(first + i);
            r.push_back(static_cast<std::uint8_t>(v >> 8));
            r.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        gate().dispatch([&] { port.feed(tq::WithCrc(r)); });
    }
    template <class W>
    W* w(const char* name) const {
        W* p = win->findChild<W*>(QString::fromLatin1(name));
        if (!p) qFatal("no widget %s", name);
        return p;
    }
    QColor colour(const char* name) const {
        return w<QWidget>(name)->palette().color(QPalette::Text);
    }
    QString text(const char* name) const { return w<QLineEdit>(name)->text(); }

    tq::test::FakeRefreshClock clock;
    tq::test::TempDir dir;
    tq::test::FakeCommPort port;
    tq::test::ScriptedDialogs scripted;
    std::unique_ptr<tq::QtDialogs> qtDialogs;
    std::unique_ptr<tq::FrmMain> frm;
    std::unique_ptr<tq::MainWindow> win;
};

}  // namespace

class TestDrawing : public QObject {
    Q_OBJECT
  private slots:
    void requestAndReplyInsideOneRefreshDrawOnce_data();
    void requestAndReplyInsideOneRefreshDrawOnce();
    void stateThatLastsARefreshIsDrawn();
    void changeBeforeABoxIsDrawnBeforeTheBox();
    void inputMeetsTheWidgetAsTheCoreHoldsIt();
    void schedulersShareTheRefresh();
};

void TestDrawing::requestAndReplyInsideOneRefreshDrawOnce_data() {
    QTest::addColumn<int>("view");
    QTest::newRow("standard") << int(View::Standard);
    QTest::newRow("extended") << int(View::Extended);
    QTest::newRow("overview") << int(View::Overview);
    QTest::newRow("chart") << int(View::Chart);
}

// Polls on a fast line, each reply 60 µs after its request. The request alone draws nothing;
// its reply draws at once, so the boxes are never drawn red. Nineteen more polls inside the
// same refresh wait for the next one, which draws once, with the last values.
void TestDrawing::requestAndReplyInsideOneRefreshDrawOnce() {
    QFETCH(int, view);
    Window t;
    t.load();
    t.show(View(view));
    t.clock.nextRefresh();
    QCoreApplication::processEvents();
    PaintCounter counter(*t.win);
    const std::uint64_t draws = t.win->frame().draws();
    t.query();
    t.clock.advance(60'000);
    QCoreApplication::processEvents();
    QCOMPARE(counter.total(), 0);
    QCOMPARE(t.win->frame().draws(), draws);
    t.reply(2500);
    QCOMPARE(t.win->frame().draws(), draws + 1);
    QCoreApplication::processEvents();
    QVERIFY(counter.total() > 0);
    QCOMPARE(counter.palettes[QStringLiteral("txtValue_0")], 0);  // black, as before
    QCOMPARE(t.text("txtValue_0"), QStringLiteral("25.00"));

    counter.clear();
    for (int k = 1; k < 20; ++k) {
        t.clock.advance(100'000);
        t.query();
        t.clock.advance(60'000);
        t.reply(static_cast<std::uint16_t>(2500 + k));
    }
    QCoreApplication::processEvents();
    QCOMPARE(counter.total(), 0);
    QCOMPARE(t.win->frame().draws(), draws + 1);
    t.clock.nextRefresh();
    QCoreApplication::processEvents();
    QCOMPARE(t.win->frame().draws(), draws + 2);
    QVERIFY(counter.total() > 0);
    for (const auto& [name, count] : counter.paints) QVERIFY2(count == 1, qPrintable(name));
    QCOMPARE(counter.palettes[QStringLiteral("txtValue_0")], 0);
    QCOMPARE(t.colour("txtValue_0"), QColor(Qt::black));
    if (View(view) == View::Overview) {
        QCOMPARE(t.win->overview()->cell(0).text, std::string("25.19"));
        QCOMPARE(t.win->overview()->cell(23).colour, tq::kBlack);
    } else {
        QCOMPARE(t.text("txtValue_0"), QStringLiteral("25.19"));
    }
    // Nothing changed since: the next refreshes draw nothing.
    t.clock.advance(100 * kMs);
    QCOMPARE(t.win->frame().draws(), draws + 2);
}

// At 9600 baud the reply comes about 60 ms after the request: the refresh after the request
// shows the boxes red and the request under way, the reply turns them black at once.
void TestDrawing::stateThatLastsARefreshIsDrawn() {
    Window t;
    t.load();
    t.show(View::Standard);
    t.clock.advance(t.clock.periodNs() / 2);  // between two refreshes
    const std::uint64_t draws = t.win->frame().draws();
    t.query();
    const std::int64_t sent = t.clock.now();
    QVERIFY(t.clock.armed() > sent && t.clock.armed() <= sent + t.clock.periodNs());
    t.clock.advance(t.clock.armed() - sent);
    QCOMPARE(t.colour("txtValue_0"), QColor(Qt::red));
    QCOMPARE(t.win->frontImage(), tq::StatusImage::ImgYellow);
    QCOMPARE(t.text("txtCommand"), QStringLiteral("01 03 00 00 00 18 45 C0 "));
    t.clock.advance(sent + 60 * kMs - t.clock.now());  // refreshes pass while the reply travels
    QCOMPARE(t.win->frame().draws(), draws + 1);

    t.reply(2500);
    QCOMPARE(t.colour("txtValue_0"), QColor(Qt::black));
    QCOMPARE(t.text("txtValue_0"), QStringLiteral("25.00"));
    QCOMPARE(t.win->frontImage(), tq::StatusImage::imgConnected);
    QCOMPARE(t.win->frame().draws(), draws + 2);
    QCOMPARE(t.clock.armed(), std::int64_t{-1});  // no wake-up left for nothing
}

// A handler that changes the window and then opens a box: the box opens over the change,
// although no refresh has come; the change after the box waits for the refresh.
void TestDrawing::changeBeforeABoxIsDrawnBeforeTheBox() {
    Window t(true);  // the port stays closed: "单次" turns the boxes red, then says so
    t.frm->txtValue[0].Text = "25.00";
    t.frm->txtState.Text = " 01 03";
    t.win->sync();
    bool seen = false;
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        timer->stop();
        seen = true;
        QCOMPARE(t.colour("txtValue_0"), QColor(Qt::red));
        QCOMPARE(t.w<QPlainTextEdit>("txtState")->toPlainText(), QString());
        box->button(QMessageBox::Ok)->click();
    });
    timer->start();
    QTest::mouseClick(t.w<QPushButton>("comDoOnce"), Qt::LeftButton);
    delete timer;
    QVERIFY(seen);
    QCOMPARE(t.win->frontImage(), tq::StatusImage::imgConnected);  // set after the box
    t.clock.nextRefresh();
    QCOMPARE(t.win->frontImage(), tq::StatusImage::imgNotConnected);
}

// "识别" sends and moves its position box on; before the reply, the operator types into the
// box: the key goes into the text the core holds, not the one the widget still shows.
void TestDrawing::inputMeetsTheWidgetAsTheCoreHoldsIt() {
    Window t;
    t.load();
    t.show(View::Extended);
    t.clock.nextRefresh();
    auto* box = t.w<QLineEdit>("txtSensorReadID");
    Window::gate().dispatch([&] { t.frm->cmdAutoInput_Click(); });
    QCOMPARE(t.frm->txtSensorReadID.Text, std::string("2"));
    QCOMPARE(box->text(), QStringLiteral("1"));  // the reply is awaited: not drawn yet
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClicks(box, "5");
    QCOMPARE(t.frm->txtSensorReadID.Text, std::string("25"));
    QCOMPARE(box->text(), QStringLiteral("25"));
}

// Several things that draw share the refreshes: each draws once per refresh period, one that
// asks again while drawing waits for the next, one that goes away while it waits never draws;
// one that drew at once in a period waits for the next refresh.
void TestDrawing::schedulersShareTheRefresh() {
    tq::test::FakeRefreshClock clock;
    int a = 0, b = 0, c = 0;
    std::unique_ptr<tq::FrameScheduler> sb, sc;
    tq::FrameScheduler sa([&] {
        ++a;
        sa.request();  // something changed while drawing
        sc.reset();
    });
    sb = std::make_unique<tq::FrameScheduler>([&] { ++b; });
    sc = std::make_unique<tq::FrameScheduler>([&] { ++c; });
    sa.request();
    sb->request();
    sc->request();
    sb->request();
    clock.nextRefresh();
    QCOMPARE(a, 1);
    QCOMPARE(b, 1);
    QCOMPARE(c, 0);
    QVERIFY(sa.waiting());
    clock.nextRefresh();
    QCOMPARE(a, 2);
    QCOMPARE(b, 1);  // drawn in the previous period, nothing asked since

    clock.advance(clock.periodNs() / 3);
    sb->requestNow();  // drawn at once: nothing drew b in this period
    QCOMPARE(b, 2);
    sb->requestNow();  // the period has its picture: the next refresh draws
    QCOMPARE(b, 2);
    QVERIFY(sb->waiting());
    sb->drawNow();  // a box opens: at once, and not again at the refresh
    QCOMPARE(b, 3);
    clock.nextRefresh();
    QCOMPARE(b, 3);
    QCOMPARE(a, 3);
}

QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
