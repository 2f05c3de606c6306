// The window on a real pseudo-terminal through QtCommPort, with the line misbehaving: the
// device vanishes mid-poll and comes back, and a flood of random bytes arrives while the
// window polls.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "EventGate.h"
#include "MainWindow.h"
#include "PtyPair.h"
#include "QtCommPort.h"
#include "app/FrmMain.h"
#include "link/Crc.h"
#include "link/HexText.h"
#include "tests/support/Harness.h"
#include "tests/support/ProcessStats.h"
#include "tests/support/ScriptedDialogs.h"

using tq::Bytes;
using tq::test::PtyPair;

namespace {

const Bytes kQuery = tq::WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
const Bytes kReply = tq::WithCrc({0x01, 0x03, 0x02, 0x09, 0xC4});  // 25.00

// Lets the event loop run for a while, sleeping while nothing happens (nothing is asserted
// about how long anything takes).
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The module on the master side of a pseudo-terminal, served from the event loop: answers
// every register query while `answering`, and counts the queries.
class Module : public QObject {
  public:
    explicit Module(PtyPair& pty) : pty_(&pty) {
        connect(&timer_, &QTimer::timeout, this, [this] { serve(); });
        timer_.start(2);
    }
    void attach(PtyPair& pty) {
        pty_ = &pty;
        pending_.clear();
    }
    bool answering = true;
    int queries = 0;

  private:
    void serve() {
        if (!pty_->ok()) return;
        const Bytes in = pty_->readAvailable();
        pending_.insert(pending_.end(), in.begin(), in.end());
        while (pending_.size() >= kQuery.size()) {
            const bool query = std::equal(kQuery.begin(), kQuery.end(), pending_.begin());
            pending_.erase(pending_.begin(), pending_.begin() + (query ? 8 : 1));
            if (!query) continue;
            ++queries;
            if (answering) pty_->write(kReply);
        }
    }
    PtyPair* pty_;
    Bytes pending_;
    QTimer timer_;
};

// The window of the program on QtCommPort, COM4 mapped to a symbolic link that the test
// points at the device.
struct Window {
    Window() : port(map()) {
        frm = std::make_unique<tq::FrmMain>(port, dialogs, dir.str());
        win = std::make_unique<tq::MainWindow>(*frm);
    }
    tq::PortMap map() {
        tq::PortMap m;
        m.set(4, link);
        return m;
    }
    bool pointAt(const std::string& device) {
        ::unlink(link.c_str());
        return ::symlink(device.c_str(), link.c_str()) == 0;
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
    QString text(const char* name) const {
        if (auto* e = win->findChild<QLineEdit*>(QString::fromLatin1(name))) return e->text();
        return w<QLabel>(name)->text();
    }
    int number(const char* name) const { return text(name).toInt(); }
    // The label shows the core's caption: the window draws at the next refresh, so a label
    // read straight after an event may still show what stood before it.
    bool drawn(const char* name, const tq::Label& label) const {
        return text(name).toStdString() == label.Caption;
    }
    // Starts polling every 50 ms as the operator does.
    void startPolling() {
        w<QLineEdit>("txtTimerSet")->setText(QStringLiteral("50"));
        frm->txtTimerSet.Text = "50";
        QTest::mouseClick(w<QPushButton>("cmdOneM"), Qt::LeftButton);
    }

    tq::test::TempDir dir;
    std::string link = dir.str() + "/COM4";
    tq::QtCommPort port;
    tq::test::ScriptedDialogs dialogs;
    std::unique_ptr<tq::FrmMain> frm;
    std::unique_ptr<tq::MainWindow> win;
};

}  // namespace

class TestFaults : public QObject {
    Q_OBJECT
  private slots:
    void deviceVanishesMidPollAndComesBack();
    void floodWhilePolling();
};

void TestFaults::deviceVanishesMidPollAndComesBack() {
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(pty->ok());
    Window t;
    QVERIFY(t.pointAt(pty->slavePath()));
    t.load();
    QVERIFY2(t.port.portOpen(), t.port.lastError().c_str());
    Module module(*pty);
    t.startPolling();
    QTRY_VERIFY_WITH_TIMEOUT(t.number("lblCounter") >= 4, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(t.text("txtValue_0"), QStringLiteral("25.00"), 20000);

    // The cable is pulled while a query waits for its answer.
    module.answering = false;
    const int asked = module.queries;
    QTRY_VERIFY_WITH_TIMEOUT(module.queries > asked, 20000);
    const int errorsBefore = t.frm->ErrNum;
    pty->closeMaster();
    // One event says the device is gone.
    QTRY_COMPARE_WITH_TIMEOUT(t.frm->ErrNum, errorsBefore + 1, 20000);

    // The next tick reports the closed port once; then polling pauses.
    const QString message = QString::fromUtf8("打开串口出错，请确定串口是否已被占用");
    QTRY_COMPARE_WITH_TIMEOUT(t.dialogs.boxes.size(), std::size_t{1}, 20000);
    QCOMPARE(QString::fromStdString(t.dialogs.boxes[0].text), message);
    QTRY_COMPARE_WITH_TIMEOUT(t.win->frontImage(), tq::StatusImage::imgNotConnected, 20000);
    QVERIFY(!t.frm->PortOK);
    QVERIFY(!t.port.portOpen());

    // A second later nothing has spun: ticks come and go, the port raised no more events,
    // no second message, and the process slept most of the time.
    QTRY_VERIFY_WITH_TIMEOUT(t.drawn("lblErrCounter", t.frm->lblErrCounter), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(t.drawn("lblCounter", t.frm->lblCounter), 20000);
    const int errors = t.number("lblErrCounter");
    const QString polls = t.text("lblCounter");
    const double cpu = tq::test::CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    settle(1000);
    QVERIFY2(tq::test::CpuSeconds() - cpu < 0.5 * static_cast<double>(wall.elapsed()) / 1000.0,
             "the window kept the processor busy with the device gone");
    QCOMPARE(t.number("lblErrCounter"), errors);
    QCOMPARE(t.text("lblCounter"), polls);
    QCOMPARE(t.dialogs.boxes.size(), std::size_t{1});
    QVERIFY(tq::EventGate::instance().waiting() <= 1);

    // The device is back under its name; the operator picks COM4 again.
    auto back = std::make_unique<PtyPair>();
    QVERIFY(back->ok());
    QVERIFY(t.pointAt(back->slavePath()));
    module.attach(*back);
    module.answering = true;
    t.frm->txtValue[0].Text = "old";
    t.win->sync();
    auto* combo = t.w<QComboBox>("Combo1");
    combo->setCurrentIndex(3);
    emit combo->activated(3);
    QTRY_VERIFY_WITH_TIMEOUT(t.port.portOpen(), 20000);
    QVERIFY(t.frm->PortOK);
    QTRY_COMPARE_WITH_TIMEOUT(t.text("txtValue_0"), QStringLiteral("25.00"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(t.win->frontImage(), tq::StatusImage::imgConnected, 20000);
    QVERIFY(t.text("lblCounter").toInt() > polls.toInt());
    QCOMPARE(t.dialogs.boxes.size(), std::size_t{1});
}

void TestFaults::floodWhilePolling() {
    PtyPair pty;
    QVERIFY(pty.ok());
    Window t;
    QVERIFY(t.pointAt(pty.slavePath()));
    t.load();
    QVERIFY2(t.port.portOpen(), t.port.lastError().c_str());
    t.startPolling();
    QTRY_VERIFY_WITH_TIMEOUT(t.number("lblCounter") >= 2, 20000);

    // Random bytes as fast as the line takes them, until told to stop; what the window sends
    // meanwhile is drained.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> sent{0};
    std::thread writer([&] {
        std::mt19937 rng(4710);
        Bytes block(16384);
        Bytes sink(4096);
        while (!stop) {
            for (auto& b : block) b = static_cast<std::uint8_t>(rng());
            const ssize_t n = ::write(pty.master(), block.data(), block.size());
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else {
                pollfd p{pty.master(), POLLOUT, 0};
                ::poll(&p, 1, 20);
            }
            while (::read(pty.master(), sink.data(), sink.size()) > 0) {
            }
        }
    });

    std::size_t largestBuffer = 0, mostWaiting = 0;
    QTimer sample;
    connect(&sample, &QTimer::timeout, [&] {
        largestBuffer = std::max(largestBuffer, static_cast<std::size_t>(t.port.inBufferCount()));
        mostWaiting = std::max(mostWaiting, tq::EventGate::instance().waiting());
    });
    sample.start(5);
    const std::size_t rss = tq::test::ResidentBytes();
    const int errors = t.number("lblErrCounter");
    const int polls = t.number("lblCounter");

    // Ticks keep coming through during the flood, and the counters count.
    QTRY_VERIFY_WITH_TIMEOUT(sent >= (8u << 20) && t.number("lblCounter") >= polls + 5, 60000);
    QVERIFY(t.number("lblErrCounter") > errors);

    // A click during the flood is handled: "停止" stops the polling.
    QTest::mouseClick(t.w<QPushButton>("cmdStopOnce"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!t.win->timer("Timer2")->isActive(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(t.drawn("lblCounter", t.frm->lblCounter), 20000);
    const QString stopped = t.text("lblCounter");
    const std::size_t sentAtStop = sent;
    settle(300);
    QCOMPARE(t.text("lblCounter"), stopped);
    QVERIFY(sent > sentAtStop);  // the flood went on meanwhile

    stop = true;
    writer.join();
    sample.stop();
    settle(200);

    QVERIFY(largestBuffer <= tq::QtCommPort::kMaxBuffer);
    QVERIFY2(mostWaiting <= 8, qPrintable(QString::number(mostWaiting)));
    QVERIFY2(tq::test::ResidentBytes() < rss + (128u << 20) + tq::test::kAsanQuarantine,
             "memory grew with the flood");
    // The flood never made the port take itself for gone.
    QVERIFY2(t.port.portOpen(), t.port.lastError().c_str());
    QVERIFY(t.dialogs.boxes.empty());

    // After the flood the module's answer is shown again.
    Module module(pty);
    t.frm->txtValue[0].Text = "old";
    t.win->sync();
    QTest::mouseClick(t.w<QPushButton>("comDoOnce"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(t.text("txtValue_0"), QStringLiteral("25.00"), 20000);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
