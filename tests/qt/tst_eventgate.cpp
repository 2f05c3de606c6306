// The event gate: one handler at a time, in arrival order, also while a handler has a
// modal box open; a keyed event (a timer's tick, the port's receive event) waits at most once.
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <string>

#include "EventGate.h"
#include "PtyPair.h"
#include "QtCommPort.h"

using tq::Bytes;
using tq::EventGate;

class TestEventGate : public QObject {
    Q_OBJECT
  private slots:
    void waitingEventsRunInOrderOneAtATime();
    void eventFromAfterEventDoesNotOvertake();
    void serialEventWaitsForModalBox();
};

void TestEventGate::waitingEventsRunInOrderOneAtATime() {
    EventGate gate;
    std::string trace;
    int key = 0;
    gate.afterEvent = [&] { trace += "|"; };
    gate.dispatch([&] {
        trace += "A(";
        gate.dispatch([&] { trace += "B"; });
        gate.dispatch([&] { trace += "T"; }, &key);
        gate.dispatch([&] { trace += "T2"; }, &key);  // a second tick while one waits: dropped
        gate.dispatch([&] {
            trace += "C(";
            gate.dispatch([&] { trace += "T3"; }, &key);  // the first tick is gone: waits again
            trace += ")";
        });
        QVERIFY(gate.busy());
        QCOMPARE(gate.waiting(), std::size_t{3});
        trace += ")";
    });
    QCOMPARE(trace, std::string("A()|B|T|C()|T3|"));
    QVERIFY(!gate.busy());
    QCOMPARE(gate.waiting(), std::size_t{0});
}

void TestEventGate::eventFromAfterEventDoesNotOvertake() {
    // The window's sync after an event may raise an event of its own (a list whose index it
    // sets); that one must wait behind the events that were already waiting.
    EventGate gate;
    std::string trace;
    bool once = true;
    gate.afterEvent = [&] {
        if (!once) return;
        once = false;
        gate.dispatch([&] { trace += "S"; });
    };
    gate.dispatch([&] {
        trace += "A";
        gate.dispatch([&] { trace += "B"; });
    });
    QCOMPARE(trace, std::string("ABS"));
}

void TestEventGate::serialEventWaitsForModalBox() {
    tq::test::PtyPair pty;
    QVERIFY(pty.ok());
    EventGate gate;
    tq::PortMap map;
    map.set(1, pty.slavePath());
    tq::QtCommPort port(map, &gate);
    QVERIFY(port.setSettings("19200,N,8,1"));
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());
    QVERIFY(port.setRThreshold(5));

    bool boxOpen = false;
    int serialEvents = 0, serialWhileBox = 0;
    Bytes received;
    port.OnComm = [&] {
        ++serialEvents;
        if (boxOpen) ++serialWhileBox;
        received = port.input();
    };
    // A timer whose ticks pass the gate with its own key.
    QTimer tick;
    int rawTicksWhileBox = 0, ticks = 0, ticksWhileBox = 0;
    connect(&tick, &QTimer::timeout, [&] {
        if (boxOpen) ++rawTicksWhileBox;
        gate.dispatch(
            [&] {
                ++ticks;
                if (boxOpen) ++ticksWhileBox;
            },
            &tick);
    });
    tick.start(5);

    const Bytes reply{0x01, 0x25, 0x01, 0x07, 0x99};
    int afterBox = -1, ticksAfterBox = -1;
    gate.dispatch([&] {
        QMessageBox box(QMessageBox::Information, "TQ4710K", "box");
        // Writes the reply while the box is open; closes the box once the port holds the
        // bytes and ticks have come (or after a generous guard).
        QTimer closer;
        QElapsedTimer guard;
        guard.start();
        bool written = false;
        connect(&closer, &QTimer::timeout, [&] {
            if (!written) written = pty.write(reply);
            const bool ready = port.inBufferCount() >= 5 && rawTicksWhileBox >= 3;
            if (ready || guard.elapsed() > 20000) box.done(QMessageBox::Ok);
        });
        closer.start(10);
        boxOpen = true;
        box.exec();
        boxOpen = false;
        tick.stop();
        afterBox = serialEvents;
        ticksAfterBox = ticks;
    });

    QVERIFY(rawTicksWhileBox >= 3);
    QCOMPARE(serialWhileBox, 0);
    QCOMPARE(ticksWhileBox, 0);
    QCOMPARE(afterBox, 0);
    QCOMPARE(ticksAfterBox, 0);
    // The waiting events ran when the box's handler ended: one tick, however many came while
    // the box was open, and the serial event once with the whole reply.
    QCOMPARE(ticks, 1);
    QTRY_COMPARE_WITH_TIMEOUT(serialEvents, 1, 10000);
    QCOMPARE(received, reply);

    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCOMPARE(serialEvents, 1);
    QCOMPARE(ticks, 1);
}

QTEST_MAIN(TestEventGate)
#include "tst_eventgate.moc"
