// The core's pumped ports as the window's serial port (QtPumpedPort: the window's port on
// Windows): the window's register query answered through the event gate, by a module inside
// the process (a port with nothing to wait on) and, on POSIX, over a pseudo-terminal in pieces;
// bytes that come while a handler shows a box raise their own event after it; a device that
// vanishes gives one event and the port stays quiet.
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "EventGate.h"
#include "QtPumpedPort.h"
#include "app/FrmMain.h"
#include "link/Crc.h"
#include "sim/LoopbackCommPort.h"
#include "tests/support/Harness.h"
#include "tests/support/ScriptedDialogs.h"
#ifndef _WIN32
#include "PtyPair.h"
#include "posix/PosixCommPort.h"
#endif

using tq::Bytes;
using tq::QtPumpedPort;

namespace {

// Keeps the event loop turning for ms milliseconds. The tests call it after the expected event has
// come, so that a surplus one still has time to show up in the counts.
void settle(int ms = 200) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The window on a port, counting the port's events by kind.
struct Window {
    // Every event is counted by kind before the form handles it, so one that is not a receive
    // shows up in others. OnComm captures this, and the port is held by reference: the tests
    // declare the port first, so that it outlives the window.
    explicit Window(QtPumpedPort& p) : port(p), frm(p, dialogs, dir.str()) {
        port.OnComm = [this] {
            (port.commEvent() == tq::comEvReceive ? receives : others) += 1;
            frm.MSComm1_OnComm();
        };
    }
    // "单次" with 24 registers of address 1, through the gate.
    void query(tq::EventGate& gate) {
        // Form_Load does not run in these tests, so PortOK and the two text boxes are set by hand
        // before the click.
        gate.dispatch([this] {
            frm.PortOK = true;
            frm.txtStationID.Text = "1";
            frm.txtDataLength.Text = "24";
            frm.comDoOnce_Click();
        });
    }
    QtPumpedPort& port;
    // Members are built in the order of declaration: dir and dialogs have to stand before frm,
    // whose constructor takes both.
    tq::test::TempDir dir;
    tq::test::ScriptedDialogs dialogs;
    tq::FrmMain frm;
    int receives = 0, others = 0;
};

}  // namespace

class TestPumpedPort : public QObject {
    Q_OBJECT
  private slots:
    void registerQueryFromAModuleInsideTheProcess();
#ifndef _WIN32
    void registerQueryOverAPseudoTerminal_data();
    void registerQueryOverAPseudoTerminal();
    void bytesWhileAHandlerShowsABoxComeAfterIt();
    void vanishedDeviceGivesOneEvent();
#endif
};

void TestPumpedPort::registerQueryFromAModuleInsideTheProcess() {
    // The port and the query get the same gate, so the click and the port's events pass through
    // one place.
    tq::EventGate gate;
    tq::sim::Options options;
    options.temps = std::vector<double>{25.5, -3.25};
    QtPumpedPort port(std::make_unique<tq::sim::LoopbackCommPort>(options), {}, &gate);
    Window w(port);
    QVERIFY(port.setSettings("19200,N,8,1"));
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());
    w.query(gate);
    QTRY_COMPARE_WITH_TIMEOUT(w.receives, 1, 10000);
    // The wait above ends as soon as the count reaches 1; only the further time lets the next
    // check notice a second event.
    settle();
    QCOMPARE(w.receives, 1);
    QCOMPARE(w.others, 0);
    // 3 bytes of head, 24 registers of 2 bytes and 2 of CRC: 3 + 48 + 2 = 53.
    QCOMPARE(w.frm.lastReply.size(), std::size_t{53});
    QVERIFY(tq::HasValidCrc(w.frm.lastReply));
    QCOMPARE(w.frm.txtValue[0].Text, std::string("25.50"));
    QCOMPARE(w.frm.txtValue[1].Text, std::string("-3.25"));
    // Closed, the port is no longer pumped: nothing more arrives.
    QVERIFY(port.setPortOpen(false));
    w.query(gate);
    settle();
    QCOMPARE(w.receives, 1);
}

#ifndef _WIN32
// Qt Test runs the test of the same name once for each row added here.
void TestPumpedPort::registerQueryOverAPseudoTerminal_data() {
    QTest::addColumn<int>("chunk");  // bytes per write of the reply; 0: all at once
    QTest::newRow("whole reply") << 0;
    QTest::newRow("reply byte by byte") << 1;
}

void TestPumpedPort::registerQueryOverAPseudoTerminal() {
    QFETCH(int, chunk);
    tq::test::PtyPair pty;
    QVERIFY(pty.ok());
    tq::EventGate gate;
    tq::PortMap map;
    map.set(5, pty.slavePath());
    QtPumpedPort port(std::make_unique<tq::PosixCommPort>(), map, &gate);
    Window w(port);
    QVERIFY(port.setCommPort(5));
    QVERIFY(port.setSettings("19200,N,8,1"));
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());

    // Address, function and byte count (24 * 2 = 48), then the registers in hundredths of a
    // degree, high byte first: 0x09C4 is 2500, shown as "25.00". The low byte ends at 0xC4 + 23 =
    // 0xDB, so it never carries into the high one.
    Bytes reply{0x01, 0x03, 48};
    for (int i = 0; i < 24; ++i) {
        reply.push_back(0x09);
        reply.push_back(static_cast<std::uint8_t>(0xC4 + i));
    }
    reply = tq::WithCrc(std::move(reply));
    Bytes request;
    QSocketNotifier notifier(pty.master(), QSocketNotifier::Read);
    connect(&notifier, &QSocketNotifier::activated, [&] {
        const Bytes got = pty.readAvailable();
        request.insert(request.end(), got.begin(), got.end());
        // The request may come in pieces; the answer goes out once, when exactly 8 bytes are
        // there. Bytes beyond that are still collected and make the comparison of request below
        // fail.
        if (request.size() != 8) return;
        const std::size_t step = chunk > 0 ? static_cast<std::size_t>(chunk) : reply.size();
        for (std::size_t at = 0; at < reply.size(); at += step) {
            const Bytes part(
                reply.begin() + static_cast<std::ptrdiff_t>(at),
                reply.begin() + static_cast<std::ptrdiff_t>(std::min(reply.size(), at + step)));
            // Piece k is written after k ms: byte by byte, the 53 writes are due from 0 to 52 ms,
            // while a whole reply is a single write at 0. The lambda copies part, which is gone
            // when the timer fires.
            QTimer::singleShot(static_cast<int>(at / step), [&pty, part] { pty.write(part); });
        }
    });
    w.query(gate);
    QTRY_COMPARE_WITH_TIMEOUT(w.receives, 1, 10000);
    settle();
    QCOMPARE(w.receives, 1);
    QCOMPARE(w.others, 0);
    // The last register byte, 0x18, is the 24 typed into txtDataLength; the CRC follows, low byte
    // first.
    QCOMPARE(request, (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x18, 0x45, 0xC0}));
    QCOMPARE(w.frm.lastReply, reply);
    QCOMPARE(w.frm.txtValue[0].Text, std::string("25.00"));
    // Nothing is left over: the handler took the whole reply out of the port.
    QCOMPARE(port.inBufferCount(), 0);
}

// box.exec() runs an event loop inside the first event, so the port could call OnComm again before
// that call returns. depth counts the calls in progress and nested keeps its peak, which has to
// stay at 1.
void TestPumpedPort::bytesWhileAHandlerShowsABoxComeAfterIt() {
    tq::test::PtyPair pty;
    QVERIFY(pty.ok());
    tq::EventGate gate;
    tq::PortMap map;
    map.set(1, pty.slavePath());
    QtPumpedPort port(std::make_unique<tq::PosixCommPort>(), map, &gate);
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());
    // With a threshold of 1 a single byte is enough for a receive event.
    QVERIFY(port.setRThreshold(1));
    std::vector<Bytes> events;
    int depth = 0, nested = 0;
    port.OnComm = [&] {
        nested = std::max(nested, ++depth);
        events.push_back(port.input());
        if (events.size() == 1) {
            QMessageBox box(QMessageBox::Information, "TQ4710K", "box");
            QTimer closer;
            QElapsedTimer guard;
            guard.start();
            bool written = false;
            connect(&closer, &QTimer::timeout, [&] {
                // Tried again on each tick until the write succeeds. The box stays open for about
                // 500 ms, long enough for a wrongly nested event to appear.
                if (!written) written = pty.write({0x0B, 0x0C});
                if (guard.elapsed() > 500) box.done(QMessageBox::Ok);
            });
            closer.start(10);
            box.exec();
        }
        --depth;
    };
    QVERIFY(pty.write({0x0A}));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), std::size_t{2}, 30000);
    QCOMPARE(nested, 1);
    QCOMPARE(events[0], Bytes{0x0A});
    // Both bytes waited in the buffer while the box was open, so they arrive together in one
    // event.
    QCOMPARE(events[1], (Bytes{0x0B, 0x0C}));
}

void TestPumpedPort::vanishedDeviceGivesOneEvent() {
    auto pty = std::make_unique<tq::test::PtyPair>();
    QVERIFY(pty->ok());
    tq::EventGate gate;
    tq::PortMap map;
    map.set(1, pty->slavePath());
    QtPumpedPort port(std::make_unique<tq::PosixCommPort>(), map, &gate);
    std::vector<int> events;
    // Events of every kind are recorded, so a stray receive event would fail the comparison as
    // well as a repeated unplug.
    port.OnComm = [&] { events.push_back(port.commEvent()); };
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());
    QVERIFY(port.setRThreshold(1));
    // Closing the master side hangs up the slave that the port holds open, which stands for
    // pulling out the adapter.
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!events.empty(), 10000);
    settle(500);
    QCOMPARE(events, std::vector<int>{tq::comEventDeviceGone});
    QVERIFY(!port.portOpen());
}
#endif

QTEST_MAIN(TestPumpedPort)
#include "tst_pumpedport.moc"
